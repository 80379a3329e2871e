// The checks an .xz stream can keep of each block's uncompressed data: none,
// CRC-32 (the ZIP polynomial), CRC-64 (the ECMA-182 polynomial, reflected)
// and SHA-256 (through the platform's cryptography). The stream's flags name
// one for all its blocks.
#pragma once

#include <stdint.h>

#include "platform/crypto.h"

enum XzCheckType : uint8_t {
  XZ_CHECK_NONE = 0x00,
  XZ_CHECK_CRC32 = 0x01,
  XZ_CHECK_CRC64 = 0x04,
  XZ_CHECK_SHA256 = 0x0A,
};
constexpr uint32_t XZ_CHECK_SIZE_MAX = 64;

struct XzCheck {
  uint8_t type;
  uint64_t crc;    // the CRC-32 or CRC-64 so far
  Hash* sha256;    // or the SHA-256
  bool failed;   // the platform failed a step of the hash
};

// The size in bytes of a check type's field, for any of the 16 types (the
// unknown ones too, so that they could be passed over).
uint32_t xz_check_size(uint32_t type);
// Whether this decoder computes the check type.
bool xz_check_known(uint32_t type);
// Starts a check of a known type. False when SHA-256 cannot be had.
bool start_xz_check(XzCheck* check, uint32_t type);
void update_xz_check(XzCheck* check, const uint8_t* data, uint32_t count);
// The check's value in its stored form (xz_check_size bytes) into out; the
// check is over afterwards. False when the platform failed to compute it.
bool finish_xz_check(XzCheck* check, uint8_t* out);
// Ends a check without its value (a block that failed).
void drop_xz_check(XzCheck* check);

// The CRC-64 of count bytes, continuing from the finished value crc (start
// with 0).
uint64_t crc64_update(uint64_t crc, const uint8_t* data, uint32_t count);
