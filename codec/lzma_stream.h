// LZMA streams as ZIP members hold them (method 14): a 2-byte version of the
// writer's LZMA code, the 2-byte size of the properties that follow (5), the
// properties (the lc/lp/pb byte and the dictionary size as 4 bytes), then
// the range-coded data. With the member's flag bit 1 the data ends with the
// end marker; without it, after the member's size, where the format lets a
// marker follow all the same.
#pragma once

#include <stdint.h>

#include "codec/lzma_decoder.h"

// Decodes one member's data from source into sink: exactly `size` bytes,
// then the end marker where end_marker is set. The decoder's memory is kept
// for the next stream; release_lzma_memory frees it.
LzmaResult decode_zip_lzma(LzmaDecoder* d, const LzmaSource& source, const LzmaSink& sink, uint64_t size,
                           bool end_marker);
