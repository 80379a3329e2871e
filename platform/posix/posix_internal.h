// What the two halves of the posix platform share: Windows-style names as
// local ones, and the file-time epoch.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/platform.h"

namespace posix_internal {

// The longest name taken, terminator included: as long as the Windows build's.
const size_t kPathCapacity = PATH_SIZE;

// File times count 100-nanosecond steps from 1601; Unix time from 1970.
const int64_t kSecondsFrom1601To1970 = 11644473600LL;
const int64_t kFileTimeStepsPerSecond = 10000000LL;

// A Windows-style name as a local one: backslashes become slashes. False for
// no name, an empty one, or one longer than the Windows build takes, rather
// than cutting it short and reaching a different file.
inline bool local_path(const char* name, std::string* local) {
  if (name == nullptr || name[0] == '\0') return false;
  local->clear();
  for (size_t i = 0; name[i] != '\0'; ++i) {
    if (i + 1 >= kPathCapacity) return false;
    local->push_back(name[i] == '\\' ? '/' : name[i]);
  }
  return true;
}

}  // namespace posix_internal
