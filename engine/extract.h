// The engine's entry point. The caller has made the destination folder the
// current folder; every output path is built relative to it.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// Extracts every entry of the ZIP data appended to the open file `file`
// (opened for reading), which stays open: the stub reads everything from
// the one handle it opened on its own file at start, so that no other file
// put under its name meanwhile is read. path is the file's name for the
// lines and the Mark of the Web, never opened. The outcome reaches the user
// only through progress-list lines and ErrorCount. zone_id: the archive's
// Mark of the Web (read_zone_id in zone_mark.h); from ZONE_INTERNET up,
// every extracted file gets it too, with the archive's path as the
// referrer. -1 marks nothing.
void extract_archive_file(FileRef file, const char* path, int32_t zone_id);
// The same for the file at path, opened for the run and closed after it.
void extract_archive(const char* path, int32_t zone_id);

// The comment of the archive in the open file `file` (which stays open):
// of exactly the end record an extraction takes (see read_archive_comment
// in archive.h). True with the raw comment bytes in a fresh heap block of
// *length bytes (the caller frees it with mem_free); false with null when
// there is none.
bool archive_comment_of_file(FileRef file, uint8_t** comment, uint32_t* length);
// The same for the file at path.
bool archive_comment(const char* path, uint8_t** comment, uint32_t* length);

// The steps of one run, for tests.
void reset_context();
int32_t run_extraction();
void release_engine();
