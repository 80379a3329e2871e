// The end of central directory record (see end_record.h).
#include "engine/end_record.h"

#include "engine/little_endian.h"
#include "engine/signature.h"

namespace {

// Every signature's first byte; only where it stands are all four compared.
constexpr uint8_t SIGNATURE_LEAD = 0x50;

constexpr uint16_t MARK_16 = 0xFFFF;
constexpr uint32_t MARK_32 = 0xFFFFFFFF;

// Field positions of the ZIP64 records, counted from the signature.
constexpr int32_t LOCATOR_RECORD_OFFSET_AT = 8;
constexpr int32_t LOCATOR_DISKS_AT = 16;
constexpr int32_t ZIP64_RECORD_SIZE_AT = 4;        // the size of the rest of the record
constexpr int32_t ZIP64_ENTRIES_ON_DISK_AT = 24;
constexpr int32_t ZIP64_TOTAL_ENTRIES_AT = 32;
constexpr int32_t ZIP64_DIRECTORY_SIZE_AT = 40;
constexpr int32_t ZIP64_DIRECTORY_OFFSET_AT = 48;
constexpr int32_t ZIP64_SIZE_FIELD_END = 12;       // the bytes its size field leaves out

// Builds the full signature from its tail on each call, then compares it at bytes.
bool tail_signature_at(const uint8_t* bytes, SignatureTail tail) {
  char signature[SIGNATURE_SIZE + 1];
  assemble_signature(signature, tail);
  return signature_at(bytes, signature);
}

}  // namespace

// Expects END_RECORD_SIZE bytes at record. The 16- and 32-bit counts widen into 64-bit fields
// unchanged, so a marker survives for end_record_points_to_zip64 to test.
void read_end_record(const uint8_t* record, EndRecord* out) {
  out->disk_number = static_cast<uint16_t>(read_le16(record + END_DISK_NUMBER_AT));
  out->directory_disk = static_cast<uint16_t>(read_le16(record + END_DIRECTORY_DISK_AT));
  out->entries_on_disk = read_le16(record + END_ENTRIES_ON_DISK_AT);
  out->total_entries = read_le16(record + END_TOTAL_ENTRIES_AT);
  out->directory_size = read_le32(record + END_DIRECTORY_SIZE_AT);
  out->directory_offset = read_le32(record + END_DIRECTORY_OFFSET_AT);
  out->archive_comment_length = static_cast<uint16_t>(read_le16(record + END_COMMENT_LENGTH_AT));
}

// Any one of the four count and offset fields holding its marker is enough. The disk fields are
// not checked.
bool end_record_points_to_zip64(const EndRecord& r) {
  return r.entries_on_disk == MARK_16 || r.total_entries == MARK_16 || r.directory_size == MARK_32 ||
         r.directory_offset == MARK_32;
}

bool read_zip64_locator(const uint8_t* locator, uint64_t* record_offset, uint32_t* disks) {
  // On false, neither output is written.
  if (!tail_signature_at(locator, ZIP64_LOCATOR_TAIL)) return false;
  *record_offset = read_le64(locator + LOCATOR_RECORD_OFFSET_AT);
  *disks = read_le32(locator + LOCATOR_DISKS_AT);
  return true;
}

bool read_zip64_end_record(const uint8_t* record, EndRecord* out, uint64_t* record_size) {
  if (!tail_signature_at(record, ZIP64_END_RECORD_TAIL)) return false;
  // The size leaves out the signature and the size field itself, ZIP64_SIZE_FIELD_END bytes. For
  // example, a rest of 44 gives a record_size of 56, and anything below 44 is rejected.
  const uint64_t rest = read_le64(record + ZIP64_RECORD_SIZE_AT);
  // Never smaller than the fixed part; a size past 2^62 is no size.
  if (rest < ZIP64_END_RECORD_SIZE - ZIP64_SIZE_FIELD_END || rest > (uint64_t{1} << 62)) return false;
  *record_size = rest + ZIP64_SIZE_FIELD_END;
  // `out` must already hold the end record's fields. Only fields still holding their marker are
  // replaced, and the others keep their narrow values.
  if (out->entries_on_disk == MARK_16) out->entries_on_disk = read_le64(record + ZIP64_ENTRIES_ON_DISK_AT);
  if (out->total_entries == MARK_16) out->total_entries = read_le64(record + ZIP64_TOTAL_ENTRIES_AT);
  if (out->directory_size == MARK_32) out->directory_size = read_le64(record + ZIP64_DIRECTORY_SIZE_AT);
  if (out->directory_offset == MARK_32) out->directory_offset = read_le64(record + ZIP64_DIRECTORY_OFFSET_AT);
  return true;
}

// The caller must keep highest plus SIGNATURE_SIZE inside the buffer. If highest is below lowest
// after clamping, the loop never runs and the result is -1.
int32_t find_end_signature(const uint8_t* buffer, int32_t lowest, int32_t highest) {
  char signature[SIGNATURE_SIZE + 1];
  assemble_signature(signature, END_RECORD_TAIL);
  if (lowest < 0) lowest = 0;
  // Scanning downward returns the signature nearest the buffer's end first. Testing the lead byte
  // before the full compare skips most positions cheaply.
  for (int32_t p = highest; p >= lowest; --p) {
    if (buffer[p] == SIGNATURE_LEAD && signature_at(buffer + p, signature)) return p;
  }
  return -1;
}
