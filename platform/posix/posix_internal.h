// What the two halves of the posix platform share: Windows-style names as
// local ones, and the file-time epoch.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace posix_internal {

// Windows' MAX_PATH, terminator included: a name that fails there fails here.
const size_t kPathCapacity = 260;

// File times count 100-nanosecond steps from 1601; Unix time from 1970.
const int64_t kSecondsFrom1601To1970 = 11644473600LL;
const int64_t kFileTimeStepsPerSecond = 10000000LL;

// A Windows-style name as a local one: backslashes become slashes. False when
// the name (with terminator) does not fit `local`, rather than cutting it
// short and reaching a different file.
inline bool local_path(const char* name, char (&local)[kPathCapacity]) {
  if (name == nullptr) return false;
  for (size_t i = 0; i < kPathCapacity; ++i) {
    const char c = name[i];
    local[i] = c == '\\' ? '/' : c;
    if (c == '\0') return true;
  }
  return false;
}

}  // namespace posix_internal
