// Finding the ZIP data in the program file: the backward search for the end
// record across the 8 KiB blocks, the size of the stub in front of the data,
// the check that the central directory starts where the record says (with the
// prefix, then without it), the archive comment, and the lines and results of
// every way this goes wrong. Archives are built field by field with
// tests/support/zip_writer and read through the platform layer exactly as the
// program reads its own file.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "engine/archive.h"
#include "engine/extract.h"
#include "engine/extract_context.h"
#include "platform/platform.h"
#include "res/resource.h"
#include "tests/support/extraction_run.h"
#include "app/ui_state.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_writer.h"

namespace {

namespace zw = zip_writer;
using zw::Bytes;
using zw::operator+;
using Lines = std::vector<std::string>;

constexpr int32_t BLOCK = 8192;
constexpr int32_t RECORD = 22;

zw::Parts small_archive(uint32_t base = 0) {
  return zw::parts_of({entry("liesmich.txt", "Hallo\r\n"), entry("daten/zahlen.bin", "0123456789")}, base);
}

// The lines of a walk that found both entries of the small archive.
Lines walked() {
  return {plain_line(IDS_EXTRACTING, "liesmich.txt"), plain_line(IDS_EXTRACTING, "daten/zahlen.bin")};
}
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
int32_t error_lines() {
  int32_t n = 0;
  for (const std::string& line : recording_ui::lines()) n += line.compare(0, 2, "! ") == 0 ? 1 : 0;
  return n;
}

// Members and directory of the small archive, without the end record.
Bytes body(const zw::Parts& parts) { return parts.members + parts.directory; }

Bytes end_record(const zw::EndRecord& record) {
  Bytes out;
  zw::put_end(out, record);
  return out;
}

std::string bad_archive() { return "! " + recording_ui::text(IDS_BAD_ARCHIVE); }
std::string comment_bad() { return "! " + recording_ui::text(IDS_COMMENT_BAD); }
std::string cannot_open(const std::string& path) {
  char line[LIST_LINE_SIZE];
  snprintf(line, sizeof line, recording_ui::text(IDS_CANNOT_OPEN).c_str(), path.c_str());
  return std::string("! ") + line;
}

// Gives the file `size` bytes without writing them, sparse where the file
// system allows it, so that files past 2 GiB cost no disk space.
bool extend_file(const std::string& path, uint64_t size) {
#ifdef _WIN32
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  const bool done = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  return done;
#else
  return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
#endif
}

class ArchiveLocation : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(runner.ok()); }

  void write(const Bytes& bytes) {
    path = dir.path("setup.exe");
    FileRef f = file_open(path.c_str(), "wb");
    ASSERT_NE(0u, f);
    if (!bytes.empty()) {
      ASSERT_EQ(bytes.size(), file_write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), f));
    }
    ASSERT_EQ(0, file_close(f));
  }

  // A whole run as the main dialog starts it; the lines are in recording_ui.
  int32_t run(const Bytes& bytes) {
    write(bytes);
    return run_path(path);
  }
  int32_t run_path(const std::string& archive) { return runner.extract_path(archive); }

  // process_archive alone, with the buffer and signatures a run gives it, so
  // that the place where the walk would start can be seen afterwards.
  int32_t locate(const Bytes& bytes) {
    write(bytes);
    return locate_path(path);
  }
  int32_t locate_path(const std::string& archive) {
    InFolder inside(dir.path("dest"));
    recording_ui::reset();
    reset_context();
    ctx.archive_path = archive.c_str();
    ctx.input_buffer = static_cast<uint8_t*>(mem_alloc(INPUT_BLOCK + INPUT_SPARE));
    mem_fill(ctx.input_buffer + INPUT_BLOCK, 0, INPUT_SPARE);
    memcpy(ctx.local_signature, "PK\x03\x04", 5);
    memcpy(ctx.central_signature, "PK\x01\x02", 5);
    memcpy(ctx.end_signature, "PK\x05\x06", 5);
    const int32_t result = process_archive();
    release_engine();
    return result;
  }

  ExtractionRun runner;   // the test folder, with dest as the destination
  TempDir& dir = runner.dir;
  std::string path;
};

