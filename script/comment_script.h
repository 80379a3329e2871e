// The archive comment and its script, and the setup launch after extraction.
//
// The comment of the appended archive is a script of lines "key=value" that
// presets the main dialog (Path, Title, Text), silent operation (Silent), the
// overwrite policy (Overwrite), a program to start after extraction (Setup),
// extraction into a fresh temporary folder that is removed after that program
// has ended (TempMode), and files to delete in the destination before
// extraction (Delete). Keys are compared without regard to case; a line
// without "=" is a key with an empty value; unknown keys are ignored.
#pragma once

#include <stdint.h>

#include "script/program_values.h"

// Longest script line: a longer line is cut there and its rest read as the
// next line.
constexpr uint32_t SCRIPT_LINE_CHARS = 4096;
// A value after expanding environment references, terminator included; a
// value whose expansion does not fit is taken as empty.
constexpr uint32_t SCRIPT_VALUE_SIZE = 4096;
// The caption of the TempMode question, terminator included; cut to fit.
constexpr uint32_t QUESTION_TITLE_SIZE = 512;
// The pause between the end of the setup program and removing the temporary
// folder, so that the program's last files are released.
constexpr uint32_t SETUP_SETTLE_MS = 7000;

// Reads the comment of the archive at the end of the file `path` (its last
// 32 KiB) into a fresh heap block of *length + 1 bytes, terminated. Leaves
// both outputs untouched when there is no comment; when only the copy cannot
// be allocated, *text is null and *length 0.
void read_comment(const char* path, char** text, int32_t* length);

// Runs the script in text on the main dialog `dialog`: pass 0 applies the
// presets while the dialog starts, any other pass the Delete lines once the
// destination is the current folder. The script text is not changed. Pass 0
// ends the process when the user declines the TempMode question.
void run_script(void* dialog, const char* text, int pass);

// Appends a backslash to the text in path (a buffer of `size` bytes) unless
// it already ends in one; an empty text becomes "\". Returns 0, leaving path
// as it was, when the buffer has no room for it, else 1.
int append_backslash(char* path, uint32_t size);

// Splits a TempMode value of the form question "@" title: the value is cut at
// its first "@" and the text after it goes to title (QUESTION_TITLE_SIZE
// bytes, cut to fit). Without "@" the title is empty.
void split_question(char* value, char* title);

// The setup command, a blank and the command-line tail: room for both whole.
constexpr uint32_t LAUNCH_SIZE = 2 * PATH_SIZE;

// Builds in out (LAUNCH_SIZE bytes) the setup command with the command-line
// tail appended (a blank between them unless the tail starts with one) and
// cuts it at its first blank: out holds the program text, the result points
// at the parameters, or is null when there is no blank. Quotes and slashes
// have no meaning here.
char* launch_command(char* out, const char* command, const char* tail);

// Starts the setup program named by the script with the command-line tail,
// unless there is none or the run was cancelled. In temporary mode it waits
// for the program, notes its exit code, pauses and removes the temporary
// destination folder.
void start_setup();

// Removes the current folder with everything in it, without asking, when it
// lies strictly below the temporary folder; the process then stands in its
// parent. Anything else, the temporary folder itself included, stays.
void remove_temp_destination();

// 1 when folder lies strictly below temp (a path ending in a backslash):
// folder starts with temp, compared case-sensitively, and goes on after it.
int lies_below(const char* folder, const char* temp);

// Releases the comment and the icon; every way out of the process calls it.
void release_program_values();
