// The program-wide values that start-up, the main dialog, the comment script
// and the setup launch hand to each other, in one record. Start-up fills the
// first group, the comment reader and the script the second.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// The process's exit codes. A run in temporary mode that waited for its setup
// program ends with that program's exit code instead.
enum ExitCode { EXIT_OK = 0, EXIT_ERRORS = 1, EXIT_CANCELLED = 2 };

struct ProgramValues {
  // Set at start-up.
  char own_path[PATH_SIZE];       // the program's own file, which is also the archive
  FileRef own_file;               // that file, opened first and held to the end: 0 when it cannot be
  char command_tail[PATH_SIZE];   // handed on to the setup program
  uint8_t silent_mode;            // extract at once, without waiting for the user
  uint8_t unattended;             // -s on the command line: nobody is there to click a message box
  void* main_icon;                // icon group 100, or null

  // Set by the comment reader and the script.
  char* comment_text;             // heap block of comment_length + 1 bytes
  int32_t comment_length;         // 0: no comment, the script never runs
  int32_t temp_mode;              // wait for the setup program, then remove the folder
  char temp_folder[PATH_SIZE];    // the temporary folder this run created; empty: none
  int32_t zone_id;                // the SFX's own Mark of the Web (-1: none), set at start-up
  int32_t zone_mark_off;          // ZoneMark=0: extracted files are not marked
  char setup_command[PATH_SIZE];  // program to start after extraction; empty: none

  // Set by the main dialog: the destination could not be entered.
  int32_t destination_failed;
  // Set at start-up when the main dialog could not be shown (no desktop to
  // show it on): nothing was extracted.
  int32_t dialog_failed;

  // Set by the setup launch when it waited for the program to end.
  int32_t setup_awaited;          // 1: setup_exit_code holds the program's exit code
  uint32_t setup_exit_code;
};

extern ProgramValues program;

// Releases the own file, the comment and the icon; every way out of the
// process calls it.
void release_program_values();
