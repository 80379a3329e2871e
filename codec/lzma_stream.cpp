// LZMA streams as ZIP members hold them (see lzma_stream.h).
#include "codec/lzma_stream.h"

namespace {

constexpr uint32_t HEADER_SIZE = 4;       // the writer's version, the properties' size
constexpr uint32_t PROPERTIES_SIZE = 5;   // the lc/lp/pb byte, the dictionary size
// An LZMA stream allows lc up to 8 and lp up to 4 at once.
constexpr uint32_t LITERAL_BITS_MAX = 12;

LzmaResult read_header(LzmaDecoder* d, uint8_t* properties) {
  uint8_t header[HEADER_SIZE];
  for (uint32_t i = 0; i < HEADER_SIZE + PROPERTIES_SIZE; ++i) {
    const int b = staged_byte(&d->input);
    if (b < 0) return LZMA_RESULT_BAD_DATA;
    if (i < HEADER_SIZE) header[i] = static_cast<uint8_t>(b);
    else properties[i - HEADER_SIZE] = static_cast<uint8_t>(b);
  }
  const uint32_t properties_size = header[2] | static_cast<uint32_t>(header[3]) << 8;
  return properties_size == PROPERTIES_SIZE ? LZMA_RESULT_OK : LZMA_RESULT_BAD_DATA;
}

// What the data came to once `size` bytes are out: the end of the data, or
// the end marker, whichever the flags call for.
LzmaResult finish(LzmaDecoder* d, bool end_marker) {
  if (!end_marker && range_decoder_finished(d)) return LZMA_RESULT_OK;
  uint64_t nothing = 0;
  const LzmaRunEnd end = decode_lzma_run(d, &nothing);
  if (end == RUN_STOPPED) return LZMA_RESULT_STOPPED;
  return end == RUN_MARKER && range_decoder_finished(d) ? LZMA_RESULT_OK : LZMA_RESULT_BAD_DATA;
}

}  // namespace

LzmaResult decode_zip_lzma(LzmaDecoder* d, const LzmaSource& source, const LzmaSink& sink, uint64_t size,
                           bool end_marker, uint8_t* lent, uint32_t lent_size) {
  staged_start(&d->input, source);
  d->window.sink = sink;
  uint8_t properties[PROPERTIES_SIZE];
  LzmaResult result = read_header(d, properties);
  if (result != LZMA_RESULT_OK) return result;
  result = set_lzma_properties(d, properties[0], LITERAL_BITS_MAX);
  if (result != LZMA_RESULT_OK) return result;
  const uint32_t dict_size = properties[1] | static_cast<uint32_t>(properties[2]) << 8 |
                             static_cast<uint32_t>(properties[3]) << 16 | static_cast<uint32_t>(properties[4]) << 24;
  result = prepare_window(d, dict_size, size, lent, lent_size);
  if (result != LZMA_RESULT_OK) return result;
  if (!start_range_decoder(d)) return LZMA_RESULT_BAD_DATA;

  uint64_t left = size;
  const LzmaRunEnd end = size > 0 ? decode_lzma_run(d, &left) : RUN_FILLED;
  if (end == RUN_STOPPED) return LZMA_RESULT_STOPPED;
  // An end marker before the size is reached ends the data short.
  if (end != RUN_FILLED) return LZMA_RESULT_BAD_DATA;
  result = finish(d, end_marker);
  if (result != LZMA_RESULT_OK) return result;
  return flush_window_output(&d->window) ? LZMA_RESULT_OK : LZMA_RESULT_STOPPED;
}
