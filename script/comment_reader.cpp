// The archive comment reader: the comment of exactly the end record the
// engine extracts from, found by the engine itself, converted to UTF-8.
#include "script/comment_reader.h"

#include "engine/extract.h"
#include "platform/platform.h"

void read_comment(const char* path, char** text, int32_t* length) {
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  if (!archive_comment(path, &bytes, &size)) return;
  // An OEM character takes at most three bytes in UTF-8.
  const uint32_t room = 3 * size + 1;
  char* copy = static_cast<char*>(mem_alloc(room));
  *text = copy;
  *length = 0;
  if (copy != nullptr) {
    oem_to_utf8(reinterpret_cast<const char*>(bytes), size, copy, room);
    *length = static_cast<int32_t>(text_length(copy));
  }
  mem_free(bytes);
}
