// A stand-in for a setup program in the end-to-end tests. It shows no window;
// it appends to the file named by SETUP_PROBE_RECORD how it was started (its
// own path, its command line, its current folder) and ends with the exit
// code in SETUP_PROBE_EXIT (0 when unset). Everything is read through the
// wide API and recorded in UTF-8, so a name outside the ANSI code page comes
// through as it is.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string toUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &out[0], n, nullptr, nullptr);
  return out;
}

// The value of a call that fills a buffer and returns the length written, or
// the size it needs (or the buffer's size) when the buffer is too small.
template <class Call>
std::wstring grown(Call call) {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = call(&value[0], static_cast<DWORD>(value.size()));
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n > value.size() ? n : value.size() * 2);
  }
}

std::wstring variable(const wchar_t* name) {
  return grown([name](wchar_t* buffer, DWORD size) {
    return GetEnvironmentVariableW(name, buffer, size);
  });
}

void append(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::wstring module = grown([](wchar_t* buffer, DWORD size) {
    return GetModuleFileNameW(nullptr, buffer, size);
  });
  const std::wstring folder = grown([](wchar_t* buffer, DWORD size) {
    return GetCurrentDirectoryW(size, buffer);
  });
  const std::wstring record = variable(L"SETUP_PROBE_RECORD");
  if (!record.empty())
    append(record, "module=" + toUtf8(module) + "\ncommand=" + toUtf8(GetCommandLineW()) +
                       "\nfolder=" + toUtf8(folder) + "\n");
  return _wtoi(variable(L"SETUP_PROBE_EXIT").c_str());
}
