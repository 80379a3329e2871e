// Named streams of files, for both platforms: the name "file:stream" is what
// Windows opens as an alternate data stream, and what the posix build keeps
// as a file of its own beside the file. A relative name goes behind "./":
// "a:stream" of a file named "a" would name the file "stream" on drive A:.
#include "platform/platform.h"

FileRef file_open_stream(const char* path, const char* stream, const char* mode) {
  if (path == nullptr || stream == nullptr) return 0;
  const uint32_t path_length = text_length(path);
  const bool rooted = path[0] == '/' || path[0] == '\\' || (path[0] != '\0' && path[1] == ':');
  char* name = static_cast<char*>(mem_alloc(path_length + text_length(stream) + 4));
  if (name == nullptr) return 0;
  char* end = text_copy(name, rooted ? "" : "./");
  end = text_copy(end, path);
  *end++ = ':';
  text_copy(end, stream);
  const FileRef file = file_open(name, mode);
  mem_free(name);
  return file;
}
