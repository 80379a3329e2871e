// Table-driven CRC-32. The table is computed once into static storage rather
// than stored: 1 KiB less in the program file, and no chance of its bytes
// containing a ZIP signature.
#include "codec/crc32.h"

namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320u;   // reflected form of 0x04C11DB7
uint32_t table[256];
bool table_built;

uint32_t step(uint32_t c, uint8_t b) { return table[(c ^ b) & 0xFF] ^ (c >> 8); }

}  // namespace

const uint32_t* crc32_table() {
  if (!table_built) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? POLYNOMIAL ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    table_built = true;
  }
  return table;
}

uint32_t crc32_update(uint32_t crc, const uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr) return 0;
  crc32_table();
  uint32_t c = crc ^ 0xFFFFFFFFu;
  // Eight bytes per pass while at least eight remain, then one at a time.
  for (; length >= 8; length -= 8, buffer += 8) {
    c = step(c, buffer[0]);
    c = step(c, buffer[1]);
    c = step(c, buffer[2]);
    c = step(c, buffer[3]);
    c = step(c, buffer[4]);
    c = step(c, buffer[5]);
    c = step(c, buffer[6]);
    c = step(c, buffer[7]);
  }
  for (; length > 0; --length) c = step(c, *buffer++);
  return c ^ 0xFFFFFFFFu;
}
