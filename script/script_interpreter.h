// The script in the archive comment: lines "key=value" that preset the main
// dialog (Path, Title, Text), silent operation (Silent), the overwrite policy
// (Overwrite), a program to start after extraction (Setup), extraction into
// a fresh temporary folder that is removed after that program has ended
// (TempMode), files to delete in the destination before extraction
// (Delete), whether extracted files get the SFX's Mark of the Web
// (ZoneMark; on unless the value starts with 0), and the language of the
// dialogs (Language; settled before the dialog exists, see script_language).
// Keys are compared without regard to case; a line without "=" is a key with
// an empty value; unknown keys are ignored.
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

// The languages of the user interface, as a Language value or a key's
// suffix names them: "de", "en".
enum ScriptLanguage : uint8_t { LANGUAGE_GERMAN, LANGUAGE_ENGLISH };
// What the script's Language line asks for: German (also without a line),
// English, or the user's display language ("auto").
enum LanguageChoice : uint8_t { CHOOSE_GERMAN, CHOOSE_ENGLISH, CHOOSE_AUTO };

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
  // The presets pass: the language the dialogs show, and the keys (bits of
  // the keys that take a suffix, see presets_cursor) that have a line for
  // it, whose lines without a suffix are passed over.
  ScriptLanguage shown;
  uint8_t localized;
};

// A reading of the presets for dialogs in the language `shown`. Title, Text
// and TempMode may carry a language's suffix ("Title.en", any case): such a
// line acts only when its language is shown, and then wins over the lines of
// the same key without a suffix, which are passed over; a TempMode line of
// another language does not switch to temporary mode either.
ScriptCursor presets_cursor(const char* text, ScriptLanguage shown);

// What the script's last Language line asks for ("de", "en" or "auto", in
// any case); CHOOSE_GERMAN without one. A line with another value is ignored.
LanguageChoice script_language(const char* text);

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
