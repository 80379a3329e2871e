// The posix implementation of the platform primitives, for the native Linux
// builds (sanitizers, fuzzing, benchmarks). It keeps the Windows build's
// observable behaviour: the same open modes and results, Windows-style names
// with backslashes, names no longer than Windows' ANSI limit, and the OEM 850
// to ANSI 1252 conversions done through the tables in code_pages.cpp.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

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

// Lower case by the Unicode rules, for the letters that have both cases
// inside code page 1252.
unsigned char ansi_lower(unsigned char c) {
  const unsigned char kCaseDistance = 'a' - 'A';
  const unsigned char kMultiplySign = 0xD7;  // between the Latin-1 capitals
  if (c >= 'A' && c <= 'Z') return c + kCaseDistance;
  if (c >= 0xC0 && c <= 0xDE && c != kMultiplySign) return c + kCaseDistance;
  switch (c) {
    case 0x8A: return 0x9A;  // S with caron
    case 0x8C: return 0x9C;  // ligature OE
    case 0x8E: return 0x9E;  // Z with caron
    case 0x9F: return 0xFF;  // Y with diaeresis
    default: return c;
  }
}

}  // namespace

int path_lookup(const char* path, PathInfo* info) {
  char local[kPathCapacity];
  if (info == nullptr || !local_path(path, local) || has_wildcard(local)) return 1;
  struct stat status;
  if (stat(local, &status) != 0) return 1;
  info->is_folder = S_ISDIR(status.st_mode) ? 1 : 0;
  info->size = info->is_folder ? 0 : static_cast<uint64_t>(status.st_size);
  return 0;
}

int make_dir(const char* path) {
  char local[kPathCapacity];
  if (!local_path(path, local)) return 1;
  return mkdir(local, kNewDirMode) == 0 ? 0 : 1;
}

int remove_file(const char* path) {
  char local[kPathCapacity];
  if (!local_path(path, local)) return -1;
  return unlink(local) == 0 ? 0 : -1;
}

int oem_lower(int ch) {
  const unsigned char ansi = oem_byte_to_ansi(static_cast<unsigned char>(ch));
  return ansi_byte_to_oem(ansi_lower(ansi));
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

void oem_to_ansi_buffer(char* text, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    text[i] = static_cast<char>(oem_byte_to_ansi(static_cast<unsigned char>(text[i])));
  }
}

void* mem_alloc(uint32_t bytes) {
  return malloc(bytes);
}

void mem_free(void* block) {
  free(block);
}

int32_t path_attributes(const char* path) {
  char local[kPathCapacity];
  struct stat status;
  if (!local_path(path, local) || stat(local, &status) != 0) return -1;
  if (S_ISDIR(status.st_mode)) return static_cast<int32_t>(ATTRIBUTE_FOLDER);
  // The hidden and system bits have no counterpart here.
  const bool writable = (status.st_mode & S_IWUSR) != 0;
  return static_cast<int32_t>(ATTRIBUTE_ARCHIVE | (writable ? 0 : ATTRIBUTE_READ_ONLY));
}

int set_path_attributes(const char* path, uint32_t attributes) {
  char local[kPathCapacity];
  struct stat status;
  if (!local_path(path, local) || stat(local, &status) != 0) return 1;
  mode_t mode = status.st_mode & 07777;
  if (attributes & ATTRIBUTE_READ_ONLY) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  return chmod(local, mode) == 0 ? 0 : 1;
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

// Characters Windows refuses in any file name.
bool forbidden_in_name(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '<': case '>': case '"': case '|': case '?': case '*': return true;
    default: return false;
  }
}

// Windows' longest name component.
const size_t kComponentCapacity = 255;

}  // namespace

int is_valid_name(const char* path) {
  size_t length = 0;
  size_t component = 0;
  for (const char* at = path; *at != '\0'; ++at, ++length) {
    const unsigned char c = static_cast<unsigned char>(*at);
    if (c == '/' || c == '\\') {
      component = 0;
      continue;
    }
    // A colon only as the drive of a name such as "d:x".
    if (forbidden_in_name(c) || (c == ':' && at - path != 1)) return 0;
    if (++component > kComponentCapacity) return 0;
  }
  return length < kPathCapacity ? 1 : 0;
}

uint32_t current_folder_path(char* buffer, uint32_t size) {
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) return 0;
  const uint32_t length = static_cast<uint32_t>(strlen(here));
  if (length + 1 > size) return length + 1;
  memcpy(buffer, here, length + 1);
  return length;
}

int set_volume_label(const char*, const char*) {
  return 1;   // no volume labels here
}

void utf8_to_ansi(char* text) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
  char* out = text;
  while (*in != 0) {
    const unsigned char lead = *in;
    uint32_t code_point = lead;
    int follow = 0;
    if (lead >= 0xF0 && lead <= 0xF4) {
      code_point = lead & 0x07;
      follow = 3;
    } else if (lead >= 0xE0) {
      code_point = lead & 0x0F;
      follow = 2;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      code_point = lead & 0x1F;
      follow = 1;
    } else if (lead >= 0x80) {
      *out++ = '_';   // a stray continuation byte or an impossible lead
      ++in;
      continue;
    }
    int taken = 0;
    while (taken < follow && (in[1 + taken] & 0xC0) == 0x80) {
      code_point = code_point << 6 | (in[1 + taken] & 0x3F);
      ++taken;
    }
    if (taken < follow) {
      *out++ = '_';   // cut short: the lead byte alone is malformed
      ++in;
      continue;
    }
    in += 1 + follow;
    // Overlong forms (an ASCII slash in three bytes, say) and surrogates are
    // malformed, as the Windows decoder has them.
    static const uint32_t kShortest[4] = {0, 0x80, 0x800, 0x10000};
    const bool malformed = code_point < kShortest[follow] || (code_point >= 0xD800 && code_point <= 0xDFFF) ||
                           code_point > 0x10FFFF;
    unsigned char ansi;
    if (malformed) {
      *out++ = '_';
    } else if (code_point < 0x80) {
      *out++ = static_cast<char>(code_point);
    } else if (code_point <= 0xFFFF && ansi_from_unicode(static_cast<uint16_t>(code_point), &ansi) && ansi >= 0x80) {
      *out++ = static_cast<char>(ansi);
    } else {
      *out++ = '_';
    }
  }
  *out = '\0';
}
