// The replace, rename and password prompts. Each is a modal dialog owned by
// the main dialog and runs inside the engine's call; what the user decided
// goes back as a ReplaceReply or a text (password), and a cancel also sets
// CancelState, which the engine tests at the next entry.
#include "app/prompts.h"

#include <shellapi.h>

#include "app/ui_state.h"
#include "engine/extract_context.h"
#include "platform/platform.h"
#include "res/resource.h"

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

constexpr int DATE_TIME_SIZE = 50;
constexpr uint32_t LINE_SIZE = 160;
constexpr int LOCALE_TEXT_SIZE = 100;

// What ask_replace hands to the replace dialog beside the path.
uint32_t prompt_new_size;
uint32_t prompt_new_time;
// The shell icon the replace dialog shows; released once the dialog ended.
HICON replace_icon;
// The name the rename dialog edits.
char* rename_target;
// The password field's text between OK and the copy into the caller's buffer.
char typed_password[TYPED_PASSWORD_SIZE];

char thousands_separator[2];

HWND owner() { return static_cast<HWND>(ui_state.MainWindow); }
HINSTANCE instance() { return static_cast<HINSTANCE>(ui_state.Instance); }

// "geändert am <date> <time>", the date short and the time without seconds.
void set_stamp_line(HWND dialog, int control, const SYSTEMTIME& when) {
  char date[DATE_TIME_SIZE];
  char time[DATE_TIME_SIZE];
  if (GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &when, nullptr, date, DATE_TIME_SIZE) == 0) date[0] = '\0';
  if (GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &when, nullptr, time, DATE_TIME_SIZE) == 0) time[0] = '\0';
  char line[LINE_SIZE];
  wsprintfA(line, "%s %s %s", text_by_id(IDS_CHANGED_ON), date, time);
  SetDlgItemTextA(dialog, control, line);
}

void set_size_line(HWND dialog, int control, uint64_t size) {
  char number[SIZE_TEXT_SIZE];
  format_size(size, number);
  char line[LINE_SIZE];
  wsprintfA(line, "%s %s", number, text_by_id(IDS_BYTES));
  SetDlgItemTextA(dialog, control, line);
}

void show_icon(HWND dialog, int control, HICON icon) {
  SendDlgItemMessageA(dialog, control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void init_replace_dialog(HWND dialog, const char* path) {
  SetDlgItemTextA(dialog, IDC_REPLACE_NAME, path);
  SHFILEINFOA info;
  mem_fill(&info, 0, sizeof info);
  replace_icon = SHGetFileInfoA(path, 0, &info, sizeof info, SHGFI_ICON) != 0 ? info.hIcon : nullptr;
  show_icon(dialog, IDC_OLD_ICON, replace_icon);

  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return;   // only the name and the first icon
  FindClose(search);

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
    const INT_PTR result =
        DialogBoxParamA(instance(), "RENAMEDLG", owner(), rename_dialog_proc, reinterpret_cast<LPARAM>(name));
    if (result == RENAME_DONE) return true;
    if (result != RENAME_EMPTY) return false;
  }
}

void clear_typed_password() { SecureZeroMemory(typed_password, sizeof typed_password); }

}  // namespace

void format_size(uint64_t value, char* out) {
  if (thousands_separator[0] == '\0') {
    char separator[LOCALE_TEXT_SIZE];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, LOCALE_TEXT_SIZE) > 0) {
      thousands_separator[0] = separator[0];
    }
  }
  // The digits, written from the back.
  char digits[SIZE_TEXT_SIZE];
  char* p = digits + sizeof digits;
  *--p = '\0';
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);

  NUMBERFMTA format;
  format.NumDigits = 0;
  format.LeadingZero = 0;
  format.Grouping = 3;
  char decimal[] = ".";
  format.lpDecimalSep = decimal;
  format.lpThousandSep = thousands_separator;
  format.NegativeOrder = 0;
  out[0] = '\0';
  // Without a leading zero the number 0 would come out empty.
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, p, &format, out, SIZE_TEXT_SIZE) == 0 || out[0] == '\0') {
    text_copy(out, p);
  }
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
    SetDlgItemTextA(dialog, IDC_RENAME_FROM, rename_target);
    SetDlgItemTextA(dialog, IDC_RENAME_TO, rename_target);
    return HANDLED;
  }
  if (message != WM_COMMAND) return NOT_HANDLED;
  switch (LOWORD(wparam)) {
    case IDOK: {
      // An empty field leaves the name as it was and asks again.
      char typed[RENAME_SIZE];
      typed[0] = '\0';
      GetDlgItemTextA(dialog, IDC_RENAME_TO, typed, RENAME_SIZE);
      if (typed[0] == '\0') {
        EndDialog(dialog, RENAME_EMPTY);
      } else {
        text_copy(rename_target, typed);
        EndDialog(dialog, RENAME_DONE);
      }
      return HANDLED;
    }
    case IDCANCEL: EndDialog(dialog, RENAME_CANCELLED); return HANDLED;
    default: return NOT_HANDLED;
  }
}

INT_PTR CALLBACK password_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, IDC_PASSWORD_ENTRY, reinterpret_cast<const char*>(lparam));
    return HANDLED;
  }
  if (message != WM_COMMAND) return NOT_HANDLED;
  switch (LOWORD(wparam)) {
    case IDOK:
      GetDlgItemTextA(dialog, IDC_PASSWORD, typed_password, TYPED_PASSWORD_SIZE);
      EndDialog(dialog, 1);
      return HANDLED;
    case IDCANCEL: EndDialog(dialog, 0); return HANDLED;
    default: return NOT_HANDLED;   // "Hilfe" has nothing to show
  }
}

ReplaceReply ask_replace(char* name, uint32_t new_size, uint32_t new_time) {
  for (;;) {
    if (ui_state.OverwriteAll != 0) return REPLY_REPLACE;
    if (ui_state.OverwriteNone != 0) return REPLY_KEEP;
    prompt_new_size = new_size;
    prompt_new_time = new_time;
    const INT_PTR result =
        DialogBoxParamA(instance(), "REPLACEFILEDLG", owner(), replace_dialog_proc, reinterpret_cast<LPARAM>(name));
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
  clear_typed_password();   // a dialog that cannot be shown gives the empty password
  const INT_PTR result = DialogBoxParamA(instance(), "GETPASSWORD1", owner(), password_dialog_proc,
                                         reinterpret_cast<LPARAM>(entry));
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
  return ask_password(buffer, buffer_size, entry_name) != 0 ? 0 : PROMPT_EMPTY;
}
