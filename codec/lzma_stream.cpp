// LZMA streams as ZIP members hold them (see lzma_stream.h).
#include "codec/lzma_stream.h"

namespace {

constexpr int HEADER_SIZE = 4;       // the writer's version, the properties' size
constexpr int PROPERTIES_SIZE = 5;   // the lc/lp/pb byte, the dictionary size
constexpr uint32_t RUN_PIECE = 1u << 30;

// The header and the properties, straight from the stage (which holds them
// unless the data is shorter).
const uint8_t* read_header(StagedInput* in) {
  const uint8_t* header = in->next;
  if (in->end - header < HEADER_SIZE + PROPERTIES_SIZE || header[2] != PROPERTIES_SIZE || header[3] != 0) return nullptr;
  in->next += HEADER_SIZE + PROPERTIES_SIZE;
  return header + HEADER_SIZE;
}

// What the data came to once `size` bytes are out: the end of the data, or
// the end marker, whichever the flags call for.
LzmaResult finish(LzmaDecoder* d, bool end_marker) {
  // A match running past the size is damage.
  if (d->pending > 0) return LZMA_RESULT_BAD_DATA;
  if (!end_marker && range_decoder_finished(d)) return LZMA_RESULT_OK;
  uint32_t nothing = 0;
  const LzmaRunEnd end = decode_lzma_run(d, &nothing);
  if (end == RUN_STOPPED) return LZMA_RESULT_STOPPED;
  return end == RUN_MARKER && range_decoder_finished(d) ? LZMA_RESULT_OK : LZMA_RESULT_BAD_DATA;
}

}  // namespace

LzmaResult decode_zip_lzma(LzmaDecoder* d, const LzmaSource& source, const LzmaSink& sink, uint64_t size,
                           bool end_marker) {
  staged_start(&d->input, source);
  d->window.sink = sink;
  const uint8_t* properties = read_header(&d->input);
  if (properties == nullptr) return LZMA_RESULT_BAD_DATA;
  LzmaResult result = set_lzma_properties(d, properties[0]);
  if (result != LZMA_RESULT_OK) return result;
  const uint32_t dict_size = properties[1] | static_cast<uint32_t>(properties[2]) << 8 |
                             static_cast<uint32_t>(properties[3]) << 16 | static_cast<uint32_t>(properties[4]) << 24;
  result = prepare_window(d, dict_size, size);
  if (result != LZMA_RESULT_OK) return result;
  if (!start_range_decoder(d)) return LZMA_RESULT_BAD_DATA;

  // The run takes 32-bit counts: a larger size goes in pieces, a match
  // running on from one into the next.
  for (uint64_t left = size; left > 0;) {
    uint32_t piece = left < RUN_PIECE ? static_cast<uint32_t>(left) : RUN_PIECE;
    left -= piece;
    const LzmaRunEnd end = decode_lzma_run(d, &piece);
    if (end == RUN_STOPPED) return LZMA_RESULT_STOPPED;
    // An end marker before the size is reached ends the data short.
    if (end != RUN_FILLED) return LZMA_RESULT_BAD_DATA;
  }
  result = finish(d, end_marker);
  if (result != LZMA_RESULT_OK) return result;
  return flush_window_output(&d->window) ? LZMA_RESULT_OK : LZMA_RESULT_STOPPED;
}
