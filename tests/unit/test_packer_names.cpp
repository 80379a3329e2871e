// The packer's names: which ones it refuses (those the stub would refuse or
// could not create under that name), and the form each is stored in.
#include <gtest/gtest.h>

#include <string>

#include "packer/names.h"

namespace {

TEST(PackerNames, RefusedNames) {
  struct Case {
    const char* name;
    bool refused;
  };
  const Case cases[] = {
      {"liesmich.txt", false},
      {"ordner/unter/datei.txt", false},
      {"./datei.txt", false},             // "." names the folder itself
      {"Gr\xC3\xB6\xC3\x9F" "e.txt", false},
      {"a..b/c.d", false},
      {"..", true},
      {"a/../b", true},
      {"...", true},
      {"a/. ./b", true},                  // dots and blanks only
      {"c:x.txt", true},
      {"daten:strom", true},
      {"a\\b.txt", true},                 // a folder on Windows
      {"frage?.txt", true},
      {"stern*.txt", true},
      {"a|b", true},
      {"<a>", true},
      {"zeile\nzwei", true},
      {"a//b", true},
      {"", true},
      {"kaputt\xC3", true},               // cut UTF-8
      {"\xC0\xAF", true},                 // overlong '/'
      // What Windows would write under another name, or not at all.
      {"punkt./datei.txt", true},
      {"leer /datei.txt", true},
      {"datei.txt.", true},
      {"nul", true},
      {"ordner/Com1.txt", true},
      {"LPT\xC2\xB9", true},               // a superscript digit
      {"\xEF\xBC\xA3ON", true},             // fullwidth C
      {"CONIN$", true},
      {"console.txt", false},
      {"com10", false},
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", false},   // Japanese
      {"\xF0\x9F\x98\x80.txt", false},          // outside the basic plane
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.refused, !name_problem(c.name).empty()) << name_problem(c.name);
  }
}

TEST(PackerNames, LengthsCountAsWindowsCountsThem) {
  // A part of 255 UTF-16 units is the longest; a character beyond the basic
  // plane counts two.
  const std::string longest_part(PART_UNITS_MAX, 'a');
  EXPECT_EQ("", name_problem(longest_part));
  EXPECT_NE("", name_problem(longest_part + "a"));
  std::string emoji_part;
  for (size_t i = 0; i < PART_UNITS_MAX / 2; ++i) emoji_part += "\xF0\x9F\x98\x80";
  EXPECT_EQ("", name_problem(emoji_part + "a"));
  EXPECT_NE("", name_problem(emoji_part + "ab"));
  // Deep trees far past 259 characters, up to the whole path's limit.
  std::string deep;
  while (deep.size() + 101 <= NAME_UNITS_MAX) deep += std::string(100, 'd') + "/";
  deep += std::string(NAME_UNITS_MAX - deep.size(), 'e');
  EXPECT_EQ(NAME_UNITS_MAX, deep.size());
  EXPECT_EQ("", name_problem(deep));
  EXPECT_NE("", name_problem(deep + "e"));
}

TEST(PackerNames, StoredInCodePage850WhenItHoldsEveryCharacter) {
  struct Case {
    const char* name;
    bool folder;
    const char* bytes;
    bool utf8;
  };
  const Case cases[] = {
      {"liesmich.txt", false, "liesmich.txt", false},
      {"Gr\xC3\xB6\xC3\x9F" "e", true, "Gr\x94\xE1" "e/", false},     // ö ß in 850
      {"\xE2\x82\xAC" "uro.txt", false, "\xE2\x82\xAC" "uro.txt", true},   // € not in 850
      {"\xE2\x95\xA3.txt", false, "\xB9.txt", false},                  // a box character in 850
      // Box characters whose 850 bytes (C3 A9) would read as UTF-8 "é".
      {"\xE2\x94\x9C\xC2\xAE.txt", false, "\xE2\x94\x9C\xC2\xAE.txt", true},
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", false, "\xE6\x97\xA5\xE6\x9C\xAC.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StoredName stored = store_name(c.name, c.folder);
    EXPECT_EQ(c.bytes, stored.bytes);
    EXPECT_EQ(c.utf8, stored.utf8);
    if (!stored.utf8) {
      EXPECT_EQ(std::string(c.name) + (c.folder ? "/" : ""), oem_to_utf8(stored.bytes));
    }
  }
}

}  // namespace
