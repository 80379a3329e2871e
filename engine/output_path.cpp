// Output path mapping. The name is checked as a whole first, by the name
// alone (engine/entry_name.h): a name that breaks a rule is refused before
// anything is created for it. It is then written back in place in its plain
// form (parts joined by '/', empty and "." parts left out) and its folders
// are created, one part at a time. The folder of the last entry is
// remembered, so that the entries of one folder create or look up nothing,
// and so is whether this run made it.
//
// Nothing is ever written through a link or junction that stands in the
// destination already (one pointing outside it would take the member, or
// have a file there replaced): a folder of the path found existing, or a
// final name in a folder this run did not make, that is one refuses the
// entry with its line. A name the user typed with a root names a place of
// the user's choosing, and is taken as it stands.
#include "engine/output_path.h"

#include "engine/entry_name.h"
#include "engine/extract_context.h"
#include "engine/ui_seam.h"
#include "platform/platform.h"

namespace {

constexpr char SLASH = '/';

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of a typed name's root: a leading separator, or a drive letter
// with its colon and a separator after it. 0 for a name without one.
uint32_t typed_root_length(const char* name) {
  if (is_name_separator(name[0])) return 1;
  if (is_ascii_letter(name[0]) && name[1] == ':') return is_name_separator(name[2]) ? 3 : 2;
  return 0;
}

// 1 when every part of the text after a root is empty, "." or writable.
int parts_are_writable(const char* text) {
  const char* part = text;
  for (const char* at = text;; ++at) {
    if (*at != '\0' && !is_name_separator(*at)) continue;
    const bool skipped = at == part || (at - part == 1 && part[0] == '.');
    if (!skipped && !part_is_writable(part, at)) return 0;
    if (*at == '\0') return 1;
    part = at + 1;
  }
}

// 1 when the text after a root has no part but empty ones and ".".
int comes_to_nothing(const char* text) {
  const char* part = text;
  for (const char* at = text;; ++at) {
    if (*at != '\0' && !is_name_separator(*at)) continue;
    const bool skipped = at == part || (at - part == 1 && part[0] == '.');
    if (!skipped) return 0;
    if (*at == '\0') return 1;
    part = at + 1;
  }
}

// Writes the name back in its plain form, in place: the root as typed with
// '/' for its separator, then the parts joined by '/', and a '/' at the end
// when the last part is empty or "." (the name ends in a separator, or in
// "/."): the name of a folder.
void write_plain(char* name, uint32_t root_length) {
  char* out = name;
  for (uint32_t i = 0; i < root_length; ++i, ++out) *out = is_name_separator(*out) ? SLASH : *out;
  const char* part = name + root_length;
  bool folder = false;
  for (const char* at = part;; ++at) {
    if (*at != '\0' && !is_name_separator(*at)) continue;
    const uint32_t length = static_cast<uint32_t>(at - part);
    const bool skipped = length == 0 || (length == 1 && part[0] == '.');
    if (!skipped) {
      if (out > name + root_length) *out++ = SLASH;
      for (uint32_t i = 0; i < length; ++i) *out++ = part[i];
    }
    if (*at == '\0') {
      folder = skipped;
      break;
    }
    part = at + 1;
  }
  if (folder && out > name + root_length) *out++ = SLASH;
  *out = '\0';
}

// What ensure_folder found.
enum FolderState { FOLDER_THERE = 0, FOLDER_MADE = 1, FOLDER_FAILED = -1, FOLDER_LINK = -2 };

// Makes sure the folder `path` exists: created, or found to be a folder.
// FOLDER_FAILED (with a line) when it cannot be made, a file standing in its
// place; with links_refused, FOLDER_LINK (without a line) when a link or
// junction stands there.
FolderState ensure_folder(const char* path, bool links_refused) {
  if (make_dir(path) == 0) return FOLDER_MADE;
  if (links_refused && path_is_link(path)) return FOLDER_LINK;
  const int32_t attributes = path_attributes(path);
  if (attributes != -1 && (attributes & ATTRIBUTE_FOLDER) != 0) return FOLDER_THERE;
  report_error(MESSAGE_CANNOT_MAKE_DIR, path);
  return FOLDER_FAILED;
}

// True when the folder path[0, length) is known to exist: it is the
// remembered folder or one above it.
bool known_to_exist(const char* path, uint32_t length) {
  const char* known = ctx.known_folder;
  for (uint32_t i = 0; i < length; ++i) {
    if (known[i] != path[i]) return false;
  }
  return known[length] == '\0' || known[length] == SLASH;
}

// Creates the folders of the plain path, up to its last '/'. MAP_READY, or
// MAP_FAILED with a line.
int32_t create_folders(char* path, uint32_t root_length, bool links_refused) {
  uint32_t folder_end = 0;
  // Whether the folder up to folder_end is one this run made: only then is
  // nothing in it but what this run put there.
  bool folder_new = false;
  for (uint32_t i = root_length; path[i] != '\0'; ++i) {
    if (path[i] != SLASH) continue;
    folder_end = i;
    if (known_to_exist(path, i)) {
      folder_new = ctx.known_folder_new != 0 && ctx.known_folder[i] == '\0';
      continue;
    }
    path[i] = '\0';
    const FolderState made = ensure_folder(path, links_refused);
    path[i] = SLASH;
    if (made == FOLDER_LINK) report_error(MESSAGE_UNSAFE_PATH, path);
    if (made < 0) return MAP_FAILED;
    if (made == FOLDER_MADE) ctx.created_folder = 1;
    folder_new = made == FOLDER_MADE;
  }
  text_copy_max(ctx.known_folder, path, folder_end);
  ctx.known_folder[folder_end] = '\0';
  ctx.known_folder_new = folder_new ? 1 : 0;
  return MAP_READY;
}

}  // namespace

