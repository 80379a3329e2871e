// CRC-32 against known values and, in the native build, against zlib.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/crc32.h"

#ifndef _WIN32
#include <zlib.h>
#endif

namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(Crc32, KnownValues) {
  struct Case {
    std::string data;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},   // the check value of this CRC
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.crc, crc32_update(0, bytes(c.data), static_cast<uint32_t>(c.data.size()))) << c.data;
  }
  EXPECT_EQ(0u, crc32_update(0x12345678u, nullptr, 10));
  EXPECT_EQ(0x77073096u, crc32_table()[1]);
  EXPECT_EQ(0x2D02EF8Du, crc32_table()[255]);
}

TEST(Crc32, ContinuesAcrossPiecesOfAnyLength) {
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  const uint32_t whole = crc32_update(0, data.data(), 1000);
  for (uint32_t cut : {0u, 1u, 7u, 8u, 9u, 500u, 999u, 1000u}) {
    const uint32_t first = crc32_update(0, data.data(), cut);
    EXPECT_EQ(whole, crc32_update(first, data.data() + cut, 1000 - cut)) << cut;
  }
#ifndef _WIN32
  EXPECT_EQ(static_cast<uint32_t>(crc32(0, data.data(), 1000)), whole);
#endif
}

// Long buffers take the folding path where the processor has carry-less
// multiply: every length around its steps must give what one bit at a time
// gives, from any starting value.
TEST(Crc32, LongBuffersAgreeWithBitwiseReference) {
  auto bitwise = [](uint32_t crc, const uint8_t* p, size_t n) {
    uint32_t c = ~crc;
    for (size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
  };
  std::vector<uint8_t> data(70000);
  uint32_t seed = 99;
  for (uint8_t& b : data) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  for (size_t n : {255u, 256u, 257u, 271u, 319u, 320u, 321u, 1000u, 4109u, 32768u, 70000u}) {
    for (size_t offset : {0u, 3u}) {
      if (offset + n > data.size()) continue;
      EXPECT_EQ(bitwise(0x0BADF00Du, data.data() + offset, n),
                crc32_update(0x0BADF00Du, data.data() + offset, static_cast<uint32_t>(n)))
          << n << " at " << offset;
    }
  }
}

}  // namespace
