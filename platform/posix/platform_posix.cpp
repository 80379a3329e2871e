// The posix implementation of the platform primitives, for the native Linux
// builds (sanitizers, fuzzing, benchmarks). It keeps the Windows build's
// observable behaviour: the same open modes and results, Windows-style names
// with backslashes, names no longer than Windows' ANSI limit, and the OEM 850
// to ANSI 1252 conversions done through the tables in code_pages.cpp.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/common/tree_removal.h"
#include "platform/platform.h"
#include "platform/posix/code_pages.h"
#include "platform/posix/posix_internal.h"

using namespace posix_internal;

namespace {

const mode_t kNewDirMode = 0777;

// What a character with no counterpart in the target code page becomes.
// Windows would pick a look-alike ("best fit") for some of them; the posix
// build does not model that.
const unsigned char kUnmappable = '?';

// Windows names cannot hold these; its lookup would treat them as a pattern.
bool has_wildcard(const char* name) {
  for (; *name != '\0'; ++name) {
    if (*name == '*' || *name == '?') return true;
  }
  return false;
}

// The byte of the ANSI code page for a Unicode code point, if it has one.
bool ansi_from_unicode(uint16_t code_point, unsigned char* byte) {
  for (int i = 0; i < kCodePageSize; ++i) {
    if (kAnsiToUnicode[i] == code_point) {
      *byte = static_cast<unsigned char>(i);
      return true;
    }
  }
  return false;
}

bool oem_from_unicode(uint16_t code_point, unsigned char* byte) {
  for (int i = 0; i < kCodePageSize; ++i) {
    if (kOemToUnicode[i] == code_point) {
      *byte = static_cast<unsigned char>(i);
      return true;
    }
  }
  return false;
}

unsigned char oem_byte_to_ansi(unsigned char oem) {
  unsigned char ansi;
  return ansi_from_unicode(kOemToUnicode[oem], &ansi) ? ansi : kUnmappable;
}

unsigned char ansi_byte_to_oem(unsigned char ansi) {
  unsigned char oem;
  return oem_from_unicode(kAnsiToUnicode[ansi], &oem) ? oem : kUnmappable;
}

// A code point as UTF-8 into out (at least 3 bytes: code pages hold the
// basic plane only); returns the bytes written.
int put_utf8(uint16_t code_point, char* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | code_point >> 6);
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | code_point >> 12);
  out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 3;
}

bool code_page_to_utf8(const uint16_t* table, const char* text, uint32_t n, char* out, uint32_t out_size) {
  uint32_t written = 0;
  if (out_size == 0) return false;
  for (uint32_t i = 0; i < n; ++i) {
    char bytes[3];
    const int length = put_utf8(table[static_cast<unsigned char>(text[i])], bytes);
    if (written + static_cast<uint32_t>(length) >= out_size) {
      out[written] = '\0';
      return false;
    }
    for (int k = 0; k < length; ++k) out[written++] = bytes[k];
  }
  out[written] = '\0';
  return true;
}

}  // namespace

int path_lookup(const char* path, PathInfo* info) {
  std::string local_name;
  if (info == nullptr || !local_path(path, &local_name) || has_wildcard(local_name.c_str())) return 1;
  struct stat status;
  if (stat(local_name.c_str(), &status) != 0) return 1;
  info->is_folder = S_ISDIR(status.st_mode) ? 1 : 0;
  info->size = info->is_folder ? 0 : static_cast<uint64_t>(status.st_size);
  return 0;
}

int path_is_link(const char* path) {
  std::string local_name;
  struct stat status;
  if (!local_path(path, &local_name) || lstat(local_name.c_str(), &status) != 0) return 0;
  return S_ISLNK(status.st_mode) ? 1 : 0;
}

