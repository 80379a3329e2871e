// The deflate decoder (raw deflate streams of ZIP method 8).
//
// Input comes run by run from the caller's source (InflateSource), output
// goes into the caller's buffer behind 32 KiB of history and from there,
// whenever the buffer is full and at the end, to the caller's sink
// (InflateSink); everything else the decoder keeps in its InflateState.
// Prefix codes are decoded through lookup tables indexed by the low bits of
// the bit buffer: a root table and, for codes longer than its index bits,
// linked sub-tables.
//
// Two paths share the tables. The byte path takes one byte at a time exactly
// when a step needs more bits, and is the reference for every result, every
// output byte and the point where reading stops. The fast path in
// decode_codes runs while plenty of input is buffered and the buffer has room
// for a whole match: it reads the input run a word at a time into a wide
// bit buffer and copies matches a word at a time. It never consumes an
// end-of-block or invalid code: it stops in front of one, hands back the
// whole bytes it took ahead, and the byte path goes on from that very bit.
#include "codec/inflate.h"

#include "platform/platform.h"

namespace {

// ---- Table entries ----------------------------------------------------------
// One 32-bit word: the bits it consumes in bits 0-7 (where a shift count
// can be taken straight from), op in 8-15, its value in 16-31. op 0..13: a length or distance base with that many extra bits;
// 15 end of block; 16 literal; 17..32 a link to a sub-table indexed by op-16
// further bits, value being the sub-table's place from the root table's
// start; 99 invalid. All tables of one code live in one block.
typedef uint32_t Entry;

constexpr uint32_t OP_END_OF_BLOCK = 15;
constexpr uint32_t OP_LITERAL = 16;
constexpr uint32_t OP_INVALID = 99;
constexpr uint32_t EXTRA_INVALID = 99;

inline uint32_t op_of(Entry e) { return (e >> 8) & 0xFF; }
inline uint32_t bits_of(Entry e) { return e & 0xFF; }
inline uint32_t value_of(Entry e) { return e >> 16; }
inline Entry make_entry(uint32_t op, uint32_t bits, uint32_t value) { return bits | op << 8 | value << 16; }

// ---- Constant tables --------------------------------------------------------
constexpr int LENGTH_CODES = 31;     // literal/length values 257..287
constexpr int DISTANCE_CODES = 30;
const uint16_t length_base[LENGTH_CODES] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                            35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint16_t length_extra[LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                             3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, EXTRA_INVALID, EXTRA_INVALID};
const uint16_t distance_base[DISTANCE_CODES] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t distance_extra[DISTANCE_CODES] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr int LITERAL_LOOKUP_BITS = 9;
constexpr int DISTANCE_LOOKUP_BITS = 6;
constexpr int CODE_LENGTH_LOOKUP_BITS = 7;
constexpr int FIXED_LITERAL_BITS = 7;
constexpr int FIXED_DISTANCE_BITS = 5;
constexpr int MAX_CODE_LENGTH = 16;
constexpr int MAX_LITERAL_CODES = 288;
constexpr int MAX_DISTANCE_CODES = 32;
constexpr uint32_t MAX_MATCH = 258;
constexpr uint32_t WINDOW_SIZE = INFLATE_WINDOW_SIZE;
constexpr uint32_t BUFFER_SIZE = INFLATE_BUFFER_SIZE;

// Results of build_decode_table, each the InflateResult of a block whose
// code fails with it: an incomplete code is damaged data, an over-subscribed
// one an invalid code set.
enum TableResult {
  TABLE_OK = INFLATE_OK,
  TABLE_INCOMPLETE = INFLATE_BAD_DATA,         // some patterns decode to no value; the tables are still built
  TABLE_OVER_SUBSCRIBED = INFLATE_BAD_CODE,    // more codes than patterns: no tables
  TABLE_NO_MEMORY = INFLATE_NO_MEMORY,
};

inline uint32_t mask(uint32_t n) { return (1u << n) - 1; }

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
inline Entry to_fast(Entry e) {
  const uint32_t op = op_of(e);
  if (op == OP_LITERAL) return bits_of(e) | FAST_LITERAL | value_of(e) << 16;
  if (op > OP_LITERAL || op == OP_END_OF_BLOCK || op == OP_INVALID) return FAST_STOP;
  return (bits_of(e) + op) | bits_of(e) << 8 | value_of(e) << 16;   // a base with op extra bits
}

// ---- Table building ---------------------------------------------------------

struct PrefixCode {
  const uint8_t* lengths;
  int count;
  int simple_count;            // values below it stand for themselves
  const uint16_t* bases;       // for values from simple_count on
  const uint16_t* extras;
  int extra_count;
};

// What lay_out works from: the canonical code's lengths sorted and counted.
struct SortedCode {
  const PrefixCode* code;
  const uint32_t* counts;      // codes of each length; the free patterns added at max_length
  const uint16_t* values;      // the values with a length, by length, by value within a length
  int value_count;
  int min_length;              // shortest and longest length in use
  int max_length;
  int end_code_length;         // the end-of-block code's length; no table may reach past it
  Entry* fast;                 // the fast table to fill as well, or null
  uint32_t fast_bits;          // its index bits
};

// The canonical code, laid out as a root table plus sub-tables. Codes are
// taken by length, shortest first; each is placed at its bit-reversed
// pattern (the decoder indexes tables with the low bits of the buffer,
// where the code's first bit lies). A code longer than the bits resolved so
// far opens a sub-table at the next level and a link to it in the table
// above. Run without filling (out unused) it learns the block's size;
// filling, it fills the fast table as well where one is asked for: each
// code up to its index bits at every index whose low bits are the code, and
// FAST_LONG at the index of a longer code's first index bits. Returns the
// total entry count, or NO_ROOM when filling needs more than capacity
// entries; the root index bits in *root_bits.
constexpr uint32_t NO_ROOM = 0xFFFFFFFF;

// The fast table is filled code by code, shortest first, at the width of
// the code in hand: a code is one entry at its reversed pattern, and before
// a longer one comes, the table is doubled, which repeats every entry so
// far with the new top index bit set as well. Doubles a table of size
// entries (0: none filled yet) until it has 2^bits; returns that size.
uint32_t widen(Entry* fast, uint32_t size, uint32_t bits) {
  if (size == 0) return 1u << bits;
  for (; size < 1u << bits; size *= 2) mem_copy(fast + size, fast, size * sizeof(Entry));
  return size;
}

template <bool fill_entries>
uint32_t lay_out(const SortedCode& sorted, int root_bits_wanted, Entry* out, uint32_t capacity, int* root_bits) {
  // Copied out: the entries written could alias the record's fields.
  const PrefixCode& code = *sorted.code;
  const uint32_t* const counts = sorted.counts;
  const uint16_t* const values = sorted.values;
  const int value_count = sorted.value_count;
  const int max_length = sorted.max_length;
  const int end_code_length = sorted.end_code_length;
  int table_bits[MAX_CODE_LENGTH + 1];          // index bits of the table open at each level
  uint32_t table_prefix[MAX_CODE_LENGTH + 1];   // the reversed code bits that lead to it
  uint32_t table_start[MAX_CODE_LENGTH + 1];    // where it lies in the block
  int level = -1;                // of the table open now; -1 before the root
  int bits_above = 0;            // code bits the tables above the open one resolve
  uint32_t reversed_code = 0;    // the code being placed, bit-reversed
  uint32_t used = 0;             // entries of the block taken so far
  int placed = 0;                // values placed so far
  Entry last = 0;
  Entry* const fast = fill_entries ? sorted.fast : nullptr;
  const uint32_t fast_bits = sorted.fast_bits;
  uint32_t fast_size = 0;        // entries of the fast table filled so far
  // Above the root no bits are resolved.
  auto level_bits = [&](int at) { return at < 0 ? 0 : table_bits[at]; };

  for (int length = sorted.min_length; length <= max_length; ++length) {
    for (uint32_t codes_left = counts[length]; codes_left-- > 0;) {
      // Open tables until one resolves this code's last bit.
      while (length > bits_above + level_bits(level)) {
        bits_above += level_bits(level);
        ++level;
        const int most_bits = max_length - bits_above < root_bits_wanted ? max_length - bits_above : root_bits_wanted;
        int new_bits = length - bits_above;
        uint32_t uncovered = 1u << new_bits;   // patterns of the new table the codes so far leave free
        if (uncovered > codes_left + 1) {
          // Too few codes of this length for a table of new_bits bits: try
          // wider ones while the longer codes fill their patterns.
          uncovered -= codes_left + 1;
          int longer = length;
          if (new_bits < most_bits) {
            while (++new_bits < most_bits) {
              uncovered <<= 1;
              ++longer;
              if (uncovered <= counts[longer]) break;
              uncovered -= counts[longer];
            }
          }
        }
        if (bits_above + new_bits > end_code_length && bits_above < end_code_length) {
          new_bits = end_code_length - bits_above;
        }
        table_bits[level] = new_bits;
        table_start[level] = used;
        used += 1u << new_bits;
        if (fill_entries && used > capacity) return NO_ROOM;
        if (level > 0) {
          table_prefix[level] = reversed_code;
          if (fill_entries) {
            const uint32_t link_at = (reversed_code & mask(static_cast<uint32_t>(bits_above))) >>
                                     (bits_above - table_bits[level - 1]);
            out[table_start[level - 1] + link_at] =
                make_entry(OP_LITERAL + static_cast<uint32_t>(new_bits), static_cast<uint32_t>(table_bits[level - 1]),
                           table_start[level]);
          }
        } else {
          table_prefix[0] = 0;
        }
      }

      if (fill_entries) {
        Entry e;
        const uint32_t entry_bits = static_cast<uint32_t>(length - bits_above);
        if (placed >= value_count) {
          e = make_entry(OP_INVALID, entry_bits, value_of(last));   // a pattern no code covers
        } else {
          const int value = values[placed++];
          if (value < code.simple_count) {
            e = make_entry(value < 256 ? OP_LITERAL : OP_END_OF_BLOCK, entry_bits, static_cast<uint32_t>(value));
          } else if (value - code.simple_count < code.extra_count) {
            const int at = value - code.simple_count;
            e = make_entry(code.extras[at], entry_bits, code.bases[at]);
          } else {
            e = make_entry(OP_INVALID, entry_bits, 0);
          }
        }
        last = e;
        // Every index of the open table whose low bits are the code's.
        const uint32_t table_size = 1u << table_bits[level];
        for (uint32_t at = reversed_code >> bits_above; at < table_size; at += 1u << (length - bits_above)) {
          out[table_start[level] + at] = e;
        }
        if (fast != nullptr) {
          if (static_cast<uint32_t>(length) <= fast_bits) {
            fast_size = widen(fast, fast_size, static_cast<uint32_t>(length));
            fast[reversed_code] = to_fast(make_entry(op_of(e), static_cast<uint32_t>(length), value_of(e)));
          } else {
            fast_size = widen(fast, fast_size, fast_bits);
            fast[reversed_code & mask(fast_bits)] = FAST_LONG;
          }
        }
      }

      // The next code, counted in bit-reversed order.
      uint32_t step = 1u << (length - 1);
      while (reversed_code & step) {
        reversed_code ^= step;
        step >>= 1;
      }
      reversed_code ^= step;
      // Back to the table whose prefix the next code has.
      while ((reversed_code & mask(static_cast<uint32_t>(bits_above))) != table_prefix[level]) {
        --level;
        bits_above -= table_bits[level];
      }
    }
  }
  if (fast != nullptr) widen(fast, fast_size, fast_bits);
  *root_bits = table_bits[0];
  return used;
}

// Builds the lookup tables of a prefix code, in room where they fit its
// room_size entries, else in memory of their own, and fills the fast table
// of fast_bits index bits if one is given. *bits: the root index bits wanted
// on entry, those chosen on return (0 for a code with no lengths, whose fast
// table stops at every pattern).
TableResult build_decode_table(const PrefixCode& code, Entry** table, int* bits, Entry* room, uint32_t room_size,
                               Entry* fast = nullptr, uint32_t fast_bits = 0) {
  const int end_code_length = code.count > 256 ? code.lengths[256] : MAX_CODE_LENGTH;
  uint32_t counts[MAX_CODE_LENGTH + 1] = {};
  for (int value = 0; value < code.count; ++value) ++counts[code.lengths[value]];
  *table = nullptr;
  if (counts[0] == static_cast<uint32_t>(code.count)) {
    *bits = 0;
    if (fast != nullptr) {
      for (uint32_t at = 0; at < 1u << fast_bits; ++at) fast[at] = FAST_STOP;
    }
    return TABLE_OK;
  }
  int min_length = 1;
  while (counts[min_length] == 0) ++min_length;
  int max_length = MAX_CODE_LENGTH;
  while (counts[max_length] == 0) --max_length;
  if (*bits < min_length) *bits = min_length;
  if (*bits > max_length) *bits = max_length;

  // Count the patterns left free at each length; more codes than patterns
  // cannot be decoded.
  int32_t free_patterns = 1 << min_length;
  for (int length = min_length; length < max_length; ++length) {
    free_patterns -= static_cast<int32_t>(counts[length]);
    if (free_patterns < 0) return TABLE_OVER_SUBSCRIBED;
    free_patterns *= 2;
  }
  free_patterns -= static_cast<int32_t>(counts[max_length]);
  if (free_patterns < 0) return TABLE_OVER_SUBSCRIBED;

  // The values with a length, by length and by value within a length.
  uint16_t values[MAX_LITERAL_CODES];
  uint32_t place[MAX_CODE_LENGTH + 2];
  place[1] = 0;
  for (int length = 1; length <= MAX_CODE_LENGTH; ++length) place[length + 1] = place[length] + counts[length];
  const int value_count = static_cast<int>(place[MAX_CODE_LENGTH + 1]);
  for (int value = 0; value < code.count; ++value) {
    if (code.lengths[value] != 0) values[place[code.lengths[value]]++] = static_cast<uint16_t>(value);
  }
  counts[max_length] += static_cast<uint32_t>(free_patterns);   // the free patterns become invalid codes

  const SortedCode sorted{&code,      counts,          values, value_count, min_length,
                          max_length, end_code_length, fast,   fast_bits};
  int root_bits = 0;
  Entry* block = room;
  if (room == nullptr || lay_out<true>(sorted, *bits, room, room_size, &root_bits) == NO_ROOM) {
    const uint32_t size = lay_out<false>(sorted, *bits, nullptr, NO_ROOM, &root_bits);
    if (size > 0xFFFF) return TABLE_NO_MEMORY;   // sub-table places must fit an entry
    block = static_cast<Entry*>(mem_alloc(size * sizeof(Entry)));
    if (block == nullptr) return TABLE_NO_MEMORY;
    lay_out<true>(sorted, *bits, block, size, &root_bits);
  }
  *table = block;
  *bits = root_bits;
  return free_patterns != 0 && max_length != 1 ? TABLE_INCOMPLETE : TABLE_OK;
}

// Releases tables build_decode_table made, unless they lie in room.
void free_decode_table(Entry* table, const Entry* room = nullptr) {
  if (table != room) mem_free(table);
}

inline InflateResult block_result(TableResult r) { return static_cast<InflateResult>(r); }

// ---- Input and output -------------------------------------------------------

// Asks the source for its next run. False when the data has ended, then and
// on every later call.
bool refill(InflateState& s) {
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

// Hands the new output of the full buffer to the sink, and moves its last
// WINDOW_SIZE bytes to the front as the history of what follows. False when
// the sink says stop.
bool pass_on_full_buffer(InflateState& s) {
  const uint32_t start = s.output_start;
  if (s.sink.take(s.sink.context, s.buffer + start, BUFFER_SIZE - start, false) != INFLATE_GO_ON) return false;
  mem_copy(s.buffer, s.buffer + (BUFFER_SIZE - WINDOW_SIZE), WINDOW_SIZE);   // apart: the buffer holds three windows
  s.output_pos = WINDOW_SIZE;
  s.output_start = WINDOW_SIZE;
  return true;
}

// ---- Byte path --------------------------------------------------------------
// The bit state of the stream lives in the InflateState; each routine works
// on a copy in a Bits, which also leads to the rest of the state, and stores
// it back when it ends normally.

struct Bits {
  InflateState& s;     // the rest of the state
  uint32_t buffer;
  uint32_t count;
};

// Takes bytes until n bits are buffered. False when the data ends first
// (the bits missing read as zeros).
bool fill(Bits& b, uint32_t n) {
  InflateState& s = b.s;
  while (b.count < n) {
    if (s.input_count == 0 && !refill(s)) return false;
    --s.input_count;
    b.buffer |= static_cast<uint32_t>(*s.input_pos++) << b.count;
    b.count += 8;
  }
  return true;
}

inline void drop(Bits& b, uint32_t n) {
  b.buffer >>= n;
  b.count -= n;
}

void store(const Bits& b) {
  b.s.bit_buffer = b.buffer;
  b.s.bit_count = b.count;
}

// One byte of output. False when it filled the buffer and the sink said stop.
bool put_byte(InflateState& s, uint8_t byte) {
  s.buffer[s.output_pos++] = byte;
  return s.output_pos != BUFFER_SIZE || pass_on_full_buffer(s);
}

// Looks a code up: the entry for the bits at hand, following links. A lookup
// near the end of the data takes the missing bits as zeros and fails only
// when the code found needs bits that are not there. Leaves the code's bits
// consumed.
bool look_up(Bits& b, const Entry* root, uint32_t root_bits, Entry* found) {
  fill(b, root_bits);
  Entry e = root[b.buffer & mask(root_bits)];
  while (op_of(e) > OP_LITERAL && op_of(e) != OP_INVALID) {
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
    uint32_t piece = BUFFER_SIZE - s.output_pos;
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
    if (s.output_pos == BUFFER_SIZE && !pass_on_full_buffer(s)) return false;
  }
  return true;
}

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
  // A length base with op extra bits, then the distance code and its extra bits.
  if (!fill(b, op)) return INFLATE_BAD_DATA;
  const uint32_t length = value_of(entry) + (b.buffer & mask(op));
  drop(b, op);
  if (codes.distances == nullptr || !look_up(b, codes.distances, codes.distance_bits, &entry)) {
    return INFLATE_BAD_DATA;
  }
  op = op_of(entry);
  if (!fill(b, op)) return INFLATE_BAD_DATA;
  const uint32_t distance = value_of(entry) + (b.buffer & mask(op));
  drop(b, op);
  // The source must lie in this stream's own output.
  // Once the buffer has been passed on, WINDOW_SIZE bytes of history stand
  // in front of the output.
  if (distance > s.output_pos) return INFLATE_BAD_DATA;
  return copy_match(s, length, distance) ? INFLATE_OK : INFLATE_STOPPED;
}

// ---- Fast path --------------------------------------------------------------
// The stub is compiled for size; in the 64-bit build of gcc the fast path,
// where a deflated member's time goes, for speed: about 1 KiB more, and a
// whole run of small deflated files some 3 % faster. (The 32-bit build ran
// its fast path at half its speed that way.)
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define INFLATE_FAST_PATH_FOR_SPEED 1
#pragma GCC push_options
#pragma GCC optimize("O2")
#endif

// Entered only while at least FAST_INPUT bytes of the input run are buffered
// and the buffer has room for a whole step: no step can then run out of
// input or fill the buffer, so it needs no checks for either.

// The bit buffer is a machine word: 64 bits where registers have them, 32
// on 32-bit targets, where 64-bit shifts take several instructions each.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define INFLATE_64BIT_BUFFER 1
// The 32-bit buffer's loop as well, so that a 64-bit build can test what
// 32-bit builds run; the 64-bit Windows builds, the stub's, leave it out.
#if !defined(_WIN64)
#define INFLATE_32BIT_LOOP_TOO 1
#endif
// On x86-64 the loop is also built for processors with the BMI2
// instructions and chosen at run time: there a shift or mask by a count in a
// register is one plain instruction, where the older shift takes several
// and waits on the flags.
#if defined(__x86_64__)
#define INFLATE_BMI2_LOOP 1
#include <cpuid.h>
#endif
#endif

constexpr uint32_t FAST_INPUT = 24;        // enough for the refills of one step, and the word read
constexpr uint32_t FAST_SLACK = 16;        // a match copy's last round may reach this far past it
// Buffer room for the three literals of a step, or two and a match, and its
// copy's slack.
constexpr uint32_t FAST_ROOM = MAX_MATCH + 3 + FAST_SLACK;

template <typename BitWord>
inline BitWord load_word(const uint8_t* at) {
  BitWord word;
  __builtin_memcpy(&word, at, sizeof word);   // little-endian on every target
  return word;
}

// Matches are short: a vectorised copy loop costs more in its checks than it
// saves.
#if defined(__clang__)
#define NO_VECTORIZE _Pragma("clang loop vectorize(disable)")
#else
#define NO_VECTORIZE
#endif

// Copies whole words from offset bytes away on to to until end is reached,
// two a round, each word read before it is written. The last round may write
// up to FAST_SLACK - 1 bytes past end: output still to come, which later
// steps write over.
__attribute__((always_inline)) inline void copy_words(uint8_t* to, uint8_t* const end, ptrdiff_t offset) {
  NO_VECTORIZE
  do {
    __builtin_memcpy(to, to + offset, 8);
    __builtin_memcpy(to + 8, to + 8 + offset, 8);
    to += 16;
  } while (to < end);
}

// Copies n bytes from distance back, the source wholly behind the output in
// the buffer, with the result of a byte-by-byte copy.
__attribute__((always_inline)) inline void copy_from_behind(uint8_t* to, uint32_t n, uint32_t distance) {
  uint8_t* const end = to + n;
  if (distance >= 8) {
    // Every word read lies wholly before the word written: source, or this
    // match's own output already written.
    copy_words(to, end, -static_cast<ptrdiff_t>(distance));
    return;
  }
  // A short repeat: the output is periodic with this distance, so it may
  // also be copied from a multiple of it. Bytes one by one until that
  // multiple (at least 8) reaches back no further than the source, then
  // words from that multiple back.
  uint32_t wide = distance;
  while (wide < 8) wide += distance;
  const uint8_t* const lead_end = to + (wide - distance < n ? wide - distance : n);
  while (to < lead_end) {
    *to = *(to - distance);
    ++to;
  }
  if (to < end) copy_words(to, end, -static_cast<ptrdiff_t>(wide));
}

struct FastCodes {
  const Entry* literals;       // the fast tables, of WIDE_LITERAL_BITS and
  const Entry* distances;      // WIDE_DISTANCE_BITS index bits
  const Entry* chained_literals;   // where FAST_LONG codes resolve
  const Entry* chained_distances;
  uint32_t chained_literal_bits;
  uint32_t chained_distance_bits;
};


// A FAST_LONG code at the low bits, resolved through the chained tables
// into a fast entry with the code's whole length; FAST_STOP for a pattern no
// code covers. Out of the decoding loop's way: long codes are rare.
__attribute__((noinline)) Entry resolve_long(const Entry* root, uint32_t root_bits, uint64_t bits) {
  Entry e = root[bits & mask(root_bits)];
  uint32_t used = 0;
  while (op_of(e) > OP_LITERAL && op_of(e) != OP_INVALID) {
    used += bits_of(e);
    e = root[value_of(e) + ((bits >> used) & mask(op_of(e) - OP_LITERAL))];
  }
  if (op_of(e) == OP_INVALID) return FAST_STOP;
  return to_fast(make_entry(op_of(e), used + bits_of(e), value_of(e)));
}

// Decodes literals and matches while the fast conditions hold. Stops in
// front of an end-of-block code, an invalid code or a distance back before
// the stream's start, leaving it to the byte path. The buffer never fills
// here: the sink is not called.
//
// A refill tops the bit buffer up to at least 56 bits (64-bit buffer) or 24
// (32-bit), taking whole bytes only: up to 7 or 3, reading 8 or 4. 56 bits
// hold three literal codes of 15 bits, or a whole match: a length code, a
// distance code and their extra bits (48). 24 bits hold one literal code,
// or a length code and its extra bits, or a distance code; the 32-bit
// buffer refills once more for the distance code and for its extra bits.
template <typename BitWord>
__attribute__((always_inline)) inline void fast_loop(Bits& b, const FastCodes& f) {
  constexpr bool wide = sizeof(BitWord) == 8;
  constexpr uint32_t full = wide ? 56 : 24;
  constexpr uint32_t last_bit = wide ? 63 : 31;
  const uint8_t* in = b.s.input_pos;
  const uint8_t* const in_last = in + (b.s.input_count - FAST_INPUT);   // the last place a step may start
  const uint8_t* const in_start = in;
  BitWord bits = b.buffer;
  uint32_t count = b.count;
  uint8_t* const buffer = b.s.buffer;
  uint8_t* out = buffer + b.s.output_pos;
  uint8_t* const out_limit = buffer + (BUFFER_SIZE - FAST_ROOM);
  const uintptr_t stream_start = reinterpret_cast<uintptr_t>(buffer);   // no match may reach before it
  const Entry* const tl = f.literals;
  const Entry* const td = f.distances;
  constexpr uint32_t l_mask = (1u << WIDE_LITERAL_BITS) - 1;
  constexpr uint32_t d_mask = (1u << WIDE_DISTANCE_BITS) - 1;

  // Always inlined: as calls, size-optimised builds spill the bit state.
  auto refill_bits = [&]() __attribute__((always_inline)) {
    bits |= load_word<BitWord>(in) << count;
    in += (last_bit - count) >> 3;
    count |= full;
  };
  auto put_literal = [&](Entry t) __attribute__((always_inline)) {
    bits >>= fast_used(t);
    count -= fast_used(t);
    *out++ = static_cast<uint8_t>(t >> 16);
  };
  // The length or distance of an entry with its extra bits, which are
  // consumed with it.
  auto take_value = [&](Entry t) __attribute__((always_inline)) {
    const uint32_t low = static_cast<uint32_t>(bits) & mask(fast_used(t));
    bits >>= fast_used(t);
    if (!wide) count -= fast_used(t);
    return (t >> 16) + (low >> fast_code_length(t));
  };

  // The 64-bit buffer looks the next code up ahead, while the step before
  // is still writing: after a refill all 64 bits are stream bits, whatever
  // the count, and no step takes more than 48 of them, so the lowest
  // literal_bits are always the next code's. A refill adds bits only above
  // them.
  Entry t = 0;
  if (wide) {
    refill_bits();
    t = tl[bits & l_mask];
  }
  while (in <= in_last && out <= out_limit) {
    refill_bits();
    if (!wide) t = tl[bits & l_mask];
    if (t & FAST_LITERAL) {
      put_literal(t);
      t = tl[bits & l_mask];
      if (wide) {
        // Up to three literals on one refill.
        if (t & FAST_LITERAL) {
          put_literal(t);
          t = tl[bits & l_mask];
          if (t & FAST_LITERAL) {
            put_literal(t);
            t = tl[bits & l_mask];
            continue;
          }
        }
        // The entry looked up stays good: a refill adds bits only above.
        refill_bits();
      } else {
        // A second literal after a refill.
        refill_bits();
        if (t & FAST_LITERAL) {
          put_literal(t);
          continue;
        }
      }
    }
    if (t & FAST_SPECIAL) {
      if (t != FAST_LONG) break;   // end of block, or an invalid code
      t = resolve_long(f.chained_literals, f.chained_literal_bits, bits);
      if (t & FAST_LITERAL) {
        put_literal(t);
        if (wide) t = tl[bits & l_mask];
        continue;
      }
      if (t & FAST_SPECIAL) break;
    }

    // A match; given back to the byte path from here when the fast path
    // cannot finish it. The 64-bit buffer counts what the match took once
    // it is done, and reads no input for it.
    const BitWord start_bits = bits;
    const uint32_t start_count = count;
    const uint8_t* const start_in = in;
    const uint32_t length = take_value(t);
    if (!wide) refill_bits();
    Entry d = td[bits & d_mask];
    if (d & FAST_SPECIAL) {
      if (d != FAST_LONG) goto give_back_match;
      d = resolve_long(f.chained_distances, f.chained_distance_bits, bits);
      if (d & FAST_SPECIAL) goto give_back_match;
    }
    if (!wide) {
      // The code first, then its extra bits after a refill.
      bits >>= fast_code_length(d);
      count -= fast_code_length(d);
      d = (d & 0xFFFF0000) | (fast_used(d) - fast_code_length(d));
      refill_bits();
    }
    {
      const uint32_t distance = take_value(d);
      // A source before the stream's start is bad data, which the byte
      // path reports.
      if (reinterpret_cast<uintptr_t>(out) - distance < stream_start) goto give_back_match;
      if (wide) {
        count -= fast_used(t) + fast_used(d);
        t = tl[bits & l_mask];
      }
      copy_from_behind(out, length, distance);
      out += length;
      continue;
    }
  give_back_match:
    bits = start_bits;
    count = start_count;
    in = start_in;
    break;
  }

  // Hand back the whole bytes read ahead (never more than this call took),
  // and clear the bits beyond the count, which came from the word loads.
  uint32_t give_back = count >> 3;
  const uint32_t taken = static_cast<uint32_t>(in - in_start);
  if (give_back > taken) give_back = taken;
  in -= give_back;
  count -= give_back * 8;
  b.buffer = static_cast<uint32_t>(bits & mask(count));
  b.count = count;
  InflateState& s = b.s;   // only now: held through the loop, it would take a register the loop needs
  s.input_count -= static_cast<uint32_t>(in - in_start);
  s.input_pos = in;
  s.output_pos = static_cast<uint32_t>(out - buffer);
}

// The loop as functions of their own, out of the block loop's way.
template <typename BitWord>
__attribute__((noinline)) void decode_fast(Bits& b, const FastCodes& f) {
  fast_loop<BitWord>(b, f);
}

#ifdef INFLATE_BMI2_LOOP
__attribute__((noinline, target("bmi2"))) void decode_fast_bmi2(Bits& b, const FastCodes& f) {
  fast_loop<uint64_t>(b, f);
}

bool bmi2_available() {
  static int known = -1;
  if (known < 0) {
    unsigned int a, b, c, d;
    known = __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_BMI2) ? 1 : 0;
  }
  return known == 1;
}
#endif

