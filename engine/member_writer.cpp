// The member writer. Output is gathered in the 32 KiB window and written in
// whole blocks; the CRC-32 runs over each block as it goes out. A failed
// write marks the member (disk_full_state 2): nothing more is written for
// it, the file is removed, and the walk ends the run.
#include "engine/member_writer.h"

#include "engine/ui_seam.h"
#include "codec/crc32.h"
#include "codec/inflate.h"
#include "engine/extract_context.h"
#include "engine/input.h"
#include "engine/zone_mark.h"
#include "platform/platform.h"

namespace {

constexpr int32_t DISK_FULL = 2;
// Attribute bits worth a call: anything besides the archive bit.
constexpr uint32_t ATTRIBUTES_BEYOND_ARCHIVE = 0x5F;
constexpr uint32_t ATTRIBUTES_SETTABLE = 0x7F;
// Results of inflate_member.
constexpr int INFLATE_NO_MEMORY = 3;

int32_t report_disk_full() {
  // The name is an argument the text does not use.
  report_error(MESSAGE_DISK_FULL, ctx.entry_name);
  ctx.disk_full_state = DISK_FULL;
  return RESULT_WRITE_FAILED;
}

// Creates the output file; a read-only file in the way has its attributes
// cleared and the open is tried once more. 0, or 1 with a line.
int open_output() {
  ctx.output_file = file_open(ctx.entry_name, "wb");
  if (ctx.output_file != 0) return 0;
  set_path_attributes(ctx.entry_name, 0);
  ctx.output_file = file_open(ctx.entry_name, "wb");
  if (ctx.output_file != 0) return 0;
  report_error(MESSAGE_CANNOT_CREATE, ctx.entry_name);
  return 1;
}

// The entry's DOS time as UTC, for the last write and the last access.
// 3 (both times to set), or 0 when the stamp is not a valid date and time.
int entry_file_time(FileTime* write_time, FileTime* access_time) {
  if (dos_time_to_utc(ctx.entry.mod_date, ctx.entry.mod_time, write_time) != 0) return 0;
  *access_time = *write_time;
  return 3;
}

// Closes the output file, then gives it the entry's attributes and times.
// The creation time stays as the platform set it.
void set_times_and_attributes() {
  FileTime write_time = 0;
  FileTime access_time = 0;
  const int mask = entry_file_time(&write_time, &access_time);
  file_close(ctx.output_file);
  ctx.output_file = 0;
  // The archive's Mark of the Web, handed on before a read-only attribute
  // could stop the stream from being written. Where streams do not exist
  // there is nothing to hand on.
  if (ctx.zone_id >= ZONE_INTERNET) write_zone_mark(ctx.entry_name, ctx.zone_id, ctx.archive_path);
  // Reopened before a read-only attribute could stop it.
  const FileRef timed = file_open(ctx.entry_name, "r+");
  const uint32_t attributes = ctx.current_entry->attributes;
  if (attributes & ATTRIBUTES_BEYOND_ARCHIVE) set_path_attributes(ctx.entry_name, attributes & ATTRIBUTES_SETTABLE);
  if (timed == 0) {
    report_error(MESSAGE_CANNOT_OPEN, ctx.entry_name);
    return;
  }
  if (mask != 0) file_set_times(timed, (mask & 2) ? &access_time : nullptr, (mask & 1) ? &write_time : nullptr);
  file_close(timed);
}

// Copies a stored member through the window. Stops at the member's end, at
// a failed write, or at a cancel noticed after a full window.
void copy_stored() {
  uint8_t* const window = ctx.window;
  uint32_t filled = 0;
  for (;;) {
    if (ctx.disk_full_state != 0) break;
    // Whole runs from the buffer while it holds member bytes.
    if (ctx.input_count > 0) {
      uint32_t run = static_cast<uint32_t>(ctx.input_count);
      if (run > WINDOW_SIZE - filled) run = WINDOW_SIZE - filled;
      mem_copy(window + filled, ctx.input_pos, run);
      ctx.input_pos += run;
      ctx.input_count -= static_cast<int32_t>(run);
      filled += run;
    } else {
      const int byte = read_byte();
      if (byte < 0) break;
      window[filled++] = static_cast<uint8_t>(byte);
    }
    if (filled == WINDOW_SIZE) {
      drain_one_message();
      if (cancel_requested()) break;
      flush_window(window, WINDOW_SIZE);
      filled = 0;
    }
  }
  if (filled != 0) flush_window(window, filled);
}

// Decodes a deflated member. 0, or RESULT_ERROR / RESULT_NO_INFLATE_MEMORY
// with the name and the reason on two lines.
int32_t inflate_data() {
  const int r = inflate_member();
  if (r == 0) return RESULT_OK;
  report_error(MESSAGE_NAME_ONLY, ctx.entry_name);
  if (r == INFLATE_NO_MEMORY) {
    report_error(MESSAGE_NO_MEMORY, nullptr);
    return RESULT_NO_INFLATE_MEMORY;
  }
  report_error(MESSAGE_BAD_ARCHIVE, nullptr);
  return RESULT_ERROR;
}

}  // namespace

int32_t flush_window(const uint8_t* data, uint32_t size) {
  ctx.running_crc = crc32_update(ctx.running_crc, data, size);
  if (size == 0) return RESULT_OK;
  if (ctx.disk_full_state != 0) return RESULT_WRITE_FAILED;
  if (file_write(data, 1, size, ctx.output_file) < size) return report_disk_full();
  return RESULT_OK;
}

int32_t extract_member() {
  ctx.running_crc = 0;
  if (open_output() != 0) return RESULT_WRITE_FAILED;
  limit_to_member();

  int32_t result = RESULT_OK;
  switch (ctx.entry.method) {
    case METHOD_STORED: copy_stored(); break;
    case METHOD_DEFLATED: result = inflate_data(); break;
    default:
      report_error(MESSAGE_UNKNOWN_METHOD, ctx.entry_name);
      file_close(ctx.output_file);   // left behind empty
      ctx.output_file = 0;
      lift_member_limit();
      return RESULT_WARNING;
  }

  set_times_and_attributes();
  if (cancel_requested()) remove_file(ctx.entry_name);
  if (ctx.disk_full_state != 0) {
    remove_file(ctx.entry_name);
    report_error(MESSAGE_NAME_ONLY, ctx.entry_name);
    report_error(MESSAGE_DISK_FULL, nullptr);
    result = RESULT_WRITE_FAILED;
  }
  if (is_error(result)) {
    lift_member_limit();
    return result;
  }
  if (ctx.running_crc != ctx.entry.crc) {
    report_error(ctx.current_entry->encrypted ? MESSAGE_CRC_ENCRYPTED : MESSAGE_CRC_ERROR, ctx.entry_name);
    remove_file(ctx.entry_name);
    result = RESULT_ERROR;
  }
  lift_member_limit();
  return result;
}
