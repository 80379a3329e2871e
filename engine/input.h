// The input layer: all archive reading goes through one 8 KiB buffer.
// Positioning reads start at multiples of 8192, so moving inside the block in
// memory costs no file access; sequential reads refill the next block. While
// a member is read, the readable part of the buffer is confined to the
// member's bytes (limit_to_member ... lift_member_limit).
#pragma once

#include <stdint.h>

#include "engine/extract_context.h"
#include "engine/little_endian.h"

// Obtains the input buffer and assembles the record signatures every use of
// the input starts with; false without memory. release_input_buffer frees
// the buffer (null is fine).
bool take_input_buffer();
void release_input_buffer();
// 0 when archive_file is open, 1 otherwise.
int open_archive();
// Places the input at an archive offset. 0, RESULT_SEVERE (before the start of
// the file, nothing changed) or RESULT_NO_DATA (the block holds nothing).
int position_input(int64_t archive_offset);
// The same at a file offset.
int position_input_at_file(int64_t file_offset);
// Forgets the block in memory, whose bytes may have been decrypted in place:
// the next positioning reads it from the file again.
void drop_input_block();
// Copies n header bytes (no confinement, no decryption); returns the count copied.
uint32_t read_block(void* dest, uint32_t n);
// Slow path of next_byte: refills, confines to the member. -1 ends the data.
int read_byte();
// Confine the readable bytes to the member, and undo it; always in pairs.
void limit_to_member();
void lift_member_limit();
// Passes over length bytes of the input. 0, RESULT_SEVERE (a position before
// the file's start) or RESULT_NO_DATA (nothing there).
int skip_bytes(uint32_t length);


// The next byte of the current member's data as 0..255, or -1 at its end.
inline int next_byte() {
  if (ctx.input_count > 0) {
    --ctx.input_count;
    return *ctx.input_pos++;
  }
  return read_byte();
}
