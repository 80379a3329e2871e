// Extra fields (see extra_field.h).
#include "engine/extra_field.h"

#include "engine/little_endian.h"

namespace {

constexpr uint32_t RECORD_HEADER_SIZE = 4;   // ID and length
constexpr uint16_t ZIP64_FIELD = 0x0001;
constexpr uint32_t MARK_32 = 0xFFFFFFFF;
constexpr uint32_t MARK_16 = 0xFFFF;

// Takes the next 8 (or, for the disk, 4) bytes of the field into *value
// when the value holds its marker; false when the field has no more.
bool take(const uint8_t* data, uint16_t size, uint32_t* at, uint64_t marker, uint32_t width, uint64_t* value) {
  // A number without its marker takes nothing and leaves *at where it is, so the field holds only
  // the marked numbers, packed in order.
  if (*value != marker) return true;
  if (*at + width > size) return false;
  *value = width == 8 ? read_le64(data + *at) : read_le32(data + *at);
  *at += width;
  return true;
}

}  // namespace

bool next_extra_field(const uint8_t* extra, uint32_t length, uint16_t id, uint32_t* at, const uint8_t** data,
                      uint16_t* size) {
  // Fewer than four bytes left cannot hold a record header and end the search, e.g. at 9 of a
  // 12-byte field.
  while (*at + RECORD_HEADER_SIZE <= length) {
    const uint32_t record_at = *at;
    const uint32_t record_id = read_le16(extra + record_at);
    const uint32_t record_size = read_le16(extra + record_at + 2);
    // A record running past the field stops the search, even if a later record would match; *at
    // stays at this record.
    if (record_at + RECORD_HEADER_SIZE + record_size > length) return false;
    *at = record_at + RECORD_HEADER_SIZE + record_size;
    if (record_id == id) {
      *data = extra + record_at + RECORD_HEADER_SIZE;
      *size = static_cast<uint16_t>(record_size);
      return true;
    }
  }
  return false;
}

bool find_extra_field(const uint8_t* extra, uint32_t length, uint16_t id, const uint8_t** data, uint16_t* size) {
  uint32_t at = 0;
  return next_extra_field(extra, length, id, &at, data, size);
}

bool take_zip64_numbers(const uint8_t* extra, uint32_t length, Zip64Numbers* n) {
  const bool marked = n->uncompressed_size == MARK_32 || n->compressed_size == MARK_32 ||
                      n->local_offset == MARK_32 || n->disk == MARK_16;
  if (!marked) return true;
  const uint8_t* data;
  uint16_t size;
  if (!find_extra_field(extra, length, ZIP64_FIELD, &data, &size)) return false;
  uint32_t at = 0;
  // The disk is widened so take can test and fill it; it takes 4 bytes against the 16-bit marker.
  uint64_t disk = n->disk;
  // && stops at the first missing number; those taken before it stay replaced in *n.
  const bool whole = take(data, size, &at, MARK_32, 8, &n->uncompressed_size) &&
                     take(data, size, &at, MARK_32, 8, &n->compressed_size) &&
                     take(data, size, &at, MARK_32, 8, &n->local_offset) && take(data, size, &at, MARK_16, 4, &disk);
  n->disk = static_cast<uint32_t>(disk);
  return whole;
}