int name_crosses_link(const char* name) {
  const uint32_t length = text_length(name);
  char* const path = static_cast<char*>(mem_alloc(length + 1));
  if (path == nullptr) return 1;
  mem_copy(path, name, length + 1);
  int crosses = 0;
  // Every folder on the way, then the whole name.
  for (uint32_t i = 1; i <= length && !crosses; ++i) {
    if (i < length && !is_name_separator(path[i])) continue;
    const char kept = path[i];
    path[i] = '\0';
    crosses = path_is_link(path);
    path[i] = kept;
  }
  mem_free(path);
  return crosses;
}

int32_t map_name(int typed) {
  if (ctx.current_entry->volume_label) return RESULT_VOLUME_LABEL;   // a drive's label is never changed
  char* const name = ctx.entry_name;
  const uint32_t root_length = typed ? typed_root_length(name) : 0;
  const bool safe = typed ? parts_are_writable(name + root_length) != 0 : name_stays_inside(name) != 0;
  if (!safe) {
    report_error(MESSAGE_UNSAFE_PATH, name);
    return MAP_FAILED;
  }
  // An empty name, or a root alone, is left as it stands for the caller's line.
  if (comes_to_nothing(name + root_length)) return typed ? MAP_FAILED : MAP_EMPTY_NAME;
  write_plain(name, root_length);
  const uint32_t length = text_length(name);

  // A folder entry ends in '/': its own folder is created with the others.
  ctx.created_folder = 0;
  const bool links_refused = root_length == 0;
  const int32_t created = create_folders(name, root_length, links_refused);
  if (created != MAP_READY) return created;
  if (name[length - 1] != SLASH) {
    // A name in a folder this run made cannot be a link already.
    if (links_refused && !ctx.known_folder_new && path_is_link(name)) {
      report_error(MESSAGE_UNSAFE_PATH, name);
      return MAP_FAILED;
    }
    return MAP_READY;
  }
  return ctx.created_folder ? int32_t{RESULT_FOLDER_ENTRY} : int32_t{MAP_NOTHING_TO_WRITE};
}
