// Starting the setup program after extraction, and in temporary mode waiting
// for it and removing the temporary destination folder.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// The pause between the end of the setup program and removing the temporary
// folder, so that the program's last files are released.
constexpr uint32_t SETUP_SETTLE_MS = 7000;

// The setup command, a blank and the command-line tail: room for both whole.
constexpr uint32_t LAUNCH_SIZE = 2 * PATH_SIZE;

// Builds in out (LAUNCH_SIZE bytes) the setup command with the command-line
// tail appended (a blank between them unless the tail starts with one) and
// cuts it at its first blank: out holds the program text, the result points
// at the parameters, or is null when there is no blank. Quotes and slashes
// have no meaning here.
char* launch_command(char* out, const char* command, const char* tail);

// Starts the setup program named by the script with the command-line tail,
// unless there is none or the run was cancelled (cancelled is then 1). In
// temporary mode it waits for the program, notes its exit code, pauses and
// removes the temporary destination folder.
void start_setup(int cancelled);

// Removes the temporary folder this run created (program.temp_folder) with
// everything in it, without asking, when it is still the current folder,
// compared letter for letter; the process then stands in its parent. Links
// and junctions inside it are removed, never followed. When the run went
// elsewhere (a later Path line), the folder is removed only if it is empty.
void remove_temp_destination();
