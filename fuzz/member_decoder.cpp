// decode_member (see member_decoder.h). The window is cleared first, so that
// a distance reaching before the stream's start reads the same zeros on
// every run.
#include "fuzz/member_decoder.h"

#include <string.h>

#include "tests/support/memory_files.h"
#include "codec/inflate.h"
#include "engine/extract.h"
#include "engine/extract_context.h"
#include "engine/input.h"
#include "platform/platform.h"
#include "tests/support/recording_ui.h"

namespace {

const char* const STREAM_NAME = "stream";
const char* const SINK_NAME = "sink";

}  // namespace

MemberOutcome decode_member(const uint8_t* data, size_t size, int path, size_t output_limit) {
  MemberOutcome o{};
  recording_ui::reset();
  reset_context();
  memory_files_serve(STREAM_NAME, data, static_cast<uint32_t>(size), SINK_NAME);
  memory_files_capture(&o.output, output_limit);
  ctx.archive_path = STREAM_NAME;
  ctx.input_buffer = static_cast<uint8_t*>(mem_alloc(INPUT_BLOCK + INPUT_SPARE));
  mem_fill(ctx.input_buffer + INPUT_BLOCK, 0, INPUT_SPARE);
  open_archive();
  ctx.output_file = file_open(SINK_NAME, "wb");
  ctx.current_entry = &ctx.entry;
  inflate_allow_fast_path(path);

  const bool placed = position_input(0) == 0;   // an empty stream has no block to read
  ctx.member_remaining = static_cast<int32_t>(size);
  limit_to_member();
  ctx.running_crc = 0;
  o.result = inflate_member();
  // Where reading stopped, before the limit is lifted.
  o.stop = placed ? static_cast<int64_t>(ctx.buffer_offset) + (ctx.input_pos - ctx.input_buffer) : -1;
  lift_member_limit();
  o.crc = ctx.running_crc;   // covers all of the output, also past the limit

  inflate_allow_fast_path(1);
  memory_files_capture(nullptr, 0);
  file_close(ctx.output_file);
  file_close(ctx.archive_file);
  release_engine();
  return o;
}
