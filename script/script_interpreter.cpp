// The script interpreter. The script is read twice over the same text: for
// the presets while the main dialog starts, and for the Delete lines after
// the destination has been created and entered.
//
// Buffers are fixed; a value that does not fit one is cut where cutting is
// harmless (a caption, a list line, an over-long script line) and refused
// where a cut text would name something else (paths, the setup command).
#include "script/script_interpreter.h"

#include "engine/entry_name.h"
#include "engine/output_path.h"
#include "engine/ui_seam.h"

namespace {

// Appends src to the text in dst (size bytes) when the whole of it fits.
bool append_fitting(char* dst, const char* src, uint32_t size) {
  const uint32_t used = text_length(dst);
  if (used + text_length(src) >= size) return false;
  text_copy(dst + used, src);
  return true;
}

bool copy_fitting(char* dst, const char* src, uint32_t size) {
  dst[0] = '\0';
  return append_fitting(dst, src, size);
}

// Copies src into dst (size bytes), cut after its last whole UTF-8
// character that fits.
void copy_cut(char* dst, const char* src, uint32_t size) {
  uint32_t length = 0;
  while (src[length] != '\0' && length + 1 < size) ++length;
  if (src[length] != '\0') {
    // Cut: not inside a character's sequence.
    while (length > 0 && (static_cast<unsigned char>(src[length]) & 0xC0) == 0x80) --length;
  }
  mem_copy(dst, src, length);
  dst[length] = '\0';
}

// Expands environment references; a reference to a variable that does not
// exist stays as written. A value whose expansion does not fit is empty.
void expand_value(const char* raw, char* value) {
  if (!expand_environment(raw, value, SCRIPT_VALUE_SIZE)) value[0] = '\0';
}

// The destination a Path value names: ".\x" is x relative to the start
// folder; "\x" and "d:x" stand as written; anything else lies below the
// program-files folder, or relative to the start folder when the registry
// does not name one. False when the result does not fit a path.
bool resolve_destination(const char* value, char* out) {
  if (value[0] == '.' && value[1] == '\\') return copy_fitting(out, value + 2, PATH_SIZE);
  if (value[0] == '\\' || (value[0] != '\0' && value[1] == ':'))
    return copy_fitting(out, value, PATH_SIZE);
  if (!program_files_folder(out, PATH_SIZE)) out[0] = '\0';
  if (out[0] != '\0' && !append_backslash(out, PATH_SIZE)) return false;
  return append_fitting(out, value, PATH_SIZE);
}

// The decimal digits of number into out (11 bytes at most with the
// terminator); returns the terminator's position.
char* put_number(char* out, uint32_t number) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) *out++ = digits[--count];
  *out = '\0';
  return out;
}

// Creates the first "TobSFX<n>" in the temporary folder that does not exist
// yet, and names it in out: a folder this run made itself, never one that
// someone else put there first. False when none can be made or the name
// does not fit a path.
bool create_temp_folder(char* out) {
  if (!temp_folder(out, PATH_SIZE) || !append_backslash(out, PATH_SIZE)) return false;
  const uint32_t folder_length = text_length(out);
  constexpr char STEM[] = "TobSFX";
  constexpr uint32_t NUMBER_ROOM = sizeof STEM + 10;
  constexpr uint32_t TRIES = 100000;
  if (folder_length + NUMBER_ROOM > PATH_SIZE) return false;
  char* const number_at = text_copy(out + folder_length, STEM);
  for (uint32_t number = 0; number < TRIES; ++number) {
    put_number(number_at, number);
    const int made = make_dir(out);
    if (made == DIR_MADE) return true;
    if (made != DIR_EXISTS) return false;
  }
  return false;
}

// Deletes value taken relative to the current folder, the destination. The
// name keeps the rules of an entry name: nothing outside the destination,
// no device, nothing the system would read as another name, nothing through
// a link or junction standing there; a name that breaks them deletes
// nothing and gets an error line.
void delete_in_destination(const char* value) {
  if (!name_stays_inside(value) || name_crosses_link(value)) {
    report_error(MESSAGE_UNSAFE_PATH, value);
    return;
  }
  remove_file(value);
}

