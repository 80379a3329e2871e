// Host file access on Windows (see host_files.h): the wide API throughout,
// converted from and to UTF-8 at the edges.
#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>

#include "packer/host_files.h"

namespace {

// 100-ns intervals from 1601 to 1970.
constexpr int64_t UNIX_EPOCH_AS_FILETIME = 116444736000000000LL;
constexpr int64_t TICKS_PER_SECOND = 10000000;

// Converts UTF-8 to UTF-16 in two calls: the first, without a buffer, returns how many wide
// characters are needed, and the second fills a string of exactly that size. An empty input gives
// n = 0 and an empty string.
std::wstring wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

// A path as the system calls take it: absolute, behind "\\?\" (or
// "\\?\UNC\" for a share), so that trees deeper than 259 characters work
// whatever the system's long-path setting.
std::wstring system_path(const std::string& path) {
  const std::wstring given = wide(path);
  // Called with size 0, GetFullPathNameW returns the buffer size needed, terminator included. If
  // it fails, the path goes on as given, without any prefix.
  const DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (n == 0) return given;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(given.c_str(), n, &full[0], nullptr);
  // On success the count excludes the terminator, so it is below n. A count of n or more means the
  // result did not fit, and the given path is used instead.
  if (written == 0 || written >= n) return given;
  full.resize(written);
  if (full.compare(0, 4, L"\\\\?\\") == 0) return full;
  // A full path that starts with two backslashes names a share. For example "\\srv\pub\x" becomes
  // "\\?\UNC\srv\pub\x": the two leading backslashes are dropped behind the UNC prefix.
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// Must run straight after the failing call, because GetLastError is read first and any call before
// it could replace the code. FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text,
// which is why it is released with LocalFree. When there is no text, the bare code is used.
std::string reason(const std::string& path) {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text != nullptr ? utf8(text) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return path + ": " + message;
}

int64_t unix_seconds(const FILETIME& t) {
  // Joins the two 32-bit halves into one tick count. For example, UNIX_EPOCH_AS_FILETIME +
  // 25,000,000 ticks gives 2 seconds, because the integer division drops the remainder.
  const int64_t ticks = static_cast<int64_t>(static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime);
  return (ticks - UNIX_EPOCH_AS_FILETIME) / TICKS_PER_SECOND;
}

void fill(InputItem& item, const std::string& name, const std::string& path, DWORD attributes, uint64_t size,
          const FILETIME& written) {
  item.name = name;
  item.path = path;
  item.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A folder gets size 0 whatever the find data carries, so sums of sizes count file bytes only.
  item.size = item.folder ? 0 : size;
  item.mtime = unix_seconds(written);
  item.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  item.hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

// Lists one folder, sorts its entries by name, then appends each one and descends into a folder
// right after appending it. As a result a folder comes before its contents. prefix builds the
// archive name with forward slashes; path keeps the host path with backslashes.
bool walk(const std::string& folder, const std::string& prefix, std::vector<InputItem>& items, std::string& error) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(system_path(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    error = reason(folder);
    return false;
  }
  std::vector<InputItem> here;
  do {
    const std::string n = utf8(found.cFileName);
    // The "." and ".." entries would make the walk recurse into the folder itself and its parent.
    if (n == "." || n == "..") continue;
    InputItem item;
    fill(item, prefix + n, folder + "\\" + n, found.dwFileAttributes,
         static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow, found.ftLastWriteTime);
    here.push_back(item);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // Sorting by the bytes of the UTF-8 name makes the order independent of the order the file
  // system lists entries in. Uppercase sorts first: "B" comes before "a".
  std::sort(here.begin(), here.end(), [](const InputItem& a, const InputItem& b) { return a.name < b.name; });
  for (const InputItem& item : here) {
    items.push_back(item);
    // The first failure stops the whole walk. Items appended before it stay in items.
    if (item.folder && !walk(item.path, item.name + "/", items, error)) return false;
  }
  return true;
}

}  // namespace

bool collect_input(const std::string& input, std::vector<InputItem>& items, std::string& error) {
  std::string path = input;
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data)) {
    error = reason(path);
    return false;
  }
  // The name is what follows the last backslash, slash or colon: "D:\in\app.exe" gives "app.exe",
  // and "D:file" gives "file". For a folder, this top item is only used to learn that it is one:
  // only its contents are listed, under names relative to it.
  const size_t cut = path.find_last_of("\\/:");
  InputItem top;
  fill(top, cut == std::string::npos ? path : path.substr(cut + 1), path, data.dwFileAttributes,
       static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow, data.ftLastWriteTime);
  if (!top.folder) {
    items.push_back(top);
    return true;
  }
  return walk(path, "", items, error);
}

// Reads in 64 KiB blocks until a read returns no bytes, which is end of file. data is cleared
// first, so the caller can reuse one buffer for many files. FILE_SHARE_READ makes the open fail
// while another handle has the file open for writing.
bool read_file(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
  HANDLE file = CreateFileW(system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = reason(path);
    return false;
  }
  data.clear();
  uint8_t block[1 << 16];
  DWORD n = 0;
  bool ok = true;
  // The assignment records whether ReadFile succeeded. The loop stops either on a failed read or
  // at end of file, and ok tells which one happened.
  while ((ok = ReadFile(file, block, sizeof block, &n, nullptr) != 0) && n > 0) {
    data.insert(data.end(), block, block + n);
  }
  // The error is taken before CloseHandle, so the last error is still the one from the read.
  if (!ok) error = reason(path);
  CloseHandle(file);
  return ok;
}

LocalTime local_time_of(int64_t seconds) {
  // Reverses unix_seconds: seconds are turned back into ticks since the FILETIME epoch, converted
  // to the local time zone by the system, and then split into date and time fields.
  const uint64_t ticks = static_cast<uint64_t>(seconds * TICKS_PER_SECOND + UNIX_EPOCH_AS_FILETIME);
  FILETIME utc = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  FILETIME local;
  SYSTEMTIME parts = {};
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToSystemTime(&local, &parts);
  return {parts.wYear, parts.wMonth, parts.wDay, parts.wHour, parts.wMinute, parts.wSecond};
}

OutputFile::OutputFile(const std::string& target)
    : target_(target), temporary_(target + ".part-" + std::to_string(GetCurrentProcessId())) {}

OutputFile::~OutputFile() {
  // An open handle here means commit never ran. The unfinished temporary file is closed and
  // deleted, so nothing is left at the target path.
  if (handle_ != nullptr) {
    CloseHandle(handle_);
    DeleteFileW(system_path(temporary_).c_str());
  }
}

bool OutputFile::open(std::string& error) {
  // CREATE_ALWAYS truncates a leftover temporary file of the same name. Share mode 0 keeps other
  // processes from opening it while it is written.
  HANDLE file = CreateFileW(system_path(temporary_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = reason(temporary_);
    return false;
  }
  handle_ = file;
  return true;
}

bool OutputFile::write(const void* data, size_t n, std::string& error) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    // WriteFile takes a DWORD count, so data is written in pieces of at most 1 GiB. For example, 3
    // GiB and 5 bytes go out as three 1 GiB writes and then 5 bytes. A short write counts as a
    // failure, and the error names the target, not the temporary file.
    const DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!WriteFile(handle_, p, chunk, &written, nullptr) || written != chunk) {
      error = reason(target_);
      return false;
    }
    p += chunk;
    n -= chunk;
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  // Flushes, closes, and then renames the temporary file over the target. Clearing handle_ keeps
  // the destructor from closing or deleting the file a second time.
  const bool flushed = FlushFileBuffers(handle_) != 0;
  if (!flushed) error = reason(target_);
  CloseHandle(handle_);
  handle_ = nullptr;
  if (flushed && MoveFileExW(system_path(temporary_).c_str(), system_path(target_).c_str(),
                             MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  // When the flush failed, its error is kept. Otherwise the error comes from the failed rename. In
  // both cases the temporary file is deleted.
  if (error.empty()) error = reason(target_);
  DeleteFileW(system_path(temporary_).c_str());
  return false;
}

// Descriptor 2 is standard error.
bool stderr_is_terminal() { return _isatty(2) != 0; }

std::vector<std::string> utf8_arguments(int, char**) {
  int count = 0;
  // The arguments come from the wide command line, not from argv, so names outside the ANSI code
  // page arrive intact. Both parameters go unused. The first element is the program itself, which
  // parse skips.
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(utf8(args[i]));
  LocalFree(args);
  return out;
}
