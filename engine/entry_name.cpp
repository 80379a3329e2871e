// Entry names (see entry_name.h).
#include "engine/entry_name.h"

#include "platform/platform.h"

namespace {

constexpr char REPLACEMENT = '_';
constexpr uint32_t NO_CHARACTER = 0xFFFFFFFFu;

// The code point of the UTF-8 sequence at text, and its length in *length;
// NO_CHARACTER (length 1) for a malformed sequence. text is terminated.
uint32_t next_code_point(const unsigned char* text, uint32_t* length) {
  const unsigned char lead = text[0];
  *length = 1;
  if (lead < 0x80) return lead;
  uint32_t code_point;
  uint32_t follow;
  uint32_t shortest;
  if (lead >= 0xC2 && lead <= 0xDF) {
    code_point = lead & 0x1F;
    follow = 1;
    shortest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    code_point = lead & 0x0F;
    follow = 2;
    shortest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    code_point = lead & 0x07;
    follow = 3;
    shortest = 0x10000;
  } else {
    return NO_CHARACTER;   // a stray continuation byte, or a lead no sequence has
  }
  for (uint32_t k = 1; k <= follow; ++k) {
    if ((text[k] & 0xC0) != 0x80) return NO_CHARACTER;   // cut short (the terminator too)
    code_point = code_point << 6 | (text[k] & 0x3F);
  }
  // Overlong forms (a slash in two bytes, say) and surrogates are malformed.
  if (code_point < shortest || (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
    return NO_CHARACTER;
  }
  *length = follow + 1;
  return code_point;
}

// ---- Device names -----------------------------------------------------------

// A code point as the device-name test sees it: fullwidth ASCII forms and the
// superscript digits one to three as their plain characters, letters in
// upper case; anything else as 0.
char plain_form(uint32_t code_point) {
  if (code_point >= 0xFF01 && code_point <= 0xFF5E) code_point -= 0xFF01 - 0x21;   // fullwidth forms
  switch (code_point) {
    case 0x00B9: return '1';
    case 0x00B2: return '2';
    case 0x00B3: return '3';
    default: break;
  }
  if (code_point >= 'a' && code_point <= 'z') return static_cast<char>(code_point - ('a' - 'A'));
  if (code_point > 0x20 && code_point < 0x7F) return static_cast<char>(code_point);
  return 0;
}

bool same_text(const char* a, const char* b) {
  for (; *a != '\0' || *b != '\0'; ++a, ++b) {
    if (*a != *b) return false;
  }
  return true;
}

// The part's name before its first dot, trailing blanks dropped, in its
// plain form; false when it is longer than any device name or holds a
// character with no plain form.
bool device_stem(const char* begin, const char* end, char (&stem)[8]) {
  uint32_t count = 0;
  uint32_t blanks = 0;
  for (const char* at = begin; at < end;) {
    uint32_t length;
    const uint32_t code_point = next_code_point(reinterpret_cast<const unsigned char*>(at), &length);
    at += length;
    if (code_point == '.') break;
    if (code_point == ' ') {
      ++blanks;
      continue;
    }
    if (blanks > 0) return false;   // a blank inside the stem: no device name
    const char plain = plain_form(code_point);
    if (plain == 0 || count + 1 >= sizeof stem) return false;
    stem[count++] = plain;
  }
  stem[count] = '\0';
  return true;
}

bool is_device_name(const char* begin, const char* end) {
  char stem[8];
  if (!device_stem(begin, end, stem)) return false;
  static const char* const fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* name : fixed) {
    if (same_text(stem, name)) return true;
  }
  // COM and LPT with one digit.
  const bool port = (stem[0] == 'C' && stem[1] == 'O' && stem[2] == 'M') ||
                    (stem[0] == 'L' && stem[1] == 'P' && stem[2] == 'T');
  return port && stem[3] >= '0' && stem[3] <= '9' && stem[4] == '\0';
}

bool forbidden_character(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '<': case '>': case ':': case '"': case '|': case '?': case '*': return true;
    default: return false;
  }
}

}  // namespace

