// Turning an entry name into the path its member is written to, relative to
// the current folder (the destination), creating the folders on the way.
#pragma once

#include <stdint.h>

// Results of map_name besides RESULT_FOLDER_ENTRY (a folder entry that
// created a folder) and RESULT_VOLUME_LABEL (a volume-label entry: nothing
// to do, a drive's label is never changed).
enum MapResult : int32_t {
  MAP_READY = 0,            // entry_name holds the path; its folders exist
  MAP_NOTHING_TO_WRITE = 2, // a folder entry with nothing to create
  MAP_FAILED = 3,           // refused name or folder not created (with a line)
  MAP_EMPTY_NAME = 4,       // a name that comes to nothing (no line: damage the caller reports)
};

// Maps entry_name in place. typed is 1 for a name the user typed (a leading
// drive or slash is then a root), 0 for a name from the archive, which must
// stay inside the destination (name_stays_inside). Either way every part of
// the name must be one Windows creates as it stands (part_is_writable): a
// name that breaks a rule is refused whole with one line, "Unsicherer Pfad".
// '/' and '\' both separate folders; the path comes back with '/'.
int32_t map_name(int typed);

// 1 when the relative name, or a folder on its way, is a link or junction
// that stands there already (and so when nothing may be deleted by that
// name); also when that cannot be told for want of memory.
int name_crosses_link(const char* name);
