// The end of the part of the program file that a signature covers.
//
// An Authenticode signature leaves the certificate table (named by the PE
// security data directory: a file offset and a size) out of the hash it
// signs, and Windows accepts extra bytes inside that table. Whatever lies
// in or behind the table may therefore have been added after signing: the
// engine reads nothing from there as archive data. The archive of a signed
// SFX ends before the table (up to 7 zero bytes of alignment padding lie
// between the two).
#pragma once

#include <stdint.h>

// The first bytes of the file that the parse below looks at: our stub's PE
// headers lie well inside them.
constexpr uint32_t PE_HEADERS_READ = 4096;

// The offset of the certificate table when the PE headers in `headers` (the
// first `length` bytes of a file of file_size bytes) name one that lies
// wholly inside the file and behind the headers; file_size otherwise, for
// an unsigned file and for malformed headers alike.
uint64_t signed_data_end(const uint8_t* headers, uint32_t length, uint64_t file_size);
