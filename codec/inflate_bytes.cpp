// The byte path: the decoder's reference for every result, every output
// byte and the point where reading stops. It takes one byte of input at a
// time exactly when a step needs more bits, and decodes one code at a time
// through the chained lookup tables. Here too the output side: matches
// copied within the buffer, and the full buffer handed to the sink with its
// last window moved to the front.
//
// decode_codes runs a block's codes: the fast path (inflate_fast.cpp)
// wherever it may, this path for the rest.
#include "codec/inflate_internal.h"

namespace inflate_internal {

bool pass_on_full_buffer(InflateState& s) {
  const uint32_t start = s.output_start;
  if (s.sink.take(s.sink.context, s.buffer + start, s.buffer_size - start, false) != INFLATE_GO_ON) return false;
  // Apart: the window is at most half the buffer.
  const uint32_t window = s.buffer_size - INFLATE_NEW_OUTPUT;
  mem_copy(s.buffer, s.buffer + INFLATE_NEW_OUTPUT, window);
  s.output_pos = window;
  s.output_start = window;
  return true;
}

namespace {

// Looks a code up: the entry for the bits at hand, following links. A lookup
// near the end of the data takes the missing bits as zeros and fails only
// when the code found needs bits that are not there. Leaves the code's bits
// consumed.
bool look_up(Bits& b, const Entry* root, uint32_t root_bits, Entry* found) {
  fill(b, root_bits);
  Entry e = root[b.buffer & mask(root_bits)];
  while (is_link(op_of(e))) {
    if (b.count < bits_of(e)) return false;
    drop(b, bits_of(e));
    const uint32_t index_bits = op_of(e) - OP_LITERAL;
    fill(b, index_bits);
    e = root[value_of(e) + (b.buffer & mask(index_bits))];
  }
  if (op_of(e) == OP_INVALID) return false;
  if (b.count < bits_of(e)) return false;
  drop(b, bits_of(e));
  *found = e;
  return true;
}

// Copies a match of n bytes from distance bytes back (no further than the
// output so far), one byte after the other where the match overlaps itself,
// so that it repeats what it has just written; the buffer is passed on
// whenever it fills. False when the sink said stop.
bool copy_match(InflateState& s, uint32_t n, uint32_t distance) {
  while (n > 0) {
    uint32_t piece = s.buffer_size - s.output_pos;
    if (piece > n) piece = n;
    n -= piece;
    uint8_t* const to = s.buffer + s.output_pos;
    const uint8_t* const source = to - distance;
    if (distance >= piece) {
      mem_copy(to, source, piece);
    } else {
      for (uint32_t k = 0; k < piece; ++k) to[k] = source[k];
    }
    s.output_pos += piece;
    if (s.output_pos == s.buffer_size && !pass_on_full_buffer(s)) return false;
  }
  return true;
}

// One literal, match or end of block by the byte path. INFLATE_OK, with
// *block_ended set at the end-of-block code; INFLATE_BAD_DATA or
// INFLATE_STOPPED.
InflateResult decode_one(Bits& b, const BlockCodes& codes, bool* block_ended) {
  InflateState& s = b.s;
  Entry entry;
  if (!look_up(b, codes.literals, codes.literal_bits, &entry)) return INFLATE_BAD_DATA;
  uint32_t op = op_of(entry);
  if (op == OP_LITERAL) return put_byte(s, static_cast<uint8_t>(value_of(entry))) ? INFLATE_OK : INFLATE_STOPPED;
  if (op == OP_END_OF_BLOCK) {
    *block_ended = true;
    return INFLATE_OK;
  }
  // A length base with its extra bits, then the distance code and its extra bits.
  const uint32_t extra = extra_bits(op);
  if (!fill(b, extra)) return INFLATE_BAD_DATA;
  const uint32_t length = value_of(entry) + (b.buffer & mask(extra));
  drop(b, extra);
  if (codes.distances == nullptr || !look_up(b, codes.distances, codes.distance_bits, &entry)) {
    return INFLATE_BAD_DATA;
  }
  op = op_of(entry);
  if (!fill(b, op)) return INFLATE_BAD_DATA;
  const uint32_t distance = value_of(entry) + (b.buffer & mask(op));
  drop(b, op);
  // The source must lie in this stream's own output.
  // Once the buffer has been passed on, a window of history stands
  // in front of the output.
  if (distance > s.output_pos) return INFLATE_BAD_DATA;
  return copy_match(s, length, distance) ? INFLATE_OK : INFLATE_STOPPED;
}

}  // namespace

InflateResult decode_codes(InflateState& s, const BlockCodes& codes) {
  const bool fast_path = s.path != INFLATE_BYTE_PATH_ONLY;
  const FastCodes fast{codes.fast_literals, codes.fast_distances, codes.literals,
                       codes.distances,     codes.literal_bits,   codes.distance_bits};
  Bits b{s, s.bit_buffer, s.bit_count};
  for (;;) {
    if (fast_path && s.input_count >= FAST_INPUT && s.output_pos <= s.buffer_size - FAST_ROOM &&
        !s.input_ended) {
      run_fast_loop(b, fast);
    }
    bool block_ended = false;
    const InflateResult r = decode_one(b, codes, &block_ended);
    if (r != INFLATE_OK) return r;
    if (block_ended) {
      store(b);
      return INFLATE_OK;
    }
  }
}

}  // namespace inflate_internal