// Keys are ASCII: compared letter by letter without regard to case.
bool key_is(const char* key, const char* name) {
  for (; *key != '\0' || *name != '\0'; ++key, ++name) {
    char a = *key;
    char b = *name;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + ('a' - 'A'));
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + ('a' - 'A'));
    if (a != b) return false;
  }
  return true;
}

// ---- Settling one line ---------------------------------------------------------

ScriptEffect settle_overwrite(const char* value, ScriptStep* step) {
  switch (value[0]) {
    case '0': step->overwrite = OVERWRITE_ASK; return EFFECT_OVERWRITE;
    case '\0':
    case '1': step->overwrite = OVERWRITE_REPLACE; return EFFECT_OVERWRITE;
    case '2': step->overwrite = OVERWRITE_KEEP; return EFFECT_OVERWRITE;
    default: return EFFECT_NONE;
  }
}

ScriptEffect settle_setup(const char* value, ScriptStep* step) {
  // A cut command could start something the script did not name: it empties
  // the command instead.
  if (!copy_fitting(step->value, value, PATH_SIZE)) step->value[0] = '\0';
  return EFFECT_SETUP;
}

ScriptEffect settle_temp_mode(char* value, ScriptStep* step) {
  if (!create_temp_folder(step->folder)) return EFFECT_NONE;
  split_question(value, step->title);
  text_copy(step->value, value);   // the question: no longer than the value
  return EFFECT_TEMP_MODE;
}

// Settles a line of the first pass. value holds SCRIPT_VALUE_SIZE bytes at
// most, as step->value does.
ScriptEffect settle_presets(const char* key, char* value, ScriptStep* step) {
  if (key_is(key, "Text")) {
    text_copy(step->value, value);
    return EFFECT_TEXT;
  }
  if (key_is(key, "Title")) {
    text_copy(step->value, value);
    return EFFECT_TITLE;
  }
  if (key_is(key, "Path")) return resolve_destination(value, step->folder) ? EFFECT_DESTINATION : EFFECT_NONE;
  if (key_is(key, "Silent")) return value[0] != '0' ? EFFECT_SILENT : EFFECT_NONE;
  if (key_is(key, "Overwrite")) return settle_overwrite(value, step);
  if (key_is(key, "Setup")) return settle_setup(value, step);
  if (key_is(key, "TempMode")) return settle_temp_mode(value, step);
  if (key_is(key, "ZoneMark")) {
    step->switched_on = value[0] != '0';
    return EFFECT_ZONE_MARK;
  }
  return EFFECT_NONE;
}

// ---- Lines and languages -----------------------------------------------------

// Reads the line at *p into line (SCRIPT_LINE_CHARS + 1 bytes) and moves *p
// past it and the line breaks after it; *split points at the line's first
// "=" (now the key's terminator), or is null. False at the end of the script.
bool read_line(const char** p_at, char* line, char** split) {
  const char* p = *p_at;
  if (*p == '\0') return false;
  *split = nullptr;
  // One line: a line break ends it (stored as the terminator), and so does
  // the end of the text; after SCRIPT_LINE_CHARS characters it is cut.
  for (uint32_t count = 0;; ++p) {
    char c = *p;
    if (c == '\r' || c == '\n') c = '\0';
    line[count] = c;
    if (c == '\0') break;
    if (c == '=' && *split == nullptr) *split = line + count;
    if (++count == SCRIPT_LINE_CHARS) {
      ++p;
      line[count] = '\0';
      break;
    }
  }
  // Runs of line breaks of any kind give no empty lines.
  while (*p == '\r' || *p == '\n') ++p;
  *p_at = p;
  if (*split != nullptr) **split = '\0';
  return true;
}

// The keys that take a language's suffix, as bits of ScriptCursor::localized.
constexpr uint8_t LOCALIZED_TITLE = 1;
constexpr uint8_t LOCALIZED_TEXT = 2;
constexpr uint8_t LOCALIZED_TEMP_MODE = 4;

uint8_t localized_key(const char* key) {
  if (key_is(key, "Title")) return LOCALIZED_TITLE;
  if (key_is(key, "Text")) return LOCALIZED_TEXT;
  if (key_is(key, "TempMode")) return LOCALIZED_TEMP_MODE;
  return 0;
}

