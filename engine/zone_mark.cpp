// The Mark of the Web (see zone_mark.h), read and written through the
// platform's named streams.
#include "engine/zone_mark.h"

#include "platform/platform.h"

namespace {

constexpr char STREAM[] = "Zone.Identifier";
// The stream is a few short lines; more is not read.
constexpr uint32_t STREAM_READ = 4096;
constexpr char ZONE_KEY[] = "ZoneId=";

// The key compared without regard to case, as Windows reads these lines.
bool starts_with_key(const char* at) {
  for (uint32_t i = 0; ZONE_KEY[i] != '\0'; ++i) {
    char c = at[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    char k = ZONE_KEY[i];
    if (k >= 'A' && k <= 'Z') k = static_cast<char>(k + ('a' - 'A'));
    if (c != k) return false;
  }
  return true;
}

}  // namespace

int32_t read_zone_id(const char* path) {
  const FileRef stream = file_open_stream(path, STREAM, "rb");
  if (stream == 0) return -1;
  char text[STREAM_READ + 1];
  const uint32_t read = file_read(text, 1, STREAM_READ, stream);
  file_close(stream);
  text[read] = '\0';
  // "ZoneId=" at the start of a line, then its digits.
  for (uint32_t i = 0; i < read; ++i) {
    const bool line_start = i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r';
    if (!line_start || !starts_with_key(text + i)) continue;
    int32_t zone = -1;
    for (const char* digit = text + i + sizeof ZONE_KEY - 1; *digit >= '0' && *digit <= '9'; ++digit) {
      zone = (zone < 0 ? 0 : zone * 10) + (*digit - '0');
      if (zone > 1000) return -1;
    }
    return zone;
  }
  return -1;
}

int write_zone_mark(const char* path, int32_t zone_id, const char* referrer) {
  const FileRef stream = file_open_stream(path, STREAM, "wb");
  if (stream == 0) return 1;
  char zone[12];
  char* end = zone;
  char digits[10];
  int count = 0;
  uint32_t value = static_cast<uint32_t>(zone_id);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *end++ = digits[--count];
  *end = '\0';
  const char* const parts[] = {"[ZoneTransfer]\r\n", ZONE_KEY, zone, "\r\nReferrerUrl=", referrer, "\r\n"};
  bool written = true;
  for (const char* part : parts) {
    const uint32_t length = text_length(part);
    written = written && file_write(part, 1, length, stream) == length;
  }
  return file_close(stream) == 0 && written ? 0 : 1;
}
