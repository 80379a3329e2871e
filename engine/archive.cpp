// Archive location (see archive.h). The end of central directory
// record is searched for backwards from the end of the archive's data,
// through the input buffer in blocks of 8 KiB. Where it was found, compared
// with where its own numbers put it, tells how many bytes of stub stand in
// front of the ZIP data (prefix_length). The central directory is then
// checked to start where the record says, counting with the prefix and,
// failing that, without it.
//
// Files of up to 4 GiB - 1 are read (the largest program Windows starts);
// every offset is a signed 64-bit number, and numbers from the records are
// checked against the file before they place the input anywhere. When a
// field of the end record holds its marker, the ZIP64 end record in front of
// it (found through its locator) gives the numbers.
#include "engine/archive.h"

#include "engine/extract_context.h"
#include "engine/input.h"
#include "engine/signature.h"
#include "engine/signed_bound.h"

namespace {

// A record followed by the longest comment its 16-bit length allows fits.
constexpr int32_t MAX_SEARCH_LENGTH = 66000;
// A record that starts before a tail this short has its signature wholly in
// the last full block, so the tail need not be read; a longer tail may hold
// the signature's last bytes, which the overlap area brings to the block.
constexpr int32_t TAIL_READ_ABOVE = END_RECORD_SIZE - SIGNATURE_SIZE;
// The signature bytes that can reach past a block into the next one.
constexpr int32_t OVERLAP_BYTES = SIGNATURE_SIZE - 1;

// Marks an expected_end_offset that lies past the file.
constexpr int64_t OUT_OF_RANGE = -1;
// The largest file the engine reads.
constexpr uint64_t LARGEST_FILE = 0xFFFFFFFFu;

void note(LocationNotes* notes, EngineMessage message) {
  if (notes->count < LocationNotes::CAPACITY) notes->messages[notes->count++] = message;
}

void note_bad_archive(LocationNotes* notes) { note(notes, MESSAGE_BAD_ARCHIVE); }

// Reads length bytes from file offset `at` into the start of the buffer.
// False when the platform could not place the file or the read came short.
bool read_at(int64_t at, int32_t length) {
  ctx.buffer_offset = at;
  ctx.input_count = static_cast<int32_t>(
      file_read_at(ctx.archive_file, static_cast<uint64_t>(at), ctx.input_buffer, static_cast<uint32_t>(length)));
  return ctx.input_count == length;
}

// Keeps the first bytes of the block just scanned behind the buffer, where
// the scan of the block before it in the file finds a signature that runs on.
void keep_overlap() {
  mem_copy(ctx.input_buffer + INPUT_BLOCK, ctx.input_buffer, OVERLAP_BYTES);
}

// Scans the buffer from position `start` down to 0 for the end signature and
// returns its position, or -1. A signature counts only where its whole record
// lies inside the file, so that a stray one near the end cannot send the
// record read past the data; this also keeps the scan of the last full block
// out of the overlap area unless a tail has filled it.
int32_t scan_down(int32_t start) {
  const int64_t last_whole = ctx.archive_size - END_RECORD_SIZE - ctx.buffer_offset;
  return find_end_signature(ctx.input_buffer, 0, start < last_whole ? start : static_cast<int32_t>(last_whole));
}

// The backward search itself: the position of the signature in the buffer,
// whose block starts at buffer_offset, or -1.
int32_t search_backwards(int32_t search_length) {
  if (ctx.archive_size <= INPUT_BLOCK) {
    const int32_t size = static_cast<int32_t>(ctx.archive_size);
    if (!read_at(0, size)) return -1;
    return scan_down(size - END_RECORD_SIZE);
  }
  const int32_t tail = static_cast<int32_t>(ctx.archive_size % INPUT_BLOCK);
  ctx.buffer_offset = ctx.archive_size - tail;
  if (tail > TAIL_READ_ABOVE) {
    if (!read_at(ctx.buffer_offset, tail)) return -1;
    const int32_t found = scan_down(tail - END_RECORD_SIZE);
    if (found >= 0) return found;
    keep_overlap();
  }
  const int32_t blocks = (search_length - tail + INPUT_BLOCK - 1) / INPUT_BLOCK;
  for (int32_t block = 0; block < blocks && ctx.buffer_offset >= INPUT_BLOCK; ++block) {
    if (!read_at(ctx.buffer_offset - INPUT_BLOCK, INPUT_BLOCK)) return -1;
    const int32_t found = scan_down(INPUT_BLOCK - 1);
    if (found >= 0) return found;
    keep_overlap();
  }
  return -1;
}

// Where the end record lies when the ZIP data starts the file: behind the
// directory, and behind the ZIP64 records when there are some (their size).
// The numbers come from the file and may be anything: a place past the
// archive's data is OUT_OF_RANGE (the directory is in this file neither way).
void expect_end_record(uint64_t records_between) {
  const uint64_t largest = static_cast<uint64_t>(ctx.archive_size);
  const EndRecord& e = ctx.end;
  const bool fits = e.directory_offset <= largest && e.directory_size <= largest && records_between <= largest &&
                    e.directory_offset + e.directory_size + records_between <= largest;
  ctx.expected_end_offset =
      fits ? static_cast<int64_t>(e.directory_offset + e.directory_size + records_between) : OUT_OF_RANGE;
}

void take_end_record(const uint8_t* record) {
  read_end_record(record, &ctx.end);
  ctx.directory_end = ctx.end_record_offset;
  expect_end_record(0);
}

// Reads n bytes at a file offset through the input buffer.
bool read_file_bytes(int64_t at, void* out, uint32_t n) {
  return at >= 0 && position_input_at_file(at) == RESULT_OK && read_block(out, n) == n;
}

// The ZIP64 end record: found through the locator in front of the end
// record, where every writer puts it (right in front of the locator) or
// where its offset says counted from the file's start. Its numbers go into
// ctx.end; the directory ends where it begins. A writer must write these
// records when a field of the end record holds its marker, and some write
// them too when the numbers fit (a directory beyond 2 GiB): then, as
// always, they stand between the directory and the end record, and give
// no number that the end record holds itself. 0, or RESULT_SEVERE with a
// note when the records a marker asks for are not there or not whole.
int32_t take_zip64_end_record(LocationNotes* notes) {
  const bool required = end_record_points_to_zip64(ctx.end);
  const int64_t locator_at = ctx.end_record_offset - ZIP64_LOCATOR_SIZE;
  uint8_t locator[ZIP64_LOCATOR_SIZE];
  uint64_t record_offset = 0;
  uint32_t disks = 0;
  if (!read_file_bytes(locator_at, locator, sizeof locator) ||
      !read_zip64_locator(locator, &record_offset, &disks) || disks > 1) {
    if (!required) return RESULT_OK;
    note_bad_archive(notes);
    return RESULT_SEVERE;
  }
  const int64_t candidates[] = {locator_at - ZIP64_END_RECORD_SIZE,
                                record_offset < LARGEST_FILE ? static_cast<int64_t>(record_offset) : -1};
  for (const int64_t at : candidates) {
    uint8_t record[ZIP64_END_RECORD_SIZE];
    EndRecord widened = ctx.end;
    uint64_t record_size = 0;
    if (!read_file_bytes(at, record, sizeof record) || !read_zip64_end_record(record, &widened, &record_size) ||
        static_cast<uint64_t>(locator_at - at) != record_size) {
      continue;
    }
    ctx.end = widened;
    ctx.directory_end = at;
    expect_end_record(record_size + ZIP64_LOCATOR_SIZE);
    return RESULT_OK;
  }
  if (!required) return RESULT_OK;
  note_bad_archive(notes);
  return RESULT_SEVERE;
}

// Works out prefix_length from where the record stands and where its numbers
// put it. 0, or RESULT_ERROR with a note when the numbers cannot be right.
int32_t settle_prefix(LocationNotes* notes) {
  ctx.prefix_length = ctx.end_record_offset - ctx.expected_end_offset;
  if (ctx.prefix_length < 0) {
    note_bad_archive(notes);
    return RESULT_ERROR;
  }
  if (ctx.prefix_length > 0 && ctx.end.directory_offset == 0 && ctx.end.directory_size != 0) {
    // Data in front, yet a directory said to start the ZIP data: a writer
    // that counted from the file start but left the offset out. The directory
    // is taken to end where the record begins.
    note_bad_archive(notes);
    ctx.end.directory_offset = static_cast<uint64_t>(ctx.prefix_length);
    ctx.prefix_length = 0;
    return RESULT_ERROR;
  }
  return RESULT_OK;
}

// Inside the signed range: checked when the record was read, and
// settle_prefix only ever puts a file offset there.
int64_t directory_offset() {
  return static_cast<int64_t>(ctx.end.directory_offset);
}

bool central_signature_follows() {
  if (read_block(ctx.signature, SIGNATURE_SIZE) != static_cast<uint32_t>(SIGNATURE_SIZE)) return false;
  return signature_at(ctx.signature, ctx.central_signature);
}

// Looks for a central header at the directory offset, first with the prefix
// and then counting from the file's start, for writers whose offsets already
// include the stub. 0 found with the prefix; RESULT_ERROR found only without
// it (prefix_length is then 0); RESULT_SEVERE with a note when found neither
// way; or the positioning's code.
int32_t find_central_directory(LocationNotes* notes) {
  int positioned = position_input(directory_offset());
  if (positioned != RESULT_OK) return positioned;
  if (central_signature_follows()) return RESULT_OK;

  ctx.prefix_length = 0;
  positioned = position_input(directory_offset());
  if (positioned != RESULT_OK) return positioned;
  if (central_signature_follows()) return RESULT_ERROR;
  note_bad_archive(notes);
  return RESULT_SEVERE;
}

int32_t search_length_of_archive() {
  return ctx.archive_size < MAX_SEARCH_LENGTH ? static_cast<int32_t>(ctx.archive_size) : MAX_SEARCH_LENGTH;
}

// The search: 0 found and read, RESULT_ERROR not found, RESULT_NO_DATA
// found but not readable.
int locate_end_record(int32_t search_length) {
  const int32_t found = search_backwards(search_length);
  if (found < 0) return RESULT_ERROR;
  ctx.end_record_offset = ctx.buffer_offset + found;
  ctx.input_pos = ctx.input_buffer + found;
  ctx.input_count -= found;
  // A record that runs on past the block comes in with read_block's refill.
  uint8_t record[END_RECORD_SIZE];
  if (read_block(record, END_RECORD_SIZE) != static_cast<uint32_t>(END_RECORD_SIZE)) return RESULT_NO_DATA;
  take_end_record(record);
  return RESULT_OK;
}

// Passes over the archive comment behind the end record. 0, or
// RESULT_WARNING (with a note) when the comment runs past the data.
int check_archive_comment(LocationNotes* notes) {
  const uint32_t length = ctx.end.archive_comment_length;
  if (length == 0) return RESULT_OK;
  // A comment said to run past the file is damaged even where passing over
  // it would land inside the last block and so not fail.
  const int64_t comment_end = static_cast<int64_t>(ctx.end_record_offset) + END_RECORD_SIZE + length;
  if (comment_end > ctx.archive_size || skip_bytes(length) != RESULT_OK) {
    note(notes, MESSAGE_COMMENT_BAD);
    return RESULT_WARNING;
  }
  return RESULT_OK;
}

// Everything between opening the archive and walking its directory.
int32_t locate_directory(LocationNotes* notes, bool* directory_found) {
  ctx.buffer_offset = 0;
  ctx.input_pos = ctx.input_buffer;
  int32_t result = locate_end_record(search_length_of_archive());
  if (result == RESULT_ERROR) note_bad_archive(notes);
  // Found, but not to be read: the file failed.
  if (result == RESULT_NO_DATA) note(notes, MESSAGE_CANNOT_OPEN);
  if (result == RESULT_OK) result = check_archive_comment(notes);
  if (is_error(result)) return RESULT_NO_ARCHIVE;
  const int32_t zip64 = take_zip64_end_record(notes);
  if (zip64 != RESULT_OK) return zip64;
  if (ctx.expected_end_offset == OUT_OF_RANGE) {
    // The directory would end past the file: it is in this file neither way.
    note_bad_archive(notes);
    return RESULT_SEVERE;
  }

  result = graver(result, settle_prefix(notes));
  if (ctx.expected_end_offset == 0 && ctx.end.directory_size == 0) {
    note_bad_archive(notes);   // no entries at all
    return graver(result, RESULT_WARNING);
  }

  const int32_t located = find_central_directory(notes);
  if (is_severe(located)) return located;
  result = graver(result, located);

  // Back to the first central header, where the walk begins.
  const int positioned = position_input(directory_offset());
  if (positioned != RESULT_OK) return positioned;
  *directory_found = true;
  return result;
}

// The archive's file: the one the caller handed in, or the file at
// archive_path opened now. Its size in *size. 0, RESULT_NO_ARCHIVE or
// RESULT_PATH_IS_FOLDER.
int32_t take_file(uint64_t* size) {
  if (ctx.archive_file != 0) return file_size(ctx.archive_file, size) == 0 ? RESULT_OK : RESULT_NO_ARCHIVE;
  PathInfo found;
  if (path_lookup(ctx.archive_path, &found) != 0) return RESULT_NO_ARCHIVE;
  if (found.is_folder) return RESULT_PATH_IS_FOLDER;
  if (open_archive() != 0) return RESULT_NO_ARCHIVE;
  ctx.archive_opened_here = 1;
  // The size of the file opened, which need not be the one looked up.
  if (file_size(ctx.archive_file, size) != 0) {
    close_archive();
    return RESULT_NO_ARCHIVE;
  }
  return RESULT_OK;
}

// Takes the archive's file and the end of its signed part as the end of its
// data (see signed_bound.h). 0, RESULT_NO_ARCHIVE or RESULT_PATH_IS_FOLDER;
// with notes, a note for a file out of the engine's range. Every way out
// but 0 has closed the file (see close_archive).
int32_t open_bounded(LocationNotes* notes) {
  uint64_t size = 0;
  const int32_t taken = take_file(&size);
  if (taken != RESULT_OK) {
    if (taken == RESULT_NO_ARCHIVE && notes != nullptr) note(notes, MESSAGE_CANNOT_OPEN);
    close_archive();
    return taken;
  }
  if (size > LARGEST_FILE) {
    // Out of the engine's range: treated as a file without an end record.
    if (notes != nullptr) note_bad_archive(notes);
    close_archive();
    return RESULT_NO_ARCHIVE;
  }
  const uint32_t headers = size < PE_HEADERS_READ ? static_cast<uint32_t>(size) : PE_HEADERS_READ;
  // Where the signed part ends is known only from the whole headers: a file
  // whose headers cannot be read is not read at all.
  if (file_read_at(ctx.archive_file, 0, ctx.input_buffer, headers) != headers) {
    if (notes != nullptr) note(notes, MESSAGE_CANNOT_OPEN);
    close_archive();
    return RESULT_NO_ARCHIVE;
  }
  ctx.archive_size = static_cast<int64_t>(signed_data_end(ctx.input_buffer, headers, size));
  return RESULT_OK;
}

}  // namespace

