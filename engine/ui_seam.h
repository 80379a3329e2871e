// The engine's one seam to the user interface. The engine (and the comment
// script) never show anything themselves: they name what happened with an
// EngineMessage and hand it, with its argument, to the calls below. app/
// implements them with the main dialog and its prompts and maps every message
// to its string-table text; the unit tests link a recording implementation
// that keeps the lines in memory and answers the prompts from a script.
//
// Every call runs on the one thread of the program, nested inside the
// engine's run.
#pragma once

#include <stdint.h>

// What the engine reports, by name. The comment on each says what the
// argument of report_error is.
enum EngineMessage : int32_t {
  MESSAGE_BAD_ARCHIVE,        // no argument: the archive's structures are damaged
  MESSAGE_COMMENT_BAD,        // no argument: the archive comment runs past the data
  MESSAGE_NO_MEMORY,          // no argument
  MESSAGE_UNKNOWN_METHOD,     // the entry: a method or format version this program does not read
  MESSAGE_CANNOT_OPEN,        // the path of a file that cannot be opened (the archive, an output file)
  MESSAGE_CANNOT_CREATE,      // the path of an output file that cannot be created
  MESSAGE_CANNOT_MAKE_DIR,    // the path of a folder that cannot be created
  MESSAGE_CRC_ERROR,          // the entry whose data does not match its CRC-32
  MESSAGE_CRC_ENCRYPTED,      // likewise, for an encrypted entry (often a wrong password)
  MESSAGE_WRONG_PASSWORD,     // the entry no password opened
  MESSAGE_DISK_FULL,          // the entry (unused by the text): a write failed
  MESSAGE_LOCAL_HEADER_BAD,   // the entry whose headers or name cannot be read
  MESSAGE_UNSAFE_PATH,        // the entry name that would leave the destination
  MESSAGE_CANNOT_SET_TIMES,   // the path of a written file whose time or attributes could not be set
  MESSAGE_NAME_ONLY,          // the entry, on a line of its own before the reason
  MESSAGE_PASSWORD_NOT_ASKED, // the encrypted entry nobody could be asked a password for (an unattended run)
};

// Writes one error line: "! " and the message's text with the argument put in
// for its %s (the argument is never read as a format; null for messages
// without one). Every error line counts towards the run's errors. A control
// character of the argument (U+0001 to U+001F) shows as '_', here as in
// progress_line and the prompts.
void report_error(EngineMessage message, const char* argument);

// Writes the progress line of an entry ("Entpacke NAME", or the skipping form
// when skipping is 1) and lets one window message through. 1 to go on, 0 when
// the user has cancelled.
int progress_line(const char* name, int skipping);

// Lets at most one pending window message of the thread through, so that the
// dialog stays responsive and the Cancel button can be pressed.
void drain_one_message();

// Where the run stands in the archive: `reached` of the `total` bytes of the
// archive's data (from the start of the ZIP data up to the central
// directory) lie behind the input. Called after every window of output
// (32 KiB) and after every entry, and with reached == total once the walk
// over the entries has ended, however it ended. reached never passes total;
// it rises as long as the members lie in the order of the directory, as
// every writer stores them.
void progress_position(uint64_t reached, uint64_t total);

// 1 once the user has asked to stop the run (the Cancel button, "Abbruch" in
// a prompt); the engine tests it and stops by itself.
int cancel_requested();

// The answers to the replace question.
enum ReplaceReply : char {
  REPLY_REPLACE = 'Y',       // replace this file
  REPLY_KEEP = 'N',          // keep this file, skip the entry
  REPLY_REPLACE_ALL = 'A',   // replace this and every later existing file
  REPLY_CANCEL = 'C',        // stop the run (cancel_requested is then 1)
  REPLY_RENAMED = 'R',       // write under the new name now in `name`
};

// Settles what happens to the existing file `name` (a buffer of PATH_SIZE
// bytes) before a member of new_size bytes (a ZIP64 member's may pass
// 4 GiB), stamped new_time (DOS date in the high 16 bits, DOS time in the
// low 16), replaces it.
ReplaceReply ask_replace(char* name, uint64_t new_size, uint32_t new_time);

// The engine's password prompt: asks once for the password of entry_name
// into buffer (buffer_size bytes with the terminator; a longer typed password
// is cut). 0: a password was typed; PROMPT_EMPTY (extract_context.h): the
// field was empty or the prompt cancelled (a cancel also makes
// cancel_requested 1). archive_path is not used. The engine calls it through
// ExtractContext::password_callback.
struct ExtractContext;
int32_t engine_password_prompt(ExtractContext* context, int32_t* retry_counter, char* buffer,
                               uint32_t buffer_size, const char* archive_path, const char* entry_name);
