// What the decoder's own files share, and nothing outside codec/ includes:
// the lookup tables' entry formats, the bit reader every step uses, and the
// routines one file calls in another.
//
//   inflate_tables.cpp   the constant tables and building a code's lookup tables
//   inflate_bytes.cpp    the byte path: input and output, one code at a time,
//                        and the loop over a block's codes that alternates it
//                        with the fast path
//   inflate_fast.cpp     the fast path's loop
//   inflate.cpp          blocks and streams: what inflate.h promises
//
// Prefix codes are decoded through lookup tables indexed by the low bits of
// the bit buffer: a root table and, for codes longer than its index bits,
// linked sub-tables. The fast path reads wide one-level tables of its own,
// filled as the chained ones are laid out.
#pragma once

#include "codec/inflate.h"
#include "platform/platform.h"

// Marks the functions one file of the decoder calls in another: the 32-bit
// x86 builds pass their arguments in registers, as the compiler does by
// itself for a file's own functions (on the stack, the calls took some 150
// bytes more).
#if defined(__i386__)
#define INFLATE_INTERNAL __attribute__((regparm(3)))
#else
#define INFLATE_INTERNAL
#endif

namespace inflate_internal {

// ---- Table entries ----------------------------------------------------------
// One 32-bit word: the bits it consumes in bits 0-7 (where a shift count
// can be taken straight from), op in 8-15, its value in 16-31. op 0..14: a
// length or distance base with that many extra bits; 15 end of block; 16
// literal; 17..32 a link to a sub-table indexed by op-16 further bits, value
// being the sub-table's place from the root table's start; 48 Deflate64's
// length code 285, a base with 16 extra bits; 99 invalid. All tables of one
// code live in one block.
typedef uint32_t Entry;

constexpr uint32_t OP_END_OF_BLOCK = 15;
constexpr uint32_t OP_LITERAL = 16;
constexpr uint32_t OP_LENGTH_16 = 48;
constexpr uint32_t OP_INVALID = 99;
constexpr uint32_t EXTRA_INVALID = 99;
constexpr int MAX_CODE_LENGTH = 16;

inline uint32_t op_of(Entry e) { return (e >> 8) & 0xFF; }
inline uint32_t bits_of(Entry e) { return e & 0xFF; }
inline uint32_t value_of(Entry e) { return e >> 16; }
inline Entry make_entry(uint32_t op, uint32_t bits, uint32_t value) { return bits | op << 8 | value << 16; }

inline bool is_link(uint32_t op) { return op - (OP_LITERAL + 1) < static_cast<uint32_t>(MAX_CODE_LENGTH); }
// The extra bits of a length or distance entry's op.
inline uint32_t extra_bits(uint32_t op) { return op == OP_LENGTH_16 ? 16 : op; }

inline uint32_t mask(uint32_t n) { return (1u << n) - 1; }

// ---- Constants --------------------------------------------------------------
constexpr int LENGTH_CODES = 31;       // literal/length values 257..287
constexpr int DISTANCE_CODES = 30;     // deflate's; codes 30 and 31 are invalid
constexpr int DISTANCE64_CODES = 32;   // Deflate64's
extern const uint16_t length_base[2 * LENGTH_CODES];   // deflate's, then Deflate64's
extern const uint16_t length_extra[2 * LENGTH_CODES];
extern const uint16_t distance_base[DISTANCE64_CODES];
extern const uint16_t distance_extra[DISTANCE64_CODES];

constexpr int LITERAL_LOOKUP_BITS = 9;
constexpr int DISTANCE_LOOKUP_BITS = 6;
constexpr int CODE_LENGTH_LOOKUP_BITS = 7;
constexpr int MAX_LITERAL_CODES = 288;
constexpr int MAX_DISTANCE_CODES = 32;
constexpr uint32_t MAX_MATCH = 258;   // the longest match the fast path copies

// ---- Fast tables -----------------------------------------------------------
// The fast path decodes through wide one-level tables, filled with the
// chained ones (and kept in the InflateState), in a format of their own:
// every code up to their index bits resolves in one lookup, and the entry
// says what to do with it in as few operations as the loop can manage.
//
//   bits 0-7    the bits to consume in all: a literal code, or a length or
//               distance code with its extra bits
//   bits 8-15   FAST_LITERAL for a literal; for a length or distance,
//               the code's own length (the extra bits follow it);
//               FAST_STOP for the end-of-block code and for patterns no
//               code covers (the byte path takes those), and FAST_LONG for
//               a code longer than the index bits, resolved through the
//               chained tables
//   bits 16-31  the literal, or the length or distance base
constexpr uint32_t FAST_LITERAL = 0x8000;
constexpr uint32_t FAST_STOP = 0x4000;
constexpr uint32_t FAST_LONG = 0x6000;
constexpr uint32_t FAST_SPECIAL = 0x4000;   // set in FAST_STOP and FAST_LONG
constexpr uint32_t WIDE_LITERAL_BITS = INFLATE_WIDE_LITERAL_BITS;
constexpr uint32_t WIDE_DISTANCE_BITS = INFLATE_WIDE_DISTANCE_BITS;

inline uint32_t fast_used(Entry e) { return e & 0xFF; }
inline uint32_t fast_code_length(Entry e) { return (e >> 8) & 0xFF; }

// A resolved entry in the fast tables' format.
INFLATE_INTERNAL Entry to_fast(Entry e);

// ---- Table building (inflate_tables.cpp) -----------------------------------

// Results of build_decode_table, each the InflateResult of a block whose
// code fails with it: an incomplete code is damaged data, an over-subscribed
// one an invalid code set.
enum TableResult {
  TABLE_OK = INFLATE_OK,
  TABLE_INCOMPLETE = INFLATE_BAD_DATA,         // some patterns decode to no value; the tables are still built
  TABLE_OVER_SUBSCRIBED = INFLATE_BAD_CODE,    // more codes than patterns: no tables
  TABLE_NO_MEMORY = INFLATE_NO_MEMORY,
};

inline InflateResult block_result(TableResult r) { return static_cast<InflateResult>(r); }

struct PrefixCode {
  const uint8_t* lengths;
  int count;
  int simple_count;            // values below it stand for themselves
  const uint16_t* bases;       // for values from simple_count on
  const uint16_t* extras;
  int extra_count;
};

// The literal/length code and the distance code of a block in the stream's
// format, of count code lengths.
inline PrefixCode literal_code(const InflateState& s, const uint8_t* lengths, int count) {
  const int at = s.deflate64 ? LENGTH_CODES : 0;
  return {lengths, count, 257, length_base + at, length_extra + at, LENGTH_CODES};
}
inline PrefixCode distance_code(const InflateState& s, const uint8_t* lengths, int count) {
  return {lengths, count, 0, distance_base, distance_extra, s.deflate64 ? DISTANCE64_CODES : DISTANCE_CODES};
}

// Builds the lookup tables of a prefix code, in room where they fit its
// room_size entries, else in memory of their own, and fills the fast table
// of fast_bits index bits if one is given. *bits: the root index bits wanted
// on entry, those chosen on return (0 for a code with no lengths, whose fast
// table stops at every pattern).
INFLATE_INTERNAL TableResult build_decode_table(const PrefixCode& code, Entry** table, int* bits, Entry* room,
                                                uint32_t room_size, Entry* fast = nullptr, uint32_t fast_bits = 0);

// Releases tables build_decode_table made, unless they lie in room.
INFLATE_INTERNAL void free_decode_table(Entry* table, const Entry* room = nullptr);

// The fixed codes' tables of the stream's format, kept in the state until
// inflate_free_tables or a stream of the other format (tables kept for that
// are released first); their fast tables, always of the full width, stay in
// the state.
INFLATE_INTERNAL TableResult build_fixed_tables(InflateState& s);

// ---- Input, output and the bit buffer (inflate_bytes.cpp) ------------------
// The bit state of the stream lives in the InflateState; each routine works
// on a copy in a Bits, which also leads to the rest of the state, and stores
// it back when it ends normally.

struct Bits {
  InflateState& s;     // the rest of the state
  uint32_t buffer;
  uint32_t count;
};

// Hands the new output of the full buffer to the sink, and moves its last
// window's worth of bytes to the front as the history of what follows. False
// when the sink says stop.
INFLATE_INTERNAL bool pass_on_full_buffer(InflateState& s);

// Asks the source for its next run. False when the data has ended, then and
// on every later call.
inline bool refill(InflateState& s) {
  if (s.input_ended) return false;
  const uint8_t* data = nullptr;
  const uint32_t count = s.source.refill(s.source.context, &data);
  if (count == 0) {
    s.input_ended = true;
    return false;
  }
  s.input_pos = data;
  s.input_count = count;
  s.input_remaining -= count;
  return true;
}

// Takes bytes until n bits are buffered. False when the data ends first
// (the bits missing read as zeros). Inline, so that the native builds take
// it into their loops; the size-optimised ones keep one copy.
INFLATE_INTERNAL inline bool fill(Bits& b, uint32_t n) {
  InflateState& s = b.s;
  while (b.count < n) {
    if (s.input_count == 0 && !refill(s)) return false;
    --s.input_count;
    b.buffer |= static_cast<uint32_t>(*s.input_pos++) << b.count;
    b.count += 8;
  }
  return true;
}

// These three are file-local in each file that uses them, so that the
// compiler inlines them or picks their calls file by file; shared between
// the files, they come out larger.
namespace {

inline void drop(Bits& b, uint32_t n) {
  b.buffer >>= n;
  b.count -= n;
}

inline void store(const Bits& b) {
  b.s.bit_buffer = b.buffer;
  b.s.bit_count = b.count;
}

// One byte of output. False when it filled the buffer and the sink said stop.
inline bool put_byte(InflateState& s, uint8_t byte) {
  s.buffer[s.output_pos++] = byte;
  return s.output_pos != s.buffer_size || pass_on_full_buffer(s);
}

}  // namespace

// A block's prefix codes: the literal/length code and the distance code
// (null when the block has none), with their root index bits, and the fast
// tables filled with them.
struct BlockCodes {
  const Entry* literals;
  const Entry* distances;
  uint32_t literal_bits;
  uint32_t distance_bits;
  const Entry* fast_literals;
  const Entry* fast_distances;
};

// Decodes codes until the end-of-block code. INFLATE_OK, INFLATE_BAD_DATA
// or INFLATE_STOPPED.
INFLATE_INTERNAL InflateResult decode_codes(InflateState& s, const BlockCodes& codes);

// ---- Fast path (inflate_fast.cpp) -------------------------------------------

// Entered only while at least FAST_INPUT bytes of the input run are buffered
// and the buffer has room for a whole step: no step can then run out of
// input or fill the buffer, so it needs no checks for either.
constexpr uint32_t FAST_INPUT = 24;        // enough for the refills of one step, and the word read
constexpr uint32_t FAST_SLACK = 16;        // a match copy's last round may reach this far past it
// Buffer room for the three literals of a step, or two and a match, and its
// copy's slack.
constexpr uint32_t FAST_ROOM = MAX_MATCH + 3 + FAST_SLACK;

struct FastCodes {
  const Entry* literals;       // the fast tables, of WIDE_LITERAL_BITS and
  const Entry* distances;      // WIDE_DISTANCE_BITS index bits
  const Entry* chained_literals;   // where FAST_LONG codes resolve
  const Entry* chained_distances;
  uint32_t chained_literal_bits;
  uint32_t chained_distance_bits;
};

// Decodes literals and matches while the fast conditions hold, in the loop
// the state's path asks for. Stops in front of an end-of-block code, an
// invalid code or a distance back before the stream's start, leaving it to
// the byte path. The buffer never fills here: the sink is not called.
INFLATE_INTERNAL void run_fast_loop(Bits& b, const FastCodes& fast);

}  // namespace inflate_internal
