// CRC-32 by slicing: eight tables, the first of them the classic byte table,
// so that each loop pass folds eight input bytes at once. The tables are
// computed once into static storage rather than stored: 8 KiB less in the
// program file, and no chance of their bytes containing a ZIP signature.
#include "codec/crc32.h"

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

}  // namespace

const uint32_t* crc32_table() {
  if (!tables_built) build_tables();
  return tables[0];
}

uint32_t crc32_update(uint32_t crc, const uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr) return 0;
  if (!tables_built) build_tables();
  uint32_t c = crc ^ 0xFFFFFFFFu;
  // Eight bytes per pass while at least eight remain, then one at a time.
  for (; length >= 8; length -= 8, buffer += 8) {
    const uint32_t low = c ^ load_le32(buffer);
    const uint32_t high = load_le32(buffer + 4);
    c = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
        tables[4][low >> 24] ^ tables[3][high & 0xFF] ^ tables[2][(high >> 8) & 0xFF] ^
        tables[1][(high >> 16) & 0xFF] ^ tables[0][high >> 24];
  }
  for (; length > 0; --length) c = tables[0][(c ^ *buffer++) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}
