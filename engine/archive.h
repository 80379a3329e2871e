// Finding the ZIP data behind the stub and walking its central directory.
// process_archive is the body of a run; the other two steps of locating the
// archive are declared for the tests, and walk_directory is what it hands
// over to once the central directory has been found.
#pragma once

#include <stdint.h>

// Opens the archive, finds its directory, walks it and closes the archive.
// Returns the run's result code.
int32_t process_archive();

// Reads the comment of exactly the end record process_archive would take:
// the archive's data end where a signature's certificate table begins, and
// the record is searched backwards from there. True with the comment in a
// fresh heap block of *length bytes; false (and null) when there is no
// record, no comment, or a comment that runs past the data. No lines.
bool read_archive_comment(uint8_t** comment, uint32_t* length);

// Searches at most search_length bytes from the end of the open archive
// backwards for the end record and reads it into ctx.end, leaving the input
// right behind its 22 bytes. 0 found and read, RESULT_ERROR not found (with a
// line), RESULT_NO_DATA found but not readable.
int find_end_record(int32_t search_length);

// Passes over the archive comment behind the end record. 0, or RESULT_WARNING
// (with a line) when the comment runs past the data.
int check_archive_comment();

// Reads the central directory from the input's position and extracts its
// entries. Returns the walk's result code.
int32_t walk_directory();
