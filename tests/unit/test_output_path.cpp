// Output paths: how map_name turns entry names into paths under the current
// folder, creating folders on the way; folder and volume-label entries;
// typed names with their roots; and the refusal of every name that could
// leave the destination folder or that Windows would not create as it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "engine/extract_context.h"
#include "engine/extract.h"
#include "engine/entry_name.h"
#include "engine/output_path.h"
#include "platform/platform.h"
#include "res/resource.h"
#include "tests/support/extraction_run.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

class OutputPath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    recording_ui::reset();
    reset_context();
  }

  // Maps `name` with the temporary folder as the current folder; the mapped
  // name is left in `mapped`.
  int32_t map(const std::string& name, int typed = 0, bool label = false) {
    InFolder inside(dir.root());
    EXPECT_TRUE(inside.ok());
    snprintf(ctx.entry_name, sizeof ctx.entry_name, "%s", name.c_str());
    ctx.current_entry->volume_label = label ? 1 : 0;
    const int32_t result = map_name(typed);
    mapped = ctx.entry_name;
    return result;
  }
  bool is_folder(const std::string& relative) {
    const int32_t attributes = path_attributes(dir.path(relative).c_str());
    return attributes != -1 && (attributes & ATTRIBUTE_FOLDER) != 0;
  }
  bool exists(const std::string& relative) { return path_attributes(dir.path(relative).c_str()) != -1; }

  TempDir dir;
  std::string mapped;
};

TEST_F(OutputPath, FoldersAreCreatedOneAtATime) {
  EXPECT_EQ(MAP_READY, map("dir/sub/file.txt"));
  EXPECT_EQ("dir/sub/file.txt", mapped);
  EXPECT_TRUE(is_folder("dir/sub"));
  EXPECT_FALSE(exists("dir/sub/file.txt"));   // the file is the writer's job

  // A folder entry: 77 when it created something, 2 when all was there.
  EXPECT_EQ(RESULT_FOLDER_ENTRY, map("dir/neu/"));
  EXPECT_EQ("dir/neu/", mapped);
  EXPECT_TRUE(is_folder("dir/neu"));
  EXPECT_EQ(MAP_NOTHING_TO_WRITE, map("dir/neu/"));
  EXPECT_EQ(Lines{}, recording_ui::lines());
}

TEST_F(OutputPath, AComponentNamingAFileStopsTheEntry) {
  ASSERT_EQ(0, file_close(file_open(dir.path("datei").c_str(), "wb")));
  EXPECT_EQ(MAP_FAILED, map("datei/x.txt"));
  EXPECT_EQ(Lines{error_line(IDS_CANNOT_MAKE_DIR, "datei")}, recording_ui::lines());
  EXPECT_EQ("datei/x.txt", mapped);   // unchanged
}

TEST_F(OutputPath, ARefusedPartRefusesTheWholeEntry) {
  // '|' is not allowed in a name: the entry is refused with one line, and
  // not even the folder before the part is created.
  EXPECT_EQ(MAP_FAILED, map("x/a|b/c.txt"));
  EXPECT_EQ(Lines{error_line(IDS_UNSAFE_PATH, "x/a|b/c.txt")}, recording_ui::lines());
  EXPECT_FALSE(exists("x"));

  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(RESULT_ERROR, run.run(archive_of({entry("x/a|b/c.txt", "c"), entry("ok.txt", "ok")})));
  EXPECT_EQ((Lines{plain_line(IDS_EXTRACTING, "x/a|b/c.txt"), error_line(IDS_UNSAFE_PATH, "x/a|b/c.txt"),
                   plain_line(IDS_EXTRACTING, "ok.txt")}),
            recording_ui::lines());
  EXPECT_EQ((std::vector<std::string>{"dest/", "dest/ok.txt", "setup.exe"}), run.listing());
}

