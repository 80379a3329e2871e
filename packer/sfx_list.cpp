// Reads an SFX's central directory for --list (see sfx_list.h): classic and
// ZIP64 archives, members stored, deflated, and encrypted with the
// traditional cipher or WinZip AES.
#include "packer/sfx_list.h"

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "codec/winzip_aes.h"
#include "packer/host_files.h"
#include "packer/names.h"
#include "packer/stubs.h"

namespace {

constexpr uint32_t CENTRAL_SIGNATURE = 0x02014B50;
constexpr uint32_t END_SIGNATURE = 0x06054B50;
constexpr uint32_t END64_SIGNATURE = 0x06064B50;
constexpr uint32_t LOCATOR64_SIGNATURE = 0x07064B50;
constexpr size_t END_SIZE = 22;
constexpr size_t END64_SIZE = 56;
constexpr size_t LOCATOR64_SIZE = 20;
constexpr size_t CENTRAL_SIZE = 46;
constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;
constexpr uint32_t FULL32 = 0xFFFFFFFF;
// How far back from the end the record is looked for: a longest comment,
// and a signature table appended after the SFX was made.
constexpr size_t SEARCH_MAX = END_SIZE + 65535 + 65536;

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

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

// One central header's sizes, and its encryption, with its extra fields read.
struct Entry {
  uint64_t size, packed;
  uint32_t method;
  const char* cipher;
};

void read_extras(const uint8_t* extra, uint32_t length, Entry& e) {
  for (uint32_t at = 0; at + 4 <= length;) {
    const uint32_t id = le16(extra + at), size = le16(extra + at + 2);
    if (at + 4 + size > length) break;
    const uint8_t* data = extra + at + 4;
    if (id == ZIP64_EXTRA_ID) {
      // Only the fields whose classic value is all ones, in this order.
      uint32_t used = 0;
      if (e.size == FULL32 && used + 8 <= size) e.size = le64(data + used), used += 8;
      if (e.packed == FULL32 && used + 8 <= size) e.packed = le64(data + used), used += 8;
    } else if (id == WINZIP_AES_EXTRA_ID) {
      WinZipAesField field;
      if (winzip_aes_read_field(data, size, &field) == WINZIP_AES_OK) {
        e.method = field.method;
        e.cipher = field.strength == WINZIP_AES_256 ? "AES-256" : field.strength == WINZIP_AES_192 ? "AES-192" : "AES-128";
      }
    }
    at += 4 + size;
  }
}

// The stub in front of the archive: its machine, its manifest's level, and
// whether it is one of those this mksfx carries (and with which options).
void print_stub(const std::vector<uint8_t>& f) {
  const StubFacts stub = read_stub_facts(f);
  if (!stub.windows_program) {
    printf("stub: none (not a Windows program)\n");
    return;
  }
  printf("stub: %s, %s, %llu bytes, ", stub.machine.c_str(), stub.level.empty() ? "no execution level" : stub.level.c_str(),
         static_cast<unsigned long long>(stub.size));
  if (stub.built_in != nullptr) {
    printf("built in (--arch %s%s)\n", stub.built_in->arch, stub.built_in->admin ? " --admin" : "");
  } else {
    printf("not one of the built-in stubs\n");
  }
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
  uint64_t count = le16(&f[end + 10]);
  uint64_t directory_size = le32(&f[end + 12]);
  // Where the directory ends: at the end record, or at the ZIP64 end record
  // that a locator right in front of it points to (found by its place, as
  // the offsets may count from the start of the archive or of the file).
  size_t directory_end = end;
  if (end >= LOCATOR64_SIZE + END64_SIZE && le32(&f[end - LOCATOR64_SIZE]) == LOCATOR64_SIGNATURE) {
    const size_t end64 = end - LOCATOR64_SIZE - END64_SIZE;
    if (le32(&f[end64]) != END64_SIGNATURE) {
      error = path + ": damaged ZIP64 end record";
      return false;
    }
    count = le64(&f[end64 + 32]);
    directory_size = le64(&f[end64 + 40]);
    directory_end = end64;
  }
  if (directory_size > directory_end) {
    error = path + ": damaged central directory";
    return false;
  }
  size_t p = directory_end - static_cast<size_t>(directory_size);
  print_stub(f);
  printf("%10s %10s %-6s %-16s %-4s %-9s %s\n", "size", "packed", "method", "modified", "attr", "cipher", "name");
  for (uint64_t i = 0; i < count; ++i) {
    if (p + CENTRAL_SIZE > directory_end || le32(&f[p]) != CENTRAL_SIGNATURE) {
      error = path + ": damaged central directory";
      return false;
    }
    const uint32_t flags = le16(&f[p + 8]);
    const uint32_t time = le16(&f[p + 12]), date = le16(&f[p + 14]);
    const uint32_t name_length = le16(&f[p + 28]), extra = le16(&f[p + 30]), note = le16(&f[p + 32]);
    const uint32_t attributes = le32(&f[p + 38]);
    if (p + CENTRAL_SIZE + name_length + extra + note > directory_end) {
      error = path + ": damaged central directory";
      return false;
    }
    Entry e = {le32(&f[p + 24]), le32(&f[p + 20]), le16(&f[p + 10]), (flags & 0x01) != 0 ? "ZipCrypto" : "-"};
    read_extras(&f[p + CENTRAL_SIZE + name_length], extra, e);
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
    const char* how = e.method == 0 ? "stored" : e.method == 8 ? "deflat" : e.method == 9 ? "defl64" : "other";
    printf("%10llu %10llu %-6s %-16s %-4s %-9s %s\n", static_cast<unsigned long long>(e.size),
           static_cast<unsigned long long>(e.packed), how, modified, attr, e.cipher, name.c_str());
    p += CENTRAL_SIZE + name_length + extra + note;
  }
  const std::string comment(reinterpret_cast<const char*>(&f[end + END_SIZE]), le16(&f[end + 20]));
  printf("%llu entries\n", static_cast<unsigned long long>(count));
  if (!comment.empty()) printf("script:\n%s\n", oem_to_utf8(comment).c_str());
  return true;
}
