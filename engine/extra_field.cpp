// Extra fields (see extra_field.h).
#include "engine/extra_field.h"

#include "engine/little_endian.h"

namespace {

constexpr uint32_t RECORD_HEADER_SIZE = 4;   // ID and length

}  // namespace

bool find_extra_field(const uint8_t* extra, uint32_t length, uint16_t id, const uint8_t** data, uint16_t* size) {
  uint32_t at = 0;
  while (at + RECORD_HEADER_SIZE <= length) {
    const uint32_t record_id = read_le16(extra + at);
    const uint32_t record_size = read_le16(extra + at + 2);
    if (at + RECORD_HEADER_SIZE + record_size > length) return false;
    if (record_id == id) {
      *data = extra + at + RECORD_HEADER_SIZE;
      *size = static_cast<uint16_t>(record_size);
      return true;
    }
    at += RECORD_HEADER_SIZE + record_size;
  }
  return false;
}
