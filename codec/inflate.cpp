// The deflate decoder (raw deflate streams of ZIP method 8).
//
// Input comes from the engine's member-confined input (next_byte), output
// goes into the 32 KiB window and from there to flush_window. Prefix codes
// are decoded through lookup tables indexed by the low bits of the bit
// buffer: a root table and, for codes longer than its index bits, linked
// sub-tables.
//
// Two paths share the tables. The byte path takes one byte at a time exactly
// when a step needs more bits, and is the reference for every result, every
// output byte and the point where reading stops. The fast path in
// decode_codes runs while plenty of input is buffered and the window has room
// for a whole match: it reads the input buffer a word at a time into a wide
// bit buffer and copies matches a word at a time. It never consumes an
// end-of-block or invalid code: it stops in front of one, hands back the
// whole bytes it took ahead, and the byte path goes on from that very bit.
#include "codec/inflate.h"

#include "engine/ui_seam.h"
#include "engine/extract_context.h"
#include "engine/input.h"
#include "engine/member_writer.h"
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
constexpr uint32_t WINDOW_MASK = WINDOW_SIZE - 1;

// Results.
constexpr int OK = 0;
constexpr int BAD_DATA = 1;        // also: the member's data ended, a cancel
constexpr int BAD_CODE = 2;        // block type 3, an over-subscribed code
constexpr int NO_MEMORY = 3;
// build_decode_table only.
constexpr int INCOMPLETE = 1;
constexpr int OVER_SUBSCRIBED = 2;

inline uint32_t mask(uint32_t n) { return (1u << n) - 1; }

// ---- Table building ---------------------------------------------------------

struct PrefixCode {
  const uint8_t* lengths;
  int count;
  int simple_count;            // values below it stand for themselves
  const uint16_t* bases;       // for values from simple_count on
  const uint16_t* extras;
  int extra_count;
};

// The canonical code, laid out as root table plus sub-tables. Run
// twice: first without filling (out unused) to learn the block's size, then
// filling it.
// Returns the total entry count, and the root index bits in *root_bits.
template <bool fill_entries>
uint32_t lay_out(const PrefixCode& code, uint32_t* counts, const uint16_t* values, int nv, int kmin, int g,
                 int bits, int end_code_length, Entry* out, int* root_bits) {
  int table_bits[MAX_CODE_LENGTH + 1];    // l[h]: index bits of the open table at each level
  uint32_t table_prefix[MAX_CODE_LENGTH + 1];   // x[h]: code prefix it was opened at
  uint32_t table_start[MAX_CODE_LENGTH + 1];    // where it lies in the block
  int h = -1;
  int w = 0;
  uint32_t i = 0;
  uint32_t used = 0;
  int placed = 0;
  Entry last = 0;
  // l[-1] is 0: the level above the root resolves no bits.
  auto level_bits = [&](int level) { return level < 0 ? 0 : table_bits[level]; };

  for (int k = kmin; k <= g; ++k) {
    for (uint32_t a = counts[k]; a-- > 0;) {
      while (k > w + level_bits(h)) {
        w += level_bits(h);
        ++h;
        const int zmax = g - w < bits ? g - w : bits;
        int j = k - w;
        uint32_t f = 1u << j;
        if (f > a + 1) {
          // Too few codes of this length for a table of j bits: try wider
          // ones while the longer codes fill their patterns.
          f -= a + 1;
          int len = k;
          if (j < zmax) {
            while (++j < zmax) {
              f <<= 1;
              ++len;
              if (f <= counts[len]) break;
              f -= counts[len];
            }
          }
        }
        if (w + j > end_code_length && w < end_code_length) j = end_code_length - w;
        table_bits[h] = j;
        table_start[h] = used;
        used += 1u << j;
        if (h > 0) {
          table_prefix[h] = i;
          if (fill_entries) {
            const uint32_t at = (i & mask(static_cast<uint32_t>(w))) >> (w - table_bits[h - 1]);
            out[table_start[h - 1] + at] = make_entry(OP_LITERAL + static_cast<uint32_t>(j),
                                                      static_cast<uint32_t>(table_bits[h - 1]), table_start[h]);
          }
        } else {
          table_prefix[0] = 0;
        }
      }

      if (fill_entries) {
        Entry e;
        const uint32_t entry_bits = static_cast<uint32_t>(k - w);
        if (placed >= nv) {
          e = make_entry(OP_INVALID, entry_bits, value_of(last));   // a pattern no code covers
        } else {
          const int v = values[placed++];
          if (v < code.simple_count) {
            e = make_entry(v < 256 ? OP_LITERAL : OP_END_OF_BLOCK, entry_bits, static_cast<uint32_t>(v));
          } else if (v - code.simple_count < code.extra_count) {
            const int at = v - code.simple_count;
            e = make_entry(code.extras[at], entry_bits, code.bases[at]);
          } else {
            e = make_entry(OP_INVALID, entry_bits, 0);
          }
        }
        last = e;
        const uint32_t z = 1u << table_bits[h];
        for (uint32_t at = i >> w; at < z; at += 1u << (k - w)) out[table_start[h] + at] = e;
      }

      // The next code, counted in bit-reversed order.
      uint32_t step = 1u << (k - 1);
      while (i & step) {
        i ^= step;
        step >>= 1;
      }
      i ^= step;
      while ((i & mask(static_cast<uint32_t>(w))) != table_prefix[h]) {
        --h;
        w -= table_bits[h];
      }
    }
  }
  *root_bits = table_bits[0];
  return used;
}