int make_dir(const char* path) {
  std::string local_name;
  if (!local_path(path, &local_name)) return DIR_FAILED;
  if (mkdir(local_name.c_str(), kNewDirMode) == 0) return DIR_MADE;
  return errno == EEXIST ? DIR_EXISTS : DIR_FAILED;
}

int remove_file(const char* path) {
  std::string local_name;
  if (!local_path(path, &local_name)) return -1;
  return unlink(local_name.c_str()) == 0 ? 0 : -1;
}

bool oem_to_utf8(const char* text, uint32_t n, char* out, uint32_t out_size) {
  return code_page_to_utf8(kOemToUnicode, text, n, out, out_size);
}

bool ansi_to_utf8(const char* text, uint32_t n, char* out, uint32_t out_size) {
  return code_page_to_utf8(kAnsiToUnicode, text, n, out, out_size);
}

bool utf8_to_ansi(const char* text, char* out, uint32_t out_size) {
  if (out_size == 0) return false;
  uint32_t written = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0') {
    // One code point; a malformed sequence is one unmappable byte.
    uint32_t code_point = *p;
    uint32_t follow = 0;
    if (*p >= 0xC2 && *p <= 0xDF) follow = 1;
    if (*p >= 0xE0 && *p <= 0xEF) follow = 2;
    if (*p >= 0xF0 && *p <= 0xF4) follow = 3;
    if (follow > 0) code_point &= 0x3F >> follow;
    uint32_t k = 1;
    for (; k <= follow && (p[k] & 0xC0) == 0x80; ++k) code_point = code_point << 6 | (p[k] & 0x3F);
    const bool whole = k == follow + 1 && (*p < 0x80 || follow > 0);
    unsigned char byte = kUnmappable;
    if (whole && code_point <= 0xFFFF) ansi_from_unicode(static_cast<uint16_t>(code_point), &byte);
    p += whole ? follow + 1 : 1;
    if (written + 1 >= out_size) {
      out[written] = '\0';
      return false;
    }
    out[written++] = static_cast<char>(byte);
  }
  out[written] = '\0';
  return true;
}

void oem_to_ansi(char* text) {
  for (; *text != '\0'; ++text) {
    *text = static_cast<char>(oem_byte_to_ansi(static_cast<unsigned char>(*text)));
  }
}

void ansi_to_oem(char* text) {
  for (; *text != '\0'; ++text) {
    *text = static_cast<char>(ansi_byte_to_oem(static_cast<unsigned char>(*text)));
  }
}

void* mem_alloc(uint32_t bytes) {
  return malloc(bytes);
}

void mem_free(void* block) {
  free(block);
}

int32_t path_attributes(const char* path) {
  std::string local_name;
  struct stat status;
  if (!local_path(path, &local_name) || stat(local_name.c_str(), &status) != 0) return -1;
  if (S_ISDIR(status.st_mode)) return static_cast<int32_t>(ATTRIBUTE_FOLDER);
  // The hidden and system bits have no counterpart here.
  const bool writable = (status.st_mode & S_IWUSR) != 0;
  return static_cast<int32_t>(ATTRIBUTE_ARCHIVE | (writable ? 0 : ATTRIBUTE_READ_ONLY));
}

int set_path_attributes(const char* path, uint32_t attributes) {
  std::string local_name;
  struct stat status;
  if (!local_path(path, &local_name) || stat(local_name.c_str(), &status) != 0) return 1;
  mode_t mode = status.st_mode & 07777;
  if (attributes & ATTRIBUTE_READ_ONLY) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  return chmod(local_name.c_str(), mode) == 0 ? 0 : 1;
}

namespace {

bool leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

}  // namespace

