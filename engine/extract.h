// The engine's entry point. The caller has made the destination folder the
// current folder; every output path is built relative to it.
#pragma once

#include <stdint.h>

// Extracts every entry of the ZIP data appended to the file at path. The
// outcome reaches the user only through progress-list lines and ErrorCount.
void extract_archive(const char* path);

// The steps of one run, for tests.
void reset_context();
int32_t run_extraction();
void release_engine();
