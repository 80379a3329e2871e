// The body of a run: the archive located (archive_location.cpp), what the
// location found wrong written as lines, and the directory walked.
#include "engine/archive.h"

#include "codec/crc32.h"

#include "engine/archive_location.h"
#include "engine/extract_context.h"
#include "engine/ui_seam.h"

int32_t process_archive() {
  LocationNotes notes = {};
  bool directory_found = false;
  int32_t result = locate_archive(&notes, &directory_found);
  for (uint32_t i = 0; i < notes.count; ++i) report_error(notes.messages[i], nullptr);
  if (directory_found) {
    if (ctx.crc_table == nullptr) ctx.crc_table = crc32_table();
    result = graver(result, walk_directory());
  }
  close_archive();
  return result;
}
