// The replace, rename and password prompts. Each is a modal dialog owned by
// the main dialog and runs inside the engine's call; what the user decided
// goes back as a ReplaceReply or a text (password), and a cancel also sets
// CancelState, which the engine tests at the next entry.
#include "app/prompts.h"

#include <shellapi.h>

#include "app/language.h"
#include "app/run_progress.h"
#include "app/ui_state.h"
#include "app/wide_text.h"
#include "engine/extract_context.h"
#include "platform/platform.h"
#include "platform/win32/wide_path.h"
#include "res/resource.h"
#include "script/program_values.h"

namespace {

constexpr INT_PTR HANDLED = TRUE;
constexpr INT_PTR NOT_HANDLED = FALSE;

// Results of the replace dialog, one per button.
enum ReplaceResult : INT_PTR {
  REPLACE_YES = 1,
  REPLACE_NO = 2,
  REPLACE_ALL = 3,
  REPLACE_RENAME = 4,
  REPLACE_ABORT = 5,
  REPLACE_NONE = 6,
};
// Results of the rename dialog: cancelled, a new name, an empty field.
constexpr INT_PTR RENAME_CANCELLED = 0;
constexpr INT_PTR RENAME_DONE = 1;
constexpr INT_PTR RENAME_EMPTY = 2;

constexpr int DATE_TIME_CHARS = 50;
constexpr uint32_t LINE_SIZE = 480;
constexpr int LOCALE_TEXT_CHARS = 100;

// What ask_replace hands to the replace dialog beside the path.
uint64_t prompt_new_size;
uint32_t prompt_new_time;
// The shell icon the replace dialog shows; released once the dialog ended.
HICON replace_icon;
// The name the rename dialog edits.
char* rename_target;
// The password field's text between OK and the copy into the caller's buffer.
char typed_password[TYPED_PASSWORD_SIZE];
static_assert(TYPED_PASSWORD_SIZE <= PASSWORD_SIZE, "the engine keeps the whole typed password");

WCHAR thousands_separator[2];

HWND owner() { return static_cast<HWND>(ui_state.MainWindow); }

// Texts joined with a blank between them into out (LINE_SIZE bytes, cut).
void join_line(char* out, const char* first, const char* second, const char* third) {
  out[0] = '\0';
  uint32_t used = 0;
  const char* const parts[] = {first, second, third};
  for (const char* part : parts) {
    if (part == nullptr) continue;
    for (const char* at = used > 0 ? " " : ""; *at != '\0' && used + 1 < LINE_SIZE; ++at) out[used++] = *at;
    for (const char* at = part; *at != '\0' && used + 1 < LINE_SIZE; ++at) out[used++] = *at;
    out[used] = '\0';
  }
}

// "geändert am <date> <time>", the date short and the time without seconds.
void set_stamp_line(HWND dialog, int control, const SYSTEMTIME& when) {
  WCHAR date[DATE_TIME_CHARS];
  WCHAR time[DATE_TIME_CHARS];
  if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &when, nullptr, date, DATE_TIME_CHARS) == 0) date[0] = L'\0';
  if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &when, nullptr, time, DATE_TIME_CHARS) == 0) time[0] = L'\0';
  char date_text[3 * DATE_TIME_CHARS];
  char time_text[3 * DATE_TIME_CHARS];
  win32_paths::wide_to_utf8(date, date_text, sizeof date_text);
  win32_paths::wide_to_utf8(time, time_text, sizeof time_text);
  char line[LINE_SIZE];
  join_line(line, text_by_id(IDS_CHANGED_ON), date_text, time_text);
  set_item_text(dialog, control, line);
}

void set_size_line(HWND dialog, int control, uint64_t size) {
  char number[SIZE_TEXT_SIZE];
  format_size(size, number);
  char line[LINE_SIZE];
  join_line(line, number, text_by_id(IDS_BYTES), nullptr);
  set_item_text(dialog, control, line);
}

// Puts a name into a control as shown_text shows it: no control character
// reaches a prompt raw.
void set_shown_name(HWND dialog, int control, const char* name) {
  const uint32_t size = text_length(name) + 1;
  char* const shown = static_cast<char*>(mem_alloc(size));
  if (shown == nullptr) return;
  shown_text(name, shown, size);
  set_item_text(dialog, control, shown);
  mem_free(shown);
}

