// The program's entry point. There is no C runtime: program_main is the
// process entry, runs the steps below in order and ends the process itself.
//
// Exit code: 0 when the run finished without an error line, 1 when it ended
// with errors or the destination could not be entered, 2 when the user
// cancelled. In temporary mode, where the setup program is awaited, the
// setup program's exit code. Scripts that run the program silently rely on it.
#include <windows.h>

#include "app/command_line.h"
#include "app/language.h"
#include "app/main_dialog.h"
#include "app/run_progress.h"
#include "app/ui_state.h"
#include "engine/zone_mark.h"
#include "platform/win32/wide_path.h"
#include "res/resource.h"
#include "script/comment_reader.h"
#include "script/program_values.h"
#include "script/setup_launch.h"

namespace {

// The own path as the system gives it, and the command line's UTF-8 form.
WCHAR own_path_wide[win32_paths::WIDE_UNITS];
char command_line[PATH_SIZE];

// Load DLLs from the system folder only: the program usually runs from a
// downloads folder, where a planted DLL must not be picked up. Looked up at
// run time, so the program still starts where the call does not exist.
void restrict_dll_search() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set_directories = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_directories != nullptr) set_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// The command line as the system keeps it, in UTF-8. Its text is read
// into `line`, a buffer as long as the longest command line.
void read_command_line(char* line, uint32_t size) {
  if (!win32_paths::wide_to_utf8(GetCommandLineW(), line, size)) line[0] = '\0';
  program.silent_mode = static_cast<uint8_t>(split_command_line(line, program.command_tail, COMMAND_TAIL_SIZE));
  program.unattended = program.silent_mode;
}

// The program's own file by its real name: read wide and kept in UTF-8, so
// that no code-page conversion can turn it into another file's name.
void read_own_path() {
  DWORD length = GetModuleFileNameW(nullptr, own_path_wide, win32_paths::WIDE_UNITS);
  if (length == 0 || length >= win32_paths::WIDE_UNITS) own_path_wide[0] = L'\0';
  if (!win32_paths::wide_to_utf8(own_path_wide, program.own_path, PATH_SIZE)) program.own_path[0] = '\0';
}

// The own file, opened once, before anything of it is read, and held until
// the process ends: the comment, the signed bound and the archive all come
// from this handle. Its sharing lets others read the file, never write,
// rename or delete it, so while the program runs no other file can be put
// under its name (which Windows allows for a running program's file) and
// be extracted, or have its Setup started, under this one's title.
void open_own_file() {
  if (program.own_path[0] != '\0') program.own_file = file_open(program.own_path, "rb");
}

void load_program_values() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  ui_state.Instance = instance;
  program.main_icon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_MAIN));
  read_own_path();
  open_own_file();
  // By name, once the file can no longer be renamed.
  program.zone_id = read_zone_id(program.own_path);
}

// The comment holds the script; its Language line decides the language of
// every dialog, the main dialog's first.
void read_script() {
  read_comment(program.own_file, &program.comment_text, &program.comment_length);
  choose_language(program.comment_length > 0 ? program.comment_text : nullptr);
}

// The whole run happens in the main dialog. Without it nothing is
// extracted, and the exit code says so.
void run_main_dialog() {
  if (show_dialog(L"STARTDLG", nullptr, main_dialog_proc, 0) == -1) program.dialog_failed = 1;
}

UINT exit_code() {
  if (program.setup_awaited) return program.setup_exit_code;
  if (ui_state.ErrorCount > 0 || program.destination_failed || program.dialog_failed) return EXIT_ERRORS;
  if (ui_state.CancelState != CANCEL_NONE) return EXIT_CANCELLED;
  return EXIT_OK;
}

}  // namespace

// The stack is only 4-byte aligned at the process entry on 32-bit Windows.
extern "C" __attribute__((force_align_arg_pointer)) void program_main() {
  restrict_dll_search();
  read_command_line(command_line, PATH_SIZE);
  load_program_values();
  read_script();
  register_progress_bar();
  run_main_dialog();
  start_setup(ui_state.CancelState != CANCEL_NONE || program.dialog_failed);
  release_program_values();
  ExitProcess(exit_code());
}
