// Output path mapping. Two paths grow side by side: the probe path takes
// every component and is only ever shown to the platform's name test; the
// output path takes the components that passed it, and a slash for every
// folder component either way. Folders are created, one at a time, under the
// output path. Both buffers hold the whole name, which neither path exceeds.
#include "engine/output_path.h"

#include "engine/ui_seam.h"
#include "engine/extract_context.h"
#include "platform/platform.h"

namespace {

constexpr char SLASH = '/';
constexpr char BACKSLASH = '\\';
// Drive letters count from 'a' as 1.
constexpr int DRIVE_LETTER_BASE = 'a' - 1;

bool is_separator(char c) { return c == SLASH || c == BACKSLASH; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void release_paths() {
  mem_free(ctx.probe_path);
  mem_free(ctx.output_path);
  ctx.probe_path = nullptr;
  ctx.probe_end = nullptr;
  ctx.output_path = nullptr;
  ctx.output_end = nullptr;
}

// Finds the drive of a volume-label entry. 0, or the result map_name gives
// up with (the buffers are released then).
int32_t settle_label_drive(const char* root) {
  int letter;
  if (ctx.rooted && root[0] != '\0' && root[1] == ':') {
    letter = oem_lower(static_cast<unsigned char>(root[0]));
  } else {
    char full[PATH_SIZE];
    const uint32_t length = current_folder_path(full, PATH_SIZE);
    if (length == 0 || length > PATH_SIZE) {
      release_paths();
      return MAP_LABEL_DRIVE_UNKNOWN;
    }
    letter = static_cast<unsigned char>(full[0]);   // as it stands: an upper-case drive is not labelled
  }
  ctx.label_drive = letter - DRIVE_LETTER_BASE;
  if (letter < 'a') {
    release_paths();
    return RESULT_VOLUME_LABEL;
  }
  return 0;
}

int32_t start_paths(const char* root) {
  ctx.probe_path = static_cast<char*>(mem_alloc(static_cast<uint32_t>(ctx.name_length) + 1));
  if (ctx.probe_path == nullptr) return RESULT_NO_PATH_BUFFERS;
  ctx.output_path = static_cast<char*>(mem_alloc(static_cast<uint32_t>(ctx.name_length) + 1));
  if (ctx.output_path == nullptr) {
    release_paths();
    return RESULT_NO_PATH_BUFFERS;
  }
  if (ctx.current_entry->volume_label) {
    const int32_t drive = settle_label_drive(root);
    if (drive != 0) return drive;
    ctx.probe_path[0] = '\0';
  } else if (ctx.rooted) {
    text_copy(ctx.probe_path, root);
  } else {
    ctx.probe_path[0] = '\0';
  }
  ctx.probe_end = ctx.probe_path + text_length(ctx.probe_path);
  ctx.output_end = text_copy(ctx.output_path, ctx.probe_path);
  return 0;
}

// Adds a folder component and makes sure the folder exists. 0, or
// MAP_FAILED with a line (the buffers are released then).
int32_t append_folder(const char* component) {
  ctx.probe_end = text_copy(ctx.probe_end, component);
  if (is_valid_name(ctx.probe_path)) ctx.output_end = text_copy(ctx.output_end, component);
  const int32_t attributes = path_attributes(ctx.output_path);
  if (attributes == -1) {
    if (make_dir(ctx.output_path) != 0) {
      report_error(MESSAGE_CANNOT_MAKE_DIR, ctx.output_path);
      release_paths();
      return MAP_FAILED;
    }
    ctx.created_folder = 1;
  } else if ((attributes & ATTRIBUTE_FOLDER) == 0) {
    report_error(MESSAGE_CANNOT_MAKE_DIR, ctx.output_path);
    release_paths();
    return MAP_FAILED;
  }
  *ctx.probe_end++ = SLASH;
  *ctx.probe_end = '\0';
  *ctx.output_end++ = SLASH;
  *ctx.output_end = '\0';
  return 0;
}

// Adds the final component; a name the platform refuses stays out of the
// output path, whose creation then fails with its own line.
void append_name(const char* component) {
  ctx.probe_end = text_copy(ctx.probe_end, component);
  if (ctx.current_entry->volume_label || is_valid_name(ctx.probe_path)) {
    ctx.output_end = text_copy(ctx.output_end, component);
  }
}

void take_result(char* name) {
  text_copy(name, ctx.output_path);
  release_paths();
}

// For a typed name: backslashes become slashes, and a leading slash or drive
// (with its slash) becomes the root. Returns where the rest of the name begins.
const char* take_root(char* name, char (&root)[4]) {
  for (char* at = name; *at != '\0'; ++at) {
    if (*at == BACKSLASH) *at = SLASH;
  }
  root[0] = '\0';
  if (name[0] == SLASH) {
    ctx.rooted = 1;
    root[0] = SLASH;
    root[1] = '\0';
    return name + 1;
  }
  if (is_ascii_letter(name[0]) && name[1] == ':') {
    ctx.rooted = 1;
    const int length = name[2] == SLASH ? 3 : 2;
    text_copy_max(root, name, static_cast<uint32_t>(length));
    root[length] = '\0';
    return name + length;
  }
  return name;
}

bool only_dots_and_blanks(const char* begin, const char* end) {
  for (const char* at = begin; at < end; ++at) {
    if (*at != '.' && *at != ' ') return false;
  }
  return true;
}

}  // namespace

int name_stays_inside(const char* name) {
  if (is_separator(name[0])) return 0;
  const char* component = name;
  for (const char* at = name;; ++at) {
    if (*at == ':') return 0;
    if (*at != '\0' && !is_separator(*at)) continue;
    const long length = at - component;
    const bool single_dot = length == 1 && component[0] == '.';
    if (length > 0 && !single_dot && only_dots_and_blanks(component, at)) return 0;
    if (*at == '\0') return 1;
    component = at + 1;
  }
}

int32_t map_name(int typed) {
  char* const name = ctx.entry_name;
  if (!typed && !name_stays_inside(name)) {
    report_error(MESSAGE_UNSAFE_PATH, name);
    return MAP_FAILED;
  }
  ctx.created_folder = 0;
  ctx.rooted = 0;
  ctx.name_length = static_cast<int32_t>(text_length(name));

  char root[4] = "";
  const char* rest = typed ? take_root(name, root) : name;
  // The paths grow in steps: started, a folder component at a time, then
  // taken as they are (a folder entry) or with the final name.
  int32_t r = start_paths(root);
  if (r != 0) return r;

  char component[PATH_SIZE];
  uint32_t gathered = 0;
  for (const char* at = rest; *at != '\0'; ++at) {
    if (*at == SLASH) {
      component[gathered] = '\0';
      r = append_folder(component);
      if (r != 0) return r;
      gathered = 0;
    } else {
      component[gathered++] = *at;
    }
  }
  component[gathered] = '\0';

  // A folder entry; a typed name that is nothing but its root is not one.
  if (*rest != '\0' && name[ctx.name_length - 1] == SLASH) {
    take_result(name);
    return ctx.created_folder ? int32_t{RESULT_FOLDER_ENTRY} : int32_t{MAP_NOTHING_TO_WRITE};
  }
  if (gathered == 0) {
    release_paths();
    return MAP_FAILED;
  }
  append_name(component);
  take_result(name);
  if (!ctx.current_entry->volume_label) return MAP_READY;

  const char label_root[4] = {static_cast<char>(ctx.label_drive + DRIVE_LETTER_BASE), ':', BACKSLASH, '\0'};
  return set_volume_label(label_root, name) == 0 ? MAP_NOTHING_TO_WRITE : MAP_FAILED;
}
