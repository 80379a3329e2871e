// Reads an SFX's central directory for --list (see sfx_list.h).
#include "packer/sfx_list.h"

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "packer/host_files.h"
#include "packer/names.h"

namespace {

constexpr uint32_t CENTRAL_SIGNATURE = 0x02014B50;
constexpr uint32_t END_SIGNATURE = 0x06054B50;
constexpr size_t END_SIZE = 22;
constexpr size_t CENTRAL_SIZE = 46;
// How far back from the end the record is looked for: a longest comment,
// and a signature table appended after the SFX was made.
constexpr size_t SEARCH_MAX = END_SIZE + 65535 + 65536;

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// The end record nearest the end of the file whose comment reaches no
// further than the file does (a signature may follow the comment).
bool find_end(const std::vector<uint8_t>& f, size_t& at) {
  if (f.size() < END_SIZE) return false;
  for (size_t i = f.size() - END_SIZE + 1; i-- > 0;) {
    if (le32(&f[i]) == END_SIGNATURE && i + END_SIZE + le16(&f[i + 20]) <= f.size()) {
      at = i;
      return true;
    }
    if (f.size() - i >= SEARCH_MAX) break;
  }
  return false;
}

}  // namespace

bool list_sfx(const std::string& path, std::string& error) {
  std::vector<uint8_t> f;
  if (!read_file(path, f, error)) return false;
  size_t end;
  if (!find_end(f, end)) {
    error = path + ": no ZIP archive found";
    return false;
  }
  const uint32_t count = le16(&f[end + 10]);
  const uint32_t directory_size = le32(&f[end + 12]);
  if (directory_size > end) {
    error = path + ": damaged central directory";
    return false;
  }
  // Where the directory really starts; the offsets in it may count from the
  // start of the archive or of the file.
  size_t p = end - directory_size;
  printf("%10s %10s %-6s %-16s %-4s %s\n", "size", "packed", "method", "modified", "attr", "name");
  for (uint32_t i = 0; i < count; ++i) {
    if (p + CENTRAL_SIZE > end || le32(&f[p]) != CENTRAL_SIGNATURE) {
      error = path + ": damaged central directory";
      return false;
    }
    const uint32_t flags = le16(&f[p + 8]), method = le16(&f[p + 10]);
    const uint32_t time = le16(&f[p + 12]), date = le16(&f[p + 14]);
    const uint32_t packed = le32(&f[p + 20]), size = le32(&f[p + 24]);
    const uint32_t name_length = le16(&f[p + 28]), extra = le16(&f[p + 30]), note = le16(&f[p + 32]);
    const uint32_t attributes = le32(&f[p + 38]);
    if (p + CENTRAL_SIZE + name_length + extra + note > end) {
      error = path + ": damaged central directory";
      return false;
    }
    const std::string raw(reinterpret_cast<const char*>(&f[p + CENTRAL_SIZE]), name_length);
    const std::string name = (flags & 0x800) != 0 ? raw : oem_to_utf8(raw);
    char modified[32];
    snprintf(modified, sizeof modified, "%04u-%02u-%02u %02u:%02u", 1980 + (date >> 9), date >> 5 & 15, date & 31,
             time >> 11, time >> 5 & 63);
    char attr[5] = "----";
    if (attributes & 0x10) attr[0] = 'd';
    if (attributes & 0x01) attr[1] = 'r';
    if (attributes & 0x02) attr[2] = 'h';
    if (flags & 0x01) attr[3] = '*';   // encrypted
    const char* how = method == 0 ? "stored" : method == 8 ? "deflat" : "other";
    printf("%10u %10u %-6s %-16s %-4s %s\n", size, packed, how, modified, attr, name.c_str());
    p += CENTRAL_SIZE + name_length + extra + note;
  }
  const std::string comment(reinterpret_cast<const char*>(&f[end + END_SIZE]), le16(&f[end + 20]));
  printf("%u entries\n", count);
  if (!comment.empty()) printf("script:\n%s\n", oem_to_utf8(comment).c_str());
  return true;
}
