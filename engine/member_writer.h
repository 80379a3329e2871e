// Writing one member to disk: the output file, the stored copy through the
// window, the running CRC-32, the entry's time and attributes, and the
// disk-full state that stops the run.
#pragma once

#include <stdint.h>

// Writes the member of the entry in work to the path in entry_name. The
// input stands on the member's first data byte. 0 written and checked;
// RESULT_WARNING unknown method; RESULT_ERROR CRC mismatch or bad data;
// RESULT_NO_INFLATE_MEMORY; RESULT_WRITE_FAILED (cannot create, or a write
// failed: disk_full_state is then 2).
int32_t extract_member();

// Adds size bytes of output to the running CRC and writes them, unless a
// write of this member failed before. 0, or RESULT_WRITE_FAILED.
int32_t flush_window(const uint8_t* data, uint32_t size);
