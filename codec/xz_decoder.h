// The .xz container, as ZIP members hold it (method 95): one or more
// streams with null padding in steps of four bytes between and after them.
// A stream is a 12-byte header (magic bytes, flags naming the check, CRC-32),
// blocks, an index of the blocks' sizes and a 12-byte footer (CRC-32, the
// index's size, the flags again, magic bytes). A block is a header (its
// size, flags, the sizes it may state, its filter chain, padding, CRC-32),
// the filtered data, padding to four bytes and the check of its output.
//
// The filter chains read are LZMA2 alone and the x86 branch converter in
// front of LZMA2; the checks, none, CRC-32, CRC-64 and SHA-256. Any other
// filter or check, and flags with bits this format version does not define,
// make the data LZMA_RESULT_UNSUPPORTED. The sizes a block states, the index
// and the footer must agree with what the blocks held.
#pragma once

#include <stdint.h>

#include "codec/bcj_x86.h"
#include "codec/lzma_decoder.h"
#include "codec/xz_check.h"

// Where the x86 converter works on the LZMA2 output.
constexpr uint32_t XZ_CONVERTER_BUFFER = 16384;

struct XzDecoder {
  LzmaSink out;                 // the caller's sink
  XzCheck check;                // of the block in work
  X86Converter x86;
  bool converting;              // the block's chain has the x86 converter
  uint32_t converter_filled;    // bytes in converter_buffer
  uint64_t block_output;        // bytes the block in work has given
  // The blocks of the stream in work as they were decoded, to be held
  // against its index: their count and a CRC-32 over their records (each
  // block's unpadded and uncompressed size).
  uint64_t blocks;
  uint32_t records_crc;
  uint8_t converter_buffer[XZ_CONVERTER_BUFFER];
};

// Decodes the .xz data from source into sink. Each block's dictionary is
// bounded by size_bound, the most output the caller takes in all. The
// decoder's memory is kept; release_lzma_memory frees it.
LzmaResult decode_xz(XzDecoder* x, LzmaDecoder* d, const LzmaSource& source, const LzmaSink& sink,
                     uint64_t size_bound);
