// The setup launch: the program the script names is started through the
// shell in the destination folder, with the SFX's own command-line tail.
#include "script/setup_launch.h"

#include <windows.h>
#include <shellapi.h>

#include "script/program_values.h"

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

void start_setup(int cancelled) {
  if (program.setup_command[0] == '\0' || cancelled) return;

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

