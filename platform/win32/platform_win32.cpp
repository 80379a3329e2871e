// The shipping implementation of the platform primitives: plain Win32 ANSI
// calls and nothing else, because the stub links no C runtime. This half
// holds names, folders, attributes, code pages and memory; files_win32.cpp
// the open files.
#include <windows.h>

#include "platform/platform.h"

namespace {

// FindFirstFileA reads these as a pattern and would report some other file.
bool has_wildcard(const char* name) {
  for (; *name != '\0'; ++name) {
    if (*name == '*' || *name == '?') return true;
  }
  return false;
}

}  // namespace

int path_lookup(const char* path, PathInfo* info) {
  if (path == nullptr || info == nullptr || has_wildcard(path)) return 1;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return 1;
  FindClose(search);
  info->is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
  info->size = info->is_folder ? 0 : (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  return 0;
}

int make_dir(const char* path) {
  return CreateDirectoryA(path, nullptr) ? 0 : 1;
}

int remove_file(const char* path) {
  return DeleteFileA(path) ? 0 : -1;
}

int oem_lower(int ch) {
  char c = static_cast<char>(ch);
  OemToCharBuffA(&c, &c, 1);
  // CharLowerA takes a single character in place of the text pointer when
  // the high word is zero, and gives the lowered character back the same way.
  LPSTR lowered = CharLowerA(reinterpret_cast<LPSTR>(static_cast<UINT_PTR>(static_cast<unsigned char>(c))));
  c = static_cast<char>(reinterpret_cast<UINT_PTR>(lowered) & 0xFF);
  CharToOemBuffA(&c, &c, 1);
  return static_cast<unsigned char>(c);
}

void oem_to_ansi(char* text) {
  OemToCharA(text, text);
}

void oem_to_ansi_buffer(char* text, uint32_t n) {
  OemToCharBuffA(text, text, n);
}

void ansi_to_oem(char* text) {
  CharToOemA(text, text);
}

void* mem_alloc(uint32_t bytes) {
  return reinterpret_cast<void*>(GlobalAlloc(GMEM_FIXED, bytes));
}

void mem_free(void* block) {
  if (block != nullptr) GlobalFree(reinterpret_cast<HGLOBAL>(block));
}

int32_t path_attributes(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes == INVALID_FILE_ATTRIBUTES ? -1 : static_cast<int32_t>(attributes);
}

int set_path_attributes(const char* path, uint32_t attributes) {
  return SetFileAttributesA(path, attributes) ? 0 : 1;
}

int dos_time_to_utc(uint16_t dos_date, uint16_t dos_time, FileTime* utc) {
  FILETIME local;
  if (!DosDateTimeToFileTime(dos_date, dos_time, &local)) return 1;
  FILETIME converted;
  if (!LocalFileTimeToFileTime(&local, &converted)) converted = local;
  *utc = (static_cast<uint64_t>(converted.dwHighDateTime) << 32) | converted.dwLowDateTime;
  return 0;
}

int is_valid_name(const char* path) {
  // Only the two refusals of the name itself count; a name that merely does
  // not exist (yet), or lies under a missing folder, is a good name.
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return 1;
  const DWORD error = GetLastError();
  return error == ERROR_INVALID_NAME || error == ERROR_FILENAME_EXCED_RANGE ? 0 : 1;
}

uint32_t current_folder_path(char* buffer, uint32_t size) {
  char* file_part;
  return GetFullPathNameA(".", size, buffer, &file_part);
}

int set_volume_label(const char* root, const char* label) {
  return SetVolumeLabelA(root, label) ? 0 : 1;
}

void utf8_to_ansi(char* text) {
  // A name is at most PATH_SIZE bytes, so it has at most as many characters.
  const int kMaxChars = 260;
  WCHAR wide[kMaxChars + 1];
  const int count = MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, kMaxChars + 1);
  if (count <= 0) return;
  // No "best fit": a look-alike could turn into a slash or a dot.
  BOOL defaulted;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, text, count, "_", &defaulted);
}
