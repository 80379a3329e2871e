// The archive comment reader. Only the tail of the file is searched: the end
// record and its comment, found through the engine's end-record module.
#include "script/comment_reader.h"

#include "engine/end_record.h"
#include "platform/platform.h"

namespace {

// The part of the file's end that is searched.
constexpr uint32_t COMMENT_WINDOW = 32768;

// The comment as UTF-8 in a fresh block: an OEM character takes at most
// three bytes there.
void store_comment(const uint8_t* bytes, int32_t length, char** text, int32_t* stored_length) {
  const uint32_t size = 3 * static_cast<uint32_t>(length) + 1;
  char* copy = static_cast<char*>(mem_alloc(size));
  *text = copy;
  *stored_length = 0;
  if (copy == nullptr) return;
  oem_to_utf8(reinterpret_cast<const char*>(bytes), static_cast<uint32_t>(length), copy, size);
  *stored_length = static_cast<int32_t>(text_length(copy));
}

// The last end record in the window that has a comment, searched backwards.
// Its fixed part must lie wholly in the window with at least one byte after
// it, and the comment is cut to the bytes present. Bytes behind the comment
// (a signature appended to the signed program) do not disturb the search.
void find_comment(const uint8_t* window, int32_t n, char** text, int32_t* length) {
  for (int32_t highest = n - END_RECORD_SIZE - 1; highest >= 1;) {
    const int32_t at = find_end_signature(window, 1, highest);
    if (at < 0) return;
    highest = at - 1;
    const int32_t field = window[at + END_COMMENT_LENGTH_AT] | window[at + END_COMMENT_LENGTH_AT + 1] << 8;
    if (field == 0) continue;
    const int32_t present = n - at - END_RECORD_SIZE;
    store_comment(window + at + END_RECORD_SIZE, field < present ? field : present, text, length);
    return;
  }
}

}  // namespace

void read_comment(const char* path, char** text, int32_t* length) {
  const FileRef file = file_open(path, "rb");
  if (file == 0) return;
  uint8_t* window = static_cast<uint8_t*>(mem_alloc(COMMENT_WINDOW));
  if (window == nullptr) {
    file_close(file);
    return;
  }
  file_seek(file, 0, SEEK_FROM_END);
  const uint32_t size = file_tell(file);
  int32_t n = 0;
  if (size <= static_cast<uint32_t>(INT32_MAX)) {
    file_seek(file, size >= COMMENT_WINDOW ? static_cast<int32_t>(size - COMMENT_WINDOW) : 0,
              SEEK_FROM_START);
    n = static_cast<int32_t>(file_read(window, 1, COMMENT_WINDOW, file));
  }
  file_close(file);
  find_comment(window, n, text, length);
  mem_free(window);
}
