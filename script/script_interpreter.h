// The script in the archive comment: lines "key=value" that preset the main
// dialog (Path, Title, Text), silent operation (Silent), the overwrite policy
// (Overwrite), a program to start after extraction (Setup), extraction into
// a fresh temporary folder that is removed after that program has ended
// (TempMode), files to delete in the destination before extraction
// (Delete), and whether extracted files get the SFX's Mark of the Web
// (ZoneMark; on unless the value starts with 0). Keys are compared without regard to case; a line without "=" is
// a key with an empty value; unknown keys are ignored.
//
// The interpreter settles what each line asks for and yields it as a
// ScriptStep; the main dialog puts the values in place (app/script_presets).
// The Delete lines act later, once the destination is the current folder.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// Longest script line: a longer line is cut there and its rest read as the
// next line.
constexpr uint32_t SCRIPT_LINE_CHARS = 4096;
// A value after expanding environment references, terminator included; a
// value whose expansion does not fit is taken as empty.
constexpr uint32_t SCRIPT_VALUE_SIZE = 4096;
// The caption of the TempMode question, terminator included; cut to fit.
constexpr uint32_t QUESTION_TITLE_SIZE = 512;

// What one line of the script asks for.
enum ScriptEffect {
  EFFECT_NONE,          // an unknown key, a refused value, or a key of the other pass
  EFFECT_TEXT,          // value: a line for the progress list
  EFFECT_TITLE,         // value: the dialog's caption
  EFFECT_DESTINATION,   // folder: the destination a Path line names, resolved
  EFFECT_SILENT,        // extract at once, without waiting for the user
  EFFECT_OVERWRITE,     // overwrite: how existing files are treated from now on
  EFFECT_SETUP,         // value: the program to start after extraction; empty: none
  EFFECT_TEMP_MODE,     // folder: a fresh temporary folder as the destination, created
                        // by this line; value and title: the question to ask first
                        // (empty value: none)
  EFFECT_DELETE,        // value: a file to delete in the destination
  EFFECT_ZONE_MARK,     // switched_on: whether extracted files get the SFX's Mark of the Web
};

// The Overwrite values: asked for each file, replaced, or kept.
enum OverwritePolicy { OVERWRITE_ASK, OVERWRITE_REPLACE, OVERWRITE_KEEP };

// Which lines a reading of the script settles: the presets while the dialog
// starts, or the Delete lines once the destination is the current folder.
enum ScriptPass { PASS_PRESETS, PASS_DELETE };

struct ScriptStep {
  ScriptEffect effect;
  OverwritePolicy overwrite;           // EFFECT_OVERWRITE
  bool switched_on;                    // EFFECT_ZONE_MARK
  char value[SCRIPT_VALUE_SIZE];
  char folder[PATH_SIZE];              // EFFECT_DESTINATION, EFFECT_TEMP_MODE
  char title[QUESTION_TITLE_SIZE];     // EFFECT_TEMP_MODE
};

// A reading of the script, line by line. The text is not changed.
struct ScriptCursor {
  const char* next;
  ScriptPass pass;
};

// Reads the next line at the cursor and settles it into step. False at the
// end of the script (the end of the text, or a NUL byte).
bool next_script_step(ScriptCursor* cursor, ScriptStep* step);

// Deletes the file every Delete line names, relative to the current folder,
// the destination. A missing file or a folder name deletes nothing; a name
// that breaks the rules of entry names (it would leave the destination,
// names a device, holds a wildcard) deletes nothing and gets an error line.
void run_delete_lines(const char* text);

// Appends a backslash to the text in path (a buffer of `size` bytes) unless
// it already ends in one; an empty text becomes "\". Returns 0, leaving path
// as it was, when the buffer has no room for it, else 1.
int append_backslash(char* path, uint32_t size);

// Splits a TempMode value of the form question "@" title: the value is cut at
// its first "@" and the text after it goes to title (QUESTION_TITLE_SIZE
// bytes, cut to fit). Without "@" the title is empty.
void split_question(char* value, char* title);
