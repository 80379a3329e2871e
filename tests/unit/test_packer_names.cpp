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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.refused, !name_problem(c.name).empty()) << name_problem(c.name);
  }
}

TEST(PackerNames, StoredInCodePage850WhenItHoldsEveryCharacter) {
  struct Case {
    const char* name;
    bool folder;
    const char* bytes;
    bool utf8;
    bool fits_ansi;
  };
  const Case cases[] = {
      {"liesmich.txt", false, "liesmich.txt", false, true},
      {"Gr\xC3\xB6\xC3\x9F" "e", true, "Gr\x94\xE1" "e/", false, true},     // ö ß in 850
      {"\xE2\x82\xAC" "uro.txt", false, "\xE2\x82\xAC" "uro.txt", true, true},   // € only in 1252
      {"\xE2\x95\xA3.txt", false, "\xB9.txt", false, false},                  // a box character: 850 only
      {"\xE2\x9C\x93.txt", false, "\xE2\x9C\x93.txt", true, false},          // a check mark: in neither
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StoredName stored = store_name(c.name, c.folder);
    EXPECT_EQ(c.bytes, stored.bytes);
    EXPECT_EQ(c.utf8, stored.utf8);
    EXPECT_EQ(c.fits_ansi, fits_ansi(c.name));
    if (!stored.utf8) {
      EXPECT_EQ(std::string(c.name) + (c.folder ? "/" : ""), oem_to_utf8(stored.bytes));
    }
  }
}

}  // namespace
