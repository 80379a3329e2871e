// The end of central directory record: its layout, reading its fields, and
// the search for its signature in a buffer. The engine's archive location
// and the comment reader both find the record through this one module.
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

// The record as read, without its signature and comment. The disk fields are
// kept but unused: one disk only.
struct EndRecord {
  uint16_t disk_number;
  uint16_t directory_disk;
  uint16_t entries_on_disk;
  uint16_t total_entries;           // central headers the walk reads
  uint32_t directory_size;          // bytes of the central directory
  uint32_t directory_offset;        // archive offset of the first central header
  uint16_t archive_comment_length;  // comment bytes behind the record
};

// Reads the fields of the END_RECORD_SIZE bytes at record (signature first).
void read_end_record(const uint8_t* record, EndRecord* out);

// The highest position p with lowest <= p <= highest at which buffer holds
// the record's signature (its SIGNATURE_SIZE bytes from p must lie in the
// buffer), or -1. The caller chooses the bounds, and with them how much of
// the record must follow a signature for it to count.
int32_t find_end_signature(const uint8_t* buffer, int32_t lowest, int32_t highest);
