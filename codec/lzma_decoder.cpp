// The LZMA decoder's symbol loop: the range decoder and the state machine of
// literals, matches and repeated matches (see lzma_decoder.h). Everything a
// symbol needs is decoded by inline steps on a range decoder held in local
// variables, so that the loop keeps it in registers; the input is read
// without end checks inside a symbol, since the staged input keeps a margin
// of real or zero bytes ahead of each symbol's start.
#include "codec/lzma_decoder.h"

namespace {

constexpr uint32_t TOP = 1u << 24;            // below this the range takes in another byte
constexpr uint32_t PROB_BITS = 11;            // probabilities are out of 1 << PROB_BITS
constexpr uint32_t PROB_ONE = 1u << PROB_BITS;
constexpr uint32_t MOVE_BITS = 5;             // how fast a probability follows its bits
constexpr uint32_t MATCH_MIN = 2;             // the shortest match
constexpr uint32_t LITERAL_STATES = 7;        // states below this follow a literal
constexpr uint32_t AFTER_MATCH = 7;           // the state after a match, from a literal state

constexpr uint32_t AFTER_SHORT_REP = 9;       // ... after one byte from the last distance
constexpr uint32_t AFTER_MATCH_STATES = 10;   // after a match, from a match state
constexpr uint32_t AFTER_REP_STATES = 11;     // after either repeat, from a match state
constexpr uint32_t LENGTH_STATES = 4;         // distance slots are coded per length, up to this
constexpr uint32_t SLOT_BITS = 6;
constexpr uint32_t FIRST_DIRECT_SLOT = 14;    // slots from here take their middle bits uncoded
constexpr uint32_t ALIGN_BITS = 4;
constexpr uint32_t END_MARKER = 0xFFFFFFFF;   // the distance (less one) that ends a stream
constexpr uint32_t FLUSH_STEP = 1u << 18;     // the sink gets the output at least this often

// The state after a literal, from each state.
constexpr uint8_t AFTER_LITERAL[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};

// The bit step and the literals are inline everywhere: most of a stream's
// bits are theirs. The steps of matches and repeats are inline where the
// code is compiled for speed and calls of one copy each where it is
// compiled for size, as the stub is.
#define LZMA_HOT __attribute__((always_inline)) inline
#if defined(__OPTIMIZE_SIZE__)
#define LZMA_RARE __attribute__((noinline))
#else
#define LZMA_RARE __attribute__((always_inline)) inline
#endif

struct RangeDecoder {
  uint32_t range;
  uint32_t code;
  const uint8_t* in;
};

LZMA_HOT void normalize(RangeDecoder& rc) {
  if (rc.range < TOP) {
    rc.range <<= 8;
    rc.code = (rc.code << 8) | *rc.in++;
  }
}

// One bit under the probability *prob, which then moves towards it.
LZMA_HOT uint32_t decode_bit(RangeDecoder& rc, uint16_t* prob) {
  normalize(rc);
  const uint32_t p = *prob;
  const uint32_t bound = (rc.range >> PROB_BITS) * p;
  if (rc.code < bound) {
    rc.range = bound;
    *prob = static_cast<uint16_t>(p + ((PROB_ONE - p) >> MOVE_BITS));
    return 0;
  }
  rc.range -= bound;
  rc.code -= bound;
  *prob = static_cast<uint16_t>(p - (p >> MOVE_BITS));
  return 1;
}

LZMA_RARE uint32_t rare_bit(RangeDecoder* rc, uint16_t* prob) { return decode_bit(*rc, prob); }

// `bits` bits through a tree of probabilities (node 1 the root, a node's
// children at twice its index and one more), the most significant first,
// or with `reverse` the least significant first.
LZMA_RARE uint32_t decode_tree(RangeDecoder* rc, uint16_t* probs, uint32_t bits, bool reverse) {
  uint32_t node = 1;
  uint32_t value = 0;
  for (uint32_t i = 0; i < bits; ++i) {
    const uint32_t b = rare_bit(rc, probs + node);
    node = (node << 1) | b;
    value |= b << i;
  }
  return reverse ? value : node - (1u << bits);
}

// `count` bits of even odds, most significant first.
LZMA_RARE uint32_t decode_direct_bits(RangeDecoder* rc, uint32_t count) {
  uint32_t value = 0;
  do {
    normalize(*rc);
    rc->range >>= 1;
    const uint32_t one = rc->code >= rc->range ? 1 : 0;
    rc->code -= rc->range & (0u - one);
    value = (value << 1) | one;
  } while (--count != 0);
  return value;
}

// A literal. After a match its bits are coded, while they agree with those
// of the byte at the last distance, under probabilities of their own for
// each value of that byte's bit (0x100 on for a 0 bit, 0x200 for a 1 bit);
// from the first difference on, and after a literal throughout, under the
// plain ones. `matching` holds 0x100 while the bits agree, else 0.
LZMA_HOT uint32_t decode_literal(RangeDecoder& rc, uint16_t* probs, uint32_t match_byte, bool after_match) {
  uint32_t matching = after_match ? 0x100 : 0;
  uint32_t symbol = 1;
  do {
    match_byte <<= 1;
    const uint32_t match_bit = match_byte & matching;
    const uint32_t b = decode_bit(rc, probs + matching + match_bit + symbol);
    symbol = (symbol << 1) | b;
    matching &= b != 0 ? match_bit : ~match_bit;
  } while (symbol < 0x100);
  return symbol & 0xFF;
}

// A match length less MATCH_MIN: 0-271, from the low (3 bits per position
// state), middle (likewise) or high (8 bits) coder.
LZMA_RARE uint32_t decode_length(RangeDecoder* rc, LzmaLengthProbs& p, uint32_t pos_state) {
  uint16_t* probs = p.low + (pos_state << 3);
  uint32_t base = 0;
  uint32_t bits = 3;
  if (rare_bit(rc, &p.choice) != 0) {
    probs = p.mid + (pos_state << 3);
    base = 8;
    if (rare_bit(rc, &p.choice2) != 0) {
      probs = p.high;
      base = 16;
      bits = 8;
    }
  }
  return base + decode_tree(rc, probs, bits, false);
}

// A match distance less one, its slot coded under the length's state: the
// slot gives the top two bits and the number of bits below them; slots up to
// 13 code those bits in reverse through probabilities of their own, higher
// ones code all but the last four uncoded and those four in reverse.
LZMA_RARE uint32_t decode_distance(RangeDecoder* rc, LzmaProbs& p, uint32_t length) {
  const uint32_t length_state = length < LENGTH_STATES ? length : LENGTH_STATES - 1;
  const uint32_t slot = decode_tree(rc, p.slot + (length_state << SLOT_BITS), SLOT_BITS, false);
  if (slot < 4) return slot;
  const uint32_t low_bits = (slot >> 1) - 1;
  uint32_t distance = (2 | (slot & 1)) << low_bits;
  if (slot < FIRST_DIRECT_SLOT) return distance + decode_tree(rc, p.special + distance - slot, low_bits, true);
  distance += decode_direct_bits(rc, low_bits - ALIGN_BITS) << ALIGN_BITS;
  return distance + decode_tree(rc, p.align, ALIGN_BITS, true);
}

// What follows a set is_match bit: a match with a new distance, or a repeat
// of one of the last four. Updates the state and the distances and returns
// the length to copy from the last distance: 1 for the one-byte repeat, 0
// for the end marker.
LZMA_RARE uint32_t decode_match(LzmaDecoder* d, RangeDecoder* rc, uint32_t pos_state) {
  LzmaProbs& p = d->probs;
  uint32_t* const rep = d->rep;
  const uint32_t state = d->state;
  const bool after_literal = state < LITERAL_STATES;
  // The distance goes to the front of the last four: a new one pushes the
  // others back, a repeated one moves from its place (`index`).
  uint32_t index = 3;
  uint32_t distance;
  uint32_t length;
  uint32_t next_state = after_literal ? AFTER_MATCH : AFTER_MATCH_STATES;
  if (rare_bit(rc, &p.is_rep[state]) == 0) {
    length = decode_length(rc, p.match_length, pos_state);
    distance = decode_distance(rc, p, length);
    if (distance == END_MARKER) return 0;
  } else {
    if (rare_bit(rc, &p.is_rep_g0[state]) == 0) {
      if (rare_bit(rc, &p.is_rep0_long[(state << 4) + pos_state]) == 0) {
        d->state = after_literal ? AFTER_SHORT_REP : AFTER_REP_STATES;
        return 1;
      }
      index = 0;
    } else {
      index = 1;
      if (rare_bit(rc, &p.is_rep_g1[state]) != 0) index = 2 + rare_bit(rc, &p.is_rep_g2[state]);
    }
    distance = rep[index];
    length = decode_length(rc, p.rep_length, pos_state);
    ++next_state;   // the states after a repeat follow those after a match
  }
  for (; index > 0; --index) rep[index] = rep[index - 1];
  rep[0] = distance;
  d->state = next_state;
  return length + MATCH_MIN;
}

// Where the byte `distance` back from pos lies in the ring.
LZMA_HOT uint32_t source_of(uint32_t pos, uint32_t distance, uint32_t capacity) {
  return pos >= distance ? pos - distance : pos - distance + capacity;
}

// Copies count bytes from the last distance back to pos, byte by byte (a
// match may overlap its own output), its source wrapping at the ring's end;
// the destination never passes it.
LZMA_HOT void copy_match(uint8_t* buffer, uint32_t& pos, uint32_t distance, uint32_t count, uint32_t capacity) {
  uint32_t from = source_of(pos, distance, capacity);
  while (count > 0) {
    uint32_t piece = capacity - from;
    if (piece > count) piece = count;
    uint8_t* to = buffer + pos;
    const uint8_t* source = buffer + from;
    for (uint32_t i = 0; i < piece; ++i) to[i] = source[i];
    pos += piece;
    count -= piece;
    from = 0;
  }
}

// The symbols of the stream until the window reaches `limit` (a match that
// does not fit leaves the rest in d->pending, copied first next time), the
// end marker comes, or the data turns out damaged.
LzmaRunEnd decode_symbols(LzmaDecoder* d, uint32_t limit) {
  LzmaWindow& w = d->window;
  StagedInput& in = d->input;
  uint8_t* const buffer = w.buffer;
  const uint32_t capacity = w.capacity;
  const uint32_t reach = w.reach;
  const bool wrapped = w.wrapped;
  uint16_t* const is_match = d->probs.is_match;
  uint16_t* const literals = d->literals;
  const uint32_t lc = d->lc;
  const uint32_t lp_mask = d->lp_mask;
  const uint32_t pb_mask = d->pb_mask;
  RangeDecoder rc{d->range, d->code, in.next};
  const uint8_t* safe = in.safe;
  uint32_t pos = w.pos;
  uint32_t state = d->state;
  LzmaRunEnd end = RUN_FILLED;

  // The byte before the next one, which selects the literal coder.
  uint32_t previous = pos > 0 ? buffer[pos - 1] : wrapped ? buffer[capacity - 1] : 0;
  uint32_t count = d->pending;
  d->pending = 0;
  for (;;) {
    if (count > 0) {
      if (count > limit - pos) {
        d->pending = count - (limit - pos);
        count = limit - pos;
      }
      copy_match(buffer, pos, d->rep[0] + 1, count, capacity);
      previous = buffer[pos - 1];
      count = 0;
    }
    if (pos >= limit) break;
    if (rc.in > safe) {
      in.next = rc.in;
      staged_refill(&in);
      rc.in = in.next;
      safe = in.safe;
      if (rc.in > safe) {
        end = RUN_DAMAGED;   // the data ended
        break;
      }
    }
    const uint32_t pos_state = pos & pb_mask;
    if (decode_bit(rc, &is_match[(state << 4) + pos_state]) == 0) {
      uint16_t* const coder = literals + LITERAL_CODER_SIZE * (((pos & lp_mask) << lc) + (previous >> (8 - lc)));
      const bool after_match = state >= LITERAL_STATES;
      const uint32_t match_byte = after_match ? buffer[source_of(pos, d->rep[0] + 1, capacity)] : 0;
      const uint32_t symbol = decode_literal(rc, coder, match_byte, after_match);
      buffer[pos++] = static_cast<uint8_t>(symbol);
      previous = symbol;
      state = AFTER_LITERAL[state];
      continue;
    }
    RangeDecoder shared = rc;
    d->state = state;
    count = decode_match(d, &shared, pos_state);
    rc = shared;
    state = d->state;
    if (count == 0) {
      end = RUN_MARKER;
      break;
    }
    // The match must reach back into what the dictionary holds.
    const uint32_t back = d->rep[0];
    if (back >= reach || (!wrapped && back >= pos)) {
      end = RUN_DAMAGED;
      break;
    }
  }

  in.next = rc.in;
  d->range = rc.range;
  d->code = rc.code;
  w.pos = pos;
  d->state = state;
  return end;
}

}  // namespace

