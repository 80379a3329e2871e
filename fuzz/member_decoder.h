// One raw deflate stream decoded as a member, straight from memory, the way
// the member writer drives the decoder. For the inflate fuzzers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct MemberOutcome {
  int result;              // inflate_member's
  std::string output;      // up to the limit
  uint32_t crc;            // the running CRC-32 of all of it
  int64_t stop;            // offset of the first stream byte left unread
};

// path: as inflate_allow_fast_path takes it (0 byte path only, 1 the fast
// path, 2 the fast path with the 32-bit bit buffer).
MemberOutcome decode_member(const uint8_t* data, size_t size, int path, size_t output_limit);