void show_icon(HWND dialog, int control, HICON icon) {
  SendDlgItemMessageW(dialog, control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void init_replace_dialog(HWND dialog, const char* path) {
  set_shown_name(dialog, IDC_REPLACE_NAME, path);
  // The shell's icon by the name as it stands; the file's own data through
  // its full path, which may be longer than the shell takes.
  SHFILEINFOW info;
  mem_fill(&info, 0, sizeof info);
  replace_icon = SHGetFileInfoW(WideText(path).get(), 0, &info, sizeof info, SHGFI_ICON) != 0 ? info.hIcon : nullptr;
  show_icon(dialog, IDC_OLD_ICON, replace_icon);

  const WCHAR* full_path = win32_paths::wide_path(path, win32_paths::FIRST_PATH);
  WIN32_FILE_ATTRIBUTE_DATA found;
  if (full_path == nullptr || !GetFileAttributesExW(full_path, GetFileExInfoStandard, &found)) {
    return;   // only the name and the first icon
  }

  // The existing file's time is UTC on disk and shown in local time.
  FILETIME local;
  SYSTEMTIME when;
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &when)) {
    set_stamp_line(dialog, IDC_OLD_DATE, when);
  }
  const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!folder) {
    set_size_line(dialog, IDC_OLD_SIZE, static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow);
  }

  show_icon(dialog, IDC_NEW_ICON, replace_icon);
  // The stored stamp is local time already: no zone conversion.
  FILETIME stamp;
  if (DosDateTimeToFileTime(static_cast<WORD>(prompt_new_time >> 16), static_cast<WORD>(prompt_new_time & 0xFFFF),
                            &stamp) &&
      FileTimeToSystemTime(&stamp, &when)) {
    set_stamp_line(dialog, IDC_NEW_DATE, when);
  }
  if (!folder || prompt_new_size != 0) set_size_line(dialog, IDC_NEW_SIZE, prompt_new_size);
}

// The rename dialog until a non-empty name is confirmed (1, the name is in
// `name`) or the dialog is cancelled (0).
bool ask_new_name(char* name) {
  for (;;) {
    const INT_PTR result = show_dialog(L"RENAMEDLG", owner(), rename_dialog_proc, reinterpret_cast<LPARAM>(name));
    if (result == RENAME_DONE) return true;
    if (result != RENAME_EMPTY) return false;
  }
}

void clear_typed_password() { SecureZeroMemory(typed_password, sizeof typed_password); }

// Divides *value by ten and returns the remainder, in 32-bit steps (high
// word, then the low word's two halves), which 32-bit builds do without the
// compiler's 64-bit division helper.
uint32_t divide_by_ten(uint64_t* value) {
  const uint32_t high = static_cast<uint32_t>(*value >> 32);
  const uint32_t low = static_cast<uint32_t>(*value);
  const uint32_t upper = (high % 10) << 16 | low >> 16;
  const uint32_t lower = (upper % 10) << 16 | (low & 0xFFFF);
  *value = static_cast<uint64_t>(high / 10) << 32 | (upper / 10) << 16 | lower / 10;
  return lower % 10;
}

}  // namespace

void format_size(uint64_t value, char* out) {
  if (thousands_separator[0] == L'\0') {
    WCHAR separator[LOCALE_TEXT_CHARS];
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, LOCALE_TEXT_CHARS) > 0) {
      thousands_separator[0] = separator[0];
    }
  }
  // The digits, written from the back.
  WCHAR digits[SIZE_TEXT_SIZE];
  WCHAR* p = digits + SIZE_TEXT_SIZE;
  *--p = L'\0';
  do {
    *--p = static_cast<WCHAR>(L'0' + divide_by_ten(&value));
  } while (value != 0);

  NUMBERFMTW format;
  format.NumDigits = 0;
  format.LeadingZero = 0;
  format.Grouping = 3;
  WCHAR decimal[] = L".";
  format.lpDecimalSep = decimal;
  format.lpThousandSep = thousands_separator;
  format.NegativeOrder = 0;
  WCHAR grouped[SIZE_TEXT_SIZE];
  // Without a leading zero the number 0 would come out empty.
  if (GetNumberFormatW(LOCALE_USER_DEFAULT, 0, p, &format, grouped, SIZE_TEXT_SIZE) == 0 || grouped[0] == L'\0') {
    win32_paths::wide_to_utf8(p, out, SIZE_TEXT_SIZE);
    return;
  }
  if (!win32_paths::wide_to_utf8(grouped, out, SIZE_TEXT_SIZE)) win32_paths::wide_to_utf8(p, out, SIZE_TEXT_SIZE);
}

INT_PTR CALLBACK replace_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    init_replace_dialog(dialog, reinterpret_cast<const char*>(lparam));
    return HANDLED;
  }
  if (message != WM_COMMAND) return NOT_HANDLED;
  INT_PTR result;
  switch (LOWORD(wparam)) {
    case IDC_REPLACE_YES: result = REPLACE_YES; break;
    case IDC_REPLACE_NO:
    case IDCANCEL: result = REPLACE_NO; break;
    case IDC_REPLACE_RENAME: result = REPLACE_RENAME; break;
    case IDC_REPLACE_ALL: result = REPLACE_ALL; break;
    case IDC_REPLACE_NONE: result = REPLACE_NONE; break;
    case IDC_REPLACE_ABORT: result = REPLACE_ABORT; break;
    default: return NOT_HANDLED;
  }
  EndDialog(dialog, result);
  return HANDLED;
}

