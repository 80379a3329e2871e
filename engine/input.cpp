// The input layer over the one 8 KiB buffer (see input.h). The arithmetic is
// signed on purpose: member_remaining may run below zero at a member's end
// and lift_member_limit relies on that to put input_pos back on the first
// byte the consumer did not take.
#include "engine/input.h"

#include "engine/member_cipher.h"
#include "engine/signature.h"
#include "platform/platform.h"

namespace {

// buffer_offset of a buffer that holds no block: no block starts there.
constexpr int32_t NO_BLOCK = -INPUT_BLOCK;

uint8_t* buffer_start() { return ctx.input_buffer; }

// File offset of the byte at input_pos.
int64_t current_file_offset() {
  return static_cast<int64_t>(ctx.buffer_offset) + (ctx.input_pos - buffer_start());
}

// Reads the block that starts at file offset `at` into the buffer, never
// past archive_size: bytes behind the archive's data (a signature's
// certificate table) are never read as archive data. The bytes read.
int32_t read_block_at(int64_t at) {
  const int64_t left = ctx.archive_size - at;
  if (left <= 0) return 0;
  const uint32_t wanted = left < INPUT_BLOCK ? static_cast<uint32_t>(left) : static_cast<uint32_t>(INPUT_BLOCK);
  return static_cast<int32_t>(file_read_at(ctx.archive_file, static_cast<uint64_t>(at), buffer_start(), wanted));
}

// Places the input at a file offset, computed wide so that no value from the
// archive can overflow it; offsets past the archive's data hold nothing.
int position_at_file_offset(int64_t target) {
  if (target < 0) return RESULT_SEVERE;
  const int32_t within = static_cast<int32_t>(target % INPUT_BLOCK);
  const int64_t block = target - within;

  if (block != ctx.buffer_offset || ctx.input_pos == nullptr) {
    ctx.buffer_offset = block;
    ctx.input_count = read_block_at(block);
    if (ctx.input_count <= 0) {
      // Nothing usable is buffered now: the next positioning must read again
      // rather than take the old bytes for this block.
      ctx.buffer_offset = NO_BLOCK;
      ctx.input_count = 0;
      return RESULT_NO_DATA;
    }
    ctx.input_pos = buffer_start() + within;
    ctx.input_count -= within;
    return RESULT_OK;
  }
  // The block is in memory already: only the position moves.
  ctx.input_count += static_cast<int32_t>(ctx.input_pos - buffer_start()) - within;
  ctx.input_pos = buffer_start() + within;
  return RESULT_OK;
}

int pass_over(uint32_t length) {
  return position_at_file_offset(current_file_offset() + length);
}

}  // namespace

bool take_input_buffer() {
  ctx.input_buffer = static_cast<uint8_t*>(mem_alloc(INPUT_BLOCK + INPUT_SPARE));
  if (ctx.input_buffer == nullptr) return false;
  mem_fill(ctx.input_buffer + INPUT_BLOCK, 0, INPUT_SPARE);
  assemble_signature(ctx.local_signature, LOCAL_HEADER_TAIL);
  assemble_signature(ctx.central_signature, CENTRAL_HEADER_TAIL);
  assemble_signature(ctx.end_signature, END_RECORD_TAIL);
  return true;
}

void release_input_buffer() {
  mem_free(ctx.input_buffer);
  ctx.input_buffer = nullptr;
  ctx.input_pos = nullptr;
}

int open_archive() {
  ctx.archive_file = file_open(ctx.archive_path, "r");
  return ctx.archive_file == 0 ? 1 : 0;
}

int position_input(int64_t archive_offset) {
  return position_at_file_offset(archive_offset + ctx.prefix_length);
}

int position_input_at_file(int64_t file_offset) { return position_at_file_offset(file_offset); }

void drop_input_block() {
  ctx.buffer_offset = NO_BLOCK;
  ctx.input_count = 0;
}

uint32_t read_block(void* dest, uint32_t n) {
  uint8_t* out = static_cast<uint8_t*>(dest);
  uint32_t left = n;
  while (left > 0) {
    if (ctx.input_count <= 0) {
      ctx.input_count = read_block_at(ctx.buffer_offset + INPUT_BLOCK);
      if (ctx.input_count == 0) return n - left;
      ctx.buffer_offset += INPUT_BLOCK;
      ctx.input_pos = buffer_start();
    }
    const uint32_t k = left < static_cast<uint32_t>(ctx.input_count) ? left : static_cast<uint32_t>(ctx.input_count);
    mem_copy(out, ctx.input_pos, k);
    out += k;
    ctx.input_pos += k;
    ctx.input_count -= static_cast<int32_t>(k);
    left -= k;
  }
  return n;
}

int read_byte() {
  if (ctx.member_remaining <= 0) {
    --ctx.member_remaining;   // lift_member_limit counts the byte asked for past the end
    ctx.input_count = 0;
    return -1;
  }
  if (ctx.input_count <= 0) {
    ctx.input_count = read_block_at(ctx.buffer_offset + INPUT_BLOCK);
    if (ctx.input_count == 0) return -1;
    ctx.buffer_offset += INPUT_BLOCK;
    ctx.input_pos = buffer_start();
    limit_to_member();
    if (ctx.current_entry != nullptr && ctx.current_entry->encrypted && ctx.input_count > 0) {
      decrypt_member_bytes(ctx.current_entry->aes, ctx.input_pos, static_cast<uint32_t>(ctx.input_count));
    }
  }
  if (ctx.input_count <= 0) return -1;
  --ctx.input_count;
  return *ctx.input_pos++;
}

void limit_to_member() {
  if (ctx.input_count > ctx.member_remaining) {
    // The member ends inside the buffer: what remains of it is less than a block.
    if (ctx.member_remaining < 0) ctx.member_remaining = 0;
    const int32_t remaining = static_cast<int32_t>(ctx.member_remaining);
    ctx.leftover_pos = ctx.input_pos + remaining;
    ctx.leftover_count = ctx.input_count - remaining;
    ctx.input_count = remaining;
  } else {
    ctx.leftover_count = 0;
  }
  ctx.member_remaining -= ctx.input_count;
}

void lift_member_limit() {
  if (ctx.input_count > 0) ctx.member_remaining += ctx.input_count;
  if (ctx.leftover_count > 0) {
    // Held back bytes exist only when the member ended in the buffer, so
    // member_remaining is no more than a block here.
    const int32_t remaining = static_cast<int32_t>(ctx.member_remaining);
    ctx.input_count = ctx.leftover_count + remaining;
    ctx.input_pos = ctx.leftover_pos - remaining;
    ctx.leftover_count = 0;
  } else if (ctx.input_count < 0) {
    ctx.input_count = 0;
  }
}

int skip_bytes(uint32_t length) {
  if (length == 0) return RESULT_OK;
  return pass_over(length);
}