int dos_time_to_utc(uint16_t dos_date, uint16_t dos_time, FileTime* utc) {
  const int year = 1980 + (dos_date >> 9);
  const int month = (dos_date >> 5) & 0x0F;
  const int day = dos_date & 0x1F;
  const int hour = dos_time >> 11;
  const int minute = (dos_time >> 5) & 0x3F;
  const int second = (dos_time & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return 1;
  }
  struct tm fields = {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;   // local time, with whatever daylight saving applies then
  time_t seconds = mktime(&fields);
  if (seconds == static_cast<time_t>(-1)) {
    fields.tm_isdst = 0;
    seconds = timegm(&fields);   // not convertible: the local time as it stands
  }
  *utc = static_cast<FileTime>((static_cast<int64_t>(seconds) + kSecondsFrom1601To1970) * kFileTimeStepsPerSecond);
  return 0;
}

namespace {

bool copy_fitting(const char* text, char* out, uint32_t size) {
  const size_t length = strlen(text);
  if (length + 1 > size) return false;
  memcpy(out, text, length + 1);
  return true;
}

}  // namespace

bool current_folder(char* out, uint32_t size) {
  char here[PATH_MAX];
  return getcwd(here, sizeof here) != nullptr && copy_fitting(here, out, size);
}

bool temp_folder(char* out, uint32_t size) {
  const char* folder = getenv("TMPDIR");
  if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
  std::string text = folder;
  if (text.back() != '/') text += '/';
  return copy_fitting(text.c_str(), out, size);
}

bool program_files_folder(char*, uint32_t) {
  return false;   // no registry here: the system names no such folder
}

bool expand_environment(const char* raw, char* out, uint32_t size) {
  std::string text;
  for (const char* at = raw; *at != '\0';) {
    const char* close = *at == '%' ? strchr(at + 1, '%') : nullptr;
    if (close == nullptr || close == at + 1) {
      text += *at++;
      continue;
    }
    const std::string name(at + 1, close);
    const char* value = getenv(name.c_str());
    if (value != nullptr) {
      text += value;
      at = close + 1;
    } else {
      text.append(at, close);   // stays as written; the closing '%' may open the next reference
      at = close;
    }
  }
  return copy_fitting(text.c_str(), out, size);
}

namespace {

// The calls of the tree removal's walk (platform/common/tree_removal.h) on
// local names. A symbolic link is a name of its own here, whatever it
// names; removing a file needs no attribute cleared.
bool inspect_local(const char* path, TreeEntry* entry) {
  struct stat status;
  if (lstat(path, &status) != 0) return false;
  entry->folder = S_ISDIR(status.st_mode);
  entry->link = S_ISLNK(status.st_mode);
  entry->read_only = false;
  return true;
}

bool nothing_to_clear(const char*) { return true; }
bool unlink_local(const char* path) { return unlink(path) == 0; }
bool rmdir_local(const char* path) { return rmdir(path) == 0; }

bool list_local(char* path, uint32_t length, void (*found)(void*, uint32_t), void* context) {
  DIR* listing = opendir(path);
  if (listing == nullptr) return false;
  while (const dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    const size_t name_length = strlen(name);
    if (length + 1 + name_length >= PATH_SIZE) continue;
    path[length] = '/';
    memcpy(path + length + 1, name, name_length + 1);
    found(context, length + 1 + static_cast<uint32_t>(name_length));
    path[length] = '\0';
  }
  closedir(listing);
  return true;
}

const TreeCalls LOCAL_TREE_CALLS = {inspect_local, nothing_to_clear, unlink_local, rmdir_local, list_local};

}  // namespace

int remove_tree(const char* path) {
  std::string local_name;
  if (!local_path(path, &local_name)) return -1;
  std::string buffer(PATH_SIZE, '\0');
  memcpy(&buffer[0], local_name.c_str(), local_name.size() + 1);
  return remove_tree_with(LOCAL_TREE_CALLS, &buffer[0], static_cast<uint32_t>(local_name.size())) ? 0 : -1;
}

int remove_empty_folder(const char* path) {
  std::string local_name;
  if (!local_path(path, &local_name)) return -1;
  return rmdir(local_name.c_str()) == 0 ? 0 : -1;
}
