// The setup launch: the program the script names is started through the
// shell in the destination folder, with the SFX's own command-line tail.
#include "script/setup_launch.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide_path.h"
#include "script/program_values.h"

using win32_paths::WIDE_UNITS;
using win32_paths::utf8_to_wide;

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

namespace {

// The texts of one launch, in one heap block: the command as built, and
// the program, its parameters and its full path as the shell takes them.
struct Launch {
  char command[LAUNCH_SIZE];
  WCHAR program[WIDE_UNITS];
  WCHAR parameters[WIDE_UNITS];
  WCHAR full_path[WIDE_UNITS];
};

// Starts the program; the process handle, or null when it could not be
// started (or the shell started it without one).
HANDLE launch_program(Launch& texts) {
  const char* parameters = launch_command(texts.command, program.setup_command, program.command_tail);
  if (!utf8_to_wide(texts.command, texts.program, WIDE_UNITS)) return nullptr;
  if (parameters != nullptr && !utf8_to_wide(parameters, texts.parameters, WIDE_UNITS)) return nullptr;

  SHELLEXECUTEINFOW launch = {};
  launch.cbSize = sizeof launch;
  // No error box from the shell: a first attempt that misses is expected.
  launch.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT |
                 SEE_MASK_FLAG_NO_UI;
  launch.lpParameters = parameters != nullptr ? texts.parameters : nullptr;
  launch.nShow = SW_SHOWNORMAL;
  // First the program in the current folder, the destination; then the name
  // as written, which the shell looks for in its usual places.
  const DWORD full_length = GetFullPathNameW(texts.program, WIDE_UNITS, texts.full_path, nullptr);
  launch.lpFile = full_length > 0 && full_length < WIDE_UNITS ? texts.full_path : texts.program;
  if (!ShellExecuteExW(&launch)) {
    launch.lpFile = texts.program;
    if (!ShellExecuteExW(&launch)) return nullptr;
  }
  return launch.hProcess;
}

}  // namespace

void start_setup(int cancelled) {
  if (program.setup_command[0] == '\0' || cancelled) return;
  Launch* const texts = static_cast<Launch*>(mem_alloc(sizeof(Launch)));
  if (texts == nullptr) return;
  const HANDLE process = launch_program(*texts);
  mem_free(texts);

  if (process != nullptr) {
    if (program.temp_mode) {
      WaitForSingleObject(process, INFINITE);
      DWORD code;
      if (GetExitCodeProcess(process, &code)) {
        program.setup_awaited = 1;
        program.setup_exit_code = code;
      }
    }
    CloseHandle(process);
  }
  if (!program.temp_mode) return;
  Sleep(SETUP_SETTLE_MS);
  remove_temp_destination();
}

void remove_temp_destination() {
  // The temporary folder and the current one, as UTF-8 to compare and as
  // the shell's list of names (with its second terminator) to remove.
  char* const temp = static_cast<char*>(mem_alloc(2 * PATH_SIZE));
  WCHAR* const names = static_cast<WCHAR*>(mem_alloc((WIDE_UNITS + 1) * sizeof(WCHAR)));
  if (temp != nullptr && names != nullptr) {
    char* const current = temp + PATH_SIZE;
    if (temp_folder(temp, PATH_SIZE) && current_folder(current, PATH_SIZE) && lies_below(current, temp) &&
        utf8_to_wide(current, names, WIDE_UNITS)) {
      names[lstrlenW(names) + 1] = L'\0';
      SetCurrentDirectoryW(L"..");   // the process must not hold the folder
      SHFILEOPSTRUCTW operation = {};
      operation.wFunc = FO_DELETE;
      operation.pFrom = names;
      operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
      SHFileOperationW(&operation);
    }
  }
  mem_free(names);
  mem_free(temp);
}

int lies_below(const char* folder, const char* temp) {
  // Strictly below: the temporary folder itself is never removed, not even
  // a drive root, whose text ends in a backslash as the temporary path does.
  const uint32_t temp_length = text_length(temp);
  return text_length(folder) > temp_length && text_compare_max(temp, folder, temp_length) == 0;
}

