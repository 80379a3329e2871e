// Nothing lost, nothing forged: a member that fails never touches the file
// it was to replace, and every damage gets a line. Damaged members over an
// existing file; the unfinished file's name; entries whose data overlap or
// run on too far; names of the destination and of folders; the directory's
// name against the local one.
#include <gtest/gtest.h>

#include <algorithm>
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
using Lines = std::vector<std::string>;

std::string extracting(const std::string& name) { return plain_line(IDS_EXTRACTING, name); }
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::string damaged(const std::string& name) { return error_line(IDS_LOCAL_HEADER_BAD, name); }

std::string pattern(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return out;
}

// A raw deflate stream of stored blocks holding `plain`, each block up to
// `block` bytes; the last one final.
std::string stored_blocks(const std::string& plain, size_t block) {
  std::string out;
  for (size_t at = 0; at < plain.size() || out.empty(); at += block) {
    const size_t n = std::min(block, plain.size() - at);
    const bool last = at + n >= plain.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out += plain.substr(at, n);
  }
  return out;
}

// A deflated entry: the stream as its data, sizes and CRC as given.
zw::Entry deflated(const std::string& name, const std::string& stream, uint32_t size, uint32_t crc) {
  zw::Entry e = zw::stored_entry(name, stream, crc);
  e.local.method = e.central.method = 8;
  e.local.size = e.central.size = size;
  return e;
}

// Runs the archive over a destination where `name` holds "alt", every
// existing file agreed to be replaced.
struct OverOld {
  int32_t result;
  std::string content;        // of `name` afterwards
  Lines lines;
  std::vector<std::string> listing;
};
OverOld run_over_old(const std::string& name, const std::vector<zw::Entry>& entries) {
  ExtractionRun run;
  EXPECT_TRUE(run.ok());
  run.put(name, "alt");
  recording_ui::reset();
  recording_ui::set_latches(true, false);
  OverOld o;
  o.result = run.run(archive_of(entries), true);
  o.content = run.read(name);
  o.lines = recording_ui::lines();
  o.listing = run.listing();
  return o;
}

