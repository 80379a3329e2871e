// Numbers as ZIP stores them: little-endian, at any byte position.
#pragma once

#include <stdint.h>

inline uint32_t read_le16(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8;
}

inline uint32_t read_le32(const uint8_t* bytes) {
  return read_le16(bytes) | read_le16(bytes + 2) << 16;
}

inline uint64_t read_le64(const uint8_t* bytes) {
  return static_cast<uint64_t>(read_le32(bytes + 4)) << 32 | read_le32(bytes);
}
