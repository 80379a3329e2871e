// Decoding ahead. While the walk creates, writes and closes the files of
// one member after another, a second thread decodes the deflated members
// that come next, in the directory's order, into a ring of pieces. The walk
// takes a member's output from there in place of running the decoder
// itself, and writes it as before: every file, line, prompt and check stays
// on the walk's thread and in its order; the thread only reads the archive
// and decodes, and what it decodes for a member the walk passes over is
// dropped. Where no thread or memory can be had, the walk decodes alone.
#pragma once

#include <stdint.h>

#include "codec/inflate.h"

// Starts the thread once the survey has placed every entry, if any member
// is plainly deflated (not encrypted).
void decode_ahead_start();
// Stops the thread and releases what it held; nothing when none runs.
void decode_ahead_stop();

// Whether the thread holds the output of the entry of this index from its
// start (waiting until the thread has come so far). Output of earlier
// entries still held is dropped, and the thread stops decoding them. The
// walk claims every entry it comes to, and may then take a claimed member's
// output through decode_ahead_next, once; decode_ahead_holds tells whether
// it can.
bool decode_ahead_claim(uint32_t index);
bool decode_ahead_holds(uint32_t index);

// A piece of the claimed member's output: at most a window's bytes, and the
// file offset the thread had read to when it decoded them.
struct AheadPiece {
  const uint8_t* data;
  uint32_t count;
  int64_t reached;
};
// The claimed member's next piece, valid until the next call (waiting for
// it while the thread decodes): true; or false at the member's end, with
// the decoder's result for it in *result. The walk may leave a member
// before its end: the rest is dropped with the next claim.
bool decode_ahead_next(AheadPiece* piece, InflateResult* result);

// For tests: whether runs may decode ahead (by default they do), and since
// the process began, how many members the walk has begun to take from the
// thread and how many bytes of output the thread has decoded.
void decode_ahead_allow(bool allowed);
struct DecodeAheadCounts {
  uint32_t members;
  uint64_t bytes;
};
DecodeAheadCounts decode_ahead_counts();