// Builds the lookup tables of a prefix code. *bits: the root index bits
// wanted on entry, those chosen on return (0 for a code with no lengths).
// OK, INCOMPLETE (still built), OVER_SUBSCRIBED or NO_MEMORY.
int build_decode_table(const PrefixCode& code, Entry** table, int* bits) {
  const int end_code_length = code.count > 256 ? code.lengths[256] : MAX_CODE_LENGTH;
  uint32_t counts[MAX_CODE_LENGTH + 1] = {};
  for (int v = 0; v < code.count; ++v) ++counts[code.lengths[v]];
  *table = nullptr;
  if (counts[0] == static_cast<uint32_t>(code.count)) {
    *bits = 0;
    return OK;
  }
  int kmin = 1;
  while (counts[kmin] == 0) ++kmin;
  int g = MAX_CODE_LENGTH;
  while (counts[g] == 0) --g;
  if (*bits < kmin) *bits = kmin;
  if (*bits > g) *bits = g;

  // Count the patterns left free at each length; more codes than patterns
  // cannot be decoded.
  int32_t y = 1 << kmin;
  for (int len = kmin; len < g; ++len) {
    y -= static_cast<int32_t>(counts[len]);
    if (y < 0) return OVER_SUBSCRIBED;
    y *= 2;
  }
  y -= static_cast<int32_t>(counts[g]);
  if (y < 0) return OVER_SUBSCRIBED;

  // The values with a length, by length and by value within a length.
  uint16_t values[MAX_LITERAL_CODES];
  uint32_t place[MAX_CODE_LENGTH + 2];
  place[1] = 0;
  for (int len = 1; len <= MAX_CODE_LENGTH; ++len) place[len + 1] = place[len] + counts[len];
  const int nv = static_cast<int>(place[MAX_CODE_LENGTH + 1]);
  for (int v = 0; v < code.count; ++v) {
    if (code.lengths[v] != 0) values[place[code.lengths[v]]++] = static_cast<uint16_t>(v);
  }
  counts[g] += static_cast<uint32_t>(y);   // the free patterns become invalid codes

  int root_bits = 0;
  const uint32_t size = lay_out<false>(code, counts, values, nv, kmin, g, *bits, end_code_length, nullptr, &root_bits);
  if (size > 0xFFFF) return NO_MEMORY;   // sub-table places must fit an entry
  Entry* block = static_cast<Entry*>(mem_alloc(size * sizeof(Entry)));
  if (block == nullptr) return NO_MEMORY;
  lay_out<true>(code, counts, values, nv, kmin, g, *bits, end_code_length, block, &root_bits);
  *table = block;
  *bits = root_bits;
  return y != 0 && g != 1 ? INCOMPLETE : OK;
}

void free_decode_table(Entry* table) { mem_free(table); }

// ---- Byte path --------------------------------------------------------------
// The bit state of the member lives in ctx; each routine works on a copy in
// a Bits and stores it back when it ends normally.

struct Bits {
  uint32_t buffer;
  uint32_t count;
};

