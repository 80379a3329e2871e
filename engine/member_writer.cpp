// The member writer. A member is kept only when it ended cleanly: its
// method known, its data complete, exactly its declared size, its CRC-32
// right (and for an encrypted member, its check passed). Where nothing
// stands under its final name, it is written there as a provisional file,
// which the system removes unless it is kept: at a failure, and when a
// killed run's handles are closed. Over an existing file it is written into
// a new file beside the final name and moved over that name once whole. Any
// failure removes the new file and leaves a file of the final name exactly
// as it was; a killed run leaves at most a file whose name says it is
// unfinished.
//
// A member whose whole output fits the window is held there instead: its
// file is made only once the member has been decoded and judged, and the
// one write of its data follows the create at once. Such a file needs no
// provisional mark (two more calls for every file, which under Wine take a
// round trip to the server each): between the create and the end of that
// write lies no more than between a create and its mark.
//
// Output is gathered in the 32 KiB window and written in whole blocks; the
// CRC-32 and the count of bytes run over each block as it goes out. A failed
// write marks the member (disk_full_state 2): nothing more is written for it,
// and the walk ends the run.
#include "engine/member_writer.h"

#include "codec/crc32.h"
#include "engine/extract_context.h"
#include "engine/input.h"
#include "engine/member_inflate.h"
#include "engine/member_lzma.h"
#include "engine/ui_seam.h"
#include "engine/zone_mark.h"
#include "platform/platform.h"

namespace {

constexpr int32_t DISK_FULL = 2;
// Attribute bits worth a call: anything besides the archive bit.
constexpr uint32_t ATTRIBUTES_BEYOND_ARCHIVE = 0x5F;
constexpr uint32_t ATTRIBUTES_SETTABLE = 0x7F;

// What the new file is called while it is written: the final name with this
// behind it ("liesmich.txt.unvollständig"), a number in between when that
// is taken; where the longer name would pass the longest part a file system
// takes, a short name of its own in the same folder.
constexpr char UNFINISHED[] = ".unvollst\xC3\xA4ndig";
constexpr char UNFINISHED_SHORT[] = "~unvollst\xC3\xA4ndig";
constexpr uint32_t PART_UNITS_MAX = 255;   // UTF-16 units of one part of a path
constexpr uint32_t NAME_TRIES = 1000;

// The decimal digits of number behind `at`; returns the terminator's place.
char* put_number(char* at, uint32_t number) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) *at++ = digits[--count];
  *at = '\0';
  return at;
}

// UTF-16 units of the last part of a path (after its last '/' or '\').
uint32_t last_part_units(const char* path) {
  const char* part = path;
  for (const char* at = path; *at != '\0'; ++at) {
    if (*at == '/' || *at == '\\') part = at + 1;
  }
  uint32_t units = 0;
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(part); *at != 0; ++at) {
    if ((*at & 0xC0) == 0x80) continue;   // a continuation byte
    units += *at >= 0xF0 ? 2 : 1;         // beyond the basic plane: a surrogate pair
  }
  return units;
}

// Builds the n-th candidate for the unfinished file's name into out
// (out_size bytes): the final name, or only its folder, and behind it the
// suffix or the short name. False when that does not fit: a name decoded
// from a code page can take three bytes for each of its characters, so a
// final name that fits its buffer may not fit with the suffix.
bool unfinished_name(char* out, uint32_t out_size, uint32_t n) {
  const uint32_t suffix_units = last_part_units(UNFINISHED) + 11;
  const bool beside = last_part_units(ctx.entry_name) + suffix_units <= PART_UNITS_MAX;
  // What is kept of the final name: all of it, or its folder with the separator.
  uint32_t kept = 0;
  for (uint32_t i = 0; ctx.entry_name[i] != '\0'; ++i) {
    if (beside || ctx.entry_name[i] == '/' || ctx.entry_name[i] == '\\') kept = i + 1;
  }
  // ".N.unvollständig" or "~unvollständig-N": a number of ten digits at most.
  char tail[sizeof UNFINISHED_SHORT + 12];
  char* end = tail;
  if (beside) {
    if (n > 0) {
      *end++ = '.';
      end = put_number(end, n + 1);
    }
    end = text_copy(end, UNFINISHED);
  } else {
    end = text_copy(tail, UNFINISHED_SHORT);
    *end++ = '-';
    end = put_number(end, n + 1);
  }
  const uint32_t tail_length = static_cast<uint32_t>(end - tail);
  if (kept >= out_size || tail_length >= out_size - kept) return false;
  mem_copy(out, ctx.entry_name, kept);
  mem_copy(out + kept, tail, tail_length + 1);
  return true;
}

