// The adapter between the decoder's source and sink and the engine: the
// input layer's buffer, member-confined and decrypted on refill, is handed
// to the decoder run by run, and the output it hands on goes window by
// window through flush_window (CRC-32, the count against the declared size,
// and the file). The decoder's state is ctx.inflate; ctx.window, whose first
// WINDOW_SIZE bytes are the stored copy's window, is lent to it whole. A
// Deflate64 member needs a larger one for its 64 KiB window: ctx.wide_window,
// made when the first such member comes and kept for the run.
#include "engine/member_inflate.h"

#include "engine/extract_context.h"
#include "engine/member_writer.h"
#include "engine/ui_seam.h"
#include "platform/platform.h"

namespace {

// The member's bytes as runs (decoder_input); inflate_member puts back what
// the decoder leaves.
uint32_t refill_from_member(void*, const uint8_t** data) { return decoder_input(data); }

// The output window by window (decoder_output): a cancel, a failed write
// (disk_full_state) and output beyond the declared size (size_exceeded) stop
// the decoder; the member writer tells them apart.
InflateSinkAnswer take_output(void*, const uint8_t* data, uint32_t count, bool) {
  return decoder_output(data, count) ? INFLATE_GO_ON : INFLATE_STOP;
}

}  // namespace

InflateResult inflate_member() {
  InflateState* const decoder = &ctx.inflate;
  decoder->deflate64 = ctx.entry.method == METHOD_DEFLATE64;
  decoder->buffer = ctx.window;
  if (decoder->deflate64) {
    if (ctx.wide_window == nullptr) ctx.wide_window = static_cast<uint8_t*>(mem_alloc(INFLATE64_BUFFER_SIZE));
    if (ctx.wide_window == nullptr) return INFLATE_NO_MEMORY;
    decoder->buffer = ctx.wide_window;
  }
  // The member's bytes not read yet: those buffered and those beyond.
  const int64_t member_left = static_cast<int64_t>(ctx.input_count) + ctx.member_remaining;
  const InflateSource source{refill_from_member, nullptr, member_left};
  const InflateSink sink{take_output, nullptr};
  const InflateResult result = inflate_stream(decoder, source, sink);
  const uint32_t unconsumed = inflate_unconsumed(decoder);
  ctx.input_pos -= unconsumed;
  ctx.input_count += static_cast<int32_t>(unconsumed);
  return result;
}
