// The shipping implementation of the platform primitives: plain Win32 ANSI
// calls and nothing else, because the stub links no C runtime. A FileRef is
// the file handle plus one, so INVALID_HANDLE_VALUE (all bits set) turns into
// the 0 that callers test for.
#include <windows.h>

#include "platform/platform.h"

namespace {

// Byte counts travel through ReadFile/WriteFile as one DWORD.
const uint64_t kMaxTransfer = 0xFFFFFFFFu;

// The handle behind f. Refuses 0 itself: as a handle it would be the
// current-process pseudo handle, which CloseHandle happily "closes".
bool handle_of(FileRef f, HANDLE* handle) {
  if (f == 0) return false;
  *handle = reinterpret_cast<HANDLE>(f - 1);
  return true;
}

// size * count as one transfer, or false when it does not fit a DWORD or
// there is no whole item to count.
bool transfer_bytes(uint32_t size, uint32_t count, DWORD* bytes) {
  if (size == 0) return false;
  const uint64_t total = static_cast<uint64_t>(size) * count;
  if (total > kMaxTransfer) return false;
  *bytes = static_cast<DWORD>(total);
  return true;
}

// FindFirstFileA reads these as a pattern and would report some other file.
bool has_wildcard(const char* name) {
  for (; *name != '\0'; ++name) {
    if (*name == '*' || *name == '?') return true;
  }
  return false;
}

bool seek_method(int origin, DWORD* method) {
  switch (origin) {
    case SEEK_FROM_START: *method = FILE_BEGIN; return true;
    case SEEK_FROM_CURRENT: *method = FILE_CURRENT; return true;
    case SEEK_FROM_END: *method = FILE_END; return true;
    default: return false;
  }
}

}  // namespace

FileRef file_open(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return 0;
  DWORD access = GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  if (mode[0] == 'r' && mode[1] != '+') {
    access = GENERIC_READ;
  } else if (mode[0] == 'w') {
    disposition = CREATE_ALWAYS;
  }
  HANDLE handle = CreateFileA(name, access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
  return reinterpret_cast<FileRef>(handle) + 1;
}

int file_close(FileRef f) {
  HANDLE handle;
  if (!handle_of(f, &handle)) return 1;
  return CloseHandle(handle) ? 0 : 1;
}

uint32_t file_read(void* buffer, uint32_t size, uint32_t count, FileRef f) {
  HANDLE handle;
  DWORD wanted;
  if (!handle_of(f, &handle) || !transfer_bytes(size, count, &wanted)) return 0;
  DWORD done = 0;
  if (!ReadFile(handle, buffer, wanted, &done, nullptr)) return 0;
  return done / size;
}

uint32_t file_write(const void* buffer, uint32_t size, uint32_t count, FileRef f) {
  HANDLE handle;
  DWORD wanted;
  if (!handle_of(f, &handle) || !transfer_bytes(size, count, &wanted)) return 0;
  DWORD done = 0;
  if (!WriteFile(handle, buffer, wanted, &done, nullptr)) return 0;
  return done / size;
}

int file_seek(FileRef f, int32_t offset, int origin) {
  HANDLE handle;
  DWORD method;
  if (!handle_of(f, &handle) || !seek_method(origin, &method)) return 1;
  return SetFilePointer(handle, offset, nullptr, method) == INVALID_SET_FILE_POINTER ? 1 : 0;
}

uint32_t file_tell(FileRef f) {
  HANDLE handle;
  if (!handle_of(f, &handle)) return INVALID_SET_FILE_POINTER;
  return SetFilePointer(handle, 0, nullptr, FILE_CURRENT);
}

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

int file_set_times(FileRef f, const FileTime* access, const FileTime* write) {
  HANDLE handle;
  if (!handle_of(f, &handle)) return 1;
  FILETIME access_time;
  FILETIME write_time;
  if (access != nullptr) {
    access_time.dwLowDateTime = static_cast<DWORD>(*access);
    access_time.dwHighDateTime = static_cast<DWORD>(*access >> 32);
  }
  if (write != nullptr) {
    write_time.dwLowDateTime = static_cast<DWORD>(*write);
    write_time.dwHighDateTime = static_cast<DWORD>(*write >> 32);
  }
  return SetFileTime(handle, nullptr, access != nullptr ? &access_time : nullptr,
                     write != nullptr ? &write_time : nullptr)
             ? 0
             : 1;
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
