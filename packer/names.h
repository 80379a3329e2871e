// Entry names as the packer stores them: checked against what the stub
// refuses or cannot write, and encoded in the form the stub restores exactly.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/platform.h"

// The longest name the stub can write, in UTF-16 units as Windows counts
// them: below the root of a drive ("\\?\C:\" in front), and no part longer
// than a file system takes.
constexpr size_t NAME_UNITS_MAX = PATH_CHARS_MAX - 7;
constexpr size_t PART_UNITS_MAX = 255;
// A header's name length is a 16-bit field.
constexpr size_t STORED_NAME_MAX = 0xFFFF;

struct StoredName {
  std::string bytes;   // code page 850, or UTF-8 when utf8 is set
  bool utf8 = false;   // general-purpose flag bit 11
};

// Code points of a UTF-8 text; false when it is not valid UTF-8.
bool decode_utf8(const std::string& text, std::vector<uint32_t>& out);

// Why the stub would refuse the name or could not write it under that name,
// or "" when it is fine: the stub's own rules for every part (see
// part_is_writable in engine/entry_name.h) and the lengths above. `name` is
// UTF-8, '/'-separated, without a trailing slash for folders.
std::string name_problem(const std::string& name);

// The name in code page 850 when every character has a place there and
// its bytes do not read as UTF-8 (see reads_as_utf8 in engine/entry_name.h),
// otherwise in UTF-8 with the flag. `folder` appends the slash.
StoredName store_name(const std::string& name, bool folder);

// The code page 1252 byte of a character, or -1 when 1252 lacks it.
int ansi_byte(uint32_t code_point);

// Text to code page 850; false when a character has no place there.
bool to_oem(const std::string& utf8, std::string& out);
// Code page 850 bytes as UTF-8.
std::string oem_to_utf8(const std::string& oem);