// Where the offsets count from decides prefix_length; a directory found only
// without the prefix, or not at all, and numbers that cannot be right.
TEST_F(ArchiveLocation, PrefixAndCentralDirectory) {
  const Bytes stub = zw::filler(1000);
  const zw::Parts zip = small_archive();
  const zw::Parts from_file_start = small_archive(1000);
  const uint32_t dir_at = zip.end.directory_offset;

  struct Case {
    const char* what;
    Bytes file;
    int32_t result;
    Lines lines;
    int32_t prefix;
  };
  std::vector<Case> cases;
  cases.push_back({"no stub", zip.join(), 0, walked(), 0});
  cases.push_back({"stub, offsets from the ZIP data", stub + zip.join(), 0, walked(), 1000});
  cases.push_back({"stub, offsets from the file start", stub + from_file_start.join(), 0, walked(), 0});
  {
    // The record stands 37 bytes farther back than its numbers say, so the
    // computed prefix of 37 misses; counting from the file start finds it.
    const Bytes file = stub + body(from_file_start) + zw::filler(37, 9) + end_record(from_file_start.end);
    cases.push_back({"found only without the prefix", file, 2, walked(), 0});
  }
  {
    zw::Parts shifted = zip;                   // same end, directory said to start 3 bytes late
    shifted.end.directory_offset += 3;
    shifted.end.directory_size -= 3;
    cases.push_back({"found neither way", stub + shifted.join(), 3, {bad_archive()}, 0});
  }
  {
    zw::Parts longer = zip;                    // directory said to end 10 bytes past the record
    longer.end.directory_size += 10;
    // ... which the directory found then shows too: its size disagrees.
    cases.push_back({"negative prefix, found without it", longer.join(), 2,
                     Lines{bad_archive(), "! <archive header damaged>"} + walked(), 0});
  }
  {
    zw::Parts huge = zip;                      // a directory larger than the file
    huge.end.directory_size = 0x10000;
    cases.push_back({"a directory larger than the file", huge.join(), 3, {bad_archive()}, 0});
  }
  {
    zw::Parts zero = zip;                      // offsets from the file start, directory offset left 0
    zero.end.directory_offset = 0;
    // The walk starts right behind the stub's data, but the local offsets
    // (from the ZIP data, with no prefix left to add) land in the stub.
    cases.push_back({"directory offset 0 behind a stub", zw::filler(500) + zero.join(), 2,
                     {bad_archive(), error_line(IDS_LOCAL_HEADER_BAD, "liesmich.txt"),
                      error_line(IDS_LOCAL_HEADER_BAD, "daten/zahlen.bin")}, 0});
  }
  cases.push_back({"end record only", end_record({}), 1, {bad_archive()}, 0});
  cases.push_back({"end record only, behind a stub", stub + end_record({}), 1, {bad_archive()}, 1000});
  {
    zw::Parts beyond = zip;                       // would end past the file, and past 4 GiB
    beyond.end.directory_offset = 0xFFFFFF00u;
    cases.push_back({"directory offset past the file", beyond.join(), 3, {bad_archive()}, 0});
    beyond.end.directory_offset = dir_at;
    beyond.end.directory_size = 0xFFFFFFFEu;
    cases.push_back({"directory size past the file", beyond.join(), 3, {bad_archive()}, 0});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, locate(c.file));
    Lines expected = c.lines;
    for (std::string& line : expected) {
      if (line == "! <archive header damaged>") line = error_line(IDS_LOCAL_HEADER_BAD, path);
    }
    EXPECT_EQ(expected, recording_ui::lines());
    EXPECT_EQ(error_lines(), recording_ui::error_count());
    EXPECT_EQ(c.prefix, ctx.prefix_length);
    EXPECT_EQ(0u, ctx.archive_file);           // closed on every way out
  }
}

// The fields of the record arrive in EndRecord, and expected_end_offset is
// where the record would stand without a stub.
TEST_F(ArchiveLocation, ReadsTheEndRecordFields) {
  zw::EndRecord record;
  record.disk_number = 0x0102;
  record.directory_disk = 0x0304;
  record.entries_on_disk = 0x0506;
  record.total_entries = 0x0708;
  record.directory_size = 0x00000100;
  record.directory_offset = 0x00001000;
  record.comment = "Title=Probe";
  EXPECT_EQ(3, locate(zw::filler(5000) + end_record(record)));   // nothing at 0x1000 + prefix
  EXPECT_EQ(0x0102, ctx.end.disk_number);
  EXPECT_EQ(0x0304, ctx.end.directory_disk);
  EXPECT_EQ(0x0506, ctx.end.entries_on_disk);
  EXPECT_EQ(0x0708, ctx.end.total_entries);
  EXPECT_EQ(0x100u, ctx.end.directory_size);
  EXPECT_EQ(0x1000u, ctx.end.directory_offset);
  EXPECT_EQ(11, ctx.end.archive_comment_length);
  EXPECT_EQ(5000, ctx.end_record_offset);
  EXPECT_EQ(0x1100, ctx.expected_end_offset);
}

