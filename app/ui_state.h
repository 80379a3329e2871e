// The user interface's own state and its progress-list writers. The engine
// and the script never include this header: they reach the dialogs through
// engine/ui_seam.h, which app/ implements (progress_list.cpp, prompts.cpp)
// on top of what is declared here.
#pragma once

#include <stdint.h>

#include "engine/ui_seam.h"

// Where a run stands with respect to the Cancel button.
enum CancelStateValue : int32_t {
  CANCEL_NONE = 0,        // running, or not started
  CANCEL_REQUESTED = 1,   // Cancel or "Abbruch" pressed: the engine stops at its next test
  CANCEL_CLOSING = 2,     // the dialog is being taken down
};

// Program-wide record of the user interface; every field is zero at start.
struct UiState {
  void* Instance;          // module instance handle, for resources and dialogs
  void* MainWindow;        // the main dialog: owner of every prompt and message box
  int32_t CancelState;     // a CancelStateValue; readers only tell CANCEL_NONE from the others
  int32_t OverwriteAll;    // set: an existing file is replaced without asking
  int32_t OverwriteNone;   // set: an existing file is kept without asking
  int32_t ErrorCount;      // error lines written during the run
  int32_t Finished;        // a run ended with errors: the extract button now closes
  int32_t Busy;            // 1 while the extraction runs inside the extract handler
  int32_t Language;        // a ScriptLanguage: every dialog and text is shown in it (0: German)
};

extern UiState ui_state;

// 0 while the list still shows an earlier stage (introduction, script text):
// the next line written first clears the list.
extern int32_t list_started;

// Longest line the progress list takes, in UTF-8 bytes with the
// terminator; longer ones are cut after their last whole character.
constexpr uint32_t LIST_LINE_SIZE = 1024;

// Appends one formatted line (wvsprintfA rules: %s %d %u %x %c %lu ...). The
// format and its texts are UTF-8.
void list_print(const char* format, ...);
// Draws the progress list now with every line added so far, scrolled to the
// newest: during a run lines are drawn at most every few dozen milliseconds,
// so a prompt or box that stops the run calls this first.
void show_list();
// Appends "! " and the formatted text, and counts the error in ErrorCount.
void list_error(const char* format, ...);

// The string-table text for an identifier in UTF-8, from a ring of 8
// buffers: valid for 8 further calls, never null, empty for a missing entry.
const char* text_by_id(int id);
// Characters of a string-table text, terminator included, and the bytes of
// its UTF-8 form.
constexpr uint32_t TEXT_CHARS = 256;
constexpr uint32_t TEXT_SIZE = 3 * TEXT_CHARS;

// The string-table identifier of an engine message's text; 0 for
// MESSAGE_NAME_ONLY, whose line is its argument alone.
int message_text_id(EngineMessage message);
// A name (or any text from the archive) as a line or a prompt shows it, in
// out (size bytes with the terminator): every control character (U+0001 to
// U+001F) as '_', cut after its last whole character when it does not fit.
// A null text shows as the empty one.
void shown_text(const char* text, char* out, uint32_t size);
