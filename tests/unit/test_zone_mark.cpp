// The Mark of the Web handed on from the SFX to what it extracts. Windows
// keeps the mark in an alternate data stream; the posix build keeps named
// streams as files beside their file, so the logic runs here as it does on
// Windows. Under Wine, which has no streams, a stream cannot be opened and
// nothing is marked.
#include <gtest/gtest.h>

#include <string>

#include "engine/extract.h"
#include "engine/zone_mark.h"
#include "platform/platform.h"
#include "tests/support/extraction_run.h"
#include "tests/support/native_files.h"
#include "tests/support/recording_ui.h"

namespace {

bool streams_here(const std::string& file) {
  const FileRef probe = file_open_stream(file.c_str(), "Probe", "wb");
  if (probe == 0) return false;
  file_close(probe);
  return true;
}

TEST(ZoneMark, ReadsTheZoneOfAStream) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string file = dir.path("setup.exe");
  ASSERT_TRUE(native_files::write(file, "MZ"));
  if (!streams_here(file)) GTEST_SKIP() << "no named streams on this file system";
  EXPECT_EQ(-1, read_zone_id(file.c_str()));
  struct Case {
    const char* stream;
    int32_t zone;
  } cases[] = {
      {"[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.org/\r\n", 3},
      {"[ZoneTransfer]\nzoneid=4\n", 4},
      {"[ZoneTransfer]\r\nReferrerUrl=x\r\nZoneId=2", 2},
      {"[ZoneTransfer]\r\nNoZoneId=3\r\n", -1},
      {"ZoneId=", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    ASSERT_TRUE(native_files::write(file + ":Zone.Identifier", c.stream));
    EXPECT_EQ(c.zone, read_zone_id(file.c_str()));
  }
}

TEST(ZoneMark, ExtractedFilesGetTheMarkOfADownloadedSfx) {
  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  run.write(archive_of({entry("liesmich.txt", "a"), entry("ordner/setup.bat", "b")}));
  const std::string sfx = run.dir.path("setup.exe");
  if (!streams_here(sfx)) GTEST_SKIP() << "no named streams on this file system";
  for (int32_t zone : {2, 3, 4}) {
    SCOPED_TRACE(zone);
    native_files::remove_tree(run.dir.path("dest"));
    ASSERT_EQ(DIR_MADE, make_dir(run.dir.path("dest").c_str()));
    recording_ui::reset();
    {
      InFolder inside(run.dir.path("dest"));
      extract_archive(sfx.c_str(), zone);
    }
    EXPECT_EQ(0, recording_ui::error_count());
    for (const char* name : {"liesmich.txt", "ordner/setup.bat"}) {
      std::string mark;
      const bool marked = native_files::read(run.dest(name) + ":Zone.Identifier", &mark);
      EXPECT_EQ(zone >= ZONE_INTERNET, marked) << name;
      if (marked) {
        EXPECT_EQ("[ZoneTransfer]\r\nZoneId=" + std::to_string(zone) + "\r\nReferrerUrl=" + sfx + "\r\n", mark);
        EXPECT_EQ(zone, read_zone_id(run.dest(name).c_str()));
      }
    }
  }
}

}  // namespace