// The record is found wherever the file ends relative to the 8 KiB blocks:
// files searched in one read, tails too short to read, tails that hold only
// the last bytes of the signature (the overlap area), and records that run
// on into the tail through read_block's refill.
TEST_F(ArchiveLocation, EndRecordAtEveryPlaceAroundTheFileEnd) {
  const zw::Parts zip = small_archive();
  const Bytes archive = zip.join();
  const int32_t length = static_cast<int32_t>(archive.size());
  const int32_t sizes[] = {length, 4096, BLOCK, BLOCK + 1, BLOCK + 10, BLOCK + 18, BLOCK + 19, BLOCK + 20,
                           BLOCK + 21, BLOCK + 22, BLOCK + 23, 2 * BLOCK, 3 * BLOCK + 19, 3 * BLOCK + 10,
                           8 * BLOCK + 5000};
  for (int32_t size : sizes) {
    SCOPED_TRACE(size);
    const int32_t stub = size - length;
    EXPECT_EQ(0, locate(zw::filler(static_cast<size_t>(stub)) + archive));
    EXPECT_EQ(walked(), recording_ui::lines());
    EXPECT_EQ(size - RECORD, ctx.end_record_offset);
    EXPECT_EQ(stub, ctx.prefix_length);
    EXPECT_EQ(2, ctx.end.total_entries);
  }
}

// A signature that straddles two full blocks: the scan of the earlier block
// completes it from the overlap area, which holds the first bytes of the
// block after it. The comment puts a full block and a tail behind the edge.
TEST_F(ArchiveLocation, SignatureAcrossABlockEdgeIsFoundThroughTheOverlap) {
  const zw::Parts plain = small_archive();
  const int32_t length = static_cast<int32_t>(body(plain).size());
  const int32_t edge = BLOCK;
  for (int32_t record_at : {edge - 4, edge - 3, edge - 2, edge - 1, edge}) {
    SCOPED_TRACE(record_at - edge);
    zw::Parts zip = plain;
    zip.end.comment = std::string(10000, 'c');
    const int32_t stub = record_at - length;
    EXPECT_EQ(0, locate(zw::filler(static_cast<size_t>(stub)) + zip.join()));
    EXPECT_EQ(walked(), recording_ui::lines());
    EXPECT_EQ(record_at, ctx.end_record_offset);
    EXPECT_EQ(10000, ctx.end.archive_comment_length);
    EXPECT_EQ(stub, ctx.prefix_length);
  }
}

// The search covers the tail and the full blocks that reach 66000 bytes from
// the end: a record under the longest comment is found, as is one at the very
// first byte searched; one byte farther from the end it is not.
TEST_F(ArchiveLocation, SearchReachesAsFarAsTheLongestComment) {
  const zw::Parts plain = small_archive();
  const int32_t length = static_cast<int32_t>(body(plain).size());
  const int32_t tail = 100;
  const int32_t size = 12 * BLOCK + tail;
  const int32_t searched = tail + 9 * BLOCK;
  struct Case {
    const char* what;
    int32_t record_at;
    bool found;
  };
  const Case cases[] = {{"longest comment", size - RECORD - 65535, true},
                        {"first byte searched", size - searched, true},
                        {"one byte before it", size - searched - 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zw::Parts zip = plain;
    zip.end.comment = std::string(65535, 'c');
    const Bytes front = zw::filler(static_cast<size_t>(c.record_at - length)) + zip.join();
    const Bytes file = front + zw::filler(static_cast<size_t>(size) - front.size(), 5);
    if (c.found) {
      EXPECT_EQ(0, run(file));
      EXPECT_EQ(walked(), recording_ui::lines());
      EXPECT_EQ(c.record_at, ctx.end_record_offset);
    } else {
      EXPECT_EQ(RESULT_NO_ARCHIVE, run(file));
      EXPECT_EQ(Lines({bad_archive()}), recording_ui::lines());
    }
  }
}

// Passing over the comment: one that ends exactly at the end of a file of
// whole blocks asks for a block with no data; one that claims more bytes than
// the file holds is damaged. Both give text 106, and the run goes on.
TEST_F(ArchiveLocation, DamagedArchiveComment) {
  const zw::Parts plain = small_archive();
  const int32_t length = static_cast<int32_t>(body(plain).size());
  {
    zw::Parts zip = plain;
    zip.end.comment = std::string(100, 'c');
    const int32_t stub = 2 * BLOCK - length - RECORD - 100;
    EXPECT_EQ(1, locate(zw::filler(static_cast<size_t>(stub)) + zip.join()));
    EXPECT_EQ(Lines{comment_bad()} + walked(), recording_ui::lines());
  }
  {
    zw::Parts zip = plain;
    zip.end.comment = "Path=C:\\Ziel";
    zip.end.claimed_comment_length = 13;         // one byte more than there is
    EXPECT_EQ(1, locate(zip.join()));
    EXPECT_EQ(Lines{comment_bad()} + walked(), recording_ui::lines());
    zip.end.claimed_comment_length = 12;
    EXPECT_EQ(0, locate(zip.join()));
    EXPECT_EQ(walked(), recording_ui::lines());
  }
}

// Files without a usable end record: text 120 alone (the file was opened).
// Signatures that stand too near the end for a whole record do not count.
TEST_F(ArchiveLocation, NoEndRecord) {
  const Bytes signature = {0x50, 0x4B, 0x05, 0x06};
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"empty file", {}},
      {"shorter than a record", zw::filler(21)},
      {"a record's length, no signature", zw::filler(22)},
      {"small file", zw::filler(100)},
      {"several blocks", zw::filler(20000)},
      {"record cut short, one read", zw::filler(100) + signature + zw::filler(17)},
      {"record cut short, in the tail", zw::filler(BLOCK + 100) + signature + zw::filler(17)},
      {"record cut short, last full block", zw::filler(2 * BLOCK - 10) + signature + zw::filler(6)},
      {"record cut short, overlap", zw::filler(2 * BLOCK - 2) + signature + zw::filler(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RESULT_NO_ARCHIVE, run(c.file));
    EXPECT_EQ(Lines({bad_archive()}), recording_ui::lines());
    EXPECT_EQ(1, recording_ui::error_count());
  }
}

