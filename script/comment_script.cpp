// The archive comment reader, the script interpreter and the setup launch.
//
// The comment is read straight from the tail of the program file, before the
// engine has ever run. The script is run twice over the same text: pass 0
// while the main dialog starts (presets), pass 1 after the destination has
// been created and entered (Delete lines). Its effects are left in `program`,
// in ui_state and in the main dialog's controls.
//
// Buffers are fixed; a value that does not fit one is cut where cutting is
// harmless (a caption, a list line, an over-long script line) and refused
// where a cut text would name something else (paths, the setup command).
#include "script/comment_script.h"

#include <windows.h>
#include <shellapi.h>

#include "app/ui_state.h"
#include "engine/signature.h"
#include "platform/platform.h"
#include "res/resource.h"
#include "script/program_values.h"

namespace {

// ---- Reading the comment -----------------------------------------------------

// Only the tail of the file is searched: the end record and its comment.
constexpr uint32_t COMMENT_WINDOW = 32768;
constexpr int32_t END_RECORD_SIZE = 22;
constexpr int32_t COMMENT_LENGTH_AT = 20;

void store_comment(const uint8_t* bytes, int32_t length, char** text, int32_t* stored_length) {
  *stored_length = length;
  char* copy = static_cast<char*>(mem_alloc(static_cast<uint32_t>(length) + 1));
  *text = copy;
  if (copy == nullptr) {
    *stored_length = 0;
    return;
  }
  mem_copy(copy, bytes, static_cast<uint32_t>(length));
  copy[length] = '\0';
}

// The last end record in the window that has a comment, searched backwards.
// Its fixed part must lie wholly in the window with at least one byte after
// it, and the comment is cut to the bytes present. Bytes behind the comment
// (a signature appended to the signed program) do not disturb the search.
void find_comment(const uint8_t* window, int32_t n, char** text, int32_t* length) {
  char end_signature[SIGNATURE_SIZE + 1];
  assemble_signature(end_signature, 5, 6);
  for (int32_t i = n - SIGNATURE_SIZE; i >= 1; --i) {
    if (i >= n - END_RECORD_SIZE || !signature_at(window + i, end_signature)) continue;
    const int32_t field = window[i + COMMENT_LENGTH_AT] | window[i + COMMENT_LENGTH_AT + 1] << 8;
    if (field == 0) continue;
    const int32_t present = n - i - END_RECORD_SIZE;
    store_comment(window + i + END_RECORD_SIZE, field < present ? field : present, text, length);
    return;
  }
}

// ---- Script values -----------------------------------------------------------

// Appends src to the text in dst (size bytes) when the whole of it fits.
bool append_fitting(char* dst, const char* src, uint32_t size) {
  const uint32_t used = text_length(dst);
  if (used + text_length(src) >= size) return false;
  text_copy(dst + used, src);
  return true;
}

bool copy_fitting(char* dst, const char* src, uint32_t size) {
  dst[0] = '\0';
  return append_fitting(dst, src, size);
}

// Expands environment references; a reference to a variable that does not
// exist stays as written. A value whose expansion does not fit is empty.
void expand_value(const char* raw, char* value) {
  const DWORD needed = ExpandEnvironmentStringsA(raw, value, SCRIPT_VALUE_SIZE);
  if (needed == 0 || needed > SCRIPT_VALUE_SIZE) value[0] = '\0';
}

// The program-files folder from the registry, or an empty text.
void read_program_files(char* out) {
  out[0] = '\0';
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  // One byte is kept back for a terminator the stored value may lack.
  DWORD size = PATH_SIZE - 1;
  if (RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(out),
                       &size) == ERROR_SUCCESS) {
    out[size] = '\0';
  } else {
    out[0] = '\0';
  }
  RegCloseKey(key);
}

// The destination a Path value names: ".\x" is x relative to the start
// folder; "\x" and "d:x" stand as written; anything else lies below the
// program-files folder, or relative to the start folder when the registry
// does not name one. False when the result does not fit a path.
bool resolve_destination(const char* value, char* out) {
  if (value[0] == '.' && value[1] == '\\') return copy_fitting(out, value + 2, PATH_SIZE);
  if (value[0] == '\\' || (value[0] != '\0' && value[1] == ':'))
    return copy_fitting(out, value, PATH_SIZE);
  read_program_files(out);
  if (out[0] != '\0' && !append_backslash(out, PATH_SIZE)) return false;
  return append_fitting(out, value, PATH_SIZE);
}

