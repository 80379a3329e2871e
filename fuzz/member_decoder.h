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

MemberOutcome decode_member(const uint8_t* data, size_t size, bool fast_path, size_t output_limit);
