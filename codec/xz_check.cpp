// The block checks of .xz streams (see xz_check.h). The CRC-64 tables are
// built on first use, as the CRC-32 tables are.
#include "codec/xz_check.h"

#include "codec/crc32.h"

namespace {

constexpr uint64_t CRC64_POLYNOMIAL = 0xC96C5795D7870F42ull;   // ECMA-182, reflected
constexpr int SLICES = 8;

// tables[k][n]: the CRC step of byte n followed by k zero bytes, so that a
// loop pass folds eight input bytes at once (as the CRC-32 does).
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

uint64_t load_le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

uint64_t crc64_update(uint64_t crc, const uint8_t* data, uint32_t count) {
  if (!crc64_tables_built) build_crc64_tables();
  uint64_t c = ~crc;
  for (; count >= 8; count -= 8, data += 8) {
    const uint64_t x = c ^ load_le64(data);
    c = crc64_tables[7][x & 0xFF] ^ crc64_tables[6][(x >> 8) & 0xFF] ^ crc64_tables[5][(x >> 16) & 0xFF] ^
        crc64_tables[4][(x >> 24) & 0xFF] ^ crc64_tables[3][(x >> 32) & 0xFF] ^ crc64_tables[2][(x >> 40) & 0xFF] ^
        crc64_tables[1][(x >> 48) & 0xFF] ^ crc64_tables[0][x >> 56];
  }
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
  check->crc32 = 0;
  check->crc64 = 0;
  check->sha256 = nullptr;
  check->failed = false;
  if (type != XZ_CHECK_SHA256) return true;
  check->sha256 = hash_create(HASH_SHA256, nullptr, 0);
  return check->sha256 != nullptr;
}

void update_xz_check(XzCheck* check, const uint8_t* data, uint32_t count) {
  switch (check->type) {
    case XZ_CHECK_CRC32: check->crc32 = crc32_update(check->crc32, data, count); break;
    case XZ_CHECK_CRC64: check->crc64 = crc64_update(check->crc64, data, count); break;
    case XZ_CHECK_SHA256:
      if (hash_update(check->sha256, data, count) != CRYPTO_OK) check->failed = true;
      break;
    default: break;
  }
}

bool finish_xz_check(XzCheck* check, uint8_t* out) {
  switch (check->type) {
    case XZ_CHECK_CRC32:
      for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(check->crc32 >> (8 * i));
      break;
    case XZ_CHECK_CRC64:
      for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(check->crc64 >> (8 * i));
      break;
    case XZ_CHECK_SHA256:
      if (hash_finish(check->sha256, out) != CRYPTO_OK) check->failed = true;
      break;
    default: break;
  }
  drop_xz_check(check);
  return !check->failed;
}

void drop_xz_check(XzCheck* check) {
  hash_destroy(check->sha256);
  check->sha256 = nullptr;
}
