// The program's entry point. There is no C runtime: program_main is the
// process entry, runs the steps below in order and ends the process itself.
//
// Exit code: 0 when the run finished without an error line, 1 when it ended
// with errors or the destination could not be entered, 2 when the user
// cancelled. In temporary mode, where the setup program is awaited, the
// setup program's exit code. Scripts that run the program silently rely on it.
#include <windows.h>

#include "app/command_line.h"
#include "app/main_dialog.h"
#include "app/ui_state.h"
#include "res/resource.h"
#include "script/program_values.h"
#include "script/setup_launch.h"

namespace {

// Load DLLs from the system folder only: the program usually runs from a
// downloads folder, where a planted DLL must not be picked up. Looked up at
// run time, so the program still starts where the call does not exist.
void restrict_dll_search() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  auto set_directories = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_directories != nullptr) set_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void read_command_line() {
  program.silent_mode = static_cast<uint8_t>(
      split_command_line(GetCommandLineA(), program.command_tail, COMMAND_TAIL_SIZE));
}

void load_program_values() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  ui_state.Instance = instance;
  program.main_icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MAIN));
  GetModuleFileNameA(nullptr, program.own_path, PATH_SIZE);
}

void run_main_dialog() {
  DialogBoxParamA(static_cast<HINSTANCE>(ui_state.Instance), "STARTDLG", nullptr,
                  main_dialog_proc, 0);
}

UINT exit_code() {
  if (program.setup_awaited) return program.setup_exit_code;
  if (ui_state.ErrorCount > 0 || program.destination_failed) return EXIT_ERRORS;
  if (ui_state.CancelState != CANCEL_NONE) return EXIT_CANCELLED;
  return EXIT_OK;
}

}  // namespace

// The stack is only 4-byte aligned at the process entry on 32-bit Windows.
extern "C" __attribute__((force_align_arg_pointer)) void program_main() {
  restrict_dll_search();
  read_command_line();
  load_program_values();
  run_main_dialog();
  start_setup(ui_state.CancelState != CANCEL_NONE);
  release_program_values();
  ExitProcess(exit_code());
}
