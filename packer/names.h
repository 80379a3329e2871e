// Entry names as the packer stores them: checked against what the stub
// refuses or cannot write, and encoded in the form the stub restores exactly.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Longest stored name the stub takes whole; it cuts longer ones.
constexpr size_t STORED_NAME_MAX = 259;

struct StoredName {
  std::string bytes;   // code page 850, or UTF-8 when utf8 is set
  bool utf8 = false;   // general-purpose flag bit 11
};

// Code points of a UTF-8 text; false when it is not valid UTF-8.
bool decode_utf8(const std::string& text, std::vector<uint32_t>& out);

// Why the stub would refuse the name or could not write it under that name,
// or "" when it is fine. `name` is UTF-8, '/'-separated, without a trailing
// slash for folders.
std::string name_problem(const std::string& name);

// The name in code page 850 when every character has a place there,
// otherwise in UTF-8 with the flag. `folder` appends the slash.
StoredName store_name(const std::string& name, bool folder);

// True when every character has a place in code page 1252, the ANSI code
// page in which the stub creates files; others become '_' there.
bool fits_ansi(const std::string& name);

// The code page 1252 byte of a character, or -1 when 1252 lacks it.
int ansi_byte(uint32_t code_point);

// Text to code page 850; false when a character has no place there.
bool to_oem(const std::string& utf8, std::string& out);
// Code page 850 bytes as UTF-8.
std::string oem_to_utf8(const std::string& oem);
