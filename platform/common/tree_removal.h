// The walk behind remove_tree, shared by both platforms: each gives it the
// few calls it needs (look at a name without following a link, clear the
// read-only attribute, remove a file or an empty folder, list a folder), and
// the walk decides what is done to each name and in which order. A link or
// junction is only ever removed itself: it is never entered, and nothing is
// changed on it first, since every call but the removal would reach through
// it to what it names.
#pragma once

#include <stdint.h>

// A name as the walk sees it, looked at without following a link.
struct TreeEntry {
  bool folder;      // a folder, or (on Windows) a link to one
  bool link;        // a link, a junction or another reparse point
  bool read_only;   // the read-only attribute (Windows: removal needs it cleared)
};

struct TreeCalls {
  // False when path names nothing.
  bool (*inspect)(const char* path, TreeEntry* entry);
  bool (*make_writable)(const char* path);
  // A file, or a link (posix: any link; Windows: a link to a file).
  bool (*erase_file)(const char* path);
  // An empty folder, or a link to a folder (Windows).
  bool (*erase_folder)(const char* path);
  // For every name in the folder `path` (length bytes) but "." and "..":
  // puts "/name" behind the path in its buffer (PATH_SIZE bytes), calls
  // found(context, the new length), and cuts the path back. A name that does
  // not fit the buffer is passed over. False when the folder cannot be read.
  bool (*list)(char* path, uint32_t length, void (*found)(void* context, uint32_t length), void* context);
};

// Removes what path names (a text of `length` bytes in a buffer of
// PATH_SIZE bytes), below it first when it is a folder. True when it is gone.
bool remove_tree_with(const TreeCalls& calls, char* path, uint32_t length);