// Creates the new file under a name nothing has yet. 0, or 1 with a line.
int open_unfinished() {
  for (uint32_t n = 0; n < NAME_TRIES; ++n) {
    if (!unfinished_name(ctx.unfinished_name, sizeof ctx.unfinished_name, n)) break;
    ctx.output_file = file_open(ctx.unfinished_name, "x");
    if (ctx.output_file != 0) return 0;
    // Taken by something: the next number. Anything else: no file here.
    if (path_attributes(ctx.unfinished_name) == -1) break;
  }
  ctx.unfinished_name[0] = '\0';
  report_error(MESSAGE_CANNOT_CREATE, ctx.entry_name);
  return 1;
}

// How the file a member is written to was made, and so how it goes at a
// failure and how it is put in place.
enum OutputKind {
  OUTPUT_NONE = 0,      // none made
  OUTPUT_PROVISIONAL,   // under the final name; the system removes it unless it is kept
  OUTPUT_PLAIN,         // under the final name, for a held member's data
  OUTPUT_BESIDE,        // under unfinished_name, to be moved over the final name
};

// Creates the file the member is written to under the final name where
// nothing stands there (provisionally, unless the member is held), else one
// beside it, for a member that may replace the file there or where the file
// could not be made. 0; RESULT_NAME_TAKEN, without a line, when a name that
// was to be free is taken (the walk asks about the file there); or
// RESULT_WRITE_FAILED with a line.
int32_t open_output() {
  ctx.output_file = ctx.held ? file_open(ctx.entry_name, "x") : file_create_provisional(ctx.entry_name);
  if (ctx.output_file != 0) {
    ctx.output_kind = ctx.held ? OUTPUT_PLAIN : OUTPUT_PROVISIONAL;
    return RESULT_OK;
  }
  if (!ctx.may_replace && path_attributes(ctx.entry_name) != -1) return RESULT_NAME_TAKEN;
  if (open_unfinished() != 0) return RESULT_WRITE_FAILED;
  ctx.output_kind = OUTPUT_BESIDE;
  return RESULT_OK;
}

// Closes and removes the new file, if one was made: the member failed, or
// was cancelled. A provisional file goes with its close.
void discard_unfinished() {
  if (ctx.output_file != 0) file_close(ctx.output_file);
  ctx.output_file = 0;
  if (ctx.output_kind == OUTPUT_PLAIN) remove_file(ctx.entry_name);
  if (ctx.output_kind == OUTPUT_BESIDE) remove_file(ctx.unfinished_name);
  ctx.output_kind = OUTPUT_NONE;
}

// The entry's DOS time as UTC. False when the stamp is not a valid date and
// time: the file then keeps the time it was written at.
bool entry_file_time(FileTime* time) {
  return dos_time_to_utc(ctx.entry.mod_date, ctx.entry.mod_time, time) == 0;
}

// What became of moving the finished file to its final name.
enum Placed { PLACED, NOT_PLACED, NAME_TAKEN };

