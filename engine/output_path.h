// Turning an entry name into the path its member is written to, relative to
// the current folder (the destination), creating the folders on the way.
#pragma once

#include <stdint.h>

// Results of map_name besides RESULT_NO_PATH_BUFFERS, RESULT_FOLDER_ENTRY
// (a folder entry that created a folder) and RESULT_VOLUME_LABEL (a label
// for a drive given by an upper-case letter: not set).
enum MapResult : int32_t {
  MAP_READY = 0,            // entry_name holds the path; its folders exist
  MAP_LABEL_DRIVE_UNKNOWN = 1,   // the current folder's path is too long to tell the drive
  MAP_NOTHING_TO_WRITE = 2, // a folder entry with nothing to create, or a label set
  MAP_FAILED = 3,           // refused name, folder not created, empty name, label not set
};

// Maps entry_name in place. typed is 1 for a name the user typed (a leading
// drive or slash is then a root), 0 for a name from the archive, which must
// stay inside the destination.
int32_t map_name(int typed);

// 1 when a name from the archive stays inside the destination folder: it
// does not start with a slash or backslash, holds no colon, and no component
// between slashes and backslashes is made of dots and blanks only (a single
// "." and empty components excepted).
int name_stays_inside(const char* name);
