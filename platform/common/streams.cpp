// Named streams of files, for both platforms: the name "file:stream" is what
// Windows opens as an alternate data stream, and what the posix build keeps
// as a file of its own beside the file.
#include "platform/platform.h"

FileRef file_open_stream(const char* path, const char* stream, const char* mode) {
  if (path == nullptr || stream == nullptr) return 0;
  const uint32_t path_length = text_length(path);
  char* name = static_cast<char*>(mem_alloc(path_length + text_length(stream) + 2));
  if (name == nullptr) return 0;
  char* end = text_copy(name, path);
  *end++ = ':';
  text_copy(end, stream);
  const FileRef file = file_open(name, mode);
  mem_free(name);
  return file;
}
