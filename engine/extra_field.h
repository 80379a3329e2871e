// Extra fields of ZIP headers: a run of records, each a 16-bit ID, a 16-bit
// length and that many bytes of data.
#pragma once

#include <stdint.h>

// Finds the first record with this ID in the extra field (length bytes).
// True with *data and *size set when one is there whole; a record whose
// length runs past the field ends the search.
bool find_extra_field(const uint8_t* extra, uint32_t length, uint16_t id, const uint8_t** data, uint16_t* size);
// The same from the record at *at on (0: the first), which is then moved
// past the record found: called again, it finds the next one.
bool next_extra_field(const uint8_t* extra, uint32_t length, uint16_t id, uint32_t* at, const uint8_t** data,
                      uint16_t* size);

// The numbers of a central header that hold their marker (all bits set),
// replaced from its ZIP64 extended information field (ID 0x0001), which
// holds the marked ones only, in this order: uncompressed size, compressed
// size, local header offset, disk number. False when a marked number is
// missing from the field (or there is no field): the header is damaged.
struct Zip64Numbers {
  uint64_t uncompressed_size;
  uint64_t compressed_size;
  uint64_t local_offset;
  uint32_t disk;
};
bool take_zip64_numbers(const uint8_t* extra, uint32_t length, Zip64Numbers* numbers);