TEST(Integrity, AFailedMemberLeavesTheOldFileAsItWas) {
  const std::string plain = pattern(60000);
  const uint32_t crc = crc_of(plain);
  const std::string stream = stored_blocks(plain, 40000);
  const std::string name_line = "! x.bin";
  const std::string bad = error_line(IDS_BAD_ARCHIVE);
  struct Case {
    const char* what;
    zw::Entry entry;
    Lines errors;
  };
  zw::Entry broken = deflated("x.bin", stream.substr(0, 45000), static_cast<uint32_t>(plain.size()), crc);
  zw::Entry crc_wrong = zw::stored_entry("x.bin", plain, crc ^ 1);
  zw::Entry stored_longer = zw::stored_entry("x.bin", plain, crc);
  stored_longer.local.size = stored_longer.central.size = 12;   // the data give 60000
  zw::Entry deflated_longer = deflated("x.bin", stream, 12, crc);
  zw::Entry deflated_shorter = deflated("x.bin", stream, static_cast<uint32_t>(plain.size()) + 1, crc);
  const Case cases[] = {
      {"a stream that breaks off after 40000 bytes", broken, {name_line, bad}},
      {"a CRC that does not match", crc_wrong, {error_line(IDS_CRC_ERROR, "x.bin")}},
      {"a stored member longer than declared", stored_longer, {name_line, bad}},
      {"a deflated member longer than declared", deflated_longer, {name_line, bad}},
      {"a deflated member shorter than declared", deflated_shorter, {name_line, bad}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OverOld o = run_over_old("x.bin", {c.entry});
    EXPECT_EQ(RESULT_ERROR, o.result);
    EXPECT_EQ(Lines{extracting("x.bin")} + c.errors, o.lines);
    EXPECT_EQ("alt", o.content);
    EXPECT_EQ((std::vector<std::string>{"dest/", "dest/x.bin", "setup.exe"}), o.listing);
  }
  // And the whole member, for comparison, replaces it.
  const OverOld whole = run_over_old("x.bin", {deflated("x.bin", stream, static_cast<uint32_t>(plain.size()), crc)});
  EXPECT_EQ(RESULT_OK, whole.result);
  EXPECT_TRUE(whole.content == plain);
}

// Over an existing file the member is written beside it, under a name that
// says it is unfinished, while the old file stays as it was; a file of that
// name already there is left alone.
TEST(Integrity, OverAnOldFileTheUnfinishedFileSaysWhatItIs) {
  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  run.put("gross.bin", "alt");
  run.put("gross.bin.unvollst\xC3\xA4ndig", "fremd");
  std::vector<std::string> seen;
  std::vector<std::string> old_content;
  recording_ui::reset();
  recording_ui::set_latches(true, false);
  recording_ui::on_drain([&] {
    for (const std::string& path : run.listing()) {
      if (path.find("unvollst") != std::string::npos && path != "dest/gross.bin.unvollst\xC3\xA4ndig") {
        seen.push_back(path);
      }
    }
    old_content.push_back(run.read("gross.bin"));
  });
  const std::string data = pattern(100000);
  EXPECT_EQ(RESULT_OK, run.run(archive_of({entry("gross.bin", data)}), true));
  EXPECT_TRUE(run.read("gross.bin") == data);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ("dest/gross.bin.2.unvollst\xC3\xA4ndig", seen.back());
  for (const std::string& c : old_content) EXPECT_EQ("alt", c);
  EXPECT_EQ("fremd", run.read("gross.bin.unvollst\xC3\xA4ndig"));
  EXPECT_FALSE(run.exists("gross.bin.2.unvollst\xC3\xA4ndig"));
}

// Where nothing stands under its name, the member is written there
// directly, and a member that fails leaves nothing behind.
TEST(Integrity, ANewFileIsWrittenUnderItsNameAndGoesWhenItFails) {
  const std::string plain = pattern(300000);
  const std::string stream = stored_blocks(plain, 40000);
  const zw::Entry whole = deflated("gross.bin", stream, static_cast<uint32_t>(plain.size()), crc_of(plain));
  const zw::Entry broken =
      deflated("gross.bin", stream.substr(0, 200000), static_cast<uint32_t>(plain.size()), crc_of(plain));
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "broken" : "whole");
    ExtractionRun run;
    ASSERT_TRUE(run.ok());
    std::vector<std::string> seen;
    recording_ui::reset();
    recording_ui::on_drain([&] {
      for (const std::string& path : run.listing()) seen.push_back(path);
    });
    EXPECT_EQ(fails ? RESULT_ERROR : RESULT_OK, run.run(archive_of({fails ? broken : whole}), true));
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), "dest/gross.bin") != seen.end());
    for (const std::string& path : seen) EXPECT_EQ(path.find("unvollst"), std::string::npos) << path;
    const std::vector<std::string> left = run.listing();
    EXPECT_EQ(!fails, std::find(left.begin(), left.end(), "dest/gross.bin") != left.end());
    if (!fails) {
      EXPECT_TRUE(run.read("gross.bin") == plain);
    }
  }
}

// The laid-out members of `parts` under another directory: the central
// headers given, each with its own local offset.
Bytes with_directory(zw::Parts parts, const std::vector<zw::CentralHeader>& headers) {
  parts.directory.clear();
  for (const zw::CentralHeader& h : headers) zw::put_central(parts.directory, h);
  parts.end.total_entries = parts.end.entries_on_disk = static_cast<uint16_t>(headers.size());
  parts.end.directory_size = static_cast<uint32_t>(parts.directory.size());
  return parts.join();
}

// Where each entry's local header lands when the entries are laid out one
// after the other.
std::vector<uint32_t> offsets_of(const std::vector<zw::Entry>& entries) {
  std::vector<uint32_t> out;
  uint32_t at = 0;
  for (const zw::Entry& e : entries) {
    out.push_back(at);
    at += static_cast<uint32_t>(30 + e.local.name.size() + e.local.extra.size() + e.data.size());
  }
  return out;
}

