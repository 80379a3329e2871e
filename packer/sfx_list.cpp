// Reads an SFX's central directory for --list (see sfx_list.h): classic and
// ZIP64 archives, members stored, deflated, LZMA and XZ, and encrypted with the
// traditional cipher or WinZip AES. The archive is the one the stub
// extracts: the engine's own location finds it (the signed bound, the end
// record, the ZIP64 records where its markers ask for them, the prefix),
// and the entries listed are the central headers from there to the end of
// the directory, as the stub's walk reads them.
#include "packer/sfx_list.h"

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "codec/winzip_aes.h"
#include "engine/archive.h"
#include "engine/entry_name.h"
#include "engine/extract_context.h"
#include "packer/host_files.h"
#include "packer/member_compressor.h"
#include "packer/names.h"
#include "packer/stubs.h"

namespace {

constexpr uint32_t CENTRAL_SIGNATURE = 0x02014B50;
constexpr size_t CENTRAL_SIZE = 46;
constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;
constexpr uint32_t FULL32 = 0xFFFFFFFF;

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

// The archive in the file as the stub finds it; false with a message when
// the stub would extract nothing from it. What the stub would report on its
// way there is printed as warnings.
bool locate(const std::string& path, ArchiveFacts& where, std::string& error) {
  const FileRef file = file_open(path.c_str(), "rb");
  if (file == 0) {
    error = path + ": cannot be opened";
    return false;
  }
  LocationNotes notes = {};
  const int32_t result = locate_archive_of_file(file, &where, &notes);
  file_close(file);
  for (uint32_t i = 0; i < notes.count; ++i) {
    const char* what = "the archive's structures are damaged";
    if (notes.messages[i] == MESSAGE_COMMENT_BAD) what = "the archive comment runs past the data";
    if (notes.messages[i] == MESSAGE_CANNOT_OPEN) what = "the file cannot be read";
    fprintf(stderr, "mksfx: warning: %s: %s\n", path.c_str(), what);
  }
  if (where.directory_found) return true;
  if (result == RESULT_NO_BUFFER) {
    error = path + ": out of memory";
  } else if (result == RESULT_NO_ARCHIVE || result == RESULT_PATH_IS_FOLDER) {
    error = path + ": no ZIP archive found";
  } else if (is_error(result)) {
    error = path + ": damaged ZIP archive, the stub extracts nothing from it";
  } else {
    error = path + ": the archive holds no entries";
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
  ArchiveFacts where;
  if (!locate(path, where, error)) return false;
  // Offsets in the file; the engine checked them against the archive's data.
  const size_t directory_end = static_cast<size_t>(where.directory_end);
  size_t p = static_cast<size_t>(where.directory_start);
  if (directory_end > f.size() || p > directory_end) {
    error = path + ": changed while it was read";
    return false;
  }
  print_stub(f);
  printf("%10s %10s %-6s %-16s %-4s %-9s %s\n", "size", "packed", "method", "modified", "attr", "cipher", "name");
  uint64_t count = 0;
  // Central headers one after the other until something else stands there,
  // as the stub's walk reads them.
  for (; p + CENTRAL_SIZE <= directory_end && le32(&f[p]) == CENTRAL_SIGNATURE; ++count) {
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
    // UTF-8 when flagged, or when its bytes are UTF-8 beyond ASCII (as the stub reads it).
    const bool utf8 = (flags & 0x800) != 0 || reads_as_utf8(&f[p + CENTRAL_SIZE], name_length);
    const std::string name = utf8 ? raw : oem_to_utf8(raw);
    char modified[32];
    snprintf(modified, sizeof modified, "%04u-%02u-%02u %02u:%02u", 1980 + (date >> 9), date >> 5 & 15, date & 31,
             time >> 11, time >> 5 & 63);
    char attr[5] = "----";
    if (attributes & 0x10) attr[0] = 'd';
    if (attributes & 0x01) attr[1] = 'r';
    if (attributes & 0x02) attr[2] = 'h';
    if (flags & 0x01) attr[3] = '*';   // encrypted
    const char* how = e.method == ZIP_METHOD_STORED      ? "stored"
                      : e.method == ZIP_METHOD_DEFLATED  ? "deflat"
                      : e.method == ZIP_METHOD_DEFLATE64 ? "defl64"
                      : e.method == ZIP_METHOD_LZMA      ? "lzma"
                      : e.method == ZIP_METHOD_XZ        ? "xz"
                                                         : "other";
    printf("%10llu %10llu %-6s %-16s %-4s %-9s %s\n", static_cast<unsigned long long>(e.size),
           static_cast<unsigned long long>(e.packed), how, modified, attr, e.cipher, name.c_str());
    p += CENTRAL_SIZE + name_length + extra + note;
  }
  // The comment of that end record, when it lies whole inside the archive's
  // data: the stub reads no other.
  const size_t comment_at = static_cast<size_t>(where.end_record_offset) + END_RECORD_SIZE;
  const size_t comment_end = comment_at + where.end.archive_comment_length;
  const bool whole = comment_end <= static_cast<size_t>(where.data_end) && comment_end <= f.size();
  const std::string comment =
      whole ? std::string(reinterpret_cast<const char*>(&f[comment_at]), comment_end - comment_at) : std::string();
  printf("%llu entries\n", static_cast<unsigned long long>(count));
  if (!comment.empty()) printf("script:\n%s\n", oem_to_utf8(comment).c_str());
  return true;
}
