// LZMA2 chunks (see lzma2_decoder.h).
#include "codec/lzma2_decoder.h"

#include "platform/platform.h"

namespace {

constexpr int CONTROL_END = 0x00;
constexpr int CONTROL_STORED_RESET = 0x01;   // stored bytes after a dictionary reset
constexpr int CONTROL_STORED = 0x02;
constexpr int CONTROL_LZMA = 0x80;           // and up: an LZMA chunk
// What an LZMA chunk resets first, from bits 5 and 6 of its control byte.
constexpr uint32_t RESET_STATE = 1;
constexpr uint32_t RESET_PROPERTIES = 2;     // the state too
constexpr uint32_t RESET_DICTIONARY = 3;     // the state and the properties too

// A big-endian 16-bit field, or -1 at the end of the data.
int32_t read_be16(StagedInput* in) {
  const int high = staged_byte(in);
  const int low = staged_byte(in);
  return high < 0 || low < 0 ? -1 : high << 8 | low;
}

// Copies a stored chunk's bytes into the window.
LzmaResult copy_stored(LzmaDecoder* d) {
  const int32_t field = read_be16(&d->input);
  if (field < 0) return LZMA_RESULT_BAD_DATA;
  uint32_t left = static_cast<uint32_t>(field) + 1;
  LzmaWindow& w = d->window;
  while (left > 0) {
    if (w.pos == w.capacity && !flush_window_output(&w)) return LZMA_RESULT_STOPPED;
    const uint8_t* data;
    const uint32_t room = w.capacity - w.pos;
    const uint32_t got = staged_take(&d->input, &data, left < room ? left : room);
    if (got == 0) return LZMA_RESULT_BAD_DATA;
    mem_copy(w.buffer + w.pos, data, got);
    w.pos += got;
    left -= got;
  }
  return LZMA_RESULT_OK;
}

// An LZMA chunk after its resets: exactly its uncompressed size from
// exactly its compressed size, the range decoder finishing cleanly.
LzmaResult decode_chunk(LzmaDecoder* d, uint32_t unpacked, uint32_t packed) {
  StagedInput* in = &d->input;
  const uint64_t start = staged_offset(in);
  if (!start_range_decoder(d)) return LZMA_RESULT_BAD_DATA;
  const LzmaRunEnd end = decode_lzma_run(d, &unpacked);
  if (end == RUN_STOPPED) return LZMA_RESULT_STOPPED;
  // A match may not run past the chunk.
  if (end != RUN_FILLED || d->pending > 0 || !range_decoder_finished(d) || staged_offset(in) - start != packed) {
    return LZMA_RESULT_BAD_DATA;
  }
  return LZMA_RESULT_OK;
}

}  // namespace

LzmaResult decode_lzma2(LzmaDecoder* d) {
  StagedInput* in = &d->input;
  bool need_dictionary_reset = true;
  bool need_properties = true;
  for (;;) {
    const int control = staged_byte(in);
    if (control == CONTROL_END) break;
    // What the chunk resets: a stored chunk the dictionary or nothing.
    const bool lzma = control >= CONTROL_LZMA;
    const uint32_t reset = lzma ? (control >> 5) & 3 : control == CONTROL_STORED_RESET ? RESET_DICTIONARY : 0;
    if (control < 0 || (!lzma && control > CONTROL_STORED)) return LZMA_RESULT_BAD_DATA;
    if (reset == RESET_DICTIONARY) {
      // The dictionary starts over, once what it holds has gone to the sink.
      if (!flush_window_output(&d->window)) return LZMA_RESULT_STOPPED;
      reset_window(&d->window);
      need_dictionary_reset = false;
      need_properties = true;
    } else if (need_dictionary_reset) {
      return LZMA_RESULT_BAD_DATA;
    }
    LzmaResult result;
    if (lzma) {
      const int32_t low = read_be16(in);
      const int32_t packed = read_be16(in);
      if (low < 0 || packed < 0) return LZMA_RESULT_BAD_DATA;
      if (reset >= RESET_PROPERTIES) {
        const int properties = staged_byte(in);
        if (properties < 0) return LZMA_RESULT_BAD_DATA;
        // lc + lp above 4, which LZMA data may have, is damage here.
        if (set_lzma_properties(d, static_cast<uint32_t>(properties)) != LZMA_RESULT_OK) return LZMA_RESULT_BAD_DATA;
        need_properties = false;
      } else if (need_properties) {
        return LZMA_RESULT_BAD_DATA;
      } else if (reset == RESET_STATE) {
        reset_lzma_state(d);
      }
      result = decode_chunk(d, ((control & 0x1F) << 16 | static_cast<uint32_t>(low)) + 1,
                            static_cast<uint32_t>(packed) + 1);
    } else {
      result = copy_stored(d);
    }
    if (result != LZMA_RESULT_OK) return result;
  }
  return flush_window_output(&d->window) ? LZMA_RESULT_OK : LZMA_RESULT_STOPPED;
}
