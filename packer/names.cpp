// Name checks and encodings (see names.h). The code page tables are the ones
// the stub's native build converts with.
#include "packer/names.h"

#include "engine/entry_name.h"
#include "platform/posix/code_pages.h"

namespace {

// Code page byte of a code point, or -1; the tables hold each code page's
// characters in byte order.
int byte_in(const uint16_t* table, uint32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  for (int b = 0x80; b < kCodePageSize; ++b) {
    if (table[b] == code_point) return b;
  }
  return -1;
}


void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool decode_utf8(const std::string& text, std::vector<uint32_t>& out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    int extra;
    uint32_t c;
    if (lead < 0x80) {
      extra = 0;
      c = lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      extra = 1;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      extra = 2;
      c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      extra = 3;
      c = lead & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size() && extra > 0) return false;
    for (int k = 1; k <= extra; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point.
    if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c < 0xE000)) {
      return false;
    }
    out.push_back(c);
    i += 1 + extra;
  }
  return true;
}

std::string name_problem(const std::string& name) {
  std::vector<uint32_t> chars;
  if (!decode_utf8(name, chars)) return "is not valid UTF-8";
  if (name.empty()) return "is empty";
  // Characters Windows does not take in file names; '\' would split the
  // name into folders, ':' name a drive or a data stream.
  for (uint32_t c : chars) {
    if (c < 0x20 || c == 0x7F) return "contains a control character";
    switch (c) {
      case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return std::string("contains '") + static_cast<char>(c) + "', which Windows does not allow in names";
      default: break;
    }
  }
  // UTF-16 units: one per character, two beyond the basic plane.
  size_t units = 0;
  for (uint32_t c : chars) units += c > 0xFFFF ? 2 : 1;
  if (units > NAME_UNITS_MAX) return "is longer than " + std::to_string(NAME_UNITS_MAX) + " characters";
  // Every part as the stub checks it: a part of only dots and blanks leaves
  // the destination or names nothing; one that ends in a dot or blank, or
  // is a device name, would be written under another name or not at all.
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part.empty()) return "has an empty part";
    if (part != ".") {
      if (part.find_first_not_of(". ") == std::string::npos) {
        return "has the part '" + part + "', which would leave the destination";
      }
      if (!part_is_writable(part.data(), part.data() + part.size())) {
        return "has the part '" + part + "', which Windows does not create under that name"
               " (a device name, or a dot or blank at its end)";
      }
      std::vector<uint32_t> part_chars;
      decode_utf8(part, part_chars);
      size_t part_units = 0;
      for (uint32_t c : part_chars) part_units += c > 0xFFFF ? 2 : 1;
      if (part_units > PART_UNITS_MAX) {
        return "has a part longer than " + std::to_string(PART_UNITS_MAX) + " characters";
      }
    }
    start = end + 1;
  }
  return "";
}

StoredName store_name(const std::string& name, bool folder) {
  StoredName stored;
  std::string oem;
  // Code page 850 bytes that read as UTF-8 would be read so by the stub.
  if (to_oem(name, oem) &&
      !reads_as_utf8(reinterpret_cast<const uint8_t*>(oem.data()), static_cast<uint32_t>(oem.size()))) {
    stored.bytes = oem;
  } else {
    stored.bytes = name;
    stored.utf8 = true;
  }
  if (folder) stored.bytes += '/';
  return stored;
}

int ansi_byte(uint32_t code_point) {
  // The five bytes 1252 leaves undefined stand for C1 controls in the
  // table; as characters they are no better than missing.
  if (code_point >= 0x80 && code_point < 0xA0) return -1;
  return code_point > 0xFFFF ? -1 : byte_in(kAnsiToUnicode, code_point);
}

bool to_oem(const std::string& utf8, std::string& out) {
  std::vector<uint32_t> chars;
  if (!decode_utf8(utf8, chars)) return false;
  out.clear();
  for (uint32_t c : chars) {
    const int b = c > 0xFFFF ? -1 : byte_in(kOemToUnicode, c);
    if (b < 0) return false;
    out += static_cast<char>(b);
  }
  return true;
}

std::string oem_to_utf8(const std::string& oem) {
  std::string out;
  for (char b : oem) append_utf8(out, kOemToUnicode[static_cast<uint8_t>(b)]);
  return out;
}
