// Archive location and the directory walk arrive with the engine proper;
// until then a run opens the archive, reads its first block through the
// input layer and closes it again, extracting nothing.
#include "engine/archive.h"

#include "engine/input.h"
#include "platform/platform.h"

int32_t process_archive() {
  if (open_archive() != 0) return RESULT_NO_ARCHIVE;
  const int32_t result = position_input(0) == RESULT_OK ? RESULT_OK : RESULT_NO_ARCHIVE;
  file_close(ctx.archive_file);
  ctx.archive_file = 0;
  return result;
}