// Puts the finished file, still open, under its final name: one made there
// stays, a provisional one kept; one beside it is moved over a file of that name
// when the walk settled that it may, else only to a free name. A read-only
// file in the way loses that attribute for the move and gets it back when
// the move fails.
Placed put_in_place() {
  if (ctx.output_kind == OUTPUT_PROVISIONAL) return file_keep(ctx.output_file) == 0 ? PLACED : NOT_PLACED;
  if (ctx.output_kind == OUTPUT_PLAIN) return PLACED;
  const int replace = ctx.may_replace;
  if (file_move_to(ctx.output_file, ctx.unfinished_name, ctx.entry_name, replace) == 0) return PLACED;
  const int32_t old_attributes = path_attributes(ctx.entry_name);
  if (!replace) return old_attributes != -1 ? NAME_TAKEN : NOT_PLACED;
  if (old_attributes != -1 && (old_attributes & ATTRIBUTE_READ_ONLY) != 0) {
    set_path_attributes(ctx.entry_name, static_cast<uint32_t>(old_attributes) & ~ATTRIBUTE_READ_ONLY);
    if (file_move_to(ctx.output_file, ctx.unfinished_name, ctx.entry_name, replace) == 0) return PLACED;
    set_path_attributes(ctx.entry_name, static_cast<uint32_t>(old_attributes));
  }
  return NOT_PLACED;
}

// Copies a stored member through the window. Stops at the member's end, at
// a failed write or a size beyond the declared one, or at a cancel noticed
// after a full window.
void copy_stored() {
  uint8_t* const window = ctx.window;
  // A held member's data, up to the whole buffer, goes out in one piece.
  const uint32_t capacity = ctx.held ? sizeof ctx.window : WINDOW_SIZE;
  uint32_t filled = 0;
  for (;;) {
    if (ctx.disk_full_state != 0 || ctx.size_exceeded) break;
    // Whole runs from the buffer while it holds member bytes.
    if (ctx.input_count > 0) {
      uint32_t run = static_cast<uint32_t>(ctx.input_count);
      if (run > capacity - filled) run = capacity - filled;
      mem_copy(window + filled, ctx.input_pos, run);
      ctx.input_pos += run;
      ctx.input_count -= static_cast<int32_t>(run);
      filled += run;
    } else {
      const int byte = read_byte();
      if (byte < 0) break;
      window[filled++] = static_cast<uint8_t>(byte);
    }
    if (filled == capacity) {
      drain_one_message();
      if (cancel_requested()) {
        ctx.member_cancelled = 1;
        return;
      }
      flush_window(window, capacity);
      filled = 0;
    }
  }
  if (filled != 0) flush_window(window, filled);
}

// What decoding a deflated member came to: the decoder's result. A cancel
// stops it before the next window is written.
InflateResult inflate_data() {
  const InflateResult result = inflate_member();
  if (result == INFLATE_STOPPED && cancel_requested()) ctx.member_cancelled = 1;
  return result;
}

// An AES member's authentication code runs over all its encrypted data:
// whatever of it the decoder left unread is read (and so decrypted) too.
void authenticate_the_rest() {
  ctx.input_pos += ctx.input_count;
  ctx.input_count = 0;
  while (read_byte() >= 0) {
    ctx.input_pos += ctx.input_count;
    ctx.input_count = 0;
  }
}

// Whether the code stored behind an AES member's data is the one its data
// gives. The AES state is idle afterwards.
bool code_matches() {
  const EntryPlace& place = ctx.places[ctx.entry.index];
  uint8_t stored[WINZIP_AES_CODE_SIZE];
  const int64_t at = place.data_start + static_cast<int64_t>(ctx.entry.compressed_size) - WINZIP_AES_CODE_SIZE;
  if (position_input_at_file(at) != RESULT_OK || read_block(stored, sizeof stored) != sizeof stored) {
    winzip_aes_end(&ctx.aes);
    return false;
  }
  return winzip_aes_finish_decrypt(&ctx.aes, stored) == WINZIP_AES_OK;
}

// The name on a line of its own, then the reason.
int32_t report_damaged(EngineMessage reason, int32_t result) {
  report_error(MESSAGE_NAME_ONLY, ctx.entry_name);
  report_error(reason, nullptr);
  return result;
}

// Writes output to the member's file. A short write marks the member
// (disk_full_state): nothing more is written for it, and the walk ends the run.
bool write_output(const uint8_t* data, uint32_t size) {
  if (file_write(data, 1, size, ctx.output_file) == size) return true;
  ctx.disk_full_state = DISK_FULL;
  return false;
}

