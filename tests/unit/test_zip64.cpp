// ZIP64: the end record's counts, sizes and offset from the ZIP64 end record
// (found through its locator), an entry's sizes and local offset from its
// ZIP64 extra field; with and without a stub in front; and damaged records,
// which fail with a line and never place anything outside the file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/extract_context.h"
#include "res/resource.h"
#include "tests/support/extraction_run.h"
#include "tests/support/recording_ui.h"
#include "tests/support/zip_writer.h"

namespace {

namespace zw = zip_writer;
using zw::Bytes;
using zw::operator+;

constexpr uint32_t MARK_32 = 0xFFFFFFFF;
constexpr uint16_t MARK_16 = 0xFFFF;

void put_le64(Bytes& out, uint64_t value) {
  zw::put_le32(out, static_cast<uint32_t>(value));
  zw::put_le32(out, static_cast<uint32_t>(value >> 32));
}

// A ZIP64 extended information field with the given numbers, in order.
Bytes zip64_field(const std::vector<uint64_t>& numbers) {
  Bytes field;
  zw::put_le16(field, 0x0001);
  zw::put_le16(field, static_cast<uint32_t>(8 * numbers.size()));
  for (uint64_t n : numbers) put_le64(field, n);
  return field;
}

// How an archive is written: which numbers go through the ZIP64 records.
struct Form {
  bool zip64_sizes = true;     // entry sizes and offsets in the extra fields
  bool zip64_end = true;       // the end record's numbers in the ZIP64 end record
  bool from_file_start = false;  // offsets count from the file's start (stub included)
  uint64_t total_entries = 0;  // in the ZIP64 end record: 0 for the true count
  int64_t locator_shift = 0;   // added to the locator's record offset
  uint64_t record_size_field = 44;
  bool locator = true;
  bool end_record_marks = true;  // with zip64_end: the end record holds the markers, else the true numbers
};

struct File {
  std::string name;
  std::string data;
};

// stub + members + directory + ZIP64 end record + locator + end record.
Bytes write_archive(const Bytes& stub, const std::vector<File>& files, const Form& form) {
  const uint64_t base = form.from_file_start ? stub.size() : 0;
  Bytes members;
  Bytes directory;
  for (const File& f : files) {
    const uint64_t offset = base + members.size();
    const uint32_t crc = crc_of(f.data);
    zw::LocalHeader local;
    local.version_needed = 45;
    local.crc = crc;
    local.name = f.name;
    zw::CentralHeader central;
    central.version_made = 45;
    central.version_needed = 45;
    central.crc = crc;
    central.name = f.name;
    if (form.zip64_sizes) {
      local.compressed_size = local.size = MARK_32;
      local.extra = zip64_field({f.data.size(), f.data.size()});
      central.compressed_size = central.size = central.local_offset = MARK_32;
      central.extra = zip64_field({f.data.size(), f.data.size(), offset});
    } else {
      local.compressed_size = local.size = static_cast<uint32_t>(f.data.size());
      central.compressed_size = central.size = static_cast<uint32_t>(f.data.size());
      central.local_offset = static_cast<uint32_t>(offset);
    }
    zw::put_local(members, local);
    members.insert(members.end(), f.data.begin(), f.data.end());
    zw::put_central(directory, central);
  }
  const uint64_t directory_offset = base + members.size();
  const uint64_t record_offset = directory_offset + directory.size();
  Bytes tail;
  if (form.zip64_end) {
    zw::put_le32(tail, 0x06064B50);
    put_le64(tail, form.record_size_field);
    zw::put_le16(tail, 45);
    zw::put_le16(tail, 45);
    zw::put_le32(tail, 0);
    zw::put_le32(tail, 0);
    const uint64_t count = form.total_entries != 0 ? form.total_entries : files.size();
    put_le64(tail, count);
    put_le64(tail, count);
    put_le64(tail, directory.size());
    put_le64(tail, directory_offset);
    if (form.locator) {
      zw::put_le32(tail, 0x07064B50);
      zw::put_le32(tail, 0);
      put_le64(tail, record_offset + form.locator_shift);
      zw::put_le32(tail, 1);
    }
  }
  zw::EndRecord end;
  if (form.zip64_end && form.end_record_marks) {
    end.entries_on_disk = end.total_entries = MARK_16;
    end.directory_size = end.directory_offset = MARK_32;
  } else {
    end.entries_on_disk = end.total_entries = static_cast<uint16_t>(files.size());
    end.directory_size = static_cast<uint32_t>(directory.size());
    end.directory_offset = static_cast<uint32_t>(directory_offset);
  }
  Bytes end_bytes;
  zw::put_end(end_bytes, end);
  return stub + members + directory + tail + end_bytes;
}

const std::vector<File> FILES = {{"liesmich.txt", "Hallo\r\n"}, {"daten/zahlen.bin", std::string(20000, '7')}};

std::string bad_archive() { return error_line(IDS_BAD_ARCHIVE); }
std::string extracting(const std::string& name) { return plain_line(IDS_EXTRACTING, name); }

TEST(Zip64, EveryFieldInUse) {
  const Bytes stub = zw::filler(3000);
  struct Case {
    const char* what;
    Bytes stub;
    Form form;
  };
  Form sizes_only;
  sizes_only.zip64_end = false;
  Form end_only;
  end_only.zip64_sizes = false;
  Form from_start;
  from_start.from_file_start = true;
  // As a writer puts ZIP64 records in front of an end record whose numbers
  // all fit, once the directory lies beyond 2 GiB: the records still count
  // in where the directory ends.
  Form unmarked = from_start;
  unmarked.end_record_marks = false;
  Form unmarked_from_data;
  unmarked_from_data.end_record_marks = false;
  const Case cases[] = {
      {"no stub", {}, Form()},
      {"behind a stub, offsets from the ZIP data", stub, Form()},
      {"behind a stub, offsets from the file's start", stub, from_start},
      {"ZIP64 fields in the headers only", stub, sizes_only},
      {"the ZIP64 end record only", stub, end_only},
      {"ZIP64 records before an end record without markers", stub, unmarked},
      {"the same, offsets from the ZIP data", stub, unmarked_from_data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExtractionRun run;
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(RESULT_OK, run.run(write_archive(c.stub, FILES, c.form)));
    EXPECT_EQ((std::vector<std::string>{extracting("liesmich.txt"), extracting("daten/zahlen.bin")}),
              recording_ui::lines());
    for (const File& f : FILES) EXPECT_EQ(f.data, run.read(f.name));
  }
}

TEST(Zip64, DamagedRecordsFailWithALine) {
  const Bytes stub = zw::filler(3000);
  struct Case {
    const char* what;
    Form form;
    int32_t result;
    std::vector<std::string> lines;   // "*" stands for the two extracting lines
  };
  Form no_locator;
  no_locator.locator = false;
  Form past_the_file;
  past_the_file.locator_shift = 1ll << 40;
  Form elsewhere;
  elsewhere.locator_shift = -7;
  Form short_record;
  short_record.record_size_field = 20;
  Form huge_count;
  huge_count.total_entries = 1ull << 40;
  const std::string count_line = error_line(IDS_LOCAL_HEADER_BAD, "<archive>");
  const Case cases[] = {
      {"markers without a locator", no_locator, RESULT_SEVERE, {bad_archive()}},
      {"a locator pointing past the file", past_the_file, RESULT_OK, {"*"}},
      {"a locator pointing elsewhere", elsewhere, RESULT_OK, {"*"}},
      {"a record shorter than its fixed part", short_record, RESULT_SEVERE, {bad_archive()}},
      {"a count that the directory cannot hold", huge_count, RESULT_ERROR, {count_line, "*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExtractionRun run;
    ASSERT_TRUE(run.ok());
    const int32_t result = run.run(write_archive(stub, FILES, c.form));
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) {
      if (line == "*") {
        expected.push_back(extracting("liesmich.txt"));
        expected.push_back(extracting("daten/zahlen.bin"));
      } else if (line == count_line) {
        expected.push_back(error_line(IDS_LOCAL_HEADER_BAD, run.dir.path("setup.exe")));
      } else {
        expected.push_back(line);
      }
    }
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(expected, recording_ui::lines());
  }
}

TEST(Zip64, DamagedEntryNumbers) {
  // A central header whose sizes are marked but whose extra field lacks
  // them; one whose ZIP64 size runs past the file; one whose offset does.
  struct Case {
    const char* what;
    Bytes extra;
    int32_t result;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no ZIP64 field", {}, RESULT_SEVERE, {bad_archive()}},
      {"a field too short for the marked numbers", zip64_field({7}), RESULT_SEVERE, {bad_archive()}},
      {"a field without the marked offset", zip64_field({7, 7}), RESULT_SEVERE, {bad_archive()}},
      {"a size past the file", zip64_field({7, 1ull << 50, 0}), RESULT_ERROR,
       {error_line(IDS_LOCAL_HEADER_BAD, "liesmich.txt")}},
      {"an offset past the file", zip64_field({7, 7, 1ull << 50}), RESULT_ERROR,
       {error_line(IDS_LOCAL_HEADER_BAD, "liesmich.txt")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written here rather than by parts_of, which sets the local offset.
    zw::Entry e = entry("liesmich.txt", "Hallo\r\n");
    Bytes archive;
    zw::put_local(archive, e.local);
    archive.insert(archive.end(), e.data.begin(), e.data.end());
    zw::EndRecord end;
    end.entries_on_disk = end.total_entries = 1;
    end.directory_offset = static_cast<uint32_t>(archive.size());
    e.central.compressed_size = e.central.size = e.central.local_offset = MARK_32;
    e.central.extra = c.extra;
    zw::put_central(archive, e.central);
    end.directory_size = static_cast<uint32_t>(archive.size() - end.directory_offset);
    zw::put_end(archive, end);
    ExtractionRun run;
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(c.result, run.run(archive));
    EXPECT_EQ(c.lines, recording_ui::lines());
    EXPECT_FALSE(run.exists("liesmich.txt"));
  }
}

// Behind a stub of 2 GiB and more, offsets of both kinds: the first entry's
// counts from the file's start, which makes that the rule for the rest, and
// the stub's length is kept as the other choice, which finds the second
// entry, whose offset counts from the ZIP data. The length passes 2^31: it
// must keep all its bits (cut to 32, the second entry was looked for before
// the file's start and lost). Natively, where the stub is a sparse file.
TEST(Zip64, AStubOf2GiBIsKeptWholeAsTheOtherPrefix) {
#ifdef _WIN32
  GTEST_SKIP() << "a file beyond 2 GiB: natively, where it costs no disk";
#else
  const uint64_t stub = (uint64_t{1} << 31) + 4096;
  zw::Entry first = entry("erste.txt", "eins");
  zw::Entry second = entry("zweite.txt", "zwei");
  Bytes archive;
  first.central.local_offset = static_cast<uint32_t>(stub);   // from the file's start
  zw::put_local(archive, first.local);
  archive.insert(archive.end(), first.data.begin(), first.data.end());
  second.central.local_offset = static_cast<uint32_t>(archive.size());   // from the ZIP data
  zw::put_local(archive, second.local);
  archive.insert(archive.end(), second.data.begin(), second.data.end());
  zw::EndRecord end;
  end.entries_on_disk = end.total_entries = 2;
  end.directory_offset = static_cast<uint32_t>(archive.size());
  zw::put_central(archive, first.central);
  zw::put_central(archive, second.central);
  end.directory_size = static_cast<uint32_t>(archive.size() - end.directory_offset);
  zw::put_end(archive, end);

  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  {
    std::ofstream out(run.dir.path("setup.exe"), std::ios::binary | std::ios::trunc);
    out.seekp(static_cast<std::streamoff>(stub));
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    ASSERT_TRUE(out.good());
  }
  EXPECT_EQ(RESULT_ERROR, run.extract());
  // Each entry found only the other way, which is said.
  const std::vector<std::string> lines = {bad_archive(), extracting("erste.txt"), bad_archive(),
                                          extracting("zweite.txt")};
  EXPECT_EQ(lines, recording_ui::lines());
  EXPECT_EQ("eins", run.read("erste.txt"));
  EXPECT_EQ("zwei", run.read("zweite.txt"));
#endif
}

TEST(Zip64, MoreThan65535Entries) {
  // 70,000 entries of one folder and one file behind them: the count from
  // the ZIP64 end record, every entry walked, nothing reported.
  std::vector<File> files(70000, File{"ordner/", ""});
  files.push_back({"ordner/ende.txt", "Ende"});
  Form form;
  form.zip64_sizes = false;
  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(RESULT_OK, run.run(write_archive({}, files, form)));
  EXPECT_EQ(0, recording_ui::error_count());
  EXPECT_EQ("Ende", run.read("ordner/ende.txt"));
}

}  // namespace