// An entry whose claimed data runs into the next local header, or past the
// data, is the damaged one: the intact entries around it are extracted.
TEST(Integrity, AMemberClaimingTooMuchSparesItsNeighbours) {
  std::vector<zw::Entry> entries = {entry("erst.txt", "erst"), entry("lang.txt", "hat 100 Bytes zu wenig"),
                                    entry("next.txt", "danach"), entry("riesig.bin", "klein"),
                                    entry("mid.txt", "mitte"), entry("last.txt", "zuletzt"),
                                    entry("hinten.txt", "bis in das Verzeichnis")};
  zw::Parts parts = zw::parts_of(entries);
  std::vector<zw::CentralHeader> headers;
  const std::vector<uint32_t> offsets = offsets_of(entries);
  for (size_t i = 0; i < entries.size(); ++i) {
    headers.push_back(entries[i].central);
    headers.back().local_offset = offsets[i];
  }
  headers[1].compressed_size = headers[1].size = headers[1].compressed_size + 100;
  headers[3].compressed_size = headers[3].size = 0x7FFFFFF0;
  headers[6].compressed_size = headers[6].size = headers[6].compressed_size + 100;
  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(RESULT_ERROR, run.run(with_directory(parts, headers)));
  EXPECT_EQ((Lines{extracting("erst.txt"), damaged("lang.txt"), extracting("next.txt"), damaged("riesig.bin"),
                   extracting("mid.txt"), extracting("last.txt"), damaged("hinten.txt")}),
            recording_ui::lines());
  EXPECT_EQ((std::vector<std::string>{"dest/", "dest/erst.txt", "dest/last.txt", "dest/mid.txt", "dest/next.txt",
                                      "setup.exe"}),
            run.listing());
  EXPECT_EQ("danach", run.read("next.txt"));
}

// Overlap bombs stay harmless: no byte of the file is part of two members
// that come out.
TEST(Integrity, EntriesSharingBytesGiveAtMostOneMember) {
  // Twelve central headers naming one local header: the last comes out.
  const zw::Entry shared = entry("a.txt", "eins");
  std::vector<zw::CentralHeader> twelve;
  Lines expected;
  for (int i = 0; i < 12; ++i) {
    twelve.push_back(shared.central);
    twelve.back().name = "kopie" + std::to_string(10 + i) + ".txt";
    twelve.back().local_offset = 0;
    expected.push_back(i < 11 ? damaged(twelve.back().name) : extracting(twelve.back().name));
  }
  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(RESULT_ERROR, run.run(with_directory(zw::parts_of({shared}), twelve)));
  EXPECT_EQ(expected, recording_ui::lines());
  EXPECT_EQ((std::vector<std::string>{"dest/", "dest/kopie21.txt", "setup.exe"}), run.listing());

  // A quoted chain: the first member's data holds the second's local header
  // and data, whose data holds the third's. Only the last, unquoted one
  // comes out; the one header before it quotes it whole.
  zw::Entry inner = entry("innen.txt", "innen");
  zw::Parts inner_parts = zw::parts_of({inner});
  zw::Entry middle = entry("mitte.txt", std::string(inner_parts.members.begin(), inner_parts.members.end()));
  zw::Parts middle_parts = zw::parts_of({middle});
  zw::Entry outer = entry("aussen.txt", std::string(middle_parts.members.begin(), middle_parts.members.end()));
  zw::Parts chain = zw::parts_of({outer});
  zw::CentralHeader middle_central = middle.central, inner_central = inner.central;
  middle_central.local_offset = 30 + static_cast<uint32_t>(outer.local.name.size());
  inner_central.local_offset = middle_central.local_offset + 30 + static_cast<uint32_t>(middle.local.name.size());
  ExtractionRun quoted;
  ASSERT_TRUE(quoted.ok());
  EXPECT_EQ(RESULT_ERROR, quoted.run(with_directory(chain, {outer.central, middle_central, inner_central})));
  EXPECT_EQ((Lines{damaged("aussen.txt"), damaged("mitte.txt"), extracting("innen.txt")}), recording_ui::lines());
  EXPECT_EQ((std::vector<std::string>{"dest/", "dest/innen.txt", "setup.exe"}), quoted.listing());
  EXPECT_EQ("innen", quoted.read("innen.txt"));
}

