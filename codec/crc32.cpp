// CRC-32 by slicing: eight tables, the first of them the classic byte table,
// so that each loop pass folds eight input bytes at once. The tables are
// computed once into static storage rather than stored: 8 KiB less in the
// program file, and no chance of their bytes containing a ZIP signature.
//
// On x86 processors with the carry-less multiply instruction, long buffers
// are first folded 64 bytes at a time down to 16 bytes that leave the CRC
// unchanged, which the tables then finish. The check for the instruction is
// made once, at run time.
#include "codec/crc32.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define CRC32_FOLDING 1
#endif

namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320u;   // reflected form of 0x04C11DB7
constexpr int SLICES = 8;
// tables[k][n]: the CRC step of byte n followed by k zero bytes.
uint32_t tables[SLICES][256];
bool tables_built;

void build_tables() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? POLYNOMIAL ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (int k = 1; k < SLICES; ++k) {
      const uint32_t before = tables[k - 1][n];
      tables[k][n] = (before >> 8) ^ tables[0][before & 0xFF];
    }
  }
  tables_built = true;
}

inline uint32_t load_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint32_t table_crc(uint32_t c, const uint8_t* buffer, uint32_t length) {
  // Eight bytes per pass while at least eight remain, then one at a time.
  for (; length >= 8; length -= 8, buffer += 8) {
    const uint32_t low = c ^ load_le32(buffer);
    const uint32_t high = load_le32(buffer + 4);
    c = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
        tables[4][low >> 24] ^ tables[3][high & 0xFF] ^ tables[2][(high >> 8) & 0xFF] ^
        tables[1][(high >> 16) & 0xFF] ^ tables[0][high >> 24];
  }
  for (; length > 0; --length) c = tables[0][(c ^ *buffer++) & 0xFF] ^ (c >> 8);
  return c;
}

#ifdef CRC32_FOLDING
// Below this many bytes folding does not pay.
constexpr uint32_t FOLD_FROM = 256;

// x^(512+32) and x^(512-32) mod P (reflected, 33 bits): folds a 16-byte lane
// 64 bytes forward; x^(128+32) and x^(128-32) mod P fold it 16 bytes forward.
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse2"))) uint32_t folded_crc(uint32_t c, const uint8_t* buffer, uint32_t length) {
  const __m128i by_four = _mm_set_epi32(0x00000001, static_cast<int>(0xC6E41596u), 0x00000001,
                                        0x54442BD4);
  const __m128i by_one = _mm_set_epi32(0x00000000, static_cast<int>(0xCCAA009Eu), 0x00000001,
                                       0x751997D0);
  const __m128i* at = reinterpret_cast<const __m128i*>(buffer);
  __m128i x0 = _mm_xor_si128(_mm_loadu_si128(at), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x1 = _mm_loadu_si128(at + 1);
  __m128i x2 = _mm_loadu_si128(at + 2);
  __m128i x3 = _mm_loadu_si128(at + 3);
  at += 4;
  length -= 64;
  for (; length >= 64; length -= 64, at += 4) {
    x0 = _mm_xor_si128(fold(x0, by_four), _mm_loadu_si128(at));
    x1 = _mm_xor_si128(fold(x1, by_four), _mm_loadu_si128(at + 1));
    x2 = _mm_xor_si128(fold(x2, by_four), _mm_loadu_si128(at + 2));
    x3 = _mm_xor_si128(fold(x3, by_four), _mm_loadu_si128(at + 3));
  }
  x0 = _mm_xor_si128(fold(x0, by_one), x1);
  x0 = _mm_xor_si128(fold(x0, by_one), x2);
  x0 = _mm_xor_si128(fold(x0, by_one), x3);
  for (; length >= 16; length -= 16, ++at) x0 = _mm_xor_si128(fold(x0, by_one), _mm_loadu_si128(at));
  // x0 now stands for all bytes so far: the tables finish from a zero register.
  uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x0);
  return table_crc(table_crc(0, rest, 16), reinterpret_cast<const uint8_t*>(at), length);
}

bool folding_available() {
  static int known = -1;
  if (known < 0) {
    unsigned int a, b, c, d;
    known = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (d & bit_SSE2) ? 1 : 0;
  }
  return known == 1;
}
#endif

}  // namespace

const uint32_t* crc32_table() {
  if (!tables_built) build_tables();
  return tables[0];
}

uint32_t crc32_update(uint32_t crc, const uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr) return 0;
  if (!tables_built) build_tables();
  const uint32_t c = crc ^ 0xFFFFFFFFu;
#ifdef CRC32_FOLDING
  if (length >= FOLD_FROM && folding_available()) return folded_crc(c, buffer, length) ^ 0xFFFFFFFFu;
#endif
  return table_crc(c, buffer, length) ^ 0xFFFFFFFFu;
}
