// The end of central directory record: its layout, reading its fields, and
// the search for its signature in a buffer; and the two ZIP64 records that
// stand in front of it when one of its fields is too small for its number.
// The engine's archive location and the comment reader both find the record
// through this one module.
#pragma once

#include <stdint.h>

// The record without its comment, signature included.
constexpr int32_t END_RECORD_SIZE = 22;
// Field positions, counted from the signature's first byte.
constexpr int32_t END_DISK_NUMBER_AT = 4;
constexpr int32_t END_DIRECTORY_DISK_AT = 6;
constexpr int32_t END_ENTRIES_ON_DISK_AT = 8;
constexpr int32_t END_TOTAL_ENTRIES_AT = 10;
constexpr int32_t END_DIRECTORY_SIZE_AT = 12;
constexpr int32_t END_DIRECTORY_OFFSET_AT = 16;
constexpr int32_t END_COMMENT_LENGTH_AT = 20;
// The longest comment the 16-bit length field allows.
constexpr int32_t END_COMMENT_MAX = 0xFFFF;

// The record as read, without its signature and comment, its counts widened
// by the ZIP64 end record where they hold their markers. The disk fields are
// kept but unused: one disk only.
struct EndRecord {
  uint16_t disk_number;
  uint16_t directory_disk;
  uint64_t entries_on_disk;
  uint64_t total_entries;           // central headers the walk reads
  uint64_t directory_size;          // bytes of the central directory
  uint64_t directory_offset;        // archive offset of the first central header
  uint16_t archive_comment_length;  // comment bytes behind the record
};

// Reads the fields of the END_RECORD_SIZE bytes at record (signature first).
void read_end_record(const uint8_t* record, EndRecord* out);

// The ZIP64 end record locator, right in front of the end record: where the
// ZIP64 end record starts (an archive offset) and the number of disks.
constexpr int32_t ZIP64_LOCATOR_SIZE = 20;
// The ZIP64 end record's fixed part, signature included; a writer may put
// data of its own behind it (its size field counts it).
constexpr int32_t ZIP64_END_RECORD_SIZE = 56;

// True when a field of the end record holds its marker (all bits set): the
// number is in the ZIP64 end record.
bool end_record_points_to_zip64(const EndRecord& record);
// Reads a locator (ZIP64_LOCATOR_SIZE bytes): false when its signature is
// not there. *record_offset: the ZIP64 end record's archive offset.
bool read_zip64_locator(const uint8_t* locator, uint64_t* record_offset, uint32_t* disks);
// Reads a ZIP64 end record (ZIP64_END_RECORD_SIZE bytes): false when its
// signature is not there. Its counts replace those of `out` that hold their
// marker; *record_size is the whole record's size in bytes.
bool read_zip64_end_record(const uint8_t* record, EndRecord* out, uint64_t* record_size);

// The highest position p with lowest <= p <= highest at which buffer holds
// the record's signature (its SIGNATURE_SIZE bytes from p must lie in the
// buffer), or -1. The caller chooses the bounds, and with them how much of
// the record must follow a signature for it to count.
int32_t find_end_signature(const uint8_t* buffer, int32_t lowest, int32_t highest);
