// The staged input of the LZMA decoders (see lzma_io.h).
#include "codec/lzma_io.h"

#include "platform/platform.h"

void staged_start(StagedInput* in, const LzmaSource& source) {
  in->source = source;
  in->run = nullptr;
  in->run_left = 0;
  in->ended = false;
  in->next = in->stage;
  in->end = in->stage;
  in->passed = 0;
  staged_refill(in);
}

void staged_refill(StagedInput* in) {
  uint8_t* const stage = in->stage;
  // A read into the zeros stays there: nothing is moved, so that the
  // overrun is still seen.
  if (in->next > in->end) return;
  // The unread bytes go to the front. A refill comes only when fewer than
  // the margin are left of a full stage, or none: they never overlap the
  // place they move to.
  const uint32_t kept = static_cast<uint32_t>(in->end - in->next);
  in->passed += static_cast<uint32_t>(in->next - stage);
  mem_copy(stage, in->next, kept);
  uint32_t filled = kept;
  while (filled < STAGED_SIZE && !in->ended) {
    if (in->run_left == 0) {
      in->run_left = in->source.refill(in->source.context, &in->run);
      if (in->run_left == 0) {
        in->ended = true;
        break;
      }
    }
    uint32_t piece = STAGED_SIZE - filled;
    if (piece > in->run_left) piece = in->run_left;
    mem_copy(stage + filled, in->run, piece);
    in->run += piece;
    in->run_left -= piece;
    filled += piece;
  }
  mem_fill(stage + filled, 0, STAGED_MARGIN);
  in->next = stage;
  in->end = stage + filled;
  // Until the data has ended, a symbol needs the margin in real bytes;
  // after that the zeros stand in, and a symbol that starts past the end
  // is an overrun.
  in->safe = in->ended ? in->end : in->end - STAGED_MARGIN;
}

int staged_byte(StagedInput* in) {
  if (in->next >= in->end) {
    staged_refill(in);
    if (in->next >= in->end) return -1;
  }
  return *in->next++;
}

uint32_t staged_take(StagedInput* in, const uint8_t** data, uint32_t max) {
  if (in->next >= in->end) {
    staged_refill(in);
    if (in->next >= in->end) return 0;
  }
  const uint32_t available = static_cast<uint32_t>(in->end - in->next);
  const uint32_t count = max < available ? max : available;
  *data = in->next;
  in->next += count;
  return count;
}