// The first "TobSFX<n>" in the temporary folder that names nothing yet. The
// folder is created later, with the destination. False when the name does
// not fit a path.
bool choose_temp_folder(char* out) {
  char temp[PATH_SIZE];
  const DWORD length = GetTempPathA(PATH_SIZE, temp);
  if (length == 0 || length >= PATH_SIZE || !append_backslash(temp, PATH_SIZE)) return false;
  // Room for the longest name wsprintfA can make of these parts.
  char name[PATH_SIZE + 32];
  for (uint32_t number = 0;; ++number) {
    wsprintfA(name, "%sTobSFX%u", temp, number);
    if (!copy_fitting(out, name, PATH_SIZE)) return false;
    if (GetFileAttributesA(out) == INVALID_FILE_ATTRIBUTES) return true;
  }
}

void ask_temp_question(HWND dialog, char* value) {
  char title[QUESTION_TITLE_SIZE];
  split_question(value, title);
  if (MessageBoxA(dialog, value, title, MB_YESNO | MB_ICONQUESTION) == IDYES) return;
  // Declined: nothing is extracted and nothing started.
  release_program_values();
  ExitProcess(EXIT_CANCELLED);
}

// ---- Keys --------------------------------------------------------------------

struct ScriptRun {
  HWND dialog;
  bool silent;   // set silent_mode at the end of the pass
};

void set_overwrite(const char* value) {
  switch (value[0]) {
    case '0': ui_state.OverwriteAll = 0; ui_state.OverwriteNone = 0; break;
    case '\0':
    case '1': ui_state.OverwriteAll = 1; ui_state.OverwriteNone = 0; break;
    case '2': ui_state.OverwriteAll = 0; ui_state.OverwriteNone = 1; break;
    default: break;
  }
}

void set_setup(const char* value) {
  // A cut command could start something the script did not name.
  if (!copy_fitting(program.setup_command, value, PATH_SIZE)) program.setup_command[0] = '\0';
}

void set_path(const ScriptRun& run, const char* value) {
  char destination[PATH_SIZE];
  if (resolve_destination(value, destination)) SetDlgItemTextA(run.dialog, IDC_DESTINATION, destination);
}

void set_temp_mode(ScriptRun& run, char* value) {
  char folder[PATH_SIZE];
  if (!choose_temp_folder(folder)) return;
  SetDlgItemTextA(run.dialog, IDC_DESTINATION, folder);
  if (value[0] != '\0') ask_temp_question(run.dialog, value);
  program.temp_mode = 1;
  run.silent = true;
}

// Deletes value taken relative to the current folder, the destination. A
// path that does not fit is not cut: the cut name could be another file.
void delete_in_destination(const char* value) {
  char path[PATH_SIZE];
  const DWORD length = GetCurrentDirectoryA(PATH_SIZE, path);
  if (length == 0 || length >= PATH_SIZE) return;
  if (!append_backslash(path, PATH_SIZE) || !append_fitting(path, value, PATH_SIZE)) return;
  DeleteFileA(path);
}

bool key_is(const char* key, const char* name) {
  return lstrcmpiA(key, name) == 0;
}

void dispatch(ScriptRun& run, int pass, const char* key, char* value) {
  if (pass != 0) {
    if (key_is(key, "Delete")) delete_in_destination(value);
    return;
  }
  if (key_is(key, "Text")) {
    list_print("%s", value);
  } else if (key_is(key, "Title")) {
    SetWindowTextA(run.dialog, value);
  } else if (key_is(key, "Path")) {
    set_path(run, value);
  } else if (key_is(key, "Silent")) {
    if (value[0] != '0') run.silent = true;
  } else if (key_is(key, "Overwrite")) {
    set_overwrite(value);
  } else if (key_is(key, "Setup")) {
    set_setup(value);
  } else if (key_is(key, "TempMode")) {
    set_temp_mode(run, value);
  }
}

// ---- Setup launch ------------------------------------------------------------

}  // namespace

void read_comment(const char* path, char** text, int32_t* length) {
  const FileRef file = file_open(path, "rb");
  if (file == 0) return;
  uint8_t* window = static_cast<uint8_t*>(mem_alloc(COMMENT_WINDOW));
  if (window == nullptr) {
    file_close(file);
    return;
  }
  file_seek(file, 0, SEEK_FROM_END);
  const uint32_t size = file_tell(file);
  int32_t n = 0;
  if (size <= static_cast<uint32_t>(INT32_MAX)) {
    file_seek(file, size >= COMMENT_WINDOW ? static_cast<int32_t>(size - COMMENT_WINDOW) : 0,
              SEEK_FROM_START);
    n = static_cast<int32_t>(file_read(window, 1, COMMENT_WINDOW, file));
  }
  file_close(file);
  find_comment(window, n, text, length);
  mem_free(window);
}