TEST_F(ArchiveLocation, PathsThatNameNoFile) {
  const std::string missing = dir.path("fehlt.exe");
  EXPECT_EQ(RESULT_NO_ARCHIVE, run_path(missing));
  EXPECT_EQ(Lines({cannot_open(missing)}), recording_ui::lines());

  const std::string folder = dir.path("ordner");
  ASSERT_EQ(0, make_dir(folder.c_str()));
  EXPECT_EQ(RESULT_PATH_IS_FOLDER, locate_path(folder));
  EXPECT_EQ(RESULT_NO_ARCHIVE, run_path(folder));
  EXPECT_TRUE(recording_ui::lines().empty());
  EXPECT_EQ(0, recording_ui::error_count());
}

// 2 GiB and more is out of range even where the low 32 bits of the size look
// harmless: 4 GiB + n would otherwise pass for the n-byte archive at its start.
TEST_F(ArchiveLocation, FilesOf2GiBOrMoreAreRefused) {
  const Bytes archive = small_archive().join();
  const uint64_t sizes[] = {0x80000000ull, 0xFFFFFFFFull, 0x100000000ull + archive.size()};
  for (uint64_t size : sizes) {
    SCOPED_TRACE(size);
    write(archive);
    ASSERT_TRUE(extend_file(path, size));
    EXPECT_EQ(RESULT_NO_ARCHIVE, run_path(path));
    EXPECT_EQ(Lines({bad_archive()}), recording_ui::lines());
  }
  write(archive);                                // the same bytes alone are fine
  EXPECT_EQ(0, run_path(path));
  EXPECT_EQ(walked(), recording_ui::lines());
}

// Every cut of a good archive fails with at least one line and a non-zero
// result: no cut passes for a good archive, none reads past what it has.
TEST_F(ArchiveLocation, EveryPrefixOfAnArchiveFailsWithALine) {
  zw::Parts commented = small_archive();
  commented.end.comment = "Setup=setup.exe";
  const Bytes files[] = {zw::filler(300) + small_archive().join(), zw::filler(300) + commented.join()};
  for (const Bytes& whole : files) {
    ASSERT_EQ(0, run(whole));                    // the uncut file is good
    ASSERT_EQ(walked(), recording_ui::lines());
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      SCOPED_TRACE(cut);
      const int32_t result = run(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
      EXPECT_NE(0, result);
      // A cut inside the comment still lets the walk run; every cut writes
      // at least one error line.
      EXPECT_GE(error_lines(), 1);
      EXPECT_EQ(error_lines(), recording_ui::error_count());
    }
  }
}

TEST(PathLookup, TellsFilesFoldersAndNothing) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string file = dir.path("a.bin");
  FileRef f = file_open(file.c_str(), "wb");
  ASSERT_NE(0u, f);
  ASSERT_EQ(5u, file_write("12345", 1, 5, f));
  ASSERT_EQ(0, file_close(f));
  PathInfo info{};
  ASSERT_EQ(0, path_lookup(file.c_str(), &info));
  EXPECT_EQ(5u, info.size);
  EXPECT_EQ(0, info.is_folder);

  ASSERT_EQ(0, path_lookup(dir.root().c_str(), &info));
  EXPECT_EQ(1, info.is_folder);

  EXPECT_EQ(1, path_lookup(dir.path("b.bin").c_str(), &info));
  EXPECT_EQ(1, path_lookup(dir.path("?.bin").c_str(), &info));   // would match a.bin as a pattern
  EXPECT_EQ(1, path_lookup(dir.path("*").c_str(), &info));
}

}  // namespace