// Random layouts of local headers and the ranges central headers claim
// behind them: whatever comes out, no two members that come out share a
// byte, and each holds the bytes it claims.
TEST(Integrity, NoByteIsPartOfTwoMembersThatComeOut) {
  uint32_t state = 12345;
  auto next = [&](uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  int out = 0, refused = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    // Local headers (with the name "l") at random places in random bytes.
    Bytes body = zw::filler(600 + next(600), static_cast<uint8_t>(trial));
    std::vector<uint32_t> headers;
    for (uint32_t at = next(40); at + 31 < body.size(); at += 31 + next(120)) {
      zw::LocalHeader local;
      local.name = "l";
      Bytes header;
      zw::put_local(header, local);
      std::copy(header.begin(), header.end(), body.begin() + at);
      headers.push_back(at);
    }
    // Central headers naming them, each claiming a random stretch of the
    // bytes behind its header, with their CRC.
    struct Claim {
      std::string name;
      uint32_t start, end;   // local header to the end of the data claimed
    };
    std::vector<Claim> claims;
    std::vector<zw::CentralHeader> directory;
    const uint32_t count = 2 + next(8);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t start = headers[next(static_cast<uint32_t>(headers.size()))];
      const uint32_t data = start + 31;
      const uint32_t size = next(static_cast<uint32_t>(body.size()) - data + 1);
      zw::CentralHeader c;
      c.name = "e" + std::to_string(i) + ".bin";
      c.local_offset = start;
      c.compressed_size = c.size = size;
      c.crc = crc_of(std::string(body.begin() + data, body.begin() + data + size));
      directory.push_back(c);
      claims.push_back({c.name, start, data + size});
    }
    zw::Parts parts;
    parts.members = body;
    parts.end.directory_offset = static_cast<uint32_t>(body.size());
    ExtractionRun run;
    ASSERT_TRUE(run.ok());
    run.run(with_directory(parts, directory));
    std::vector<const Claim*> came_out;
    for (const Claim& c : claims) {
      if (!run.exists(c.name)) {
        ++refused;
        continue;
      }
      EXPECT_EQ(std::string(body.begin() + c.start + 31, body.begin() + c.end), run.read(c.name)) << c.name;
      for (const Claim* other : came_out) {
        EXPECT_TRUE(c.end <= other->start || other->end <= c.start) << c.name << " shares bytes with " << other->name;
      }
      came_out.push_back(&c);
      ++out;
    }
  }
  // Both outcomes were met many times.
  EXPECT_GT(out, 60);
  EXPECT_GT(refused, 60);
}

// A name of "." and empty parts names the destination itself: nothing to
// make, no line. A name ending in "." names a folder. An empty name is
// damage.
TEST(Integrity, NamesOfTheDestinationAndOfFolders) {
  for (const char* name : {".", "./", ".//./", ".\\"}) {
    SCOPED_TRACE(name);
    ExtractionRun run;
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(RESULT_OK, run.run(archive_of({entry(name, ""), entry("ok.txt", "ok")})));
    EXPECT_EQ(Lines{extracting("ok.txt")}, recording_ui::lines());
    EXPECT_EQ((std::vector<std::string>{"dest/", "dest/ok.txt", "setup.exe"}), run.listing());
  }
  ExtractionRun alone;
  ASSERT_TRUE(alone.ok());
  EXPECT_EQ(RESULT_OK, alone.run(archive_of({entry("./", "")})));
  EXPECT_EQ(Lines{}, recording_ui::lines());

  for (const char* name : {"x/.", "x/./", "x\\."}) {
    SCOPED_TRACE(name);
    ExtractionRun run;
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(RESULT_OK, run.run(archive_of({entry(name, ""), entry("x/ok.txt", "ok")})));
    EXPECT_EQ((std::vector<std::string>{"dest/", "dest/x/", "dest/x/ok.txt", "setup.exe"}), run.listing());
  }

  ExtractionRun empty;
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(RESULT_ERROR, empty.run(archive_of({entry("", "x"), entry("ok.txt", "ok")})));
  EXPECT_EQ((Lines{extracting(""), damaged(""), extracting("ok.txt")}), recording_ui::lines());
  EXPECT_EQ((std::vector<std::string>{"dest/", "dest/ok.txt", "setup.exe"}), empty.listing());
}

TEST(Integrity, TheDirectoryNamesTheEntry) {
  // Every lister shows the central name; the local one is only passed over.
  zw::Entry e = entry("liesmich.txt", "harmlos");
  e.local.name = "setup.bat";
  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(RESULT_OK, run.run(archive_of({e})));
  EXPECT_EQ(Lines{extracting("liesmich.txt")}, recording_ui::lines());
  EXPECT_EQ((std::vector<std::string>{"dest/", "dest/liesmich.txt", "setup.exe"}), run.listing());
}

}  // namespace
