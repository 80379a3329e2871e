// Finding the ZIP data behind the stub and walking its central directory.
#pragma once

#include <stdint.h>

// Opens the archive, finds its directory, walks it and closes the archive.
// Returns the run's result code.
int32_t process_archive();