INT_PTR CALLBACK rename_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    rename_target = reinterpret_cast<char*>(lparam);
    set_shown_name(dialog, IDC_RENAME_FROM, rename_target);
    set_shown_name(dialog, IDC_RENAME_TO, rename_target);
    // The field takes a whole path, not only the few characters its template allows.
    SendDlgItemMessageW(dialog, IDC_RENAME_TO, EM_SETLIMITTEXT, PATH_CHARS_MAX, 0);
    return HANDLED;
  }
  if (message != WM_COMMAND) return NOT_HANDLED;
  switch (LOWORD(wparam)) {
    case IDOK: {
      // An empty field leaves the name as it was and asks again. The whole
      // path is read back, up to the path limit.
      char* typed = static_cast<char*>(mem_alloc(PATH_SIZE));
      if (typed != nullptr && get_item_text(dialog, IDC_RENAME_TO, typed, PATH_SIZE) && typed[0] != '\0') {
        text_copy(rename_target, typed);
        EndDialog(dialog, RENAME_DONE);
      } else {
        EndDialog(dialog, RENAME_EMPTY);
      }
      mem_free(typed);
      return HANDLED;
    }
    case IDCANCEL: EndDialog(dialog, RENAME_CANCELLED); return HANDLED;
    default: return NOT_HANDLED;
  }
}

INT_PTR CALLBACK password_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    set_shown_name(dialog, IDC_PASSWORD_ENTRY, reinterpret_cast<const char*>(lparam));
    return HANDLED;
  }
  if (message != WM_COMMAND) return NOT_HANDLED;
  switch (LOWORD(wparam)) {
    case IDOK:
      get_item_text(dialog, IDC_PASSWORD, typed_password, TYPED_PASSWORD_SIZE);
      EndDialog(dialog, 1);
      return HANDLED;
    case IDCANCEL: EndDialog(dialog, 0); return HANDLED;
    default: return NOT_HANDLED;   // "Hilfe" has nothing to show
  }
}

ReplaceReply ask_replace(char* name, uint64_t new_size, uint32_t new_time) {
  for (;;) {
    if (ui_state.OverwriteAll != 0) return REPLY_REPLACE;
    if (ui_state.OverwriteNone != 0) return REPLY_KEEP;
    // Nobody to ask in an unattended run (-s): the archive's file replaces
    // the old one, as it does for "Ja".
    if (program.unattended) return REPLY_REPLACE;
    prompt_new_size = new_size;
    prompt_new_time = new_time;
    show_list();   // the line of the entry asked about, above the question
    show_run_progress();
    const INT_PTR result =
        show_dialog(L"REPLACEFILEDLG", owner(), replace_dialog_proc, reinterpret_cast<LPARAM>(name));
    if (replace_icon != nullptr) {
      DestroyIcon(replace_icon);
      replace_icon = nullptr;
    }
    switch (result) {
      case REPLACE_YES: return REPLY_REPLACE;
      case REPLACE_ALL: return REPLY_REPLACE_ALL;
      case REPLACE_RENAME:
        if (ask_new_name(name)) return REPLY_RENAMED;
        continue;   // cancelled: the same question again
      case REPLACE_ABORT:
        ui_state.CancelState = CANCEL_REQUESTED;
        return REPLY_CANCEL;
      case REPLACE_NONE:
        ui_state.OverwriteNone = 1;
        return REPLY_KEEP;
      default: return REPLY_KEEP;   // "&Nein", Escape, or no dialog at all
    }
  }
}

int ask_password(char* out, uint32_t out_size, const char* entry) {
  show_list();
  show_run_progress();
  clear_typed_password();   // a dialog that cannot be shown gives the empty password
  const INT_PTR result =
      show_dialog(L"GETPASSWORD1", owner(), password_dialog_proc, reinterpret_cast<LPARAM>(entry));
  if (result != 0) {
    char* end = text_copy_max(out, typed_password, out_size);
    if (end == out + out_size) out[out_size - 1] = '\0';   // cut to the buffer
  } else {
    out[0] = '\0';
    ui_state.CancelState = CANCEL_REQUESTED;
  }
  clear_typed_password();
  return out[0] != '\0' ? 1 : 0;
}

int32_t engine_password_prompt(ExtractContext*, int32_t* retry_counter, char* buffer, uint32_t buffer_size,
                               const char*, const char* entry_name) {
  *retry_counter = *retry_counter == 0 ? 2 : *retry_counter - 1;
  // Nobody to type one in an unattended run (-s): the engine tries the empty
  // password, reports every entry it does not open as one nobody could be
  // asked about, and none waits.
  if (program.unattended) return PROMPT_UNATTENDED;
  return ask_password(buffer, buffer_size, entry_name) != 0 ? 0 : PROMPT_EMPTY;
}
