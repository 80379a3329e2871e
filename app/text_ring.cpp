// text_by_id: string-table texts in a ring of 8 buffers, so that one call of a
// formatter can take a caption, a format and an argument from the table at
// once. A text stays valid for 8 further calls; callers never keep one. The
// table's texts are UTF-16 in the resources, in the interface language
// (app/language.h), and UTF-8 here.
#include <windows.h>

#include "app/language.h"
#include "app/ui_state.h"
#include "platform/win32/wide_path.h"

namespace {
constexpr int RING_SIZE = 8;
char ring[RING_SIZE][TEXT_SIZE];
int ring_index;
}  // namespace

const char* text_by_id(int id) {
  // The index moves before use: the first call takes buffer 1, buffer 0 comes eighth.
  ring_index = (ring_index + 1) % RING_SIZE;
  char* text = ring[ring_index];
  text[0] = '\0';   // a missing entry leaves the buffer as it is: make it empty
  int length = 0;
  const WCHAR* found = string_resource(id, &length);
  if (found == nullptr) return text;
  // Cut to TEXT_CHARS - 1 characters, as the system's own loading cuts.
  WCHAR wide[TEXT_CHARS];
  int copied = 0;
  for (; copied < length && copied < static_cast<int>(TEXT_CHARS) - 1; ++copied) wide[copied] = found[copied];
  wide[copied] = L'\0';
  win32_paths::wide_to_utf8(wide, text, TEXT_SIZE);
  return text;
}
