// One raw deflate or Deflate64 stream decoded straight from memory through
// the decoder's source and sink, the way the engine drives it: the input in
// runs of 8 KiB,
// the output in windows of 32 KiB with a running CRC-32. For the inflate
// fuzzers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "codec/inflate.h"

struct MemberOutcome {
  InflateResult result;
  std::string output;      // up to the limit
  uint32_t crc;            // the running CRC-32 of all of it
  int64_t stop;            // offset of the first stream byte left unread
};

// path, lengths_without_distances and tables_in_own_memory: the decoder's
// switches of the same names; deflate64: the stream is a Deflate64 stream.
// stop_at_limit: the sink stops the decoder at the first piece that reaches
// output_limit (else all output counts, the limit bounding only what is
// kept).
MemberOutcome decode_member(const uint8_t* data, size_t size, InflatePath path, size_t output_limit,
                            bool lengths_without_distances = false, bool tables_in_own_memory = false,
                            bool deflate64 = false, bool stop_at_limit = false);
