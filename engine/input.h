// The input layer: all archive reading goes through one 8 KiB buffer.
// Positioning reads start at multiples of 8192, so moving inside the block in
// memory costs no file access; sequential reads refill the next block. While
// a member is read, the readable part of the buffer is confined to the
// member's bytes (limit_to_member ... lift_member_limit).
#pragma once

#include <stdint.h>

#include "engine/extract_context.h"
#include "engine/little_endian.h"

// 0 when archive_file is open, 1 otherwise.
int open_archive();
// Places the input at an archive offset. 0, RESULT_SEVERE (before the start of
// the file, nothing changed) or RESULT_NO_DATA (the block holds nothing).
int position_input(int32_t archive_offset);
// Reads the block that starts at file offset `at` into the input buffer,
// never past archive_size; returns the bytes read. The file must stand at `at`.
int32_t refill_block_at(int32_t at);
// Copies n header bytes (no confinement, no decryption); returns the count copied.
uint32_t read_block(void* dest, uint32_t n);
// Slow path of next_byte: refills, confines to the member. -1 ends the data.
int read_byte();
// Confine the readable bytes to the member, and undo it; always in pairs.
void limit_to_member();
void lift_member_limit();
// Passes over or reads the field after a header. 0, 1 (name cut), 3 or 51.
int skip_or_read_field(uint32_t length, int kind);


// The next byte of the current member's data as 0..255, or -1 at its end.
inline int next_byte() {
  if (ctx.input_count > 0) {
    --ctx.input_count;
    return *ctx.input_pos++;
  }
  return read_byte();
}
