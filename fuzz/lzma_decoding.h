// The LZMA and XZ decoders driven straight from memory through their source
// and sink, as the engine drives them, for the differential fuzzers: the
// input in runs of a chosen size, the output kept up to a limit, past which
// the sink stops the decoder as the engine does past a member's size.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "codec/lzma_io.h"

struct LzmaOutcome {
  LzmaResult result;
  std::string output;
  bool over_limit;   // the decoder gave more than the limit, and was stopped
};

// A ZIP member of method 14: the 4-byte header is put in front of
// properties_and_stream here.
LzmaOutcome decode_lzma_member(const uint8_t* properties_and_stream, size_t size, uint64_t declared,
                               bool end_marker, size_t run);
// .xz data; each block's dictionary bounded by `limit`.
LzmaOutcome decode_xz_member(const uint8_t* data, size_t size, uint64_t limit, size_t run);
