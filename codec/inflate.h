// The inflate decoder: raw deflate streams, the data of deflated members,
// and Deflate64 streams (ZIP method 9): deflate with a 64 KiB window, length
// code 285 standing for 3 to 65538 bytes (16 extra bits) and distance codes
// 30 and 31.
// It knows nothing of archives, files or the user interface: the caller
// hands it the compressed bytes through an input source, takes the decoded
// bytes buffer by buffer through an output sink, and keeps its state in an
// InflateState. Memory comes from the platform's mem_alloc.
#pragma once

#include <stdint.h>

// The history a stream may refer back to.
constexpr uint32_t INFLATE_WINDOW_SIZE = 32768;
// The buffer the decoder writes into: room for new output behind a window of
// history. Each time it fills, the sink gets the new output (the first time
// the whole buffer, then all but the window) and the last window's worth of
// bytes moves to the front.
constexpr uint32_t INFLATE_NEW_OUTPUT = 65536;
constexpr uint32_t INFLATE_BUFFER_SIZE = INFLATE_WINDOW_SIZE + INFLATE_NEW_OUTPUT;
// The same for Deflate64 streams.
constexpr uint32_t INFLATE64_WINDOW_SIZE = 65536;
constexpr uint32_t INFLATE64_BUFFER_SIZE = INFLATE64_WINDOW_SIZE + INFLATE_NEW_OUTPUT;

enum InflateResult {
  INFLATE_OK = 0,          // the final block ended
  INFLATE_BAD_DATA = 1,    // damaged data, or the data ended before the final block did
  INFLATE_BAD_CODE = 2,    // the reserved block type, or over-subscribed code lengths
  INFLATE_NO_MEMORY = 3,   // no memory for a code's lookup tables
  INFLATE_STOPPED = 4,     // the sink asked to stop
};

// The sink's answer to each piece of output.
enum InflateSinkAnswer {
  INFLATE_GO_ON = 0,
  INFLATE_STOP = 1,        // end decoding now, with INFLATE_STOPPED
};

// Where the compressed bytes come from.
struct InflateSource {
  // Hands the decoder the next run of input: points *data at it and returns
  // its length. The bytes must stay in place until the next refill or the
  // end of decoding. 0 ends the data; the decoder then asks no more.
  uint32_t (*refill)(void* context, const uint8_t** data);
  void* context;
  // How many bytes the refills hand in all, at most (a large number where
  // it is not known). It only weighs whether the fast path's wide tables pay
  // off for a block.
  int64_t length;
};

// Where the decoded bytes go.
struct InflateSink {
  // Takes count bytes of output at data: what a full buffer holds that the
  // sink has not had yet, or with final set the rest (perhaps nothing).
  // INFLATE_STOP ends decoding at once; the sink is not called again.
  InflateSinkAnswer (*take)(void* context, const uint8_t* data, uint32_t count, bool final);
  void* context;
};

// Which way the decoder goes through a block's codes; all give the same
// results, outputs and stopping points. The others exist for tests.
enum InflatePath : uint8_t {
  INFLATE_FAST_PATH = 0,          // fast path where it can, with the machine's bit buffer, in the
                                  // form built for the processor's BMI2 instructions where it has them
  INFLATE_FAST_PATH_32BIT = 1,    // the same with the 32-bit bit buffer that 32-bit builds use (the
                                  // 64-bit Windows builds leave that loop out: there the plain path)
  INFLATE_BYTE_PATH_ONLY = 2,     // every code one byte at a time
  INFLATE_FAST_PATH_PLAIN = 3,    // the fast path in the form for every processor
};

// Entries of the room a dynamic block's lookup tables are built in where
// they fit (nearly always; else in memory of their own).
constexpr uint32_t INFLATE_LITERAL_ROOM = 1024;
constexpr uint32_t INFLATE_DISTANCE_ROOM = 1024;
// Index bits of the fast path's one-level tables (see inflate.cpp).
constexpr uint32_t INFLATE_WIDE_LITERAL_BITS = 11;
constexpr uint32_t INFLATE_WIDE_DISTANCE_BITS = 8;

// The decoder's state: filled with zero bytes and given a window, it is
// ready for any number of streams one after the other. The caller sets the
// first five fields; the rest belongs to the decoder.
struct InflateState {
  uint8_t* buffer;                  // INFLATE_BUFFER_SIZE bytes, lent by the caller
                                    // (INFLATE64_BUFFER_SIZE for a Deflate64 stream)
  bool deflate64;                   // the stream is a Deflate64 stream
  InflatePath path;                 // for tests; INFLATE_FAST_PATH otherwise
  bool lengths_without_distances;   // for tests: let a dynamic block declare length
                                    // codes without any distance code, as zlib does (a
                                    // length code met in it is then invalid); rejected
                                    // as bad data otherwise
  bool tables_in_own_memory;        // for tests: build a block's lookup tables in memory of
                                    // their own, as for codes whose tables do not fit the room

  // ---- the stream in work ----
  InflateSource source;
  InflateSink sink;
  const uint8_t* input_pos;         // next unread byte of the run the source handed last
  uint32_t input_count;             // unread bytes from input_pos
  int64_t input_remaining;          // bytes beyond that run, by the source's length
  bool input_ended;                 // an empty refill came
  uint32_t bit_buffer;              // input bits not used yet, the next one in bit 0
  uint32_t bit_count;
  uint32_t buffer_size;             // the stream's buffer, by its format
  uint32_t output_pos;              // next write position in buffer
  uint32_t output_start;            // where the output the sink has not had starts: 0
                                    // until the buffer first fills, then the window size,
                                    // the history in front. Until then, a distance reaching
                                    // back before the stream's start is bad data

  // ---- tables kept between streams ----
  uint32_t* fixed_literal_table;    // the fixed codes' lookup tables, built on first
  uint32_t* fixed_distance_table;   // use; inflate_free_tables releases them
  int32_t fixed_literal_bits;
  int32_t fixed_distance_bits;
  bool fixed_deflate64;             // they are Deflate64's
  uint32_t fixed_fast_literals[1u << INFLATE_WIDE_LITERAL_BITS];   // and their fast tables
  uint32_t fixed_fast_distances[1u << INFLATE_WIDE_DISTANCE_BITS];

  // ---- the tables of the dynamic block in work ----
  uint32_t literal_room[INFLATE_LITERAL_ROOM];
  uint32_t distance_room[INFLATE_DISTANCE_ROOM];
  uint32_t fast_literals[1u << INFLATE_WIDE_LITERAL_BITS];
  uint32_t fast_distances[1u << INFLATE_WIDE_DISTANCE_BITS];
};

// Decodes one stream from source, handing its output to sink; ends after
// the final block (the sink's last piece is then marked final), at damaged
// data, or when the sink says stop. The source is asked for a run only when
// a step needs a byte and the last run is used up.
InflateResult inflate_stream(InflateState* state, const InflateSource& source, const InflateSink& sink);

// After inflate_stream: the bytes of the source's last run that the decoder
// did not take. The data it read ends just before them.
inline uint32_t inflate_unconsumed(const InflateState* state) { return state->input_count; }

// Releases the fixed-code tables kept between streams.
void inflate_free_tables(InflateState* state);