// A key without a language's suffix.
constexpr int NO_SUFFIX = -1;

// The ScriptLanguage a key's suffix names (".de", ".en", any case), which is
// cut off the key; NO_SUFFIX, the key unchanged, for any other key.
int take_language_suffix(char* key) {
  char* dot = nullptr;
  for (char* at = key; *at != '\0'; ++at) {
    if (*at == '.') dot = at;
  }
  if (dot == nullptr) return NO_SUFFIX;
  int language = NO_SUFFIX;
  if (key_is(dot + 1, "de")) language = LANGUAGE_GERMAN;
  if (key_is(dot + 1, "en")) language = LANGUAGE_ENGLISH;
  if (language != NO_SUFFIX) *dot = '\0';
  return language;
}

// Whether a line of the presets acts in the language shown: a suffixed key
// (cut to its bare name here) only in its own language, and only the keys
// that take one; a bare key unless the script has lines for it in that
// language.
bool shown_here(char* key, const ScriptCursor& cursor) {
  const int suffix = take_language_suffix(key);
  const uint8_t localized = localized_key(key);
  if (suffix != NO_SUFFIX) return localized != 0 && suffix == static_cast<int>(cursor.shown);
  return (localized & cursor.localized) == 0;
}

}  // namespace

bool next_script_step(ScriptCursor* cursor, ScriptStep* step) {
  char line[SCRIPT_LINE_CHARS + 1];
  char* split;
  if (!read_line(&cursor->next, line, &split)) return false;
  char value[SCRIPT_VALUE_SIZE];
  value[0] = '\0';
  // Neither key nor value is trimmed.
  if (split != nullptr) expand_value(split + 1, value);
  step->value[0] = '\0';
  step->folder[0] = '\0';
  step->title[0] = '\0';
  if (cursor->pass == PASS_DELETE) {
    step->effect = key_is(line, "Delete") ? EFFECT_DELETE : EFFECT_NONE;
    text_copy(step->value, value);
  } else {
    step->effect = shown_here(line, *cursor) ? settle_presets(line, value, step) : EFFECT_NONE;
  }
  return true;
}

ScriptCursor presets_cursor(const char* text, ScriptLanguage shown) {
  ScriptCursor cursor = {text, PASS_PRESETS, shown, 0};
  const char* p = text;
  char line[SCRIPT_LINE_CHARS + 1];
  char* split;
  while (read_line(&p, line, &split)) {
    if (take_language_suffix(line) == static_cast<int>(shown)) cursor.localized |= localized_key(line);
  }
  return cursor;
}

LanguageChoice script_language(const char* text) {
  LanguageChoice choice = CHOOSE_GERMAN;
  const char* p = text;
  char line[SCRIPT_LINE_CHARS + 1];
  char* split;
  while (read_line(&p, line, &split)) {
    if (split == nullptr || !key_is(line, "Language")) continue;
    char value[SCRIPT_VALUE_SIZE];
    expand_value(split + 1, value);
    if (key_is(value, "de")) choice = CHOOSE_GERMAN;
    if (key_is(value, "en")) choice = CHOOSE_ENGLISH;
    if (key_is(value, "auto")) choice = CHOOSE_AUTO;
  }
  return choice;
}

void run_delete_lines(const char* text) {
  ScriptCursor cursor = {text, PASS_DELETE, LANGUAGE_GERMAN, 0};
  ScriptStep* const step = static_cast<ScriptStep*>(mem_alloc(sizeof(ScriptStep)));
  if (step == nullptr) return;
  while (next_script_step(&cursor, step)) {
    if (step->effect == EFFECT_DELETE) delete_in_destination(step->value);
  }
  mem_free(step);
}

int append_backslash(char* path, uint32_t size) {
  const uint32_t length = text_length(path);
  if (length > 0 && path[length - 1] == '\\') return 1;
  if (length + 2 > size) return 0;
  path[length] = '\\';
  path[length + 1] = '\0';
  return 1;
}

void split_question(char* value, char* title) {
  title[0] = '\0';
  for (char* p = value; *p != '\0'; ++p) {
    if (*p == '@') {
      *p = '\0';
      copy_cut(title, p + 1, QUESTION_TITLE_SIZE);
      return;
    }
  }
}
