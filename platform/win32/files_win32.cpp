// The open-file half of the Win32 platform: plain Win32 handle calls. A
// FileRef is the file handle plus one, so INVALID_HANDLE_VALUE (all bits
// set) turns into the 0 that callers test for. Kept apart from the
// names-and-folders half so that a program can put a file layer of its own
// under the engine (the benchmark reads its archive from memory).
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide_path.h"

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
  } else if (mode[0] == 'x') {
    disposition = CREATE_NEW;
    access |= DELETE;   // file_move_to renames it through the handle, file_keep unmarks it
  }
  const WCHAR* path = win32_paths::wide_path(name, win32_paths::FIRST_PATH);
  if (path == nullptr) return 0;
  HANDLE handle = CreateFileW(path, access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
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

uint32_t file_read_at(FileRef f, uint64_t at, void* buffer, uint32_t n) {
  HANDLE handle;
  if (!handle_of(f, &handle)) return 0;
  // The position set, then a plain read: a read with an OVERLAPPED record
  // would also post its completion, one more round trip to the system for
  // every block.
  LARGE_INTEGER place;
  place.QuadPart = static_cast<LONGLONG>(at);
  if (at > static_cast<uint64_t>(INT64_MAX) || !SetFilePointerEx(handle, place, nullptr, FILE_BEGIN)) return 0;
  DWORD done = 0;
  if (!ReadFile(handle, buffer, n, &done, nullptr)) return 0;
  return done;
}

int file_size(FileRef f, uint64_t* size) {
  HANDLE handle;
  LARGE_INTEGER length;
  if (!handle_of(f, &handle) || !GetFileSizeEx(handle, &length)) return 1;
  *size = static_cast<uint64_t>(length.QuadPart);
  return 0;
}

int move_replace(const char* from, const char* to) {
  const WCHAR* wide_from = win32_paths::wide_path(from, win32_paths::FIRST_PATH);
  const WCHAR* wide_to = win32_paths::wide_path(to, win32_paths::SECOND_PATH);
  if (wide_from == nullptr || wide_to == nullptr) return 1;
  return MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

int file_move_to(FileRef f, const char* from, const char* to, int replace) {
  (void)from;
  HANDLE handle;
  if (!handle_of(f, &handle)) return 1;
  const WCHAR* wide_to = win32_paths::wide_path(to, win32_paths::SECOND_PATH);
  if (wide_to == nullptr) return 1;
  DWORD units = 0;
  while (wide_to[units] != L'\0') ++units;
  // The record ends in the name; room for the longest one, made once.
  static union {
    FILE_RENAME_INFO info;
    BYTE bytes[sizeof(FILE_RENAME_INFO) + win32_paths::WIDE_UNITS * sizeof(WCHAR)];
  } rename;
  FILE_RENAME_INFO& info = rename.info;
  info.ReplaceIfExists = replace != 0 ? TRUE : FALSE;
  info.RootDirectory = nullptr;
  info.FileNameLength = units * sizeof(WCHAR);
  mem_copy(info.FileName, wide_to, (units + 1) * sizeof(WCHAR));
  return SetFileInformationByHandle(handle, FileRenameInfo, &info, sizeof rename) ? 0 : 1;
}

namespace {

// Marks the open file to be removed at its last close, or takes the mark away.
bool mark_for_removal(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

FileRef file_create_provisional(const char* name) {
  // "x" opens with the DELETE access the mark needs.
  const FileRef f = file_open(name, "x");
  HANDLE handle;
  if (!handle_of(f, &handle)) return 0;
  if (!mark_for_removal(handle, true)) {
    // Not to be written unmarked; the file is the one just made.
    file_close(f);
    remove_file(name);
    return 0;
  }
  return f;
}

int file_keep(FileRef f) {
  HANDLE handle;
  if (!handle_of(f, &handle)) return 1;
  return mark_for_removal(handle, false) ? 0 : 1;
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

