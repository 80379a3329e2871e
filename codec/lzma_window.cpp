// The LZMA decoder's memory and model (see lzma_decoder.h): the dictionary
// window, sized from the dictionary a stream names but bounded by the output
// it may give, and the properties that shape the model; their resets and
// their release.
#include "codec/lzma_decoder.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t PROB_HALF = 1024;
constexpr uint32_t PROPERTIES_MAX = 9 * 5 * 5;   // (pb * 5 + lp) * 9 + lc with pb, lp <= 4, lc <= 8

}  // namespace

LzmaResult set_lzma_properties(LzmaDecoder* d, uint32_t byte) {
  if (byte >= PROPERTIES_MAX) return LZMA_RESULT_BAD_DATA;
  const uint32_t lc = byte % 9;
  const uint32_t lp = byte / 9 % 5;
  if (lc + lp > LITERAL_BITS_MAX) return LZMA_RESULT_UNSUPPORTED;
  d->lc = lc;
  d->lp_mask = (1u << lp) - 1;
  d->pb_mask = (1u << (byte / 45)) - 1;
  d->literal_count = LITERAL_CODER_SIZE << (lc + lp);
  reset_lzma_state(d);
  return LZMA_RESULT_OK;
}

void reset_lzma_state(LzmaDecoder* d) {
  uint16_t* const probs = reinterpret_cast<uint16_t*>(&d->probs);
  for (uint32_t i = 0; i < sizeof d->probs / sizeof(uint16_t); ++i) probs[i] = PROB_HALF;
  for (uint32_t i = 0; i < d->literal_count; ++i) d->literals[i] = PROB_HALF;
  d->state = 0;
  d->rep[0] = d->rep[1] = d->rep[2] = d->rep[3] = 0;
  d->pending = 0;
}

LzmaResult prepare_window(LzmaDecoder* d, uint32_t dict_size, uint64_t size_bound) {
  LzmaWindow* w = &d->window;
  if (dict_size < DICTIONARY_MIN) dict_size = DICTIONARY_MIN;
  // The dictionary, or the whole output where that is smaller, in whole
  // steps of WINDOW_ALIGN (the largest dictionary rounds down).
  uint32_t capacity = size_bound < dict_size ? static_cast<uint32_t>(size_bound) : dict_size;
  capacity = capacity > ~(WINDOW_ALIGN - 1) ? ~(WINDOW_ALIGN - 1) : (capacity + WINDOW_ALIGN - 1) & ~(WINDOW_ALIGN - 1);
  if (capacity == 0) capacity = WINDOW_ALIGN;
  // Memory kept from an earlier block serves if it is large enough.
  if (w->buffer == nullptr || w->capacity < capacity) {
    release_lzma_memory(d);
    w->buffer = static_cast<uint8_t*>(mem_alloc(capacity));
    if (w->buffer == nullptr) return LZMA_RESULT_NO_MEMORY;
  }
  w->capacity = capacity;
  w->reach = dict_size < capacity ? dict_size : capacity;
  reset_window(w);
  return LZMA_RESULT_OK;
}

void reset_window(LzmaWindow* w) {
  w->pos = 0;
  w->flushed = 0;
  w->wrapped = false;
}

bool flush_window_output(LzmaWindow* w) {
  if (w->pos > w->flushed && !w->sink.take(w->sink.context, w->buffer + w->flushed, w->pos - w->flushed)) {
    return false;
  }
  if (w->pos == w->capacity) {
    w->pos = 0;
    w->wrapped = true;
  }
  w->flushed = w->pos;
  return true;
}

void release_lzma_memory(LzmaDecoder* d) {
  mem_free(d->window.buffer);
  d->window.buffer = nullptr;
  d->window.capacity = 0;
}
