// The floor of the whole-run benchmark (make bench-e2e): the least work a
// correct extractor has to do for a tree when it has nothing to decode or
// check. The benchmark sets the SFX's time against this program's.
//
//   e2e_floor.exe BLOB MANIFEST
//
// First every file's bytes (BLOB, read in one sequential pass, as the SFX
// reads its own file) and the manifest come into memory. Then, in the current
// folder, the manifest's folders are created, parents first, and for each
// file in turn: create it, write its bytes in one call, set its modification
// time, close it. Only the Win32 calls that work needs, the ones the stub
// makes for it too. The manifest's form is described in tools/make_e2e_tree.py.
//
// Exit code 0 when every file is in place, 1 with a message at the first
// failure (a bad manifest, a file that cannot be created or written).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Seconds from 1601-01-01 (FILETIME's start) to 1970-01-01 (the manifest's).
const unsigned long long UNIX_EPOCH_IN_FILETIME_SECONDS = 11644473600ULL;
const unsigned long long FILETIME_TICKS_PER_SECOND = 10000000ULL;
// ReadFile takes a DWORD count: the blob is read in pieces of this size.
const DWORD READ_PIECE = 64u << 20;

struct Bytes {
  const char* data;
  size_t size;
};

[[noreturn]] void fail(const char* what, const std::wstring& name) {
  fwprintf(stderr, L"e2e_floor: %hs %ls (error %lu)\n", what, name.c_str(), GetLastError());
  exit(1);
}

// The whole file in memory that is never released: the process ends after use.
Bytes read_whole(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("cannot open", path);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) fail("cannot size", path);
  const size_t total = static_cast<size_t>(size.QuadPart);
  char* data = static_cast<char*>(
      VirtualAlloc(nullptr, total > 0 ? total : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (data == nullptr) fail("no memory for", path);
  size_t done = 0;
  while (done < total) {
    const DWORD want = total - done < READ_PIECE ? static_cast<DWORD>(total - done) : READ_PIECE;
    DWORD got = 0;
    if (!ReadFile(file, data + done, want, &got, nullptr) || got == 0) fail("cannot read", path);
    done += got;
  }
  CloseHandle(file);
  return {data, total};
}

// The manifest's UTF-8 path with "/" between parts, as a Windows path.
std::wstring windows_path(const char* text, size_t length) {
  std::wstring out(length, L'\0');
  const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length),
                                        &out[0], static_cast<int>(length));
  if (count <= 0) fail("not UTF-8:", std::wstring(text, text + length));
  out.resize(count);
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  return out;
}

FILETIME file_time(unsigned long long unix_seconds) {
  const unsigned long long ticks =
      (unix_seconds + UNIX_EPOCH_IN_FILETIME_SECONDS) * FILETIME_TICKS_PER_SECOND;
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return t;
}

void write_file(const std::wstring& name, const char* data, size_t size, const FILETIME& time) {
  HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("cannot create", name);
  DWORD written = 0;
  if (size > 0 && (!WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) || written != size))
    fail("cannot write", name);
  // Last write and last access, as the stub sets them: one call for both.
  if (!SetFileTime(file, nullptr, &time, &time)) fail("cannot date", name);
  if (!CloseHandle(file)) fail("cannot close", name);
}

// A message naming a manifest line, made only when it is needed.
[[noreturn]] void fail_line(const char* what, const char* line, const char* line_end) {
  fail(what, std::wstring(line, line_end));
}

// A field of a manifest line, up to the next tab or the line's end.
const char* field_end(const char* p, const char* line_end) {
  while (p < line_end && *p != '\t') ++p;
  return p;
}

unsigned long long number(const char* p, const char* end, const char* line, const char* line_end) {
  if (p == end) fail_line("a number missing in", line, line_end);
  unsigned long long value = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') fail_line("not a number in", line, line_end);
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  return value;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fwprintf(stderr, L"usage: e2e_floor BLOB MANIFEST\n");
    return 2;
  }
  const Bytes blob = read_whole(argv[1]);
  const Bytes manifest = read_whole(argv[2]);

  size_t used = 0;   // blob bytes handed to files so far
  const char* p = manifest.data;
  const char* const end = manifest.data + manifest.size;
  while (p < end) {
    const char* line_end = p;
    while (line_end < end && *line_end != '\n') ++line_end;
    if (line_end - p > 2 && p[0] == 'D' && p[1] == '\t') {
      const std::wstring name = windows_path(p + 2, line_end - p - 2);
      if (!CreateDirectoryW(name.c_str(), nullptr)) fail("cannot create folder", name);
    } else if (line_end - p > 2 && p[0] == 'F' && p[1] == '\t') {
      const char* size_end = field_end(p + 2, line_end);
      const char* time_end = field_end(size_end + 1, line_end);
      if (time_end >= line_end) fail_line("a field missing in", p, line_end);
      const unsigned long long size = number(p + 2, size_end, p, line_end);
      const unsigned long long mtime = number(size_end + 1, time_end, p, line_end);
      if (size > blob.size - used) fail_line("the blob is too short for", p, line_end);
      write_file(windows_path(time_end + 1, line_end - time_end - 1), blob.data + used,
                 static_cast<size_t>(size), file_time(mtime));
      used += static_cast<size_t>(size);
    } else {
      fail_line("a line of no known kind:", p, line_end);
    }
    p = line_end + 1;
  }
  if (used != blob.size) fail("the blob is longer than the manifest's files:", argv[1]);
  return 0;
}
