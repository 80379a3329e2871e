// The input layer over the one 8 KiB buffer (see input.h). The arithmetic is
// signed on purpose: member_remaining may run below zero at a member's end
// and lift_member_limit relies on that to put input_pos back on the first
// byte the consumer did not take.
#include "engine/input.h"

#include "engine/entry_name.h"
#include "engine/password.h"
#include "platform/platform.h"

namespace {

// Hosts whose names are stored in the OEM code page: MS-DOS, OS/2 HPFS, and
// NTFS as written by writers that claim this format version (5.0).
constexpr uint8_t NTFS_OEM_VERSION = 50;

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
int32_t read_block_at(int32_t at) {
  const int32_t left = ctx.archive_size - at;
  if (left <= 0) return 0;
  const uint32_t wanted = left < INPUT_BLOCK ? static_cast<uint32_t>(left) : static_cast<uint32_t>(INPUT_BLOCK);
  return static_cast<int32_t>(file_read(buffer_start(), 1, wanted, ctx.archive_file));
}

// Places the input at a file offset, computed wide so that no value from the
// archive can overflow it; offsets past 2 GiB are out of the engine's range.
int position_at_file_offset(int64_t target) {
  if (target < 0) return RESULT_SEVERE;
  if (target > INT32_MAX) return RESULT_NO_DATA;
  const int32_t within = static_cast<int32_t>(target % INPUT_BLOCK);
  const int32_t block = static_cast<int32_t>(target) - within;

  if (block != ctx.buffer_offset || ctx.input_pos == nullptr) {
    file_seek(ctx.archive_file, block, SEEK_FROM_START);
    ctx.buffer_offset = static_cast<int32_t>(file_tell(ctx.archive_file));
    ctx.input_count = read_block_at(ctx.buffer_offset);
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

bool name_is_oem(const EntryInfo* entry) {
  const uint8_t host = entry->host_system;
  if (host == HOST_MSDOS || host == HOST_HPFS) return true;
  return host == HOST_NTFS && ctx.central.version_made_by[0] == NTFS_OEM_VERSION;
}

NameEncoding encoding_of(const EntryInfo* entry) {
  if (entry != nullptr && entry->utf8_name) return NAME_UTF8;
  return entry != nullptr && name_is_oem(entry) ? NAME_OEM : NAME_ANSI;
}

// Reads the raw name and decodes it into entry_name as UTF-8. A name whose
// UTF-8 form does not fit is kept cut, with name_too_long set: it must not
// be written under the cut name.
int read_name(uint32_t length) {
  if (read_block(ctx.raw_name, length) != length) return RESULT_NO_DATA;
  ctx.name_too_long = decode_name(ctx.raw_name, length, encoding_of(ctx.current_entry), ctx.entry_name,
                                  sizeof ctx.entry_name)
                          ? 0
                          : 1;
  return RESULT_OK;
}

int read_extra(uint32_t length) {
  mem_free(ctx.extra_field);
  ctx.extra_field = static_cast<uint8_t*>(mem_alloc(length));
  if (ctx.extra_field == nullptr) return pass_over(length);
  return read_block(ctx.extra_field, length) == 0 ? RESULT_NO_DATA : RESULT_OK;
}

}  // namespace

int open_archive() {
  ctx.archive_file = file_open(ctx.archive_path, "r");
  return ctx.archive_file == 0 ? 1 : 0;
}

int32_t refill_block_at(int32_t at) { return read_block_at(at); }

int position_input(int32_t archive_offset) {
  return position_at_file_offset(static_cast<int64_t>(archive_offset) + ctx.prefix_length);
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
      decrypt_buffer(ctx.input_pos, static_cast<uint32_t>(ctx.input_count));
    }
  }
  if (ctx.input_count <= 0) return -1;
  --ctx.input_count;
  return *ctx.input_pos++;
}

void limit_to_member() {
  if (ctx.input_count > ctx.member_remaining) {
    if (ctx.member_remaining < 0) ctx.member_remaining = 0;
    ctx.leftover_pos = ctx.input_pos + ctx.member_remaining;
    ctx.leftover_count = ctx.input_count - ctx.member_remaining;
    ctx.input_count = ctx.member_remaining;
  } else {
    ctx.leftover_count = 0;
  }
  ctx.member_remaining -= ctx.input_count;
}

void lift_member_limit() {
  if (ctx.input_count > 0) ctx.member_remaining += ctx.input_count;
  if (ctx.leftover_count > 0) {
    ctx.input_count = ctx.leftover_count + ctx.member_remaining;
    ctx.input_pos = ctx.leftover_pos - ctx.member_remaining;
    ctx.leftover_count = 0;
  } else if (ctx.input_count < 0) {
    ctx.input_count = 0;
  }
}

int skip_or_read_field(uint32_t length, int kind) {
  if (length == 0) return RESULT_OK;
  switch (kind) {
    case FIELD_ENTRY_COMMENT:
    case FIELD_ARCHIVE_COMMENT:
    case FIELD_SKIP: return pass_over(length);
    case FIELD_NAME: return read_name(length);
    case FIELD_EXTRA: return read_extra(length);
    default: return RESULT_OK;
  }
}
