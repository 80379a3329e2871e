// The script interpreter. The script is read twice over the same text: for
// the presets while the main dialog starts, and for the Delete lines after
// the destination has been created and entered.
//
// Buffers are fixed; a value that does not fit one is cut where cutting is
// harmless (a caption, a list line, an over-long script line) and refused
// where a cut text would name something else (paths, the setup command).
#include "script/script_interpreter.h"

#include <windows.h>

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

// Expands environment references; a reference to a variable that does not
// exist stays as written. A value whose expansion does not fit is empty.
void expand_value(const char* raw, char* value) {
  const DWORD needed = ExpandEnvironmentStringsA(raw, value, SCRIPT_VALUE_SIZE);
  if (needed == 0 || needed > SCRIPT_VALUE_SIZE) value[0] = '\0';
}

// The program-files folder from the registry, or an empty text.
void read_program_files(char* out) {
  out[0] = '\0';
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  // One byte is kept back for a terminator the stored value may lack.
  DWORD size = PATH_SIZE - 1;
  if (RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(out),
                       &size) == ERROR_SUCCESS) {
    out[size] = '\0';
  } else {
    out[0] = '\0';
  }
  RegCloseKey(key);
}

// The destination a Path value names: ".\x" is x relative to the start
// folder; "\x" and "d:x" stand as written; anything else lies below the
// program-files folder, or relative to the start folder when the registry
// does not name one. False when the result does not fit a path.
bool resolve_destination(const char* value, char* out) {
  if (value[0] == '.' && value[1] == '\\') return copy_fitting(out, value + 2, PATH_SIZE);
  if (value[0] == '\\' || (value[0] != '\0' && value[1] == ':'))
    return copy_fitting(out, value, PATH_SIZE);
  read_program_files(out);
  if (out[0] != '\0' && !append_backslash(out, PATH_SIZE)) return false;
  return append_fitting(out, value, PATH_SIZE);
}

// The first "TobSFX<n>" in the temporary folder that names nothing yet. The
// folder is created later, with the destination. False when the name does
// not fit a path.
bool choose_temp_folder(char* out) {
  char temp[PATH_SIZE];
  const DWORD length = GetTempPathA(PATH_SIZE, temp);
  if (length == 0 || length >= PATH_SIZE || !append_backslash(temp, PATH_SIZE)) return false;
  // Room for the longest name wsprintfA can make of these parts.
  char name[PATH_SIZE + 32];
  for (uint32_t number = 0;; ++number) {
    wsprintfA(name, "%sTobSFX%u", temp, number);
    if (!copy_fitting(out, name, PATH_SIZE)) return false;
    if (GetFileAttributesA(out) == INVALID_FILE_ATTRIBUTES) return true;
  }
}

// Deletes value taken relative to the current folder, the destination. A
// path that does not fit is not cut: the cut name could be another file.
void delete_in_destination(const char* value) {
  char path[PATH_SIZE];
  const DWORD length = GetCurrentDirectoryA(PATH_SIZE, path);
  if (length == 0 || length >= PATH_SIZE) return;
  if (!append_backslash(path, PATH_SIZE) || !append_fitting(path, value, PATH_SIZE)) return;
  DeleteFileA(path);
}

bool key_is(const char* key, const char* name) { return lstrcmpiA(key, name) == 0; }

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
  if (!choose_temp_folder(step->folder)) return EFFECT_NONE;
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
  return EFFECT_NONE;
}

}  // namespace

bool next_script_step(ScriptCursor* cursor, ScriptStep* step) {
  const char* p = cursor->next;
  if (*p == '\0') return false;
  char line[SCRIPT_LINE_CHARS + 1];
  char value[SCRIPT_VALUE_SIZE];
  value[0] = '\0';
  char* split = nullptr;
  // One line: a line break ends it (stored as the terminator), and so does
  // the end of the text; after SCRIPT_LINE_CHARS characters it is cut.
  for (uint32_t count = 0;; ++p) {
    char c = *p;
    if (c == '\r' || c == '\n') c = '\0';
    line[count] = c;
    if (c == '\0') break;
    if (c == '=' && split == nullptr) split = line + count;
    if (++count == SCRIPT_LINE_CHARS) {
      ++p;
      line[count] = '\0';
      break;
    }
  }
  // Runs of line breaks of any kind give no empty lines.
  while (*p == '\r' || *p == '\n') ++p;
  cursor->next = p;

  // Neither key nor value is trimmed.
  if (split != nullptr) {
    *split = '\0';
    expand_value(split + 1, value);
  }
  step->value[0] = '\0';
  step->folder[0] = '\0';
  step->title[0] = '\0';
  if (cursor->pass == PASS_DELETE) {
    step->effect = key_is(line, "Delete") ? EFFECT_DELETE : EFFECT_NONE;
    text_copy(step->value, value);
  } else {
    step->effect = settle_presets(line, value, step);
  }
  return true;
}

void run_delete_lines(const char* text) {
  ScriptCursor cursor = {text, PASS_DELETE};
  ScriptStep step;
  while (next_script_step(&cursor, &step)) {
    if (step.effect == EFFECT_DELETE) delete_in_destination(step.value);
  }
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
      lstrcpynA(title, p + 1, QUESTION_TITLE_SIZE);
      return;
    }
  }
}
