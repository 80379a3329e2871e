// The member writer: stored members of every size around the 32 KiB window
// and around the largest member held whole, the CRC check and what a
// mismatch removes, the entry's time and attributes on the written file, a
// read-only file in the way, a local header with an unknown method, a cancel
// in the middle of a member, and (natively) a disk that fills up during a
// member.
#include <gtest/gtest.h>

#include <time.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "engine/extract.h"
#include "engine/extract_context.h"
#include "engine/member_writer.h"
#include "platform/platform.h"
#include "res/resource.h"
#include "tests/support/extraction_run.h"
#include "tests/support/recording_ui.h"
#include "tests/support/zip_writer.h"

namespace {

namespace zw = zip_writer;
using Lines = std::vector<std::string>;

std::string extracting(const std::string& name) { return plain_line(IDS_EXTRACTING, name); }

std::string pattern(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    out[i] = static_cast<char>(seed >> 24);
  }
  return out;
}

uint16_t dos_date(int year, int month, int day) { return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day); }
uint16_t dos_time(int hour, int minute, int second) { return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2); }

struct LocalStamp {
  int year, month, day, hour, minute, second;
  bool operator==(const LocalStamp& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
           second == o.second;
  }
};

// The file's last-write and last-access times as local time, read back by
// the C runtime or the system's own conversion, not by the engine's.
bool file_stamps(const std::string& path, LocalStamp* write, LocalStamp* access) {
#ifdef _WIN32
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  FILETIME accessed, written;
  const BOOL got = GetFileTime(f, nullptr, &accessed, &written);
  CloseHandle(f);
  if (!got) return false;
  auto local = [](const FILETIME& utc, LocalStamp* out) {
    FILETIME l;
    SYSTEMTIME s;
    FileTimeToLocalFileTime(&utc, &l);
    FileTimeToSystemTime(&l, &s);
    *out = {s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond};
  };
  local(written, write);
  local(accessed, access);
  return true;
#else
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  auto local = [](time_t t, LocalStamp* out) {
    struct tm fields;
    localtime_r(&t, &fields);
    *out = {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec};
  };
  local(info.st_mtime, write);
  local(info.st_atime, access);
  return true;
#endif
}

class MemberWriter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(run.ok()); }
  ExtractionRun run;
};

