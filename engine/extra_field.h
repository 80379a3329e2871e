// Extra fields of ZIP headers: a run of records, each a 16-bit ID, a 16-bit
// length and that many bytes of data.
#pragma once

#include <stdint.h>

// Finds the first record with this ID in the extra field (length bytes).
// True with *data and *size set when one is there whole; a record whose
// length runs past the field ends the search.
bool find_extra_field(const uint8_t* extra, uint32_t length, uint16_t id, const uint8_t** data, uint16_t* size);
