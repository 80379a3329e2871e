// The central directory walk: reads central headers in batches and extracts
// each entry through its local header.
//
// PLACEHOLDER: the walk is not written yet. Until it arrives, a run that has
// found its central directory ends here with nothing extracted and result 0.
#include "engine/archive.h"

int32_t walk_directory() {
  return 0;   // PLACEHOLDER: no entry is read or extracted yet
}