void run_script(void* dialog, const char* text, int pass) {
  ScriptRun run = {static_cast<HWND>(dialog), false};
  char line[SCRIPT_LINE_CHARS + 1];
  char value[SCRIPT_VALUE_SIZE];
  const char* p = text;
  while (*p != '\0') {
    value[0] = '\0';
    char* split = nullptr;
    // One line: a line break ends it (stored as the terminator), and so does
    // the end of the text; after SCRIPT_LINE_CHARS characters it is cut.
    for (uint32_t count = 0;; ++p) {
      char c = *p;
      if (c == '\r' || c == '\n') c = '\0';
      line[count] = c;
      if (c == '\0') break;
      if (c == '=' && split == nullptr) split = line + count;
      if (++count == SCRIPT_LINE_CHARS) {
        ++p;
        line[count] = '\0';
        break;
      }
    }
    // Runs of line breaks of any kind give no empty lines.
    while (*p == '\r' || *p == '\n') ++p;
    // Neither key nor value is trimmed.
    if (split != nullptr) {
      *split = '\0';
      expand_value(split + 1, value);
    }
    dispatch(run, pass, line, value);
  }
  if (run.silent) program.silent_mode = 1;
  list_started = 0;   // the next stage's first line replaces the script's lines
}

int append_backslash(char* path, uint32_t size) {
  const uint32_t length = text_length(path);
  if (length > 0 && path[length - 1] == '\\') return 1;
  if (length + 2 > size) return 0;
  path[length] = '\\';
  path[length + 1] = '\0';
  return 1;
}

void split_question(char* value, char* title) {
  title[0] = '\0';
  for (char* p = value; *p != '\0'; ++p) {
    if (*p == '@') {
      *p = '\0';
      lstrcpynA(title, p + 1, QUESTION_TITLE_SIZE);
      return;
    }
  }
}

char* launch_command(char* out, const char* command, const char* tail) {
  char* end = text_copy(out, command);
  if (tail[0] != '\0') {
    // The tail starts with its separator: a blank, or a slash that needs one.
    if (tail[0] != ' ') *end++ = ' ';
    text_copy(end, tail);
  }
  for (char* p = out; *p != '\0'; ++p) {
    if (*p == ' ') {
      *p = '\0';
      return p + 1;
    }
  }
  return nullptr;
}

void start_setup() {
  if (program.setup_command[0] == '\0' || ui_state.CancelState != 0) return;

  char command[LAUNCH_SIZE];
  const char* parameters = launch_command(command, program.setup_command, program.command_tail);

  SHELLEXECUTEINFOA launch = {};
  launch.cbSize = sizeof launch;
  // No error box from the shell: a first attempt that misses is expected.
  launch.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT |
                 SEE_MASK_FLAG_NO_UI;
  launch.lpParameters = parameters;
  launch.nShow = SW_SHOWNORMAL;
  // First the program in the current folder, the destination; then the name
  // as written, which the shell looks for in its usual places.
  char full_path[PATH_SIZE];
  const DWORD full_length = GetFullPathNameA(command, PATH_SIZE, full_path, nullptr);
  launch.lpFile = full_length > 0 && full_length < PATH_SIZE ? full_path : command;
  if (!ShellExecuteExA(&launch)) {
    launch.lpFile = command;
    if (!ShellExecuteExA(&launch)) return;
  }

  if (launch.hProcess != nullptr) {
    if (program.temp_mode) {
      WaitForSingleObject(launch.hProcess, INFINITE);
      DWORD code;
      if (GetExitCodeProcess(launch.hProcess, &code)) {
        program.setup_awaited = 1;
        program.setup_exit_code = code;
      }
    }
    CloseHandle(launch.hProcess);
  }
  if (!program.temp_mode) return;
  Sleep(SETUP_SETTLE_MS);
  remove_temp_destination();
}

void remove_temp_destination() {
  char temp[PATH_SIZE];
  const DWORD temp_length = GetTempPathA(PATH_SIZE, temp);
  if (temp_length == 0 || temp_length >= PATH_SIZE) return;
  // One more byte for the second terminator of the shell's name list.
  char current[PATH_SIZE + 1];
  const DWORD current_length = GetCurrentDirectoryA(PATH_SIZE, current);
  if (current_length == 0 || current_length >= PATH_SIZE) return;
  if (!lies_below(current, temp)) return;

  SetCurrentDirectoryA("..");   // the process must not hold the folder
  current[current_length + 1] = '\0';
  SHFILEOPSTRUCTA operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = current;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  SHFileOperationA(&operation);
}

int lies_below(const char* folder, const char* temp) {
  // Strictly below: the temporary folder itself is never removed, not even
  // a drive root, whose text ends in a backslash as the temporary path does.
  const uint32_t temp_length = text_length(temp);
  return text_length(folder) > temp_length && text_compare_max(temp, folder, temp_length) == 0;
}

void release_program_values() {
  if (program.comment_length > 0) mem_free(program.comment_text);
  if (program.main_icon != nullptr) DeleteObject(static_cast<HGDIOBJ>(program.main_icon));
}
