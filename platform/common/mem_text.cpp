// Memory and text routines shared by both platforms. The shipping stub links
// no C runtime, so these are plain loops with no library calls. Keep the
// build's -fno-tree-loop-distribute-patterns (or the compiler's equivalent):
// without it the optimiser may turn mem_fill and mem_copy back into calls to
// the memset and memcpy that the stub does not have.
#include "platform/platform.h"

// On x86 the string instructions do it: short in code, and on processors of
// the last decade as fast as any loop for the 32 KiB blocks a member moves in.
#if defined(__x86_64__) || defined(__i386__)

void* mem_fill(void* buffer, int value, uint32_t n) {
  void* to = buffer;
  __SIZE_TYPE__ count = n;   // the whole counter register, whatever its upper half held
  __asm__ volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
  return buffer;
}

void* mem_copy(void* dst, const void* src, uint32_t n) {
  void* to = dst;
  __SIZE_TYPE__ count = n;
  __asm__ volatile("rep movsb" : "+D"(to), "+S"(src), "+c"(count) : : "memory");
  return dst;
}

#else

void* mem_fill(void* buffer, int value, uint32_t n) {
  unsigned char* p = static_cast<unsigned char*>(buffer);
  const unsigned char byte = static_cast<unsigned char>(value);
  for (uint32_t i = 0; i < n; ++i) p[i] = byte;
  return buffer;
}

void* mem_copy(void* dst, const void* src, uint32_t n) {
  unsigned char* to = static_cast<unsigned char*>(dst);
  const unsigned char* from = static_cast<const unsigned char*>(src);
  for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
  return dst;
}

#endif

uint32_t text_length(const char* s) {
  uint32_t length = 0;
  while (s[length] != '\0') ++length;
  return length;
}

char* text_copy(char* dst, const char* src) {
  while ((*dst = *src) != '\0') {
    ++dst;
    ++src;
  }
  return dst;
}

char* text_copy_max(char* dst, const char* src, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const char c = src[i];
    *dst++ = c;
    if (c == '\0') break;
  }
  return dst;
}

int text_compare_max(const char* a, const char* b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x != y) return -1;
    if (x == '\0') return 0;
  }
  return 0;
}

char* text_append(char* dst, const char* src) {
  text_copy(dst + text_length(dst), src);
  return dst;
}