int32_t locate_archive(LocationNotes* notes, bool* directory_found) {
  *directory_found = false;
  const int32_t opened = open_bounded(notes);
  if (opened != RESULT_OK) return opened;
  return locate_directory(notes, directory_found);
}

void close_archive() {
  if (ctx.archive_opened_here) file_close(ctx.archive_file);
  ctx.archive_file = 0;
  ctx.archive_opened_here = 0;
}

bool read_archive_comment(uint8_t** comment, uint32_t* length) {
  *comment = nullptr;
  *length = 0;
  if (open_bounded(nullptr) != RESULT_OK) return false;
  ctx.buffer_offset = 0;
  ctx.input_pos = ctx.input_buffer;
  const bool found = locate_end_record(search_length_of_archive()) == RESULT_OK;
  const uint32_t size = ctx.end.archive_comment_length;
  // The comment of exactly this record, whole inside the archive's data, or none.
  const int64_t comment_end = static_cast<int64_t>(ctx.end_record_offset) + END_RECORD_SIZE + size;
  bool read = false;
  if (found && size > 0 && comment_end <= ctx.archive_size) {
    *comment = static_cast<uint8_t*>(mem_alloc(size));
    read = *comment != nullptr && read_block(*comment, size) == size;
    if (read) {
      *length = size;
    } else {
      mem_free(*comment);
      *comment = nullptr;
    }
  }
  close_archive();
  return read;
}

int32_t locate_archive_of_file(FileRef file, ArchiveFacts* facts, LocationNotes* notes) {
  mem_fill(&ctx, 0, sizeof ctx);
  mem_fill(facts, 0, sizeof *facts);
  ctx.archive_file = file;
  ctx.archive_path = "";
  if (!take_input_buffer()) return RESULT_NO_BUFFER;
  bool found = false;
  const int32_t result = locate_archive(notes, &found);
  if (found) {
    facts->directory_found = true;
    facts->end = ctx.end;
    facts->end_record_offset = ctx.end_record_offset;
    facts->directory_start = directory_offset() + ctx.prefix_length;
    facts->directory_end = ctx.directory_end;
    facts->data_end = ctx.archive_size;
  }
  close_archive();
  release_input_buffer();
  return result;
}