// A link or junction that stands in the destination already is never
// written through: a folder of the path, or the final name, that is one
// refuses the entry (nothing is made where it points), and a Delete line
// through one deletes nothing. Under Wine the links come from the host, in
// the end-to-end case; Wine cannot make them itself.
TEST_F(OutputPath, NothingIsWrittenThroughALinkStandingThere) {
#ifdef _WIN32
  GTEST_SKIP() << "links are made from the host in the end-to-end case";
#else
  TempDir outside;
  ASSERT_TRUE(outside.ok());
  ASSERT_EQ(0, symlink(outside.root().c_str(), dir.path("lib").c_str()));
  ASSERT_EQ(0, file_close(file_open(outside.path("ziel.txt").c_str(), "wb")));
  ASSERT_EQ(0, symlink(outside.path("ziel.txt").c_str(), dir.path("datei.txt").c_str()));
  const std::string refused[] = {"lib/x.dll", "lib/neu/", "lib\\tief\\y.txt", "datei.txt"};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    recording_ui::reset();
    EXPECT_EQ(MAP_FAILED, map(name));
    std::string shown = name;
    std::replace(shown.begin(), shown.end(), '\\', '/');
    EXPECT_EQ(Lines{error_line(IDS_UNSAFE_PATH, shown)}, recording_ui::lines());
  }
  EXPECT_FALSE(exists("lib/neu"));
  EXPECT_EQ(-1, path_attributes(outside.path("neu").c_str())) << "nothing made where the link points";
  EXPECT_EQ(-1, path_attributes(outside.path("tief").c_str()));
  // A name in a folder of its own, beside the links, is written as ever.
  recording_ui::reset();
  EXPECT_EQ(MAP_READY, map("neu/datei.txt"));
  EXPECT_EQ(Lines{}, recording_ui::lines());

  InFolder inside(dir.root());
  EXPECT_EQ(1, name_crosses_link("lib\\ziel.txt"));
  EXPECT_EQ(1, name_crosses_link("datei.txt"));
  EXPECT_EQ(0, name_crosses_link("neu/datei.txt"));
  EXPECT_EQ(0, name_crosses_link("gibt/es/nicht.txt"));
#endif
}

TEST_F(OutputPath, ABackslashSeparatesFolders) {
  // Older Windows writers store "dir\file": the folders are made as for '/'.
  EXPECT_EQ(MAP_READY, map("ordner\\unter\\datei.txt"));
  EXPECT_EQ("ordner/unter/datei.txt", mapped);
  EXPECT_TRUE(is_folder("ordner/unter"));

  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(RESULT_OK, run.run(archive_of({entry("dir\\sub\\file.txt", "inhalt")})));
  EXPECT_EQ("inhalt", run.read("dir/sub/file.txt"));
}

TEST_F(OutputPath, EmptyAndDotPartsAreLeftOut) {
  EXPECT_EQ(MAP_READY, map("./a//b/./c.txt"));
  EXPECT_EQ("a/b/c.txt", mapped);
  EXPECT_TRUE(is_folder("a/b"));
}

TEST_F(OutputPath, TypedNamesTakeTheirRoot) {
  EXPECT_EQ(MAP_READY, map("ordner\\datei.txt", 1));
  EXPECT_EQ("ordner/datei.txt", mapped);
  EXPECT_TRUE(is_folder("ordner"));

  EXPECT_EQ(MAP_READY, map("d:y.txt", 1));
  EXPECT_EQ("d:y.txt", mapped);
  // Nothing left after the root, or nothing at all.
  for (const char* empty : {"d:", "/", "d:/", ""}) {
    SCOPED_TRACE(empty);
    EXPECT_EQ(MAP_FAILED, map(empty, 1));
  }
  EXPECT_EQ(Lines{}, recording_ui::lines());
  // The parts after the root keep the rules of every name.
  EXPECT_EQ(MAP_FAILED, map("..\\oben.txt", 1));
  EXPECT_EQ(MAP_FAILED, map("d:/ordner/con.txt", 1));
  EXPECT_EQ((Lines{error_line(IDS_UNSAFE_PATH, "..\\oben.txt"), error_line(IDS_UNSAFE_PATH, "d:/ordner/con.txt")}),
            recording_ui::lines());
}