// The lines of a member whose write failed.
int32_t report_disk_full() {
  report_error(MESSAGE_NAME_ONLY, ctx.entry_name);
  report_error(MESSAGE_DISK_FULL, nullptr);
  return RESULT_WRITE_FAILED;
}

// What became of the data: 0 when it is whole and right, else the result
// (with the lines) of what went wrong.
int32_t judge_member(InflateResult inflated) {
  if (ctx.disk_full_state != 0) return report_disk_full();
  if (ctx.method_unknown) {
    report_error(MESSAGE_UNKNOWN_METHOD, ctx.entry_name);
    return RESULT_ERROR;
  }
  if (inflated == INFLATE_NO_MEMORY) return report_damaged(MESSAGE_NO_MEMORY, RESULT_NO_INFLATE_MEMORY);
  // More or fewer bytes than declared, or a stream that broke off: damage.
  if (inflated != INFLATE_OK || ctx.size_exceeded || ctx.output_total != ctx.entry.uncompressed_size) {
    return report_damaged(MESSAGE_BAD_ARCHIVE, RESULT_ERROR);
  }
  // An AE-2 member keeps no CRC-32: its authentication code stands for it.
  const bool crc_kept = !ctx.entry.aes || winzip_aes_crc_checked(ctx.entry.aes_field);
  if (crc_kept && ctx.running_crc != ctx.entry.crc) {
    report_error(ctx.entry.encrypted ? MESSAGE_CRC_ENCRYPTED : MESSAGE_CRC_ERROR, ctx.entry_name);
    return RESULT_ERROR;
  }
  return RESULT_OK;
}

// The finished file: its time on the open file, put under its final name
// and closed, then the archive's Mark of the Web (before a read-only
// attribute could stop it) and the entry's attributes. A time or attributes
// that cannot be set give a line; the file, whole and right, stays. A name
// that was to be free and is taken removes the new file without a line: the
// walk asks about the file there and writes the member again.
int32_t finish_member() {
  FileTime time;
  bool settled = !entry_file_time(&time) || file_set_times(ctx.output_file, &time, &time) == 0;
  const Placed placed = put_in_place();
  if (placed != PLACED) {
    discard_unfinished();
    if (placed == NAME_TAKEN) return RESULT_NAME_TAKEN;
    report_error(MESSAGE_CANNOT_CREATE, ctx.entry_name);
    return RESULT_WRITE_FAILED;
  }
  file_close(ctx.output_file);
  ctx.output_file = 0;
  if (ctx.zone_id >= ZONE_INTERNET) write_zone_mark(ctx.entry_name, ctx.zone_id, ctx.archive_path);
  const uint32_t attributes = ctx.entry.attributes;
  if (attributes & ATTRIBUTES_BEYOND_ARCHIVE) {
    settled = set_path_attributes(ctx.entry_name, attributes & ATTRIBUTES_SETTABLE) == 0 && settled;
  }
  if (settled) return RESULT_OK;
  report_error(MESSAGE_CANNOT_SET_TIMES, ctx.entry_name);
  return RESULT_ERROR;
}

}  // namespace

int32_t flush_window(const uint8_t* data, uint32_t size) {
  if (size == 0) return RESULT_OK;
  if (ctx.disk_full_state != 0 || ctx.size_exceeded) return RESULT_WRITE_FAILED;
  // Output beyond the declared size is damage: it is not written.
  if (static_cast<uint64_t>(size) > static_cast<uint64_t>(ctx.entry.uncompressed_size) - ctx.output_total) {
    ctx.size_exceeded = 1;
    return RESULT_ERROR;
  }
  if (ctx.held) {
    // The pieces of a held member follow each other in the window (its
    // size keeps the decoder and the stored copy from passing on anything
    // before the last piece), so its output is output_total bytes from
    // held_data. Anything else is not written.
    if (ctx.output_total == 0) {
      ctx.held_data = data;
    } else if (ctx.held_data + ctx.output_total != data) {
      ctx.size_exceeded = 1;
      return RESULT_ERROR;
    }
  }
  ctx.running_crc = crc32_update(ctx.running_crc, data, size);
  ctx.output_total += size;
  if (!ctx.held && !write_output(data, size)) return RESULT_WRITE_FAILED;
  // The input has come as far as the window's last bytes needed.
  if (ctx.input_buffer != nullptr) report_progress(ctx.buffer_offset + (ctx.input_pos - ctx.input_buffer));
  return RESULT_OK;
}