// The rest again for size.
#ifdef INFLATE_FAST_PATH_FOR_SPEED
#pragma GCC pop_options
#endif

// Runs the fast loop the state's path asks for.
void run_fast_loop(Bits& b, const FastCodes& fast) {
#ifdef INFLATE_BMI2_LOOP
  if (b.s.path == INFLATE_FAST_PATH && bmi2_available()) {
    decode_fast_bmi2(b, fast);
    return;
  }
#endif
#ifdef INFLATE_32BIT_LOOP_TOO
  if (b.s.path == INFLATE_FAST_PATH_32BIT) {
    decode_fast<uint32_t>(b, fast);
    return;
  }
#endif
#ifdef INFLATE_64BIT_BUFFER
  decode_fast<uint64_t>(b, fast);
#else
  decode_fast<uint32_t>(b, fast);
#endif
}

// Decodes codes until the end-of-block code. INFLATE_OK, INFLATE_BAD_DATA
// or INFLATE_STOPPED.
InflateResult decode_codes(InflateState& s, const BlockCodes& codes) {
  const bool fast_path = s.path != INFLATE_BYTE_PATH_ONLY;
  const FastCodes fast{codes.fast_literals, codes.fast_distances, codes.literals,
                       codes.distances,     codes.literal_bits,   codes.distance_bits};
  Bits b{s, s.bit_buffer, s.bit_count};
  for (;;) {
    if (fast_path && s.input_count >= FAST_INPUT && s.output_pos <= BUFFER_SIZE - FAST_ROOM &&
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

// ---- Blocks -----------------------------------------------------------------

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
      if (run > BUFFER_SIZE - s.output_pos) run = BUFFER_SIZE - s.output_pos;
      mem_copy(s.buffer + s.output_pos, s.input_pos, run);
      s.input_pos += run;
      s.input_count -= run;
      s.output_pos += run;
      length -= run;
      if (s.output_pos == BUFFER_SIZE && !pass_on_full_buffer(s)) return INFLATE_STOPPED;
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

// The fixed codes' tables, kept in the state until inflate_free_tables; their
// fast tables, always of the full width, stay in the state.
TableResult build_fixed_tables(InflateState& s) {
  uint8_t lengths[MAX_LITERAL_CODES];
  for (int value = 0; value < 144; ++value) lengths[value] = 8;
  for (int value = 144; value < 256; ++value) lengths[value] = 9;
  for (int value = 256; value < 280; ++value) lengths[value] = 7;
  for (int value = 280; value < MAX_LITERAL_CODES; ++value) lengths[value] = 8;
  int bits = FIXED_LITERAL_BITS;
  const PrefixCode literals{lengths, MAX_LITERAL_CODES, 257, length_base, length_extra, LENGTH_CODES};
  TableResult r =
      build_decode_table(literals, &s.fixed_literal_table, &bits, nullptr, 0, s.fixed_fast_literals, WIDE_LITERAL_BITS);
  s.fixed_literal_bits = bits;
  if (r != TABLE_OK) {
    free_decode_table(s.fixed_literal_table);
    s.fixed_literal_table = nullptr;
    return r;
  }
  for (int value = 0; value < DISTANCE_CODES; ++value) lengths[value] = 5;
  bits = FIXED_DISTANCE_BITS;
  const PrefixCode distances{lengths, DISTANCE_CODES, 0, distance_base, distance_extra, DISTANCE_CODES};
  r = build_decode_table(distances, &s.fixed_distance_table, &bits, nullptr, 0, s.fixed_fast_distances,
                         WIDE_DISTANCE_BITS);
  s.fixed_distance_bits = bits;
  if (r > TABLE_INCOMPLETE) {   // 30 of 32 patterns: incomplete, and accepted
    free_decode_table(s.fixed_literal_table);
    s.fixed_literal_table = nullptr;
    return r;
  }
  return TABLE_OK;
}

InflateResult inflate_fixed(InflateState& s) {
  if (s.fixed_literal_table == nullptr) {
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
  const PrefixCode literals{lengths, static_cast<int>(literal_count), 257, length_base, length_extra, LENGTH_CODES};
  built = build_decode_table(literals, &literal_table, &literal_bits, literal_room,
                             INFLATE_LITERAL_ROOM, s.fast_literals, WIDE_LITERAL_BITS);
  if (literal_bits == 0) built = TABLE_INCOMPLETE;
  if (built != TABLE_OK) {
    free_decode_table(literal_table, literal_room);
    return block_result(built);
  }
  Entry* distance_table = nullptr;
  int distance_bits = DISTANCE_LOOKUP_BITS;
  const PrefixCode distances{lengths + literal_count, static_cast<int>(distance_count), 0, distance_base,
                             distance_extra, DISTANCE_CODES};
  built = build_decode_table(distances, &distance_table, &distance_bits, distance_room,
                             INFLATE_DISTANCE_ROOM, s.fast_distances, WIDE_DISTANCE_BITS);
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
