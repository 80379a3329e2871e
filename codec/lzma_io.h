// What the LZMA decoders share: their results, the source the compressed
// bytes come from and the sink the decoded bytes go to (shaped as the
// inflate decoder's are), and the staged input they read through.
//
// The staged input copies the source's runs into a buffer of its own and
// keeps zero bytes behind the last one, so that the range decoder can read
// a whole symbol's bytes without checking for the end at each of them: a
// symbol starts only while a margin's worth lies ahead, real or zero, and a
// stream that ends early has read into the zeros, which the next check
// finds. Copying costs little next to decoding: the input is the smaller
// side of the stream.
#pragma once

#include <stdint.h>

enum LzmaResult : uint8_t {
  LZMA_RESULT_OK = 0,
  LZMA_RESULT_BAD_DATA = 1,      // damaged, truncated, or more than it may be
  LZMA_RESULT_NO_MEMORY = 2,     // no memory for the dictionary or the literal tables
  LZMA_RESULT_STOPPED = 3,       // the sink asked to stop
  LZMA_RESULT_UNSUPPORTED = 4,   // a filter or check this decoder does not know
};

// Where the compressed bytes come from: refill points *data at the next
// run and returns its length; 0 ends the data. A run must stay in place
// only until the next refill (the staged input copies it).
struct LzmaSource {
  uint32_t (*refill)(void* context, const uint8_t** data);
  void* context;
};

// Where the decoded bytes go: count bytes at data, in order. false stops
// decoding with LZMA_RESULT_STOPPED; the sink is not called again.
struct LzmaSink {
  bool (*take)(void* context, const uint8_t* data, uint32_t count);
  void* context;
};

// The most bytes a symbol of the range-coded data can take, with room to
// spare (one per coded bit at most: some 50 for a match).
constexpr uint32_t STAGED_MARGIN = 64;
constexpr uint32_t STAGED_SIZE = 4096;

struct StagedInput {
  LzmaSource source;
  const uint8_t* run;      // the source's last run: the bytes not staged yet
  uint32_t run_left;
  bool ended;              // the source has handed its last run
  const uint8_t* next;     // the next byte to read
  const uint8_t* end;      // just past the staged bytes; STAGED_MARGIN zero bytes follow
  const uint8_t* safe;     // a symbol may start at or before this and find its bytes
  uint64_t passed;         // input bytes that lay in front of stage[0]
  uint8_t stage[STAGED_SIZE + STAGED_MARGIN];
};

// Starts reading from source: stages its first bytes.
void staged_start(StagedInput* in, const LzmaSource& source);
// Moves the unread bytes to the front and tops the stage up from the source.
// Afterwards next <= safe unless the data has ended within the margin.
void staged_refill(StagedInput* in);
// The next byte, or -1 at the end of the data.
int staged_byte(StagedInput* in);
// Up to max of the next bytes, in place: points *data at them and returns
// how many (0 at the end of the data).
uint32_t staged_take(StagedInput* in, const uint8_t** data, uint32_t max);
// How many bytes have been read.
inline uint64_t staged_offset(const StagedInput* in) {
  return in->passed + static_cast<uint64_t>(in->next - in->stage);
}
// Whether reading has gone past the real bytes into the zeros behind them.
inline bool staged_overrun(const StagedInput* in) { return in->next > in->end; }