bool start_range_decoder(LzmaDecoder* d) {
  StagedInput& in = d->input;
  if (in.next > in.safe) staged_refill(&in);
  if (in.next + 5 > in.end || in.next[0] != 0) return false;
  d->code = static_cast<uint32_t>(in.next[1]) << 24 | static_cast<uint32_t>(in.next[2]) << 16 |
            static_cast<uint32_t>(in.next[3]) << 8 | in.next[4];
  d->range = 0xFFFFFFFF;
  in.next += 5;
  return true;
}

bool range_decoder_finished(LzmaDecoder* d) {
  StagedInput& in = d->input;
  if (d->range < TOP) {
    if (in.next >= in.end) staged_refill(&in);
    if (in.next >= in.end) return false;
    d->range <<= 8;
    d->code = (d->code << 8) | *in.next++;
  }
  return d->code == 0 && !staged_overrun(&in);
}

LzmaRunEnd decode_lzma_run(LzmaDecoder* d, uint32_t* left) {
  LzmaWindow& w = d->window;
  // With nothing left to give, one symbol is let through to see whether it
  // is the end marker: any output it makes is too much.
  const bool probe = *left == 0;
  uint32_t allowed = probe ? 1 : *left;
  while (allowed > 0) {
    if (w.pos == w.capacity || w.pos - w.flushed >= FLUSH_STEP) {
      if (!flush_window_output(&w)) return RUN_STOPPED;
    }
    uint32_t room = w.capacity - w.pos;
    if (room > FLUSH_STEP - (w.pos - w.flushed)) room = FLUSH_STEP - (w.pos - w.flushed);
    if (room > allowed) room = allowed;
    const uint32_t before = w.pos;
    const LzmaRunEnd end = decode_symbols(d, w.pos + room);
    allowed -= w.pos - before;
    if (!probe) *left = allowed;
    if (end != RUN_FILLED) return end;
  }
  return probe ? RUN_DAMAGED : RUN_FILLED;
}
