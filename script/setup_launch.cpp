// The setup launch: the program the script names is started through the
// shell in the destination folder, with the SFX's own command-line tail.
#include "script/setup_launch.h"

#include <windows.h>
#include <shellapi.h>

#include "engine/zone_mark.h"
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
  // The user accepted the downloaded SFX, and the files it made carry its
  // mark: the setup program is not asked about a second time.
  if (program.zone_id >= ZONE_INTERNET && !program.zone_mark_off) launch.fMask |= SEE_MASK_NOZONECHECKS;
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
  if (program.temp_folder[0] == '\0') return;
  char* const current = static_cast<char*>(mem_alloc(PATH_SIZE));
  if (current == nullptr) return;
  // Letter for letter: the run extracted into the folder it made.
  const bool inside = current_folder(current, PATH_SIZE) && text_compare_max(current, program.temp_folder, PATH_SIZE) == 0;
  mem_free(current);
  if (inside) {
    SetCurrentDirectoryW(L"..");   // the process must not hold the folder
    remove_tree(program.temp_folder);
  } else {
    remove_empty_folder(program.temp_folder);   // made, then left for another destination
  }
}
