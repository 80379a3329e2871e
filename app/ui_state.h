// The seam between the user interface and the rest of the program. The engine
// and the script reach the dialogs only through what this header declares:
// the program-wide UiState record, the progress-list writers, the message
// pump step and the string table. app/ implements them with the real dialogs;
// the unit tests link a recording implementation that keeps lines in memory.
#pragma once

#include <stdint.h>

// Program-wide record of the user interface; every field is zero at start.
struct UiState {
  void* Instance;          // module instance handle, for resources and dialogs
  void* MainWindow;        // the main dialog: owner of every prompt and message box
  int32_t CancelState;     // 0 running, 1 cancel requested, 2 closing; readers test != 0
  int32_t OverwriteAll;    // set: an existing file is replaced without asking
  int32_t OverwriteNone;   // set: an existing file is kept without asking
  int32_t ErrorCount;      // error lines written during the run
  int32_t Finished;        // a run ended with errors: the extract button now closes
  int32_t Busy;            // 1 while the extraction runs inside the extract handler
};

extern UiState ui_state;

// 0 while the list still shows an earlier stage (introduction, script text):
// the next line written first clears the list.
extern int32_t list_started;

// Longest line the progress list takes, terminator included; longer ones are cut.
constexpr uint32_t LIST_LINE_SIZE = 1024;

// Appends one formatted line (wvsprintfA rules: %s %d %u %x %c %lu ...).
void list_print(const char* format, ...);
// Appends "! " and the formatted text, and counts the error in ErrorCount.
void list_error(const char* format, ...);
// Writes "Entpacke %s" (or "Überspringe %s" when skipping) for an entry and
// lets one window message through. Returns 1 to go on, 0 when cancelled.
int progress_line(const char* name, int skipping);
// Lets at most one pending window message of the thread through.
void drain_one_message();

// Settles what happens to the existing file `name` (a buffer of PATH_SIZE
// bytes) before a member of new_size bytes, stamped new_time (DOS date in the
// high 16 bits, DOS time in the low 16), replaces it. Stores one letter in
// *reply: 'Y' replace, 'N' keep, 'A' replace this and every later one,
// 'C' cancel the run (CancelState is set), 'R' write under the new name now
// in `name`.
void ask_replace(char* reply, char* name, uint32_t new_size, uint32_t new_time);

// The engine's password prompt: asks once for the password of entry_name
// into buffer (buffer_size bytes with the terminator; a longer typed password
// is cut). 0: a password was typed; -2: the field was empty or the prompt
// cancelled (a cancel also sets CancelState). archive_path is not used.
struct ExtractContext;
int32_t engine_password_prompt(ExtractContext* context, int32_t* retry_counter, char* buffer,
                               uint32_t buffer_size, const char* archive_path, const char* entry_name);

// The string-table text for an identifier, from a ring of 8 buffers of 256
// bytes: valid for 8 further calls, never null, empty for a missing entry.
const char* text_by_id(int id);
constexpr uint32_t TEXT_SIZE = 256;