TEST_F(OutputPath, VolumeLabelsAreNeverApplied) {
  // Whatever the drive, typed or current: nothing is labelled or written.
  for (const char* label : {"ETIKETT", "q:ETIKETT", "Q:ETIKETT"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(RESULT_VOLUME_LABEL, map(label, label[1] == ':' ? 1 : 0, true));
    EXPECT_FALSE(exists("ETIKETT"));
  }
  EXPECT_EQ(Lines{}, recording_ui::lines());
}

TEST(NameStaysInside, Table) {
  struct Case {
    const char* name;
    int inside;
  };
  const Case cases[] = {
      // Names that stay inside and are written as they stand.
      {"a.txt", 1}, {"dir/sub/a.txt", 1}, {"./a", 1}, {"a//b", 1}, {"a/./b", 1}, {".hidden", 1},
      {"a..b", 1}, {"a. b", 1}, {"dir/", 1}, {"..a", 1}, {"dir\\a.txt", 1}, {"CONSOLE.txt", 1},
      {"COM10", 1}, {"COM", 1}, {"xcon", 1}, {"con_x.txt", 1}, {"LPT", 1}, {"aux-1", 1},
      // Look-alikes of separators and dots are characters of their own.
      {"a\xEF\xBC\x8F..\xEF\xBC\x8F" "b", 1},            // fullwidth solidus
      {"\xEF\xBC\x8E\xEF\xBC\x8E/b", 1},              // two fullwidth full stops
      {"a\xE2\x88\x95" "b", 1},                           // division slash
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", 1},            // Japanese
      {"a\xEF\xBC\xBC..\xEF\xBC\xBC" "b", 1},            // fullwidth reverse solidus
      {"\xE2\x88\x96..\xE2\x88\x96" "b", 1},               // set minus
      {"\xE2\x81\x84" "etc", 1},                          // fraction slash
      {"C\xEF\xBC\x9A" "x.txt", 1},                        // fullwidth colon after a drive letter
      {"C\xE2\x88\xB6" "x", 1}, {"a\xEF\xB9\x95" "b", 1},  // ratio, small colon
      {"\xE2\x80\xA4\xE2\x80\xA4", 1},                     // one-dot leaders, not ".."
      {"\xE2\x80\xA5/x", 1},                              // two-dot leader
      {"\xEF\xB9\x92\xEF\xB9\x92/x", 1},                  // small full stops
      {"\xE3\x80\x82\xE3\x80\x82", 1},                     // ideographic full stops
      // Look-alikes of a dot or blank at the end are kept by the system.
      {"a\xEF\xBC\x8E", 1}, {"a\xE3\x80\x80", 1}, {"a\xC2\xA0", 1},   // fullwidth stop, ideographic space, no-break space
      // Climbing out, or rooted.
      {"..", 0}, {"../a", 0}, {"a/../b", 0}, {"a/..", 0}, {"...", 0}, {".. /x", 0}, {"a/ ./b", 0},
      {"a/. . /b", 0}, {" ", 0}, {"a\\..\\b", 0}, {"..\\a", 0}, {"/abs", 0}, {"\\abs", 0},
      {"\\\\server\\share\\x", 0}, {"//server/x", 0}, {"C:x", 0}, {"C:/x", 0}, {"x:stream", 0},
      {"a/b:c", 0},
      // A part ending in a dot or blank: the system would write another name.
      {"a.", 0}, {"a ", 0}, {"dir./x", 0}, {"dir /x", 0}, {"datei.txt..", 0}, {"datei.txt. ", 0},
      {"x/y/datei.txt ", 0}, {"\xE6\x97\xA5\xE6\x9C\xAC./x", 0}, {"\xCE\xA9 /x", 0},
      // Characters Windows refuses.
      {"a<b", 0}, {"a>b", 0}, {"a\"b", 0}, {"a|b", 0}, {"a?b", 0}, {"a*b", 0}, {"a\x01b", 0},
      {"a\tb", 0},
      // Reserved device names, in any part, any case, with an extension.
      {"CON", 0}, {"con.txt", 0}, {"dir/Aux.tar.gz", 0}, {"COM1", 0}, {"lpt9.log", 0}, {"nul", 0},
      {"PrN", 0}, {"COM0", 0}, {"x/LPT0/y", 0}, {"nul .txt", 0}, {"CONIN$", 0}, {"conout$.x", 0},
      {"COM\xC2\xB9", 0},                               // superscript one
      {"lpt\xC2\xB3.txt", 0},                           // superscript three
      {"\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAE", 0},     // fullwidth CON
      {"\xEF\xBD\x8E\xEF\xBD\x95\xEF\xBD\x8C.txt", 0}, // fullwidth nul
      {"COM\xEF\xBC\x91", 0},                          // COM with a fullwidth one
      {"ordner/cOm\xC2\xB2.log/x", 0},                  // superscript two, mixed case, in a folder
      {"Lpt\xC2\xB9", 0}, {"x/AuX.\xE6\x97\xA5\xE6\x9C\xAC", 0}, {"CON .txt", 0},
      {"COM\xC2\xB9\xC2\xB9", 1}, {"COM\xE2\x81\xB4", 1},  // two digits; superscript four is no port
  };
  for (const Case& c : cases) EXPECT_EQ(c.inside, name_stays_inside(c.name)) << c.name;
}

TEST(UnsafeNames, AreRefusedWithALineAndNothingOutsideAppears) {
  const char* refused[] = {"../evil.txt", "a/../../evil2.txt", "/abs.txt", "\\abs2.txt", "C:x.txt",
                           "x:stream.txt", "..\\evil3.txt", "... /evil4.txt", "COM1", "dir/nul.txt",
                           "LPT1.txt", "punkt./x.txt"};
  std::vector<zip_writer::Entry> entries;
  Lines expected;
  for (const char* name : refused) {
    entries.push_back(entry(name, "boese"));
    expected.push_back(plain_line(IDS_EXTRACTING, name));
    expected.push_back(error_line(IDS_UNSAFE_PATH, name));
  }
  entries.push_back(entry("ok.txt", "gut"));
  expected.push_back(plain_line(IDS_EXTRACTING, "ok.txt"));

  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(RESULT_ERROR, run.run(archive_of(entries)));
  EXPECT_EQ(expected, recording_ui::lines());
  EXPECT_EQ((std::vector<std::string>{"dest/", "dest/ok.txt", "setup.exe"}), run.listing());
}

// Look-alikes of '/', '\', '.' and ':' are characters of a name: each entry
// is written as one file under its exact name in the destination, and no
// folder is made for them.
TEST(UnsafeNames, LookAlikesOfSeparatorsAreWrittenAsCharacters) {
  const char* names[] = {
      "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\x8F" "oben.txt",            // fullwidth "../"
      "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\xBC" "oben2.txt",           // fullwidth "..\"
      "C\xEF\xBC\x9A\xEF\xBC\xBC" "Windows.txt",                   // fullwidth "C:\"
      "a\xE2\x88\x95..\xE2\x88\x95" "b.txt",                         // division slashes around ".."
      "\xE2\x80\xA4\xE2\x80\xA4\xE2\x81\x84" "x.txt",               // one-dot leaders, fraction slash
      "daten\xEA\x9E\x89strom.txt",                               // modifier letter colon
  };
  std::vector<zip_writer::Entry> entries;
  std::vector<std::string> listing = {"dest/", "setup.exe"};
  for (const char* name : names) {
    zip_writer::Entry e = entry(name, name);
    e.local.flags = e.central.flags = 0x0800;   // UTF-8
    entries.push_back(e);
    listing.push_back(std::string("dest/") + name);
  }
  std::sort(listing.begin(), listing.end());

  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(RESULT_OK, run.run(archive_of(entries)));
  for (const char* name : names) EXPECT_EQ(name, run.read(name)) << name;
  EXPECT_EQ(listing, run.listing());
}

}  // namespace
