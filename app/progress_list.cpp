// The progress list of the main dialog and the one-message pump that keeps the
// dialog alive while the engine runs on the same thread: the line-writing half
// of the engine's seam (engine/ui_seam.h). Every line goes through list_print;
// the first line after an earlier stage (introduction, script text) clears
// the list first.
#include <windows.h>

#include "app/ui_state.h"
#include "app/wide_text.h"
#include "res/resource.h"
#include "script/program_values.h"

UiState ui_state;
int32_t list_started;

// wvsprintfA writes at most 1024 bytes; not every implementation terminates
// a line it had to cut, so the last byte is made a terminator in any case,
// and a character the cut split is dropped whole.
static void format_line(char* line, const char* format, va_list args) {
  wvsprintfA(line, format, args);
  line[LIST_LINE_SIZE - 1] = '\0';
  uint32_t length = 0;
  while (line[length] != '\0') ++length;
  if (length == 0) return;
  // The last character's lead byte, and the bytes it announces.
  uint32_t lead_at = length - 1;
  while (lead_at > 0 && (static_cast<unsigned char>(line[lead_at]) & 0xC0) == 0x80) --lead_at;
  const unsigned char lead = static_cast<unsigned char>(line[lead_at]);
  const uint32_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length - lead_at < expected) line[lead_at] = '\0';
}

// While a run is under way, lines are added to the list without drawing
// it; the list is drawn again, scrolled to its newest line, at most every
// LIST_DRAW_MS (and by show_list, before a prompt and at the run's end), so
// that a run of many small files is not paced by drawing. Outside a run every
// line shows at once.
namespace {

constexpr DWORD LIST_DRAW_MS = 50;
// The engine asks for the window messages far more often than a person can
// act: they are let through at most every PUMP_MS, all that wait then (up to
// PUMP_BATCH), so that a click, the Cancel button above all, still answers
// within a fraction of a second.
constexpr DWORD PUMP_MS = 10;
constexpr int PUMP_BATCH = 32;

bool drawing_held;      // the list's drawing is off, lines wait to be shown
LRESULT newest_line;    // index of the line added last
DWORD last_drawn;
DWORD last_pumped;

// The list of the main dialog, looked up once per dialog: finding a child
// window costs a round trip to the window manager, once for every line.
HWND progress_list() {
  static HWND dialog;
  static HWND list;
  HWND const main = static_cast<HWND>(ui_state.MainWindow);
  if (main != dialog || list == nullptr) {
    dialog = main;
    list = GetDlgItem(main, IDC_PROGRESS_LIST);
  }
  return list;
}

}  // namespace

void show_list() {
  if (!drawing_held) return;
  drawing_held = false;
  last_drawn = GetTickCount();
  HWND list = progress_list();
  // The caret on the newest line scrolls it fully into view.
  SendMessageW(list, LB_SETCARETINDEX, newest_line, 0);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

static void append_line(const char* line) {
  HWND list = progress_list();
  if (list_started == 0) {
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    list_started = 1;
  }
  if (ui_state.Busy && !drawing_held) {
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    drawing_held = true;
  }
  const LRESULT added = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideText(line).get()));
  if (added >= 0) newest_line = added;
  if (!drawing_held) {
    SendMessageW(list, LB_SETCARETINDEX, newest_line, 0);
  } else if (GetTickCount() - last_drawn >= LIST_DRAW_MS) {
    show_list();
  }
}

void list_print(const char* format, ...) {
  char line[LIST_LINE_SIZE];
  va_list args;
  va_start(args, format);
  format_line(line, format, args);   // cuts at 1023 characters
  va_end(args);
  append_line(line);
}

void list_error(const char* format, ...) {
  char message[LIST_LINE_SIZE];
  va_list args;
  va_start(args, format);
  format_line(message, format, args);
  va_end(args);
  list_print("! %s", message);
  ++ui_state.ErrorCount;
}

void report_error(EngineMessage message, const char* argument) {
  char shown[LIST_LINE_SIZE];
  shown_text(argument, shown, sizeof shown);
  const int id = message_text_id(message);
  if (id == 0) {
    list_error("%s", shown);
  } else {
    list_error(text_by_id(id), shown);
  }
}

int progress_line(const char* name, int skipping) {
  // An unattended run (-s) never shows its dialog, not even after errors,
  // which go to the exit code: a line for every entry would only fill memory
  // and cost a message each. Its error lines are still kept.
  if (!program.unattended) {
    char shown[LIST_LINE_SIZE];
    shown_text(name, shown, sizeof shown);
    list_print(text_by_id(skipping ? IDS_SKIPPING : IDS_EXTRACTING), shown);
  }
  drain_one_message();
  return cancel_requested() ? 0 : 1;
}

int cancel_requested() { return ui_state.CancelState != CANCEL_NONE ? 1 : 0; }

void drain_one_message() {
  const DWORD now = GetTickCount();
  if (ui_state.Busy && now - last_pumped < PUMP_MS) return;
  last_pumped = now;
  if (drawing_held && now - last_drawn >= LIST_DRAW_MS) show_list();
  // No dialog-key handling here: Tab, Enter and Escape do not act during a
  // run; clicks, painting and the close box do. A quit message is dropped.
  MSG message;
  for (int i = 0; i < PUMP_BATCH && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (message.message == WM_QUIT) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}
