// The deflate decoder (raw deflate streams of ZIP method 8, and Deflate64
// streams of method 9): blocks and streams.
//
// Input comes run by run from the caller's source (InflateSource), output
// goes into the caller's buffer behind 32 KiB of history (64 KiB for
// Deflate64) and from there, whenever the buffer is full and at the end, to
// the caller's sink (InflateSink); everything else the decoder keeps in its
// InflateState.
// This file reads the block headers: a stored block is copied, a block of
// the fixed codes is decoded with their tables kept from the first such
// block, and a dynamic block's code lengths are read and its tables built
// (inflate_tables.cpp) before its codes are decoded (inflate_bytes.cpp and
// inflate_fast.cpp).
#include "codec/inflate_internal.h"

using namespace inflate_internal;

namespace {

const uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

InflateResult inflate_stored(InflateState& s) {
  Bits b{s, s.bit_buffer, s.bit_count};
  drop(b, b.count & 7);
  if (!fill(b, 16)) return INFLATE_BAD_DATA;
  uint32_t length = b.buffer & 0xFFFF;
  drop(b, 16);
  if (!fill(b, 16)) return INFLATE_BAD_DATA;
  if (length != (~b.buffer & 0xFFFF)) return INFLATE_BAD_DATA;
  drop(b, 16);
  // Bytes still in the bit buffer first, then straight from the input.
  while (length > 0 && b.count >= 8) {
    if (!put_byte(s, static_cast<uint8_t>(b.buffer))) return INFLATE_STOPPED;
    drop(b, 8);
    --length;
  }
  while (length > 0) {
    if (s.input_count > 0) {
      uint32_t run = s.input_count;
      if (run > length) run = length;
      if (run > s.buffer_size - s.output_pos) run = s.buffer_size - s.output_pos;
      mem_copy(s.buffer + s.output_pos, s.input_pos, run);
      s.input_pos += run;
      s.input_count -= run;
      s.output_pos += run;
      length -= run;
      if (s.output_pos == s.buffer_size && !pass_on_full_buffer(s)) return INFLATE_STOPPED;
      continue;
    }
    if (!fill(b, 8)) return INFLATE_BAD_DATA;
    if (!put_byte(s, static_cast<uint8_t>(b.buffer))) return INFLATE_STOPPED;
    drop(b, 8);
    --length;
  }
  store(b);
  return INFLATE_OK;
}

InflateResult inflate_fixed(InflateState& s) {
  if (s.fixed_literal_table == nullptr || s.fixed_deflate64 != s.deflate64) {
    const TableResult r = build_fixed_tables(s);
    if (r != TABLE_OK) return block_result(r);
  }
  const BlockCodes codes{s.fixed_literal_table,  s.fixed_distance_table,  static_cast<uint32_t>(s.fixed_literal_bits),
                         static_cast<uint32_t>(s.fixed_distance_bits), s.fixed_fast_literals, s.fixed_fast_distances};
  return decode_codes(s, codes);
}

// Reads the code lengths of a dynamic block through the code-length code.
InflateResult read_code_lengths(Bits& b, const Entry* table, uint32_t bits, uint8_t* lengths,
                                uint32_t total) {
  uint32_t last = 0;
  for (uint32_t at = 0; at < total;) {
    // The entry's value is taken as the symbol, whatever its op: where the
    // code has one length-1 code, both patterns give its symbol.
    fill(b, bits);
    const Entry entry = table[b.buffer & mask(bits)];
    if (b.count < bits_of(entry)) return INFLATE_BAD_DATA;
    drop(b, bits_of(entry));
    const uint32_t symbol = value_of(entry);
    uint32_t repeat;
    uint32_t length;
    if (symbol < 16) {
      lengths[at++] = static_cast<uint8_t>(symbol);
      last = symbol;
      continue;
    }
    if (symbol == 16) {
      if (!fill(b, 2)) return INFLATE_BAD_DATA;
      repeat = 3 + (b.buffer & 3);
      drop(b, 2);
      length = last;
    } else if (symbol == 17) {
      if (!fill(b, 3)) return INFLATE_BAD_DATA;
      repeat = 3 + (b.buffer & 7);
      drop(b, 3);
      length = 0;
      last = 0;
    } else {
      if (!fill(b, 7)) return INFLATE_BAD_DATA;
      repeat = 11 + (b.buffer & 0x7F);
      drop(b, 7);
      length = 0;
      last = 0;
    }
    if (at + repeat > total) return INFLATE_BAD_DATA;
    while (repeat-- > 0) lengths[at++] = static_cast<uint8_t>(length);
  }
  return INFLATE_OK;
}

InflateResult inflate_dynamic(InflateState& s) {
  Bits b{s, s.bit_buffer, s.bit_count};
  if (!fill(b, 5)) return INFLATE_BAD_DATA;
  const uint32_t literal_count = 257 + (b.buffer & 0x1F);
  drop(b, 5);
  if (!fill(b, 5)) return INFLATE_BAD_DATA;
  const uint32_t distance_count = 1 + (b.buffer & 0x1F);
  drop(b, 5);
  if (!fill(b, 4)) return INFLATE_BAD_DATA;
  const uint32_t length_code_count = 4 + (b.buffer & 0xF);
  drop(b, 4);

  uint8_t lengths[MAX_LITERAL_CODES + MAX_DISTANCE_CODES] = {};
  for (uint32_t at = 0; at < length_code_count; ++at) {
    if (!fill(b, 3)) return INFLATE_BAD_DATA;
    lengths[code_length_order[at]] = static_cast<uint8_t>(b.buffer & 7);
    drop(b, 3);
  }
  Entry* length_table = nullptr;
  int length_bits = CODE_LENGTH_LOOKUP_BITS;
  const PrefixCode length_code{lengths, 19, 19, nullptr, nullptr, 0};
  Entry length_room[1u << CODE_LENGTH_LOOKUP_BITS];   // the code's root, and no sub-table: its codes are
                                                     // at most 7 bits long
  TableResult built = build_decode_table(length_code, &length_table, &length_bits, length_room,
                                         sizeof length_room / sizeof(Entry));
  if (length_bits == 0) built = TABLE_INCOMPLETE;
  if (built != TABLE_OK) {
    free_decode_table(length_table, length_room);
    return block_result(built);
  }
  const uint32_t total = literal_count + distance_count;
  const InflateResult r = read_code_lengths(b, length_table, static_cast<uint32_t>(length_bits), lengths, total);
  free_decode_table(length_table, length_room);
  if (r != INFLATE_OK) return r;
  store(b);

  Entry* const literal_room = s.tables_in_own_memory ? nullptr : s.literal_room;
  Entry* const distance_room = s.tables_in_own_memory ? nullptr : s.distance_room;
  Entry* literal_table = nullptr;
  int literal_bits = LITERAL_LOOKUP_BITS;
  built = build_decode_table(literal_code(s, lengths, static_cast<int>(literal_count)), &literal_table,
                             &literal_bits, literal_room, INFLATE_LITERAL_ROOM, s.fast_literals, WIDE_LITERAL_BITS);
  if (literal_bits == 0) built = TABLE_INCOMPLETE;
  if (built != TABLE_OK) {
    free_decode_table(literal_table, literal_room);
    return block_result(built);
  }
  Entry* distance_table = nullptr;
  int distance_bits = DISTANCE_LOOKUP_BITS;
  built = build_decode_table(distance_code(s, lengths + literal_count, static_cast<int>(distance_count)),
                             &distance_table, &distance_bits, distance_room, INFLATE_DISTANCE_ROOM, s.fast_distances,
                             WIDE_DISTANCE_BITS);
  if (distance_bits == 0 && literal_count > 257 && !s.lengths_without_distances) {
    free_decode_table(literal_table, literal_room);
    return INFLATE_BAD_DATA;
  }
  if (built != TABLE_OK) {   // incomplete: damaged, as for the other codes
    free_decode_table(literal_table, literal_room);
    free_decode_table(distance_table, distance_room);
    return block_result(built);
  }
  const BlockCodes codes{literal_table,        distance_table,   static_cast<uint32_t>(literal_bits),
                         static_cast<uint32_t>(distance_bits), s.fast_literals, s.fast_distances};
  const InflateResult decoded = decode_codes(s, codes);
  free_decode_table(literal_table, literal_room);
  free_decode_table(distance_table, distance_room);
  return decoded;
}

InflateResult inflate_block(InflateState& s, bool* last) {
  Bits b{s, s.bit_buffer, s.bit_count};
  if (!fill(b, 1)) return INFLATE_BAD_DATA;
  *last = (b.buffer & 1) != 0;
  drop(b, 1);
  if (!fill(b, 2)) return INFLATE_BAD_DATA;
  const uint32_t type = b.buffer & 3;
  drop(b, 2);
  store(b);
  switch (type) {
    case 0: return inflate_stored(s);
    case 1: return inflate_fixed(s);
    case 2: return inflate_dynamic(s);
    default: return INFLATE_BAD_CODE;
  }
}

}  // namespace

InflateResult inflate_stream(InflateState* state, const InflateSource& source, const InflateSink& sink) {
  InflateState& s = *state;
  s.source = source;
  s.sink = sink;
  s.input_pos = nullptr;
  s.input_count = 0;
  s.input_remaining = source.length;
  s.input_ended = false;
  s.bit_buffer = 0;
  s.bit_count = 0;
  s.buffer_size = s.deflate64 ? INFLATE64_BUFFER_SIZE : INFLATE_BUFFER_SIZE;
  s.output_pos = 0;
  s.output_start = 0;
  bool last = false;
  do {
    const InflateResult r = inflate_block(s, &last);
    if (r != INFLATE_OK) return r;
  } while (!last);
  return s.sink.take(s.sink.context, s.buffer + s.output_start, s.output_pos - s.output_start, true) == INFLATE_GO_ON
             ? INFLATE_OK
             : INFLATE_STOPPED;
}

void inflate_free_tables(InflateState* state) {
  if (state->fixed_literal_table != nullptr) {
    free_decode_table(state->fixed_distance_table);
    free_decode_table(state->fixed_literal_table);
    state->fixed_literal_table = nullptr;
    state->fixed_distance_table = nullptr;
  }
}
