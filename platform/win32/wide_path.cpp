// Wide absolute paths for the Win32 platform (see wide_path.h).
#include "platform/win32/wide_path.h"

namespace win32_paths {

namespace {

constexpr DWORD UNITS = WIDE_UNITS;
// The prefixes of extended-length paths: "\\?\" for a drive path, "\\?\UNC\"
// for a network share (whose own "\\" it replaces).
constexpr WCHAR LOCAL_PREFIX[] = L"\\\\?\\";
constexpr DWORD LOCAL_PREFIX_UNITS = 4;
constexpr WCHAR SHARE_PREFIX[] = L"\\\\?\\UNC\\";
constexpr DWORD SHARE_PREFIX_UNITS = 8;

WCHAR converted[UNITS];
WCHAR paths[2][UNITS];

bool starts_with(const WCHAR* text, const WCHAR* prefix, DWORD units) {
  for (DWORD i = 0; i < units; ++i) {
    if (text[i] != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool utf8_to_wide(const char* text, WCHAR* out, int out_units) {
  if (text == nullptr) return false;
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, out_units) > 0;
}

bool wide_to_utf8(const WCHAR* text, char* out, uint32_t size) {
  if (size == 0) return false;
  const int written = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, static_cast<int>(size), nullptr, nullptr);
  if (written > 0) return true;
  out[0] = '\0';
  return false;
}

const WCHAR* wide_path(const char* name, PathSlot slot) {
  if (!utf8_to_wide(name, converted, UNITS) || converted[0] == L'\0') return nullptr;
  for (WCHAR* at = converted; *at != L'\0'; ++at) {
    if (*at == L'/') *at = L'\\';
  }
  WCHAR* out = paths[slot];
  if (starts_with(converted, LOCAL_PREFIX, LOCAL_PREFIX_UNITS)) {
    for (DWORD i = 0; i < UNITS; ++i) {
      out[i] = converted[i];
      if (out[i] == L'\0') return out;
    }
    return nullptr;
  }
  // The full path, behind room for the longer prefix; GetFullPathNameW
  // joins a relative name to the current folder. The names that reach the
  // platform are checked already, so its other work (".." parts, a trailing
  // dot) finds nothing to do in them.
  WCHAR* const full = out + SHARE_PREFIX_UNITS;
  const DWORD room = UNITS - SHARE_PREFIX_UNITS;
  const DWORD length = GetFullPathNameW(converted, room, full, nullptr);
  if (length == 0 || length >= room) return nullptr;
  if (full[0] == L'\\' && full[1] == L'\\') {
    // "\\server\share\x" becomes "\\?\UNC\server\share\x".
    WCHAR* const start = full + 2 - SHARE_PREFIX_UNITS;
    for (DWORD i = 0; i < SHARE_PREFIX_UNITS; ++i) start[i] = SHARE_PREFIX[i];
    return start;
  }
  WCHAR* const start = full - LOCAL_PREFIX_UNITS;
  for (DWORD i = 0; i < LOCAL_PREFIX_UNITS; ++i) start[i] = LOCAL_PREFIX[i];
  return start;
}

}  // namespace win32_paths
