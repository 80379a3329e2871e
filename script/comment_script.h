// The archive comment and its script, and the setup launch after extraction.
// Reading the comment and running its script arrive with the script support;
// until then an archive's comment is not read and nothing is launched.
#pragma once

#include <stdint.h>

// Reads the archive comment of the file at path into a fresh heap block.
// Leaves *text null and *length 0 when there is none.
void read_comment(const char* path, char** text, int32_t* length);
// Runs the script in text: pass 0 applies the presets while the main dialog
// starts, pass 1 the Delete lines once the destination is the current folder.
void run_script(void* dialog, const char* text, int pass);
// Starts the setup program named by the script unless there is none or the
// run was cancelled.
void start_setup();
