// Building a prefix code's lookup tables from its code lengths: the chained
// tables (a root table and linked sub-tables) that the byte path reads, and
// with them, in the same pass, the fast path's one-level tables. The
// deflate format's constant tables live here too, and the fixed codes'
// tables, built once and kept in the state.
//
// A block's tables are built in room the caller keeps for them where they
// fit, which is nearly always; otherwise in memory of their own.
#include "codec/inflate_internal.h"

namespace inflate_internal {

// ---- Constant tables --------------------------------------------------------
// Deflate's, then Deflate64's, which differ in code 285 alone.
const uint16_t length_base[2 * LENGTH_CODES] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,   // deflate
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0,
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,   // Deflate64
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3,   0,  0};
const uint16_t length_extra[2 * LENGTH_CODES] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,   // deflate
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, EXTRA_INVALID, EXTRA_INVALID,
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,   // Deflate64
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, OP_LENGTH_16, EXTRA_INVALID, EXTRA_INVALID};
// Codes 30 and 31 are Deflate64's.
const uint16_t distance_base[DISTANCE64_CODES] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,
                                                  49,   65,   97,   129,  193,  257,   385,   513,   769,   1025,  1537,
                                                  2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
const uint16_t distance_extra[DISTANCE64_CODES] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                   7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

Entry to_fast(Entry e) {
  const uint32_t op = op_of(e);
  if (op == OP_LITERAL) return bits_of(e) | FAST_LITERAL | value_of(e) << 16;
  // The end of block, Deflate64's length code 285 and invalid codes are the
  // byte path's.
  if (op > OP_LITERAL || op == OP_END_OF_BLOCK) return FAST_STOP;
  return (bits_of(e) + op) | bits_of(e) << 8 | value_of(e) << 16;   // a base with op extra bits
}

namespace {

constexpr int FIXED_LITERAL_BITS = 7;
constexpr int FIXED_DISTANCE_BITS = 5;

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

}  // namespace

TableResult build_decode_table(const PrefixCode& code, Entry** table, int* bits, Entry* room, uint32_t room_size,
                               Entry* fast, uint32_t fast_bits) {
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

void free_decode_table(Entry* table, const Entry* room) {
  if (table != room) mem_free(table);
}

TableResult build_fixed_tables(InflateState& s) {
  inflate_free_tables(&s);
  uint8_t lengths[MAX_LITERAL_CODES];
  for (int value = 0; value < 144; ++value) lengths[value] = 8;
  for (int value = 144; value < 256; ++value) lengths[value] = 9;
  for (int value = 256; value < 280; ++value) lengths[value] = 7;
  for (int value = 280; value < MAX_LITERAL_CODES; ++value) lengths[value] = 8;
  int bits = FIXED_LITERAL_BITS;
  TableResult r = build_decode_table(literal_code(s, lengths, MAX_LITERAL_CODES), &s.fixed_literal_table, &bits,
                                     nullptr, 0, s.fixed_fast_literals, WIDE_LITERAL_BITS);
  s.fixed_literal_bits = bits;
  if (r != TABLE_OK) {
    free_decode_table(s.fixed_literal_table);
    s.fixed_literal_table = nullptr;
    return r;
  }
  for (int value = 0; value < MAX_DISTANCE_CODES; ++value) lengths[value] = 5;
  bits = FIXED_DISTANCE_BITS;
  r = build_decode_table(distance_code(s, lengths, MAX_DISTANCE_CODES), &s.fixed_distance_table, &bits, nullptr, 0,
                         s.fixed_fast_distances, WIDE_DISTANCE_BITS);
  s.fixed_distance_bits = bits;
  if (r != TABLE_OK) {
    free_decode_table(s.fixed_literal_table);
    s.fixed_literal_table = nullptr;
    return r;
  }
  s.fixed_deflate64 = s.deflate64;
  return TABLE_OK;
}

}  // namespace inflate_internal