TEST_F(MemberWriter, StoredMembersAroundTheWindowSize) {
  struct Case {
    size_t size;
    int drained;   // one per entry line, one per full window of a member not held whole
  };
  const Case cases[] = {{0, 1},     {1, 1},     {32767, 1},  {32768, 1},
                        {32769, 1}, {98303, 1}, {98304, 4}, {100000, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ExtractionRun fresh;
    const std::string data = pattern(c.size, static_cast<uint32_t>(c.size));
    EXPECT_EQ(RESULT_OK, fresh.run(archive_of({entry("daten.bin", data)})));
    EXPECT_EQ(Lines{extracting("daten.bin")}, recording_ui::lines());
    EXPECT_EQ(c.drained, recording_ui::drained());
    EXPECT_TRUE(fresh.read("daten.bin") == data);
  }
}

// The unfinished file beside an existing one takes the final name and a
// suffix. A name decoded from a code page takes up to three bytes per
// character, so a path Windows still takes can fill the name buffer nearly
// to its end; with the suffix it no longer fits. Such a name is refused
// with its line, and nothing behind the buffer in the context (the flags
// the walk reads next) is touched. Natively no such path can be made, so
// the member writer is called as the walk calls it, for a member too large
// to be held.
TEST_F(MemberWriter, AnUnfinishedNameThatDoesNotFitIsRefused) {
  const std::string character = "\xE2\x94\x82";   // U+2502 from OEM 850's 0xB3, three bytes in UTF-8
  const uint32_t suffix = 15;                    // ".unvollständig"
  for (const uint32_t length : {PATH_SIZE - 1 - suffix, PATH_SIZE - suffix, PATH_SIZE - 1}) {
    SCOPED_TRACE(length);
    // Folders of 80 such characters, and a last part short enough for the
    // suffix to stand beside it.
    std::string name;
    while (length - name.size() > 250) {
      for (int i = 0; i < 80; ++i) name += character;
      name += '/';
    }
    const size_t rest = length - name.size();
    if (rest > 60) name += std::string(rest - 41, 'd') + "/";
    name += std::string(length - name.size(), 'x');
    ASSERT_EQ(length, name.size());
    ASSERT_LE(name.size() - name.rfind('/'), 61u);
    InFolder inside(run.dir.path("dest"));
    recording_ui::reset();
    reset_context();
    mem_copy(ctx.entry_name, name.c_str(), length + 1);
    ctx.entry.uncompressed_size = sizeof ctx.window;
    ctx.may_replace = 0;
    ctx.disk_full_state = 0;
    EXPECT_EQ(RESULT_WRITE_FAILED, extract_member());
    // One line, the name in it (cut where the line ends).
    ASSERT_EQ(1u, recording_ui::lines().size());
    EXPECT_EQ(0u, recording_ui::lines()[0].find(error_line(IDS_CANNOT_CREATE, name).substr(0, 200)));
    EXPECT_EQ(1, recording_ui::error_count());
    EXPECT_EQ(0, ctx.may_replace);
    EXPECT_EQ(0, ctx.disk_full_state) << "the walk would end the run";
    EXPECT_EQ(0u, ctx.output_file);
  }
}

TEST_F(MemberWriter, CrcMismatchRemovesTheFileAndTheRunGoesOn) {
  zw::Entry bad = entry("100%s.txt", "Inhalt");
  bad.local.crc = bad.central.crc = bad.central.crc ^ 1;
  EXPECT_EQ(RESULT_ERROR, run.run(archive_of({bad, entry("gut.txt", "g")})));
  EXPECT_EQ((Lines{extracting("100%s.txt"), error_line(IDS_CRC_ERROR, "100%s.txt"), extracting("gut.txt")}),
            recording_ui::lines());
  EXPECT_FALSE(run.exists("100%s.txt"));
  EXPECT_EQ("g", run.read("gut.txt"));
}

// The directory names the entry; a local header that says otherwise on the
// method or the encryption flags makes the entry damaged, and nothing is
// written for it (an existing file stays as it is).
TEST_F(MemberWriter, HeadersThatDisagreeRefuseTheEntry) {
  struct Case {
    const char* what;
    uint16_t local_method;
    uint16_t local_flags;
  };
  const Case cases[] = {
      {"another method", 6, 0},
      {"deflated where the directory says stored", 8, 0},
      {"encrypted in the local header only", 0, 0x0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExtractionRun fresh;
    ASSERT_TRUE(fresh.ok());
    fresh.put("odd.bin", "alt");
    zw::Entry odd = entry("odd.bin", "abc");
    odd.local.method = c.local_method;
    odd.local.flags = c.local_flags;
    EXPECT_EQ(RESULT_ERROR, fresh.run(archive_of({odd, entry("next.txt", "n")})));
    EXPECT_EQ((Lines{error_line(IDS_LOCAL_HEADER_BAD, "odd.bin"), extracting("next.txt")}), recording_ui::lines());
    EXPECT_EQ("alt", fresh.read("odd.bin"));
    EXPECT_EQ("n", fresh.read("next.txt"));
  }
}

TEST_F(MemberWriter, EntryTimeGoesToLastWriteAndLastAccess) {
  // The directory's time, as every lister shows it; the local header's differs.
  zw::Entry e = entry("zeit.txt", "t");
  e.central.date = dos_date(2021, 6, 15);
  e.central.time = dos_time(14, 30, 58);
  e.local.date = dos_date(2000, 1, 1);
  zw::Entry invalid = entry("ohne.txt", "u");
  invalid.central.date = dos_date(2021, 13, 1);   // no such month: no time is set
  EXPECT_EQ(RESULT_OK, run.run(archive_of({e, invalid})));

  LocalStamp write{}, access{};
  ASSERT_TRUE(file_stamps(run.dest("zeit.txt"), &write, &access));
  const LocalStamp expected{2021, 6, 15, 14, 30, 58};
  EXPECT_TRUE(write == expected) << write.year << "-" << write.month << "-" << write.day << " " << write.hour;
  EXPECT_TRUE(access == expected);

  ASSERT_TRUE(file_stamps(run.dest("ohne.txt"), &write, &access));
  EXPECT_GE(write.year, 2024);
}

TEST_F(MemberWriter, AttributesFromTheLowByte) {
  struct Case {
    const char* name;
    uint32_t external;
    bool read_only;
    bool hidden;
  };
  const Case cases[] = {
      {"plain.txt", 0x00, false, false},   {"archive.txt", 0x20, false, false},
      {"ro.txt", 0x01, true, false},       {"ro-unix.txt", 0x81A40001, true, false},
      {"hidden.txt", 0x02, false, true},   {"both.txt", 0x23, true, true},
  };
  std::vector<zw::Entry> entries;
  for (const Case& c : cases) {
    entries.push_back(entry(c.name, c.name));
    entries.back().central.external_attributes = c.external;
  }
  EXPECT_EQ(RESULT_OK, run.run(archive_of(entries)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t attributes = path_attributes(run.dest(c.name).c_str());
    ASSERT_NE(-1, attributes);
    EXPECT_EQ(c.read_only, (attributes & ATTRIBUTE_READ_ONLY) != 0);
#ifdef _WIN32
    EXPECT_EQ(c.hidden, (attributes & ATTRIBUTE_HIDDEN) != 0);
#endif
    EXPECT_EQ(c.name, run.read(c.name));
  }
}

TEST_F(MemberWriter, ReadOnlyFileAgreedToBeReplaced) {
  run.put("alt.txt", "alt");
  ASSERT_EQ(0, set_path_attributes(run.dest("alt.txt").c_str(), ATTRIBUTE_READ_ONLY));
  recording_ui::reset();
  recording_ui::replace_answers({"Y"});
  EXPECT_EQ(RESULT_OK, run.run(archive_of({entry("alt.txt", "neu")}), true));
  EXPECT_EQ("neu", run.read("alt.txt"));
  EXPECT_EQ(Lines{extracting("alt.txt")}, recording_ui::lines());
}

// A cancel is a cancel: the member's file goes, with no line for it, an
// existing file of its name stays as it was, and the run ends.
TEST_F(MemberWriter, CancelInsideAMemberRemovesIt) {
  run.put("gross.bin", "alt");
  recording_ui::reset();
  int drains = 0;
  recording_ui::on_drain([&] {
    if (++drains == 2) recording_ui::request_cancel();   // at the first full window
  });
  recording_ui::set_latches(true, false);
  run.run(archive_of({entry("gross.bin", pattern(100000, 7)), entry("danach.txt", "d")}), true);
  EXPECT_EQ((Lines{extracting("gross.bin")}), recording_ui::lines());
  EXPECT_EQ(0, recording_ui::error_count());
  EXPECT_EQ("alt", run.read("gross.bin"));
  EXPECT_FALSE(run.exists("danach.txt"));
  EXPECT_EQ((std::vector<std::string>{"dest/", "dest/gross.bin", "setup.exe"}), run.listing());
}

#ifndef _WIN32
// A file-size limit makes writes past it fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previous_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    struct rlimit limited = previous_;
    limited.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previous_handler_);
  }
  bool ok() const { return ok_; }

 private:
  struct rlimit previous_;
  void (*previous_handler_)(int);
  bool ok_;
};

TEST_F(MemberWriter, DiskFullStopsTheRun) {
  const std::string data = pattern(100000, 3);
  const zw::Bytes archive = archive_of({entry("a.txt", "a"), entry("voll.bin", data), entry("nie.txt", "n")});
  run.write(archive);   // before the limit applies
  int32_t result;
  {
    FileSizeLimit limit(40000);
    ASSERT_TRUE(limit.ok());
    result = run.extract();
  }
  EXPECT_EQ(RESULT_WRITE_FAILED, result);
  EXPECT_EQ((Lines{extracting("a.txt"), extracting("voll.bin"), "! voll.bin", error_line(IDS_DISK_FULL)}),
            recording_ui::lines());
  EXPECT_EQ(2, recording_ui::error_count());
  EXPECT_FALSE(run.exists("voll.bin"));
  EXPECT_FALSE(run.exists("nie.txt"));
  EXPECT_EQ("a", run.read("a.txt"));
}
#endif

}  // namespace
