// The fast path: decodes literals and matches while plenty of input is
// buffered and the buffer has room for a whole match. It reads the input run
// a word at a time into a wide bit buffer, decodes through the one-level
// fast tables and copies matches a word at a time. It never consumes an
// end-of-block or invalid code: it stops in front of one, hands back the
// whole bytes it took ahead, and the byte path (inflate_bytes.cpp) goes on
// from that very bit, with the same result as if it had decoded every code
// itself.
#include "codec/inflate_internal.h"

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

namespace inflate_internal {

namespace {

// The stub is compiled for size; in the 64-bit build of gcc the fast path,
// where a deflated member's time goes, for speed: about 1 KiB more, and a
// whole run of small deflated files some 3 % faster. (The 32-bit build ran
// its fast path at half its speed that way.)
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define INFLATE_FAST_PATH_FOR_SPEED 1
#pragma GCC push_options
#pragma GCC optimize("O2")
#endif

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

// A FAST_LONG code at the low bits, resolved through the chained tables
// into a fast entry with the code's whole length; FAST_STOP for a pattern no
// code covers. Out of the decoding loop's way: long codes are rare.
__attribute__((noinline)) Entry resolve_long(const Entry* root, uint32_t root_bits, uint64_t bits) {
  Entry e = root[bits & mask(root_bits)];
  uint32_t used = 0;
  while (is_link(op_of(e))) {
    used += bits_of(e);
    e = root[value_of(e) + ((bits >> used) & mask(op_of(e) - OP_LITERAL))];
  }
  if (op_of(e) == OP_INVALID) return FAST_STOP;
  return to_fast(make_entry(op_of(e), used + bits_of(e), value_of(e)));
}

// Decodes literals and matches while the fast conditions hold. Stops in
// front of an end-of-block code, an invalid code, Deflate64's length code
// 285 (16 extra bits, and up to 65538 bytes: a match for the byte path) or a
// distance back before the stream's start, leaving it to the byte path. The
// buffer never fills here: the sink is not called.
//
// A refill tops the bit buffer up to at least 56 bits (64-bit buffer) or 24
// (32-bit), taking whole bytes only: up to 7 or 3, reading 8 or 4. 56 bits
// hold three literal codes of 15 bits, or a whole match: a length code, a
// distance code and their extra bits (48; 49 with Deflate64's 14 extra bits
// of distance codes 30 and 31). 24 bits hold one literal code,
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
  uint8_t* const out_limit = buffer + (b.s.buffer_size - FAST_ROOM);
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
  // the count, and no step takes more than 49 of them, so the lowest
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

}  // namespace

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

}  // namespace inflate_internal
