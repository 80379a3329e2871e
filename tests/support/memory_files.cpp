// Memory file layer (see memory_files.h): the same results as the platform's
// file primitives for the calls the engine makes, on one archive image and
// one sink.
#include "tests/support/memory_files.h"

#include <string.h>

#include "platform/platform.h"

namespace {

// The only two handles file_open hands out; 0 is left free to mean failure, and every primitive
// below treats any other handle as not open.
constexpr FileRef ARCHIVE = 1;
constexpr FileRef SINK = 2;

// Set by memory_files_serve and shared by every open: one archive image and one sink name at a
// time.
const char* archive_name;
const char* sink_name;
const uint8_t* archive_data;
uint32_t archive_size;
// The read cursor, shared by file_read, file_seek, file_tell and file_read_at, and set back to 0
// by each open of the archive.
uint32_t archive_position;
std::string* captured;
size_t capture_limit;

}  // namespace

// Only the pointer is kept, so data must stay alive while the engine reads. Serving again replaces
// the archive and rewinds.
void memory_files_serve(const char* name, const uint8_t* data, uint32_t size, const char* null_name) {
  archive_name = name;
  archive_data = data;
  archive_size = size;
  archive_position = 0;
  sink_name = null_name;
}

FileRef file_open(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return 0;
  // A mode reads when it starts with 'r' and its second character is not '+': "rb" reads the
  // archive, while "r+", "w" and "a" can only open the sink.
  const bool reading = mode[0] == 'r' && mode[1] != '+';
  if (reading && archive_name != nullptr && strcmp(name, archive_name) == 0) {
    archive_position = 0;
    return ARCHIVE;
  }
  if (!reading && sink_name != nullptr && strcmp(name, sink_name) == 0) return SINK;
  return 0;
}

int file_close(FileRef f) { return f == ARCHIVE || f == SINK ? 0 : 1; }

uint32_t file_read(void* buffer, uint32_t size, uint32_t count, FileRef f) {
  if (f != ARCHIVE || size == 0) return 0;
  // The product is taken in 64 bits so that size times count cannot wrap. Example: size 4, count
  // 10, 6 bytes left gives n = 6 and a return of 1, yet the cursor moves by all 6 bytes.
  const uint64_t wanted = static_cast<uint64_t>(size) * count;
  // A cursor sought past the end leaves 0 bytes rather than a wrapped count.
  const uint32_t left = archive_position < archive_size ? archive_size - archive_position : 0;
  const uint32_t n = wanted < left ? static_cast<uint32_t>(wanted) : left;
  memcpy(buffer, archive_data + archive_position, n);
  archive_position += n;
  return n / size;
}

void memory_files_capture(std::string* out, size_t limit) {
  captured = out;
  capture_limit = limit;
}

uint32_t file_write(const void* buffer, uint32_t size, uint32_t count, FileRef f) {
  if (f != SINK || size == 0) return 0;
  if (captured != nullptr) {
    const size_t bytes = static_cast<size_t>(size) * count;
    // Example: limit 10 with 8 bytes captured, a 5-byte write appends 2 and still reports the
    // whole count.
    const size_t room = captured->size() < capture_limit ? capture_limit - captured->size() : 0;
    captured->append(static_cast<const char*>(buffer), bytes < room ? bytes : room);
  }
  return count;
}

int file_seek(FileRef f, int32_t offset, int origin) {
  if (f != ARCHIVE) return 1;
  int64_t base = 0;
  // Any origin other than these two counts from the start.
  if (origin == SEEK_FROM_CURRENT) base = archive_position;
  if (origin == SEEK_FROM_END) base = archive_size;
  const int64_t target = base + offset;
  // A target past the end is accepted as long as it fits in 32 bits; reads there return 0.
  if (target < 0 || target > 0xFFFFFFFFll) return 1;
  archive_position = static_cast<uint32_t>(target);
  return 0;
}

uint32_t file_tell(FileRef f) { return f == ARCHIVE ? archive_position : 0xFFFFFFFFu; }

// No times are kept, so setting them always fails.
int file_set_times(FileRef, const FileTime*, const FileTime*) { return 1; }

uint32_t file_read_at(FileRef f, uint64_t at, void* buffer, uint32_t n) {
  // Unlike file_read it leaves the cursor just after what it read, so a following file_read
  // continues from there.
  if (f != ARCHIVE || at >= archive_size) return 0;
  const uint64_t left = archive_size - at;
  const uint32_t count = n < left ? n : static_cast<uint32_t>(left);
  memcpy(buffer, archive_data + at, count);
  archive_position = static_cast<uint32_t>(at + count);
  return count;
}

int file_size(FileRef f, uint64_t* size) {
  if (f != ARCHIVE) return 1;
  *size = archive_size;
  return 0;
}

// The sink is written in place: there is no file to move.
int move_replace(const char*, const char*) { return 1; }
