// The adapter between the LZMA and XZ decoders and the engine. The input
// layer's buffer, member-confined and decrypted on refill, is handed to the
// decoder run by run; the decoder's dictionary is bounded by the member's
// declared size, and its output goes window by window through flush_window.
// A held member's output must lie in one piece in ctx.window (see
// member_writer.cpp): it is copied there from the decoder's dictionary (or
// the x86 converter's buffer) piece by piece.
#include "engine/member_lzma.h"

#include "codec/lzma_stream.h"
#include "codec/xz_decoder.h"
#include "engine/extract_context.h"
#include "engine/member_writer.h"
#include "engine/ui_seam.h"

namespace {

// General purpose flag bit 1 of an LZMA member: its data ends with the end
// marker. (On a stored member, where some writers set it too, it means
// nothing.)
constexpr uint16_t FLAG_END_MARKER = 0x0002;

// The member's bytes as runs (decoder_input). What the decoder leaves of the
// last run lies past its data and is not read again.
uint32_t refill_from_member(void*, const uint8_t** data) { return decoder_input(data); }

// The output window by window (decoder_output); a held member's first copied
// to its place in ctx.window.
bool take_output(void*, const uint8_t* data, uint32_t count) {
  if (ctx.held) {
    // More than the window holds is more than the member declared.
    if (count > sizeof ctx.window - ctx.output_total) {
      ctx.size_exceeded = 1;
      return false;
    }
    uint8_t* const held_at = ctx.window + ctx.output_total;
    mem_copy(held_at, data, count);
    data = held_at;
  }
  return decoder_output(data, count);
}

}  // namespace

InflateResult lzma_member() {
  const LzmaSource source{refill_from_member, nullptr};
  const LzmaSink sink{take_output, nullptr};
  const uint64_t size = ctx.entry.uncompressed_size;
  const LzmaResult result =
      ctx.entry.method == METHOD_LZMA
          ? decode_zip_lzma(&ctx.lzma, source, sink, size, (ctx.entry.flags & FLAG_END_MARKER) != 0)
          : decode_xz(&ctx.xz, &ctx.lzma, source, sink, size);
  release_lzma_memory(&ctx.lzma);
  if (result == LZMA_RESULT_STOPPED && cancel_requested()) ctx.member_cancelled = 1;
  if (result == LZMA_RESULT_UNSUPPORTED) ctx.method_unknown = 1;
  // Each LzmaResult in the inflate decoder's terms.
  static const InflateResult AS_INFLATE[] = {INFLATE_OK, INFLATE_BAD_DATA, INFLATE_NO_MEMORY, INFLATE_STOPPED,
                                             INFLATE_BAD_DATA};
  return AS_INFLATE[result];
}
