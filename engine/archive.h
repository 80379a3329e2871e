// Finding the ZIP data behind the stub (archive_location.h) and walking its
// central directory. process_archive is the body of a run, and
// walk_directory is what it hands over to once the central directory has
// been found.
#pragma once

#include <stdint.h>

// Opens the archive, finds its directory, walks it and closes the archive.
// Returns the run's result code.
int32_t process_archive();

// Reads the central directory from the input's position and extracts its
// entries. Returns the walk's result code.
int32_t walk_directory();
