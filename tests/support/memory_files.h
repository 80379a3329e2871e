// The engine's open-file primitives over memory, linked in place of the
// platform's own by the benchmark and the decoder fuzzers: the engine reads
// its archive from bytes the program holds, and its output goes to a sink
// (dropped, or captured), with no system call on either side.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// From now on, file_open(name, "r") opens these bytes, and file_open of
// null_name for writing opens a sink that takes every byte. Nothing else
// opens.
void memory_files_serve(const char* name, const uint8_t* data, uint32_t size, const char* null_name);

// What the sink takes is appended here from now on (null: dropped), up to
// limit bytes; writes beyond that still count as written.
void memory_files_capture(std::string* out, size_t limit);
