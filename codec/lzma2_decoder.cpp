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
// lc + lp in LZMA2.
constexpr uint32_t LITERAL_BITS_MAX = 4;

// A big-endian 16-bit field, or -1 at the end of the data.
int32_t read_be16(StagedInput* in) {
  const int high = staged_byte(in);
  const int low = staged_byte(in);
  return high < 0 || low < 0 ? -1 : high << 8 | low;
}

struct Chunks {
  bool need_dictionary_reset;
  bool need_properties;
};

// The dictionary starts over, once what it holds has gone to the sink.
bool reset_dictionary(LzmaDecoder* d, Chunks& chunks) {
  if (!flush_window_output(&d->window)) return false;
  reset_window(&d->window);
  chunks.need_dictionary_reset = false;
  chunks.need_properties = true;
  return true;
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

// An LZMA chunk: its sizes and resets, then exactly its uncompressed size
// from exactly its compressed size, the range decoder finishing cleanly.
LzmaResult decode_chunk(LzmaDecoder* d, Chunks& chunks, uint32_t control) {
  StagedInput* in = &d->input;
  const int32_t low = read_be16(in);
  const int32_t packed = read_be16(in);
  if (low < 0 || packed < 0) return LZMA_RESULT_BAD_DATA;
  const uint32_t reset = (control >> 5) & 3;
  if (reset == RESET_DICTIONARY) {
    if (!reset_dictionary(d, chunks)) return LZMA_RESULT_STOPPED;
  } else if (chunks.need_dictionary_reset) {
    return LZMA_RESULT_BAD_DATA;
  }
  if (reset >= RESET_PROPERTIES) {
    const int properties = staged_byte(in);
    if (properties < 0) return LZMA_RESULT_BAD_DATA;
    const LzmaResult set = set_lzma_properties(d, static_cast<uint32_t>(properties), LITERAL_BITS_MAX);
    if (set != LZMA_RESULT_OK) return set;
    chunks.need_properties = false;
  } else if (chunks.need_properties) {
    return LZMA_RESULT_BAD_DATA;
  } else if (reset == RESET_STATE) {
    reset_lzma_state(d);
  }
  const uint64_t start = staged_offset(in);
  if (!start_range_decoder(d)) return LZMA_RESULT_BAD_DATA;
  uint64_t left = ((control & 0x1F) << 16 | static_cast<uint32_t>(low)) + 1;
  const LzmaRunEnd end = decode_lzma_run(d, &left);
  if (end == RUN_STOPPED) return LZMA_RESULT_STOPPED;
  if (end != RUN_FILLED || !range_decoder_finished(d) ||
      staged_offset(in) - start != static_cast<uint32_t>(packed) + 1) {
    return LZMA_RESULT_BAD_DATA;
  }
  return LZMA_RESULT_OK;
}

}  // namespace

LzmaResult decode_lzma2(LzmaDecoder* d) {
  Chunks chunks{true, true};
  for (;;) {
    const int control = staged_byte(&d->input);
    LzmaResult result;
    if (control < 0) return LZMA_RESULT_BAD_DATA;
    if (control == CONTROL_END) break;
    if (control >= CONTROL_LZMA) {
      result = decode_chunk(d, chunks, static_cast<uint32_t>(control));
    } else if (control == CONTROL_STORED_RESET || control == CONTROL_STORED) {
      if (control == CONTROL_STORED_RESET) {
        if (!reset_dictionary(d, chunks)) return LZMA_RESULT_STOPPED;
      } else if (chunks.need_dictionary_reset) {
        return LZMA_RESULT_BAD_DATA;
      }
      result = copy_stored(d);
    } else {
      return LZMA_RESULT_BAD_DATA;
    }
    if (result != LZMA_RESULT_OK) return result;
  }
  return flush_window_output(&d->window) ? LZMA_RESULT_OK : LZMA_RESULT_STOPPED;
}
