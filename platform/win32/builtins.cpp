// The few library routines the compiler itself may call in a program without
// a C runtime: it emits memset and memcpy for zero-initialised records and
// structure copies. They are the platform's own fill and copy (no record of
// this program comes near 4 GiB).
#include <stddef.h>

#include "platform/platform.h"

extern "C" void* memset(void* dst, int value, size_t n) { return mem_fill(dst, value, static_cast<uint32_t>(n)); }

extern "C" void* memcpy(void* dst, const void* src, size_t n) {
  return mem_copy(dst, src, static_cast<uint32_t>(n));
}
