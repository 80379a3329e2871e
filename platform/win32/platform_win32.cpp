// The shipping implementation of the platform primitives: plain Win32 calls
// (the wide ones for every name) and nothing else, because the stub links no
// C runtime. This half holds names, folders, attributes, code pages and
// memory; files_win32.cpp the open files.
#include <windows.h>

#include "platform/common/tree_removal.h"
#include "platform/platform.h"
#include "platform/win32/wide_path.h"

using win32_paths::FIRST_PATH;
using win32_paths::WIDE_UNITS;
using win32_paths::utf8_to_wide;
using win32_paths::wide_path;
using win32_paths::wide_to_utf8;

namespace {

// Texts between the calls below and the system; the program has one thread.
WCHAR scratch[WIDE_UNITS];
WCHAR expanded[WIDE_UNITS];

// A lookup must never match a pattern in place of the name itself.
bool has_wildcard(const char* name) {
  for (; *name != '\0'; ++name) {
    if (*name == '*' || *name == '?') return true;
  }
  return false;
}

// Text of a code page as UTF-8: through UTF-16, a piece at a time, so that
// no buffer of the text's whole length is needed.
bool code_page_to_utf8(UINT code_page, const char* text, uint32_t n, char* out, uint32_t out_size) {
  constexpr uint32_t PIECE = 512;
  WCHAR wide[PIECE];
  uint32_t written = 0;
  if (out_size == 0) return false;
  for (uint32_t done = 0; done < n;) {
    const uint32_t piece = n - done < PIECE ? n - done : PIECE;
    const int units = MultiByteToWideChar(code_page, 0, text + done, static_cast<int>(piece), wide, PIECE);
    // The piece in one call. (A room of 0 would ask for the length instead.)
    const uint32_t room = out_size - 1 - written;
    const int length = units <= 0 || room == 0
                           ? 0
                           : WideCharToMultiByte(CP_UTF8, 0, wide, units, out + written, static_cast<int>(room),
                                                 nullptr, nullptr);
    if (length <= 0) {
      // Too long: as much as fits, character by character, so that the cut
      // falls between whole characters.
      for (int i = 0; i < units; ++i) {
        char bytes[4];
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide + i, 1, bytes, sizeof bytes, nullptr, nullptr);
        if (n <= 0 || written + static_cast<uint32_t>(n) >= out_size) break;
        for (int k = 0; k < n; ++k) out[written++] = bytes[k];
      }
      out[written] = '\0';
      return false;
    }
    written += static_cast<uint32_t>(length);
    done += piece;
  }
  out[written] = '\0';
  return true;
}

}  // namespace

int path_lookup(const char* path, PathInfo* info) {
  if (path == nullptr || info == nullptr || has_wildcard(path)) return 1;
  const WCHAR* wide = wide_path(path, FIRST_PATH);
  WIN32_FILE_ATTRIBUTE_DATA found;
  if (wide == nullptr || !GetFileAttributesExW(wide, GetFileExInfoStandard, &found)) return 1;
  info->is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
  info->size = info->is_folder ? 0 : (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  return 0;
}

int path_is_link(const char* path) {
  const WCHAR* wide = wide_path(path, FIRST_PATH);
  const DWORD attributes = wide != nullptr ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
  // The reparse point's tag, which the search reports. Wine reports a link
  // to a folder as a reparse point without a tag: a link too.
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(wide, &found);
  if (search == INVALID_HANDLE_VALUE) return 1;
  FindClose(search);
  return found.dwReserved0 == 0 || IsReparseTagNameSurrogate(found.dwReserved0) ? 1 : 0;
}

int make_dir(const char* path) {
  const WCHAR* wide = wide_path(path, FIRST_PATH);
  if (wide == nullptr) return DIR_FAILED;
  if (CreateDirectoryW(wide, nullptr)) return DIR_MADE;
  return GetLastError() == ERROR_ALREADY_EXISTS ? DIR_EXISTS : DIR_FAILED;
}

int remove_file(const char* path) {
  const WCHAR* wide = wide_path(path, FIRST_PATH);
  return wide != nullptr && DeleteFileW(wide) ? 0 : -1;
}

bool oem_to_utf8(const char* text, uint32_t n, char* out, uint32_t out_size) {
  return code_page_to_utf8(CP_OEMCP, text, n, out, out_size);
}

bool ansi_to_utf8(const char* text, uint32_t n, char* out, uint32_t out_size) {
  return code_page_to_utf8(CP_ACP, text, n, out, out_size);
}

bool utf8_to_ansi(const char* text, char* out, uint32_t out_size) {
  if (out_size == 0) return false;
  out[0] = '\0';
  const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (units <= 0) return false;
  WCHAR* const wide = static_cast<WCHAR*>(mem_alloc(static_cast<uint32_t>(units) * sizeof(WCHAR)));
  if (wide == nullptr) return false;
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, units);
  const int length = WideCharToMultiByte(CP_ACP, 0, wide, units, out, static_cast<int>(out_size), nullptr, nullptr);
  SecureZeroMemory(wide, static_cast<size_t>(units) * sizeof(WCHAR));   // it may be a password
  mem_free(wide);
  if (length <= 0) {
    out[0] = '\0';
    return false;
  }
  return true;
}

