// Writing one member to disk: provisionally under its final name, or into a
// new file beside an existing one; the stored copy through the window, the
// running CRC-32 and byte count, then the file kept or moved over the final
// name with the entry's time and attributes, and the disk-full state that
// stops the run.
#pragma once

#include <stdint.h>

// Writes the member of the entry in work to the path in entry_name, over a
// file of that name only when may_replace is set. The input stands on the
// member's first data byte. 0 written, checked and in place; RESULT_ERROR
// damaged data, a size other than the declared one, or a CRC mismatch;
// RESULT_NO_INFLATE_MEMORY; RESULT_WRITE_FAILED (the new file cannot be
// created or put in place, or a write failed: disk_full_state is then 2);
// RESULT_CANCELLED (no line); RESULT_NAME_TAKEN (no line): may_replace was
// not set and the name is taken. On every result but 0 a file of the final
// name is left exactly as it was.
int32_t extract_member();

// Adds size bytes of output to the running CRC and the count and writes
// them, unless a write of this member failed before. 0; RESULT_ERROR, with
// nothing written, when they would take the member past its declared size
// (size_exceeded is then set); RESULT_WRITE_FAILED.
int32_t flush_window(const uint8_t* data, uint32_t size);

// The two ends a decoder of member data is joined to (see member_inflate.cpp
// and member_lzma.cpp). decoder_input hands the member's bytes in the input
// buffer, or else the next block the input layer reads, as one run: points
// *data at them and returns how many (0 at the member's end); the input
// moves past them. decoder_output writes decoded output window by window
// through flush_window, the user interface getting its turn before each;
// false, with that window unwritten, for a cancel, a failed write or output
// beyond the declared size.
uint32_t decoder_input(const uint8_t** data);
bool decoder_output(const uint8_t* data, uint32_t count);

// Tells the user interface how far into the archive's data the file offset
// file_offset lies (progress_position in ui_seam.h): counted from the start
// of the ZIP data, out of the data up to the central directory.
void report_progress(int64_t file_offset);
