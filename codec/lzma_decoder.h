// The LZMA decoder's core, shared by the LZMA streams of ZIP members
// (lzma_stream.h) and the LZMA2 chunks of .xz blocks (lzma2_decoder.h): the
// range decoder, the probability model with its literal coder (lc, lp, pb),
// the state machine of literals, matches and repeated matches, and the
// dictionary window the output is written into and handed on from.
//
// The window is a ring buffer sized from the dictionary size the stream
// names, but never larger than the output the caller expects in all (a
// member's declared size): a member cannot make the decoder take more memory
// than either.
#pragma once

#include <stdint.h>

#include "codec/lzma_io.h"

// A position's low bits select probabilities (pb and lp are at most 4): a
// window's size is a multiple of this, so that they survive its wraps.
constexpr uint32_t WINDOW_ALIGN = 16;
// The smallest dictionary a stream gets, whatever it names.
constexpr uint32_t DICTIONARY_MIN = 4096;

struct LzmaWindow {
  uint8_t* buffer;
  uint32_t capacity;   // bytes in the ring, a multiple of WINDOW_ALIGN
  uint32_t pos;        // where the next byte goes
  uint32_t flushed;    // where the bytes the sink has not had start
  uint32_t reach;      // the farthest a match may reach back: the dictionary, within the ring
  bool wrapped;        // the ring has been filled since the dictionary was last reset
  LzmaSink sink;
};

// Probabilities of the two length coders: a choice between the low (2-9),
// middle (10-17) and high (18-273) ranges, the first two per position state.
struct LzmaLengthProbs {
  uint16_t choice;
  uint16_t choice2;
  uint16_t low[16 << 3];
  uint16_t mid[16 << 3];
  uint16_t high[256];
};

// Every probability besides the literal coders', all reset together.
struct LzmaProbs {
  uint16_t is_match[12 << 4];       // per state and position state
  uint16_t is_rep[12];              // per state
  uint16_t is_rep_g0[12];
  uint16_t is_rep_g1[12];
  uint16_t is_rep_g2[12];
  uint16_t is_rep0_long[12 << 4];   // per state and position state
  uint16_t slot[4 << 6];            // distance slots, per length state
  uint16_t special[115];            // the low bits of distances in slots 4 to 13
  uint16_t align[16];               // the low four bits of longer distances
  LzmaLengthProbs match_length;
  LzmaLengthProbs rep_length;
};

// Literal coders: 0x300 probabilities each, 1 << (lc + lp) of them. lc + lp
// is at most 4, as LZMA2 has it; LZMA data that asks for more (the format
// allows lc 8 with lp 4, which liblzma does not write either) is refused as
// unsupported, and the literal coders need no memory beyond the decoder's.
constexpr uint32_t LITERAL_CODER_SIZE = 0x300;
constexpr uint32_t LITERAL_BITS_MAX = 4;

struct LzmaDecoder {
  LzmaWindow window;
  StagedInput input;
  uint32_t lc;
  uint32_t lp_mask;
  uint32_t pb_mask;
  uint32_t literal_count;   // literal probabilities in use
  uint32_t state;           // 0-6 after a literal, 7-11 after a match
  uint32_t rep[4];          // the last four distances, less one
  uint32_t range;
  uint32_t code;
  uint32_t pending;         // bytes of the last match not yet copied (the window was full)
  LzmaProbs probs;
  uint16_t literals[LITERAL_CODER_SIZE << LITERAL_BITS_MAX];
};

// Sets lc, lp and pb from a properties byte ((pb * 5 + lp) * 9 + lc) and
// resets the state. BAD_DATA for a byte out of range; UNSUPPORTED for lc +
// lp above LITERAL_BITS_MAX.
LzmaResult set_lzma_properties(LzmaDecoder* d, uint32_t byte);
// Every probability to one half, the state and distances to their start.
void reset_lzma_state(LzmaDecoder* d);
// Reads the range decoder's five opening bytes. False when the data ends
// or the first byte is not zero.
bool start_range_decoder(LzmaDecoder* d);
// Whether the range-coded data ended cleanly here: its last byte read and
// nothing left in the code.
bool range_decoder_finished(LzmaDecoder* d);

// Why decode_lzma_run returned.
enum LzmaRunEnd {
  RUN_FILLED,    // *left came to 0 (a match may run on past it: see pending)
  RUN_MARKER,    // the end marker was decoded
  RUN_DAMAGED,   // a distance reaching past the dictionary, or the data ended
  RUN_STOPPED,   // the sink asked to stop
};
// Decodes into the window until *left more bytes are out (counted down) or
// the end marker comes, the window handing full stretches to its sink. With
// *left 0 it decodes one symbol, which must be the end marker: anything else
// is RUN_DAMAGED.
LzmaRunEnd decode_lzma_run(LzmaDecoder* d, uint32_t* left);

// Makes the window ready for a dictionary of dict_size bytes and an output
// of at most size_bound bytes, empty: in memory from mem_alloc, kept from
// before where it is large enough. NO_MEMORY when it cannot be had.
LzmaResult prepare_window(LzmaDecoder* d, uint32_t dict_size, uint64_t size_bound);
// Empties the window: a dictionary reset. Its output must have been flushed.
void reset_window(LzmaWindow* w);
// Hands the output the sink has not had to it; a full ring starts over.
// False when the sink says stop.
bool flush_window_output(LzmaWindow* w);
// Releases the memory the window took.
void release_lzma_memory(LzmaDecoder* d);