void oem_to_ansi(char* text) {
  OemToCharA(text, text);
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
  const WCHAR* wide = wide_path(path, FIRST_PATH);
  if (wide == nullptr) return -1;
  const DWORD attributes = GetFileAttributesW(wide);
  return attributes == INVALID_FILE_ATTRIBUTES ? -1 : static_cast<int32_t>(attributes);
}

int set_path_attributes(const char* path, uint32_t attributes) {
  const WCHAR* wide = wide_path(path, FIRST_PATH);
  return wide != nullptr && SetFileAttributesW(wide, attributes) ? 0 : 1;
}

int dos_time_to_utc(uint16_t dos_date, uint16_t dos_time, FileTime* utc) {
  FILETIME local;
  if (!DosDateTimeToFileTime(dos_date, dos_time, &local)) return 1;
  FILETIME converted;
  if (!LocalFileTimeToFileTime(&local, &converted)) converted = local;
  *utc = (static_cast<uint64_t>(converted.dwHighDateTime) << 32) | converted.dwLowDateTime;
  return 0;
}

bool current_folder(char* out, uint32_t size) {
  const DWORD length = GetCurrentDirectoryW(WIDE_UNITS, scratch);
  return length > 0 && length < WIDE_UNITS && wide_to_utf8(scratch, out, size);
}

bool temp_folder(char* out, uint32_t size) {
  const DWORD length = GetTempPathW(WIDE_UNITS, scratch);
  return length > 0 && length < WIDE_UNITS && wide_to_utf8(scratch, out, size);
}

bool program_files_folder(char* out, uint32_t size) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return false;
  // One unit is kept back for a terminator the stored value may lack.
  DWORD bytes = (WIDE_UNITS - 1) * sizeof(WCHAR);
  DWORD type = 0;
  const LONG read = RegQueryValueExW(key, L"ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(scratch), &bytes);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  scratch[bytes / sizeof(WCHAR)] = L'\0';
  return scratch[0] != L'\0' && wide_to_utf8(scratch, out, size);
}

bool expand_environment(const char* raw, char* out, uint32_t size) {
  if (!utf8_to_wide(raw, scratch, WIDE_UNITS)) return false;
  const DWORD needed = ExpandEnvironmentStringsW(scratch, expanded, WIDE_UNITS);
  return needed > 0 && needed <= WIDE_UNITS && wide_to_utf8(expanded, out, size);
}

namespace {

// The calls of the tree removal's walk (platform/common/tree_removal.h).
// The attributes are the name's own: GetFileAttributesW does not follow a
// link or junction, and tells it by its reparse point; every call that
// changes something is made only on a name the walk has found to be none.
bool inspect_name(const char* path, TreeEntry* entry) {
  const WCHAR* wide = wide_path(path, FIRST_PATH);
  const DWORD attributes = wide != nullptr ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  entry->folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry->link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  entry->read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}

bool clear_read_only(const char* path) {
  const WCHAR* wide = wide_path(path, FIRST_PATH);
  const DWORD attributes = wide != nullptr ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
  return attributes != INVALID_FILE_ATTRIBUTES && SetFileAttributesW(wide, attributes & ~FILE_ATTRIBUTE_READONLY);
}

bool delete_name(const char* path) { return remove_file(path) == 0; }
bool delete_empty_folder(const char* path) { return remove_empty_folder(path) == 0; }

bool list_folder(char* path, uint32_t length, void (*found)(void*, uint32_t), void* context) {
  const WCHAR* wide = wide_path(path, FIRST_PATH);
  if (wide == nullptr) return false;
  DWORD units = 0;
  for (; wide[units] != L'\0' && units + 3 < WIDE_UNITS; ++units) scratch[units] = wide[units];
  if (wide[units] != L'\0') return false;
  scratch[units] = L'\\';
  scratch[units + 1] = L'*';
  scratch[units + 2] = L'\0';
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(scratch, &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    const WCHAR* name = entry.cFileName;
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
    if (length + 1 >= PATH_SIZE || !wide_to_utf8(name, path + length + 1, PATH_SIZE - length - 1)) continue;
    path[length] = '/';
    found(context, length + 1 + text_length(path + length + 1));
    path[length] = '\0';
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return true;
}

const TreeCalls WINDOWS_TREE_CALLS = {inspect_name, clear_read_only, delete_name, delete_empty_folder, list_folder};

}  // namespace

int remove_tree(const char* path) {
  if (path == nullptr) return -1;
  const uint32_t length = text_length(path);
  char* const buffer = static_cast<char*>(mem_alloc(PATH_SIZE));
  if (buffer == nullptr || length >= PATH_SIZE) {
    mem_free(buffer);
    return -1;
  }
  mem_copy(buffer, path, length + 1);
  const bool removed = remove_tree_with(WINDOWS_TREE_CALLS, buffer, length);
  mem_free(buffer);
  return removed ? 0 : -1;
}

int remove_empty_folder(const char* path) {
  const WCHAR* wide = wide_path(path, FIRST_PATH);
  return wide != nullptr && RemoveDirectoryW(wide) ? 0 : -1;
}
