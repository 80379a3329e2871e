// Output paths: how map_name turns entry names into paths under the current
// folder, creating folders on the way; folder and volume-label entries;
// typed names with their roots; and the refusal of every archive name that
// could leave the destination folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/extract_context.h"
#include "engine/extract.h"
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
    // Every way out releases both path buffers.
    EXPECT_EQ(nullptr, ctx.probe_path);
    EXPECT_EQ(nullptr, ctx.output_path);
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

TEST_F(OutputPath, ARefusedComponentIsLeftOut) {
  // '|' is not allowed in a name: the component drops out of the output
  // path. The probe path keeps it, so the platform refuses every later
  // component too, and the path ends in a slash, which no file can be
  // created under.
  EXPECT_EQ(MAP_READY, map("x/a|b/c.txt"));
  EXPECT_EQ("x//", mapped);
  EXPECT_TRUE(is_folder("x"));
  EXPECT_EQ(MAP_READY, map("x/d|e.txt"));
  EXPECT_EQ("x/", mapped);

  // In a run, that path names the folder x, which exists: the replace
  // question comes, and with its answer "N" nothing is written.
  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(RESULT_OK, run.run(archive_of({entry("x/a|b/c.txt", "c")})));
  EXPECT_EQ(std::vector<std::string>{"x//"}, recording_ui::replace_questions());
  EXPECT_EQ((std::vector<std::string>{"dest/", "dest/x/", "setup.exe"}), run.listing());
}

TEST_F(OutputPath, ArchiveNamesAreTakenAsTheyStand) {
  // A backslash from the archive is part of the name, not a separator.
  EXPECT_EQ(MAP_READY, map("ordner\\datei.txt"));
  EXPECT_EQ("ordner\\datei.txt", mapped);
  EXPECT_FALSE(exists("ordner"));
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
}

TEST_F(OutputPath, VolumeLabelOnAnUpperCaseDriveIsNotSet) {
  // The current folder's full path begins with an upper-case drive letter on
  // Windows and with a slash here: both lie below 'a'.
  EXPECT_EQ(RESULT_VOLUME_LABEL, map("ETIKETT", 0, true));
  EXPECT_EQ(Lines{}, recording_ui::lines());
  EXPECT_FALSE(exists("ETIKETT"));
#ifndef _WIN32
  // A typed drive is lowered first; setting the label then fails (no labels
  // here), which is an error for the entry. Not tried under Windows: Wine
  // can stall on labelling a drive that does not exist.
  EXPECT_EQ(MAP_FAILED, map("Q:ETIKETT", 1, true));
  EXPECT_EQ(17, ctx.label_drive);
#endif
}

TEST(NameStaysInside, Table) {
  struct Case {
    const char* name;
    int inside;
  };
  const Case cases[] = {
      {"a.txt", 1}, {"dir/sub/a.txt", 1}, {"./a", 1}, {"a//b", 1}, {"a/./b", 1}, {".hidden", 1},
      {"a..b", 1},  {"a. b", 1},          {"dir/", 1}, {"..a", 1},  {"a..", 1},   {"dir\\a.txt", 1},
      {"..", 0},    {"../a", 0},          {"a/../b", 0}, {"a/..", 0}, {"...", 0}, {".. /x", 0},
      {"a/ ./b", 0}, {"a/. . /b", 0},     {" ", 0},    {"a\\..\\b", 0}, {"..\\a", 0}, {"/abs", 0},
      {"\\abs", 0}, {"\\\\server\\share\\x", 0}, {"//server/x", 0}, {"C:x", 0}, {"C:/x", 0},
      {"x:stream", 0}, {"a/b:c", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.inside, name_stays_inside(c.name)) << c.name;
}

TEST(UnsafeNames, AreRefusedWithALineAndNothingOutsideAppears) {
  const char* refused[] = {"../evil.txt", "a/../../evil2.txt", "/abs.txt", "\\abs2.txt", "C:x.txt",
                           "x:stream.txt", "..\\evil3.txt", "... /evil4.txt"};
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

}  // namespace
