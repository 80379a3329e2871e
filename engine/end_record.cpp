// The end of central directory record (see end_record.h).
#include "engine/end_record.h"

#include "engine/little_endian.h"
#include "engine/signature.h"

namespace {

// Every signature's first byte; only where it stands are all four compared.
constexpr uint8_t SIGNATURE_LEAD = 0x50;

}  // namespace

void read_end_record(const uint8_t* record, EndRecord* out) {
  out->disk_number = static_cast<uint16_t>(read_le16(record + END_DISK_NUMBER_AT));
  out->directory_disk = static_cast<uint16_t>(read_le16(record + END_DIRECTORY_DISK_AT));
  out->entries_on_disk = static_cast<uint16_t>(read_le16(record + END_ENTRIES_ON_DISK_AT));
  out->total_entries = static_cast<uint16_t>(read_le16(record + END_TOTAL_ENTRIES_AT));
  out->directory_size = read_le32(record + END_DIRECTORY_SIZE_AT);
  out->directory_offset = read_le32(record + END_DIRECTORY_OFFSET_AT);
  out->archive_comment_length = static_cast<uint16_t>(read_le16(record + END_COMMENT_LENGTH_AT));
}

int32_t find_end_signature(const uint8_t* buffer, int32_t lowest, int32_t highest) {
  char signature[SIGNATURE_SIZE + 1];
  assemble_signature(signature, END_RECORD_TAIL);
  if (lowest < 0) lowest = 0;
  for (int32_t p = highest; p >= lowest; --p) {
    if (buffer[p] == SIGNATURE_LEAD && signature_at(buffer + p, signature)) return p;
  }
  return -1;
}