// Takes bytes until n bits are buffered. False when the member's data ends
// first (the bits missing read as zeros).
bool fill(Bits& b, uint32_t n) {
  while (b.count < n) {
    if (ctx.input_ended) return false;
    const int byte = next_byte();
    if (byte < 0) {
      ctx.input_ended = 1;
      return false;
    }
    b.buffer |= static_cast<uint32_t>(byte) << b.count;
    b.count += 8;
  }
  return true;
}

inline void drop(Bits& b, uint32_t n) {
  b.buffer >>= n;
  b.count -= n;
}

void store(const Bits& b) {
  ctx.bit_buffer = b.buffer;
  ctx.bit_count = b.count;
}

void put_byte(uint8_t byte) {
  ctx.window[ctx.window_pos++] = byte;
  if (ctx.window_pos == WINDOW_SIZE) {
    flush_window(ctx.window, WINDOW_SIZE);
    ctx.window_pos = 0;
  }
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

// Copies a match of n bytes from d bytes back, one byte after the other, so
// that an overlapping match repeats what it has just written; the source
// wraps around the window and the window is flushed when full.
void copy_match(uint32_t n, uint32_t distance) {
  uint32_t from = (ctx.window_pos - distance) & WINDOW_MASK;
  while (n > 0) {
    // Whole stretch up to the end of either the source or the window.
    const uint32_t ahead = from > ctx.window_pos ? from : ctx.window_pos;
    uint32_t piece = WINDOW_SIZE - ahead;
    if (piece > n) piece = n;
    n -= piece;
    uint8_t* to = ctx.window + ctx.window_pos;
    const uint8_t* source = ctx.window + from;
    if (ctx.window_pos - from >= piece) {
      mem_copy(to, source, piece);   // no overlap ahead of the copy
    } else {
      for (uint32_t k = 0; k < piece; ++k) to[k] = source[k];
    }
    ctx.window_pos += piece;
    from = (from + piece) & WINDOW_MASK;
    if (ctx.window_pos == WINDOW_SIZE) {
      flush_window(ctx.window, WINDOW_SIZE);
      ctx.window_pos = 0;
    }
  }
}

// One literal, match or end of block by the byte path. OK to go on,
// BAD_DATA, or OP_END_OF_BLOCK.
int decode_one(Bits& b, const Entry* tl, const Entry* td, uint32_t bl, uint32_t bd) {
  Entry t;
  if (!look_up(b, tl, bl, &t)) return BAD_DATA;
  uint32_t e = op_of(t);
  if (e == OP_LITERAL) {
    put_byte(static_cast<uint8_t>(value_of(t)));
    return OK;
  }
  if (e == OP_END_OF_BLOCK) return OP_END_OF_BLOCK;
  if (!fill(b, e)) return BAD_DATA;
  const uint32_t n = value_of(t) + (b.buffer & mask(e));
  drop(b, e);
  if (td == nullptr || !look_up(b, td, bd, &t)) return BAD_DATA;
  e = op_of(t);
  if (!fill(b, e)) return BAD_DATA;
  const uint32_t distance = value_of(t) + (b.buffer & mask(e));
  drop(b, e);
  copy_match(n, distance);
  return OK;
}

// ---- Fast path --------------------------------------------------------------
// Entered only while at least FAST_INPUT bytes of the member are buffered and
// the window has room for a whole match: no step can then run out of input
// or fill the window, so it needs no checks for either.

// The bit buffer is a machine word: 64 bits where registers have them, 32
// on 32-bit targets, where 64-bit shifts take several instructions each.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define INFLATE_64BIT_BUFFER 1
#endif

constexpr int32_t FAST_INPUT = 24;         // enough for the refills of one step, and the word read
constexpr uint32_t FAST_SLACK = 8;         // a match copy's last word may reach this far past it
// Window room for two literals, a match and its copy's slack.
constexpr uint32_t FAST_ROOM = MAX_MATCH + 2 + FAST_SLACK;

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
// each word read before it is written; what the last word writes past end is
// put back (the window past a match is still history), so the window needs
// FAST_SLACK bytes of room past end.
__attribute__((always_inline)) inline void copy_words(uint8_t* to, uint8_t* const end, ptrdiff_t offset) {
  uint8_t after[FAST_SLACK];
  __builtin_memcpy(after, end, FAST_SLACK);
  NO_VECTORIZE
  do {
    __builtin_memcpy(to, to + offset, 8);
    to += 8;
  } while (to < end);
  __builtin_memcpy(end, after, FAST_SLACK);
}

// Copies n bytes of wrapped history: the source lies ahead of the output in
// the window and wholly before its end. In words where the source is a word
// ahead or more (each word read then lies wholly ahead of what has been
// written) and the last word read stays inside the window. Kept out of the
// decoding loop.
__attribute__((noinline)) void copy_from_ahead(uint8_t* to, const uint8_t* source, uint32_t n) {
  uint8_t* const end = to + n;
  if (source - to >= 8 && source + n + FAST_SLACK <= ctx.window + WINDOW_SIZE) {
    copy_words(to, end, source - to);
    return;
  }
  while (to < end) *to++ = *source++;
}

// Copies n bytes from distance back, the source wholly behind the output in
// the window, with the result of a byte-by-byte copy.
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

// The fast path decodes through wide one-level tables derived from the
// chained ones: every code up to their index bits resolves in one lookup,
// with its total length in the entry's bits. Longer codes are marked
// OP_LONG and resolved through the chained tables.
constexpr uint32_t OP_LONG = 98;
constexpr uint32_t WIDE_LITERAL_BITS = 11;
constexpr uint32_t WIDE_DISTANCE_BITS = 8;
// Deriving wide tables pays off only for a block with this much input left.
constexpr int64_t WIDE_TABLES_FROM = 4096;

struct FastCodes {
  const Entry* literals;       // the table the fast path looks codes up in
  const Entry* distances;
  uint32_t literal_bits;
  uint32_t distance_bits;
  const Entry* chained_literals;   // where OP_LONG and links resolve
  const Entry* chained_distances;
  uint32_t chained_literal_bits;
  uint32_t chained_distance_bits;
};

Entry wide_literals[1u << WIDE_LITERAL_BITS];
Entry wide_distances[1u << WIDE_DISTANCE_BITS];
// The wide tables hold the fixed codes (built once per run).
bool wide_tables_fixed;
// 0 byte path only, 1 the fast path with the machine's bit buffer, 2 with
// the 32-bit one.
int fast_path_mode = 1;
// For tests: a dynamic block may declare length codes without a distance code.
bool lengths_without_distances = false;

// The final entry of the code at the low bits, its bits set to the code's
// whole length; OP_INVALID for a pattern no code covers. limit: the bits
// available (OP_LONG when the code needs more to be told).
inline Entry resolve(const Entry* root, uint32_t root_bits, uint64_t bits, uint32_t limit) {
  Entry e = root[bits & mask(root_bits)];
  uint32_t used = 0;
  while (op_of(e) > OP_LITERAL && op_of(e) != OP_INVALID) {
    used += bits_of(e);
    const uint32_t index_bits = op_of(e) - OP_LITERAL;
    if (used + index_bits > limit) return make_entry(OP_LONG, 0, 0);
    e = root[value_of(e) + ((bits >> used) & mask(index_bits))];
  }
  if (op_of(e) == OP_INVALID) return make_entry(OP_INVALID, 0, 0);
  used += bits_of(e);
  if (used > limit) return make_entry(OP_LONG, 0, 0);
  return make_entry(op_of(e), used, value_of(e));
}

// resolve for the decoding loop, out of its way: long codes are rare.
__attribute__((noinline)) Entry resolve_long(const Entry* root, uint32_t root_bits, uint64_t bits) {
  return resolve(root, root_bits, bits, 64);
}

// The wide table: each root entry that is a whole code repeats every
// 2^root_bits places; only the places of a link are resolved one by one.
// Gives what resolve gives for every index.
void derive_wide(const Entry* root, uint32_t root_bits, Entry* out, uint32_t wide_bits) {
  const uint32_t root_size = 1u << root_bits;
  const uint32_t size = 1u << wide_bits;
  bool links = false;
  for (uint32_t j = 0; j < root_size; ++j) {
    const Entry e = root[j];
    links |= op_of(e) > OP_LITERAL && op_of(e) != OP_INVALID;
    out[j] = op_of(e) == OP_INVALID ? make_entry(OP_INVALID, 0, 0) : e;
  }
  // Repeated over the whole table, in one straight pass.
  for (uint32_t index = root_size; index < size; ++index) out[index] = out[index - root_size];
  if (!links) return;
  for (uint32_t j = 0; j < root_size; ++j) {
    const Entry e = root[j];
    if (op_of(e) <= OP_LITERAL || op_of(e) == OP_INVALID) continue;
    for (uint32_t index = j; index < size; index += root_size) out[index] = resolve(root, root_bits, index, wide_bits);
  }
}

// The distance table of a block without distance codes: every pattern is
// invalid, so the fast path gives every match back to the byte path.
const Entry no_distances[1] = {OP_INVALID << 8};

FastCodes fast_codes(const Entry* tl, const Entry* td, uint32_t bl, uint32_t bd, bool fixed) {
  if (td == nullptr) return FastCodes{tl, no_distances, bl, 0, tl, no_distances, bl, 0};
  FastCodes f{tl, td, bl, bd, tl, td, bl, bd};
  const int64_t input_left = static_cast<int64_t>(ctx.input_count) + ctx.member_remaining;
  if (bl > WIDE_LITERAL_BITS || bd > WIDE_DISTANCE_BITS) return f;
  if (!(fixed && wide_tables_fixed)) {
    if (input_left < WIDE_TABLES_FROM) return f;
    derive_wide(tl, bl, wide_literals, WIDE_LITERAL_BITS);
    derive_wide(td, bd, wide_distances, WIDE_DISTANCE_BITS);
    wide_tables_fixed = fixed;
  }
  f.literals = wide_literals;
  f.distances = wide_distances;
  f.literal_bits = WIDE_LITERAL_BITS;
  f.distance_bits = WIDE_DISTANCE_BITS;
  return f;
}

// Decodes literals and matches while the fast conditions hold. Stops in
// front of an end-of-block code, an invalid code or a distance whose source
// wraps, leaving it to the byte path.
//
// A refill tops the bit buffer up to at least 56 bits (64-bit buffer) or 24
// (32-bit), taking whole bytes only: up to 7 or 3, reading 8 or 4. 56 bits
// hold three literal codes of 15 bits, or a whole match: a length code, a
// distance code and their extra bits (48). 24 bits hold one literal code, a
// length code and its extra bits, or a distance code; the 32-bit buffer
// refills once more for the distance code and for its extra bits.
template <typename BitWord>
__attribute__((noinline)) void decode_fast(Bits& b, const FastCodes& f) {
  constexpr bool wide = sizeof(BitWord) == 8;
  constexpr uint32_t full = wide ? 56 : 24;
  constexpr uint32_t last_bit = wide ? 63 : 31;
  const uint8_t* in = ctx.input_pos;
  const uint8_t* const in_end = in + ctx.input_count;
  const uint8_t* const in_start = in;
  BitWord bits = b.buffer;
  uint32_t count = b.count;
  uint8_t* const window = ctx.window;
  uint8_t* out = window + ctx.window_pos;
  uint8_t* const out_limit = window + (WINDOW_SIZE - FAST_ROOM);
  const Entry* const tl = f.literals;
  const Entry* const td = f.distances;
  const uint32_t l_mask = mask(f.literal_bits);
  const uint32_t d_mask = mask(f.distance_bits);

  // Always inlined: as calls, size-optimised builds spill the bit state.
  auto refill = [&]() __attribute__((always_inline)) {
    bits |= load_word<BitWord>(in) << count;
    in += (last_bit - count) >> 3;
    count |= full;
  };
  auto consume = [&](uint32_t n) __attribute__((always_inline)) {
    bits >>= n;
    count -= n;
  };
  auto put_literal = [&](Entry t) __attribute__((always_inline)) {
    consume(bits_of(t));
    *out++ = static_cast<uint8_t>(value_of(t));
  };

  while (in_end - in >= FAST_INPUT && out <= out_limit) {
    refill();
    Entry t = tl[bits & l_mask];
    if (op_of(t) == OP_LITERAL) {
      put_literal(t);
      if (wide) {
        // Up to three literals on one refill.
        t = tl[bits & l_mask];
        if (op_of(t) == OP_LITERAL) {
          put_literal(t);
          t = tl[bits & l_mask];
          if (op_of(t) == OP_LITERAL) {
            put_literal(t);
            continue;
          }
        }
        // The entry looked up stays good: a refill adds bits only above.
        refill();
      } else {
        // A second literal after a refill.
        refill();
        t = tl[bits & l_mask];
        if (op_of(t) == OP_LITERAL) {
          put_literal(t);
          continue;
        }
      }
    }
    if (op_of(t) > OP_LITERAL) {
      // A long code, or a link of the chained tables.
      t = resolve_long(f.chained_literals, f.chained_literal_bits, bits);
      if (op_of(t) == OP_LITERAL) {
        put_literal(t);
        continue;
      }
      if (op_of(t) == OP_INVALID) break;
    }
    if (op_of(t) == OP_END_OF_BLOCK) break;

    // A match; given back to the byte path from here when the fast path
    // cannot finish it.
    const BitWord start_bits = bits;
    const uint32_t start_count = count;
    const uint8_t* const start_in = in;
    // The 64-bit buffer counts what the match took once it is done.
    auto take = [&](uint32_t n) __attribute__((always_inline)) {
      bits >>= n;
      if (!wide) count -= n;
    };
    take(bits_of(t));
    const uint32_t n = value_of(t) + static_cast<uint32_t>(bits & mask(op_of(t)));
    take(op_of(t));
    if (!wide) refill();
    Entry d = td[bits & d_mask];
    if (op_of(d) > OP_LITERAL) {
      d = resolve_long(f.chained_distances, f.chained_distance_bits, bits);
      if (op_of(d) == OP_INVALID) goto give_back_match;
    }
    take(bits_of(d));
    if (!wide) refill();
    {
      const uint32_t distance = value_of(d) + static_cast<uint32_t>(bits & mask(op_of(d)));
      take(op_of(d));
      const uint32_t done = static_cast<uint32_t>(out - window);
      if (distance <= done) {
        copy_from_behind(out, n, distance);
      } else {
        // The source lies in the history at the window's end.
        const uint32_t from = done + WINDOW_SIZE - distance;
        if (from + n > WINDOW_SIZE) goto give_back_match;   // it wraps: the byte path copies it
        copy_from_ahead(out, window + from, n);
      }
      out += n;
      if (wide) count -= bits_of(t) + op_of(t) + bits_of(d) + op_of(d);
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
  ctx.input_count -= static_cast<int32_t>(in - in_start);
  ctx.input_pos = const_cast<uint8_t*>(in);
  ctx.window_pos = static_cast<uint32_t>(out - window);
  if (ctx.window_pos == WINDOW_SIZE) {
    // A match ended exactly at the window's end: flushed as the byte path would.
    flush_window(window, WINDOW_SIZE);
    ctx.window_pos = 0;
  }
}

// Decodes codes until the end-of-block code. OK, or BAD_DATA.
int decode_codes(const Entry* tl, const Entry* td, uint32_t bl, uint32_t bd, bool fixed) {
  const FastCodes fast = fast_codes(tl, td, bl, bd, fixed);
  Bits b{ctx.bit_buffer, ctx.bit_count};
  for (;;) {
    if (fast_path_mode != 0 && ctx.input_count >= FAST_INPUT && ctx.window_pos <= WINDOW_SIZE - FAST_ROOM &&
        !ctx.input_ended) {
#ifdef INFLATE_64BIT_BUFFER
      if (fast_path_mode == 1) {
        decode_fast<uint64_t>(b, fast);
      } else {
        decode_fast<uint32_t>(b, fast);
      }
#else
      decode_fast<uint32_t>(b, fast);
#endif
    }
    const int r = decode_one(b, tl, td, bl, bd);
    if (r == OP_END_OF_BLOCK) {
      store(b);
      return OK;
    }
    if (r != OK) return r;
  }
}

// ---- Blocks -----------------------------------------------------------------

int inflate_stored() {
  Bits b{ctx.bit_buffer, ctx.bit_count};
  drop(b, b.count & 7);
  if (!fill(b, 16)) return BAD_DATA;
  uint32_t length = b.buffer & 0xFFFF;
  drop(b, 16);
  if (!fill(b, 16)) return BAD_DATA;
  if (length != (~b.buffer & 0xFFFF)) return BAD_DATA;
  drop(b, 16);
  // Bytes still in the bit buffer first, then straight from the input.
  while (length > 0 && b.count >= 8) {
    put_byte(static_cast<uint8_t>(b.buffer));
    drop(b, 8);
    --length;
  }
  while (length > 0) {
    if (ctx.input_count > 0) {
      uint32_t run = static_cast<uint32_t>(ctx.input_count);
      if (run > length) run = length;
      if (run > WINDOW_SIZE - ctx.window_pos) run = WINDOW_SIZE - ctx.window_pos;
      mem_copy(ctx.window + ctx.window_pos, ctx.input_pos, run);
      ctx.input_pos += run;
      ctx.input_count -= static_cast<int32_t>(run);
      ctx.window_pos += run;
      length -= run;
      if (ctx.window_pos == WINDOW_SIZE) {
        flush_window(ctx.window, WINDOW_SIZE);
        ctx.window_pos = 0;
      }
      continue;
    }
    if (!fill(b, 8)) return BAD_DATA;
    put_byte(static_cast<uint8_t>(b.buffer));
    drop(b, 8);
    --length;
  }
  store(b);
  return OK;
}

int build_fixed_tables() {
  uint8_t lengths[MAX_LITERAL_CODES];
  for (int v = 0; v < 144; ++v) lengths[v] = 8;
  for (int v = 144; v < 256; ++v) lengths[v] = 9;
  for (int v = 256; v < 280; ++v) lengths[v] = 7;
  for (int v = 280; v < MAX_LITERAL_CODES; ++v) lengths[v] = 8;
  int bits = FIXED_LITERAL_BITS;
  const PrefixCode literals{lengths, MAX_LITERAL_CODES, 257, length_base, length_extra, LENGTH_CODES};
  int r = build_decode_table(literals, &ctx.fixed_literal_table, &bits);
  ctx.fixed_literal_bits = bits;
  if (r != OK) {
    free_decode_table(ctx.fixed_literal_table);
    ctx.fixed_literal_table = nullptr;
    return r;
  }
  for (int v = 0; v < DISTANCE_CODES; ++v) lengths[v] = 5;
  bits = FIXED_DISTANCE_BITS;
  const PrefixCode distances{lengths, DISTANCE_CODES, 0, distance_base, distance_extra, DISTANCE_CODES};
  r = build_decode_table(distances, &ctx.fixed_distance_table, &bits);
  ctx.fixed_distance_bits = bits;
  if (r > INCOMPLETE) {   // 30 of 32 patterns: incomplete, and accepted
    free_decode_table(ctx.fixed_literal_table);
    ctx.fixed_literal_table = nullptr;
    return r;
  }
  return OK;
}

int inflate_fixed() {
  if (ctx.fixed_literal_table == nullptr) {
    const int r = build_fixed_tables();
    if (r != OK) return r;
  }
  return decode_codes(ctx.fixed_literal_table, ctx.fixed_distance_table,
                      static_cast<uint32_t>(ctx.fixed_literal_bits), static_cast<uint32_t>(ctx.fixed_distance_bits), true);
}

// Reads the code lengths of a dynamic block through the code-length code.
int read_code_lengths(Bits& b, const Entry* table, uint32_t bits, uint8_t* lengths, uint32_t total) {
  uint32_t last = 0;
  for (uint32_t at = 0; at < total;) {
    Entry t;
    // The entry's value is taken as the symbol, whatever its op: where the
    // code has one length-1 code, both patterns give its symbol.
    fill(b, bits);
    t = table[b.buffer & mask(bits)];
    if (b.count < bits_of(t)) return BAD_DATA;
    drop(b, bits_of(t));
    const uint32_t symbol = value_of(t);
    uint32_t repeat;
    uint32_t length;
    if (symbol < 16) {
      lengths[at++] = static_cast<uint8_t>(symbol);
      last = symbol;
      continue;
    }
    if (symbol == 16) {
      if (!fill(b, 2)) return BAD_DATA;
      repeat = 3 + (b.buffer & 3);
      drop(b, 2);
      length = last;
    } else if (symbol == 17) {
      if (!fill(b, 3)) return BAD_DATA;
      repeat = 3 + (b.buffer & 7);
      drop(b, 3);
      length = 0;
      last = 0;
    } else {
      if (!fill(b, 7)) return BAD_DATA;
      repeat = 11 + (b.buffer & 0x7F);
      drop(b, 7);
      length = 0;
      last = 0;
    }
    if (at + repeat > total) return BAD_DATA;
    while (repeat-- > 0) lengths[at++] = static_cast<uint8_t>(length);
  }
  return OK;
}

int inflate_dynamic() {
  Bits b{ctx.bit_buffer, ctx.bit_count};
  if (!fill(b, 5)) return BAD_DATA;
  const uint32_t literal_count = 257 + (b.buffer & 0x1F);
  drop(b, 5);
  if (!fill(b, 5)) return BAD_DATA;
  const uint32_t distance_count = 1 + (b.buffer & 0x1F);
  drop(b, 5);
  if (!fill(b, 4)) return BAD_DATA;
  const uint32_t length_code_count = 4 + (b.buffer & 0xF);
  drop(b, 4);

  uint8_t lengths[MAX_LITERAL_CODES + MAX_DISTANCE_CODES] = {};
  for (uint32_t k = 0; k < length_code_count; ++k) {
    if (!fill(b, 3)) return BAD_DATA;
    lengths[code_length_order[k]] = static_cast<uint8_t>(b.buffer & 7);
    drop(b, 3);
  }
  Entry* table = nullptr;
  int bits = CODE_LENGTH_LOOKUP_BITS;
  const PrefixCode length_code{lengths, 19, 19, nullptr, nullptr, 0};
  int r = build_decode_table(length_code, &table, &bits);
  if (bits == 0) r = INCOMPLETE;
  if (r != OK) {
    free_decode_table(table);
    return r == INCOMPLETE ? BAD_DATA : r;
  }
  const uint32_t total = literal_count + distance_count;
  r = read_code_lengths(b, table, static_cast<uint32_t>(bits), lengths, total);
  free_decode_table(table);
  if (r != OK) return r;
  store(b);

  Entry* tl = nullptr;
  int bl = LITERAL_LOOKUP_BITS;
  const PrefixCode literals{lengths, static_cast<int>(literal_count), 257, length_base, length_extra, LENGTH_CODES};
  r = build_decode_table(literals, &tl, &bl);
  if (bl == 0) r = INCOMPLETE;
  if (r != OK) {
    free_decode_table(tl);
    return r == INCOMPLETE ? BAD_DATA : r;
  }
  Entry* td = nullptr;
  int bd = DISTANCE_LOOKUP_BITS;
  const PrefixCode distances{lengths + literal_count, static_cast<int>(distance_count), 0, distance_base,
                           distance_extra, DISTANCE_CODES};
  r = build_decode_table(distances, &td, &bd);
  if (bd == 0 && literal_count > 257 && !lengths_without_distances) {
    free_decode_table(tl);
    return BAD_DATA;
  }
  if (r > INCOMPLETE) {
    free_decode_table(tl);
    free_decode_table(td);
    return r;
  }
  r = decode_codes(tl, td, static_cast<uint32_t>(bl), static_cast<uint32_t>(bd), false);
  free_decode_table(tl);
  free_decode_table(td);
  return r;
}

int inflate_block(int* last) {
  Bits b{ctx.bit_buffer, ctx.bit_count};
  if (!fill(b, 1)) return BAD_DATA;
  *last = static_cast<int>(b.buffer & 1);
  drop(b, 1);
  if (!fill(b, 2)) return BAD_DATA;
  const uint32_t type = b.buffer & 3;
  drop(b, 2);
  store(b);
  switch (type) {
    case 0: return inflate_stored();
    case 1: return inflate_fixed();
    case 2: return inflate_dynamic();
    default: return BAD_CODE;
  }
}

}  // namespace

int inflate_member() {
  ctx.window_pos = 0;
  ctx.bit_buffer = 0;
  ctx.bit_count = 0;
  ctx.input_ended = 0;
  int last = 0;
  do {
    const int r = inflate_block(&last);
    if (r != OK) return r;
    if (cancel_requested()) return BAD_DATA;
    drain_one_message();
  } while (!last);
  flush_window(ctx.window, ctx.window_pos);
  return OK;
}

void inflate_allow_fast_path(int mode) { fast_path_mode = mode; }

void inflate_accept_lengths_without_distances(int accept) { lengths_without_distances = accept != 0; }

void free_fixed_tables() {
  wide_tables_fixed = false;
  if (ctx.fixed_literal_table != nullptr) {
    free_decode_table(ctx.fixed_distance_table);
    free_decode_table(ctx.fixed_literal_table);
    ctx.fixed_literal_table = nullptr;
    ctx.fixed_distance_table = nullptr;
  }
}