NameEncoding name_encoding(bool utf8_flag, uint8_t host, uint8_t version_made) {
  constexpr uint8_t DOS_HOST = 0;
  constexpr uint8_t HPFS_HOST = 6;
  constexpr uint8_t NTFS_HOST = 11;
  constexpr uint8_t NTFS_OEM_VERSION = 50;
  if (utf8_flag) return NAME_UTF8;
  if (host == DOS_HOST || host == HPFS_HOST) return NAME_OEM;
  return host == NTFS_HOST && version_made == NTFS_OEM_VERSION ? NAME_OEM : NAME_ANSI;
}

bool reads_as_utf8(const uint8_t* raw, uint32_t length) {
  bool beyond_ascii = false;
  for (uint32_t at = 0; at < length;) {
    if (raw[at] < 0x80) {
      ++at;
      continue;
    }
    // The sequence alone, terminated where the name ends.
    unsigned char sequence[5] = {};
    for (uint32_t k = 0; k < 4 && at + k < length; ++k) sequence[k] = raw[at + k];
    uint32_t sequence_length;
    if (next_code_point(sequence, &sequence_length) == NO_CHARACTER) return false;
    beyond_ascii = true;
    at += sequence_length;
  }
  return beyond_ascii;
}

void sanitize_utf8(char* text) {
  unsigned char* in = reinterpret_cast<unsigned char*>(text);
  char* out = text;
  while (*in != 0) {
    uint32_t length;
    if (next_code_point(in, &length) == NO_CHARACTER) {
      *out++ = REPLACEMENT;
      ++in;
      continue;
    }
    for (uint32_t k = 0; k < length; ++k) *out++ = static_cast<char>(*in++);
  }
  *out = '\0';
}

bool decode_name(const uint8_t* raw, uint32_t length, NameEncoding encoding, char* out, uint32_t out_size) {
  if (out_size == 0) return false;
  if (encoding == NAME_UTF8) {
    // UTF-8 never grows here: every byte is kept or replaced by one byte.
    if (length >= out_size) return false;
    for (uint32_t i = 0; i < length; ++i) out[i] = raw[i] == 0 ? REPLACEMENT : static_cast<char>(raw[i]);
    out[length] = '\0';
    sanitize_utf8(out);
    return true;
  }
  // Run by run between NUL bytes, each of which becomes '_'.
  const char* text = reinterpret_cast<const char*>(raw);
  uint32_t written = 0;
  out[0] = '\0';
  for (uint32_t at = 0; at < length;) {
    if (raw[at] == 0) {
      if (written + 1 >= out_size) return false;
      out[written++] = REPLACEMENT;
      out[written] = '\0';
      ++at;
      continue;
    }
    uint32_t run = 0;
    while (at + run < length && raw[at + run] != 0) ++run;
    const bool fits = encoding == NAME_OEM ? oem_to_utf8(text + at, run, out + written, out_size - written)
                                           : ansi_to_utf8(text + at, run, out + written, out_size - written);
    if (!fits) return false;
    written += text_length(out + written);
    at += run;
  }
  return true;
}

int part_is_writable(const char* begin, const char* end) {
  bool only_dots_and_blanks = true;
  for (const char* at = begin; at < end; ++at) {
    const unsigned char c = static_cast<unsigned char>(*at);
    if (forbidden_character(c)) return 0;
    if (c != '.' && c != ' ') only_dots_and_blanks = false;
  }
  if (begin == end || only_dots_and_blanks) return 0;
  if (end[-1] == '.' || end[-1] == ' ') return 0;
  return is_device_name(begin, end) ? 0 : 1;
}

int names_the_destination(const char* name) {
  if (is_name_separator(name[0])) return 0;
  bool dot = false;
  const char* part = name;
  for (const char* at = name;; ++at) {
    if (*at != '\0' && !is_name_separator(*at)) continue;
    if (at - part == 1 && part[0] == '.') {
      dot = true;
    } else if (at != part) {
      return 0;
    }
    if (*at == '\0') return dot ? 1 : 0;
    part = at + 1;
  }
}

int name_stays_inside(const char* name) {
  if (is_name_separator(name[0])) return 0;
  const char* part = name;
  for (const char* at = name;; ++at) {
    if (*at != '\0' && !is_name_separator(*at)) continue;
    const bool skipped = at == part || (at - part == 1 && part[0] == '.');
    if (!skipped && !part_is_writable(part, at)) return 0;
    if (*at == '\0') return 1;
    part = at + 1;
  }
}
