// The LZMA decoder's memory and model (see lzma_decoder.h): the dictionary
// window, sized from the dictionary a stream names but bounded by the output
// it may give, and the literal coders, sized from lc and lp; their resets
// and their release.
#include "codec/lzma_decoder.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t PROB_HALF = 1024;
constexpr uint32_t PROPERTIES_MAX = 9 * 5 * 5;   // (pb * 5 + lp) * 9 + lc with pb, lp <= 4, lc <= 8

void free_window(LzmaWindow* w) {
  if (w->owned) mem_free(w->buffer);
  w->buffer = nullptr;
  w->capacity = 0;
  w->owned = false;
}

void free_literals(LzmaDecoder* d) {
  if (d->literals_owned) mem_free(d->literals);
  d->literals = nullptr;
  d->literals_owned = false;
}

}  // namespace

LzmaResult set_lzma_properties(LzmaDecoder* d, uint32_t byte, uint32_t max_literal_bits) {
  if (byte >= PROPERTIES_MAX) return LZMA_RESULT_BAD_DATA;
  const uint32_t lc = byte % 9;
  const uint32_t lp = byte / 9 % 5;
  const uint32_t pb = byte / 45;
  if (lc + lp > max_literal_bits) return LZMA_RESULT_BAD_DATA;
  const uint32_t count = LITERAL_CODER_SIZE << (lc + lp);
  if (count <= sizeof d->literal_room / sizeof d->literal_room[0]) {
    free_literals(d);
    d->literals = d->literal_room;
  } else if (!d->literals_owned || d->literal_count < count) {
    free_literals(d);
    d->literals = static_cast<uint16_t*>(mem_alloc(count * sizeof(uint16_t)));
    if (d->literals == nullptr) return LZMA_RESULT_NO_MEMORY;
    d->literals_owned = true;
  }
  d->literal_count = count;
  d->lc = lc;
  d->lp_mask = (1u << lp) - 1;
  d->pb_mask = (1u << pb) - 1;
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

LzmaResult prepare_window(LzmaDecoder* d, uint32_t dict_size, uint64_t size_bound, uint8_t* lent, uint32_t lent_size) {
  LzmaWindow* w = &d->window;
  if (dict_size < DICTIONARY_MIN) dict_size = DICTIONARY_MIN;
  const uint32_t lent_capacity = lent_size & ~(WINDOW_ALIGN - 1);
  uint32_t capacity;
  if (lent != nullptr && size_bound <= lent_capacity) {
    free_window(w);
    w->buffer = lent;
    capacity = lent_capacity;
  } else {
    // The dictionary, or the whole output where that is smaller; whole
    // steps of WINDOW_ALIGN (the dictionary's largest size rounds down).
    uint64_t wanted = size_bound < dict_size ? size_bound : dict_size;
    wanted = (wanted + WINDOW_ALIGN - 1) & ~static_cast<uint64_t>(WINDOW_ALIGN - 1);
    if (wanted == 0) wanted = WINDOW_ALIGN;
    if (wanted > 0xFFFFFFFFu - (WINDOW_ALIGN - 1)) wanted = 0xFFFFFFFFu & ~(WINDOW_ALIGN - 1);
    capacity = static_cast<uint32_t>(wanted);
    if (!w->owned || w->capacity < capacity) {
      free_window(w);
      w->buffer = static_cast<uint8_t*>(mem_alloc(capacity));
      if (w->buffer == nullptr) return LZMA_RESULT_NO_MEMORY;
      w->owned = true;
    }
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
  free_window(&d->window);
  free_literals(d);
  d->literal_count = 0;
}
