// The few library routines the compiler itself may call in a program without
// a C runtime: it emits memset and memcpy for zero-initialised records and
// structure copies. Plain loops; the build keeps gcc from turning them back
// into calls of themselves (-fno-tree-loop-distribute-patterns).
#include <stddef.h>

extern "C" void* memset(void* dst, int value, size_t n) {
  unsigned char* p = static_cast<unsigned char*>(dst);
  while (n-- > 0) *p++ = static_cast<unsigned char>(value);
  return dst;
}

extern "C" void* memcpy(void* dst, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  while (n-- > 0) *d++ = *s++;
  return dst;
}
