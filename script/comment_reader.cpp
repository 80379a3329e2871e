// The archive comment reader: the comment of exactly the end record the
// engine extracts from, found by the engine itself, converted to UTF-8.
#include "script/comment_reader.h"

#include "engine/entry_name.h"
#include "engine/extract.h"
#include "platform/platform.h"

namespace {

// A comment that begins with the byte-order mark is UTF-8 throughout.
constexpr uint8_t UTF8_MARK[] = {0xEF, 0xBB, 0xBF};

bool starts_with_mark(const uint8_t* bytes, uint32_t size) {
  return size >= sizeof UTF8_MARK && bytes[0] == UTF8_MARK[0] && bytes[1] == UTF8_MARK[1] &&
         bytes[2] == UTF8_MARK[2];
}

}  // namespace

void read_comment(FileRef file, char** text, int32_t* length) {
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  if (!archive_comment_of_file(file, &bytes, &size)) return;
  // An OEM character takes at most three bytes in UTF-8.
  const uint32_t room = 3 * size + 1;
  char* copy = static_cast<char*>(mem_alloc(room));
  *text = copy;
  *length = 0;
  if (copy != nullptr) {
    if (starts_with_mark(bytes, size)) {
      // Taken as it is, up to its first NUL; malformed sequences become '_'.
      mem_copy(copy, bytes + sizeof UTF8_MARK, size - sizeof UTF8_MARK);
      copy[size - sizeof UTF8_MARK] = '\0';
      sanitize_utf8(copy);
    } else {
      oem_to_utf8(reinterpret_cast<const char*>(bytes), size, copy, room);
    }
    *length = static_cast<int32_t>(text_length(copy));
  }
  mem_free(bytes);
}
