// A stand-in for a setup program in the end-to-end tests. It shows no window;
// it appends to the file named by SETUP_PROBE_RECORD how it was started (its
// own path, its command line, its current folder) and ends with the exit
// code in SETUP_PROBE_EXIT (0 when unset).
#include <windows.h>

#include <string>

namespace {

std::string variable(const char* name) {
  char value[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value) : std::string();
}

void append(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char module[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, module, sizeof module);
  char folder[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof folder, folder);
  const std::string record = variable("SETUP_PROBE_RECORD");
  if (!record.empty())
    append(record, std::string("module=") + module + "\ncommand=" + GetCommandLineA() + "\nfolder=" +
                       folder + "\n");
  return atoi(variable("SETUP_PROBE_EXIT").c_str());
}
