// The block checks of .xz streams (see xz_check.h). The CRC-64 tables are
// built on first use, as the CRC-32 tables are.
#include "codec/xz_check.h"

#include "codec/crc32.h"

namespace {

constexpr uint64_t CRC64_POLYNOMIAL = 0xC96C5795D7870F42ull;   // ECMA-182, reflected

// Where the code is compiled for speed, eight tables fold eight input bytes
// a pass, as the CRC-32 does (tables[k][n]: the step of byte n followed by k
// zero bytes); in the stub, compiled for size, the first table alone takes
// one byte at a time.
#if defined(__OPTIMIZE_SIZE__)
constexpr int SLICES = 1;
#else
constexpr int SLICES = 8;
#endif
uint64_t crc64_tables[SLICES][256];
bool crc64_tables_built;

void build_crc64_tables() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint64_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? CRC64_POLYNOMIAL ^ (c >> 1) : c >> 1;
    crc64_tables[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (int k = 1; k < SLICES; ++k) {
      const uint64_t before = crc64_tables[k - 1][n];
      crc64_tables[k][n] = (before >> 8) ^ crc64_tables[0][before & 0xFF];
    }
  }
  crc64_tables_built = true;
}

}  // namespace

uint64_t crc64_update(uint64_t crc, const uint8_t* data, uint32_t count) {
  if (!crc64_tables_built) build_crc64_tables();
  uint64_t c = ~crc;
#if !defined(__OPTIMIZE_SIZE__)
  for (; count >= 8; count -= 8, data += 8) {
    uint64_t x = c;
    for (int i = 0; i < 8; ++i) x ^= static_cast<uint64_t>(data[i]) << (8 * i);
    c = crc64_tables[7][x & 0xFF] ^ crc64_tables[6][(x >> 8) & 0xFF] ^ crc64_tables[5][(x >> 16) & 0xFF] ^
        crc64_tables[4][(x >> 24) & 0xFF] ^ crc64_tables[3][(x >> 32) & 0xFF] ^ crc64_tables[2][(x >> 40) & 0xFF] ^
        crc64_tables[1][(x >> 48) & 0xFF] ^ crc64_tables[0][x >> 56];
  }
#endif
  for (; count > 0; --count) c = crc64_tables[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
  return ~c;
}

uint32_t xz_check_size(uint32_t type) {
  // 0: none; then three types each of 4, 8, 16, 32 and 64 bytes.
  return type == 0 ? 0 : 4u << ((type - 1) / 3);
}

bool xz_check_known(uint32_t type) {
  return type == XZ_CHECK_NONE || type == XZ_CHECK_CRC32 || type == XZ_CHECK_CRC64 || type == XZ_CHECK_SHA256;
}

bool start_xz_check(XzCheck* check, uint32_t type) {
  check->type = static_cast<uint8_t>(type);
  check->crc = 0;
  check->failed = false;
  check->sha256 = type == XZ_CHECK_SHA256 ? hash_create(HASH_SHA256, nullptr, 0) : nullptr;
  return type != XZ_CHECK_SHA256 || check->sha256 != nullptr;
}

void update_xz_check(XzCheck* check, const uint8_t* data, uint32_t count) {
  if (check->type == XZ_CHECK_CRC32) check->crc = crc32_update(static_cast<uint32_t>(check->crc), data, count);
  if (check->type == XZ_CHECK_CRC64) check->crc = crc64_update(check->crc, data, count);
  if (check->sha256 != nullptr && hash_update(check->sha256, data, count) != CRYPTO_OK) check->failed = true;
}

bool finish_xz_check(XzCheck* check, uint8_t* out) {
  if (check->sha256 != nullptr) {
    if (hash_finish(check->sha256, out) != CRYPTO_OK) check->failed = true;
  } else {
    // A CRC, little-endian, in as many bytes as its type has.
    for (uint32_t i = 0; i < xz_check_size(check->type); ++i) out[i] = static_cast<uint8_t>(check->crc >> (8 * i));
  }
  drop_xz_check(check);
  return !check->failed;
}

void drop_xz_check(XzCheck* check) {
  hash_destroy(check->sha256);
  check->sha256 = nullptr;
}
