// Numbers as ZIP stores them: little-endian, at any byte position.
#pragma once

#include <stdint.h>

inline uint32_t read_le16(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8;
}

inline uint32_t read_le32(const uint8_t* bytes) {
  return read_le16(bytes) | read_le16(bytes + 2) << 16;
}