uint32_t decoder_input(const uint8_t** data) {
  if (ctx.input_count <= 0) {
    // read_byte reads the next block and takes its first byte, which goes
    // back into the run.
    if (read_byte() < 0) return 0;
    --ctx.input_pos;
    ++ctx.input_count;
  }
  *data = ctx.input_pos;
  const uint32_t count = static_cast<uint32_t>(ctx.input_count);
  ctx.input_pos += count;
  ctx.input_count = 0;
  return count;
}

bool decoder_output(const uint8_t* data, uint32_t count) {
  do {
    const uint32_t part = count < WINDOW_SIZE ? count : WINDOW_SIZE;
    drain_one_message();
    if (cancel_requested()) return false;
    if (flush_window(data, part) != RESULT_OK) return false;
    data += part;
    count -= part;
  } while (count > 0);
  return true;
}

void report_progress(int64_t file_offset) {
  // The ZIP data starts prefix_length bytes into the file; the directory's
  // archive offset is the length of the data in front of it.
  const int64_t total = static_cast<int64_t>(ctx.end.directory_offset);
  int64_t reached = file_offset - ctx.prefix_length;
  if (reached < 0) reached = 0;
  if (reached > total) reached = total;
  progress_position(static_cast<uint64_t>(reached), static_cast<uint64_t>(total));
}

int32_t extract_member() {
  ctx.running_crc = 0;
  ctx.output_total = 0;
  ctx.size_exceeded = 0;
  ctx.member_cancelled = 0;
  ctx.method_unknown = 0;
  ctx.output_file = 0;
  ctx.output_kind = OUTPUT_NONE;
  // Held when all its output fits the buffer, before the decoder or the
  // stored copy would pass any of it on.
  ctx.held = ctx.entry.uncompressed_size < sizeof ctx.window ? 1 : 0;
  if (!ctx.held) {
    const int32_t opened = open_output();
    if (opened != RESULT_OK) return opened;
  }
  limit_to_member();
  InflateResult inflated = INFLATE_OK;
  if (ctx.entry.method == METHOD_DEFLATED || ctx.entry.method == METHOD_DEFLATE64) {
    inflated = inflate_data();
  } else if (ctx.entry.method == METHOD_LZMA || ctx.entry.method == METHOD_XZ) {
    inflated = lzma_member();
  } else {
    copy_stored();
  }
  if (ctx.entry.aes && !ctx.member_cancelled && ctx.disk_full_state == 0) authenticate_the_rest();
  lift_member_limit();

  // A cancel is a cancel: the unfinished file goes, without a line.
  if (ctx.member_cancelled) {
    discard_unfinished();
    return RESULT_CANCELLED;
  }
  // Damaged data, or a wrong password that passed the verifier.
  const bool code_wrong = ctx.entry.aes && ctx.disk_full_state == 0 && !code_matches();
  if (ctx.held) {
    // Its file now, where a file made before decoding would have been
    // found taken, failed or made.
    const int32_t opened = open_output();
    if (opened != RESULT_OK) return opened;
  }
  if (code_wrong) {
    report_error(MESSAGE_CRC_ENCRYPTED, ctx.entry_name);
    discard_unfinished();
    return RESULT_ERROR;
  }
  int32_t judged = judge_member(inflated);
  if (judged == RESULT_OK && ctx.held && ctx.output_total != 0 &&
      !write_output(ctx.held_data, static_cast<uint32_t>(ctx.output_total))) {
    judged = report_disk_full();
  }
  if (judged != RESULT_OK) {
    discard_unfinished();
    return judged;
  }
  return finish_member();
}
