// The directory walk as a whole run sees it: batches, refused entries, the
// end record's count against the real directory, the local-header retry
// without the stub prefix, the replace question, name code pages, and how
// the results of all steps settle into the run's result. Every case checks
// the exact lines and what reached the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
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
std::string bad_archive() { return error_line(IDS_BAD_ARCHIVE); }
std::string damaged(const std::string& name) { return error_line(IDS_LOCAL_HEADER_BAD, name); }

std::string numbered(int i) { return "f" + std::to_string(100 + i) + ".txt"; }

// n entries named f100.txt, f101.txt, ...; the ones listed in `unsupported`
// use method 6, which the engine refuses while reading the directory.
std::vector<zw::Entry> numbered_entries(int n, const std::vector<int>& unsupported = {}) {
  std::vector<zw::Entry> out;
  for (int i = 0; i < n; ++i) {
    zw::Entry e = entry(numbered(i), "inhalt " + std::to_string(i));
    for (int u : unsupported) {
      if (u == i) e.local.method = e.central.method = 6;
    }
    out.push_back(e);
  }
  return out;
}

class DirectoryWalk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(run.ok()); }
  ExtractionRun run;
};

TEST_F(DirectoryWalk, EntriesInDirectoryOrder) {
  struct Case {
    int entries;
    std::vector<int> unsupported;
    int32_t result;
  };
  const Case cases[] = {
      {64, {}, 0},
      {65, {}, 0},
      {70, {3, 10, 20, 40, 63, 65}, 81},
      {130, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    ExtractionRun fresh;
    ASSERT_TRUE(fresh.ok());
    const int32_t result = fresh.run(archive_of(numbered_entries(c.entries, c.unsupported)));
    EXPECT_EQ(c.result, result);
    // One line per entry, in the directory's order: a refusal in its place.
    Lines expected;
    size_t u = 0;
    for (int i = 0; i < c.entries; ++i) {
      if (u < c.unsupported.size() && c.unsupported[u] == i) {
        ++u;
        expected.push_back(error_line(IDS_UNKNOWN_METHOD, numbered(i)));
        EXPECT_FALSE(fresh.exists(numbered(i)));
        continue;
      }
      expected.push_back(extracting(numbered(i)));
      EXPECT_EQ("inhalt " + std::to_string(i), fresh.read(numbered(i)));
    }
    EXPECT_EQ(expected, recording_ui::lines());
  }
}

// Damage is never silent: an end record that counts more or fewer entries
// than the directory holds gets a line, and every entry found is extracted.
TEST_F(DirectoryWalk, EndRecordCountingMoreOrFewerEntries) {
  zw::Parts parts = zw::parts_of(numbered_entries(3));
  for (uint16_t counted : {5, 2, 0}) {
    SCOPED_TRACE(counted);
    parts.end.total_entries = parts.end.entries_on_disk = counted;
    ExtractionRun fresh;
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(RESULT_ERROR, fresh.run(parts.join()));
    EXPECT_EQ((Lines{error_line(IDS_LOCAL_HEADER_BAD, fresh.dir.path("setup.exe")), extracting(numbered(0)),
                     extracting(numbered(1)), extracting(numbered(2))}),
              recording_ui::lines());
    EXPECT_EQ("inhalt 2", fresh.read(numbered(2)));
  }
  // A directory size that does not match is the same damage.
  parts = zw::parts_of(numbered_entries(3));
  parts.end.directory_size -= 1;
  ExtractionRun sized;
  EXPECT_EQ(RESULT_ERROR, sized.run(parts.join()));
  EXPECT_EQ(error_line(IDS_LOCAL_HEADER_BAD, sized.dir.path("setup.exe")), recording_ui::lines().at(0));
}

TEST_F(DirectoryWalk, ResultsWhenNothingIsExtracted) {
  // Every entry uses an unknown method: one line each, no "Entpacke" line.
  EXPECT_EQ(RESULT_UNSUPPORTED, run.run(archive_of(numbered_entries(6, {0, 1, 2, 3, 4, 5}))));
  Lines expected;
  for (int i = 0; i < 6; ++i) expected.push_back(error_line(IDS_UNKNOWN_METHOD, numbered(i)));
  EXPECT_EQ(expected, recording_ui::lines());

  // A version newer than 6.3 (what LZMA and XZ writers state) is refused
  // the same way, from any host; up to it, the method decides.
  std::vector<zw::Entry> versions = {entry("neu.txt", "a"), entry("lzma.txt", "b"), entry("vms.txt", "c"),
                                     entry("vms-neu.txt", "d")};
  versions[0].central.version_needed = 64;
  versions[1].central.version_needed = 63;
  versions[2].central.version_needed = 0x0200 | 46;
  versions[3].central.version_needed = 0x0200 | 64;
  ExtractionRun version_run;
  EXPECT_EQ(RESULT_UNSUPPORTED, version_run.run(archive_of(versions)));
  EXPECT_EQ((Lines{error_line(IDS_UNKNOWN_METHOD, "neu.txt"), extracting("lzma.txt"), extracting("vms.txt"),
                   error_line(IDS_UNKNOWN_METHOD, "vms-neu.txt")}),
            recording_ui::lines());
}

TEST_F(DirectoryWalk, LocalOffsetsCountingFromTheFileStartAreFoundByTheRetry) {
  const Bytes stub = zw::filler(5000);
  // Large enough that the first offset read with the prefix still lies
  // inside the file, on member data.
  std::vector<zw::Entry> entries;
  for (int i = 0; i < 3; ++i) entries.push_back(entry(numbered(i), "inhalt " + std::to_string(i) + std::string(3000, 'x')));
  // Local offsets count from the file's start, the directory offset from the
  // ZIP data's start.
  zw::Parts from_file = zw::parts_of(entries, static_cast<uint32_t>(stub.size()));
  from_file.end.directory_offset = zw::parts_of(entries).end.directory_offset;
  EXPECT_EQ(RESULT_ERROR, run.run(stub + from_file.join()));
  EXPECT_EQ((Lines{bad_archive(), extracting(numbered(0)), extracting(numbered(1)), extracting(numbered(2))}),
            recording_ui::lines());
  for (int i = 0; i < 3; ++i) EXPECT_EQ("inhalt " + std::to_string(i) + std::string(3000, 'x'), run.read(numbered(i)));

  // Offsets mixed: the second entry counts from the ZIP data again, so its
  // retry gives the prefix back.
  zw::Parts mixed = zw::parts_of({entries[0], entries[1]}, static_cast<uint32_t>(stub.size()));
  mixed.end.directory_offset -= static_cast<uint32_t>(stub.size());
  mixed.directory = Bytes();
  zw::CentralHeader first = entries[0].central, second = entries[1].central;
  first.local_offset = static_cast<uint32_t>(stub.size());
  second.local_offset = static_cast<uint32_t>(zw::parts_of({entries[0]}).members.size());
  zw::put_central(mixed.directory, first);
  zw::put_central(mixed.directory, second);
  ExtractionRun mixed_run;
  EXPECT_EQ(RESULT_ERROR, mixed_run.run(stub + mixed.join()));
  EXPECT_EQ((Lines{bad_archive(), extracting(numbered(0)), bad_archive(), extracting(numbered(1))}),
            recording_ui::lines());
  EXPECT_EQ("inhalt 1" + std::string(3000, 'x'), mixed_run.read(numbered(1)));

  // Offsets that match the prefix need no retry at all.
  ExtractionRun plain;
  EXPECT_EQ(RESULT_OK, plain.run(stub + zw::parts_of(entries).join()));
  EXPECT_EQ(3u, recording_ui::lines().size());
}

TEST_F(DirectoryWalk, DamagedLocalHeadersSkipOnlyTheirEntry) {
  auto entries = numbered_entries(3);
  zw::Parts parts = zw::parts_of(entries);
  // The second local header's signature is broken: no retry without a prefix.
  const size_t second = zw::parts_of({entries[0]}).members.size();
  parts.members[second + 2] = 0x07;
  EXPECT_EQ(RESULT_ERROR, run.run(parts.join()));
  EXPECT_EQ((Lines{extracting(numbered(0)), damaged(numbered(1)), extracting(numbered(2))}), recording_ui::lines());
  EXPECT_FALSE(run.exists(numbered(1)));

  // A local offset far past the file: nothing to read there.
  zw::Parts far = zw::parts_of(entries);
  Bytes directory;
  zw::CentralHeader c = entries[1].central;
  c.local_offset = 0x7FFFFF00;
  zw::put_central(directory, entries[0].central);
  zw::put_central(directory, c);
  far.directory = directory;
  far.end.total_entries = far.end.entries_on_disk = 2;
  far.end.directory_size = static_cast<uint32_t>(directory.size());
  ExtractionRun far_run;
  EXPECT_EQ(RESULT_ERROR, far_run.run(far.join()));
  EXPECT_EQ((Lines{extracting(numbered(0)), damaged(numbered(1))}), recording_ui::lines());
}

TEST_F(DirectoryWalk, DataDescriptorTakesCrcAndSizeFromTheDirectory) {
  zw::Entry e = entry("strom.txt", "gestreamte Daten");
  e.local.flags = e.central.flags = 0x0008;
  e.local.crc = 0;
  e.local.compressed_size = 0;
  e.local.size = 0;
  // The descriptor itself follows the data; the engine never reads it.
  zw::put_le32(e.data, 0x08074B50);
  zw::put_le32(e.data, e.central.crc);
  zw::put_le32(e.data, e.central.compressed_size);
  zw::put_le32(e.data, e.central.size);
  EXPECT_EQ(RESULT_OK, run.run(archive_of({e, entry("danach.txt", "x")})));
  EXPECT_EQ("gestreamte Daten", run.read("strom.txt"));
  EXPECT_EQ("x", run.read("danach.txt"));
  EXPECT_EQ((Lines{extracting("strom.txt"), extracting("danach.txt")}), recording_ui::lines());
}

// The central header is the one that counts for sizes and CRC: the local
// one must agree on the method and the encryption bits (0 and 6) only. Flag
// bit 3 in the local header alone (a streaming writer) means a descriptor
// follows the data, which is not read; an encrypted member's check byte is
// then the time's, as its writer knew no CRC.
TEST_F(DirectoryWalk, TheHeadersAgreeOnMethodAndEncryptionOnly) {
  auto streamed = [](zw::Entry e) {
    e.local.flags |= 0x0008;
    e.local.crc = e.local.compressed_size = e.local.size = 0;
    zw::put_le32(e.data, 0x08074B50);
    zw::put_le32(e.data, e.central.crc);
    zw::put_le32(e.data, e.central.compressed_size);
    zw::put_le32(e.data, e.central.size);
    return e;
  };
  zw::Entry deflated = entry("gepackt.txt", "x");
  deflated.data = {0x03, 0x00};   // a fixed block with the end code alone: the empty text
  deflated.local.method = deflated.central.method = 8;
  deflated.local.crc = deflated.central.crc = crc_of("");
  deflated.local.size = deflated.central.size = 0;
  deflated.local.compressed_size = deflated.central.compressed_size = 2;
  zw::Entry central_only = entry("zentral.txt", "nur zentral");
  central_only.central.flags = 0x0008;
  zw::Entry timed = entry("zeit.txt", "verschluesselt");
  timed.local.flags = 0x0008;
  timed.local.time = 0x9C2E;   // the check byte 0x9C, not the CRC's
  ASSERT_NE(0x9Cu, timed.central.crc >> 24);
  zw::encrypt_entry(timed, "geheim");
  timed = streamed(timed);
  zw::Entry cipher_local = entry("bit0-lokal.txt", "a"), cipher_central = entry("bit0-zentral.txt", "b"),
            strong_local = entry("bit6-lokal.txt", "c"), method = entry("methode.txt", "d");
  cipher_local.local.flags = 0x0001;
  cipher_central.central.flags = 0x0001;
  strong_local.local.flags = 0x0040;
  method.local.method = 8;

  recording_ui::reset();
  recording_ui::password_answers({"geheim"});
  EXPECT_EQ(RESULT_ERROR, run.run(archive_of({streamed(entry("strom.txt", "gestreamt")), streamed(deflated),
                                              central_only, timed, cipher_local, cipher_central, strong_local,
                                              method}),
                                  true));
  EXPECT_EQ((Lines{extracting("strom.txt"), extracting("gepackt.txt"), extracting("zentral.txt"),
                   extracting("zeit.txt"), damaged("bit0-lokal.txt"), damaged("bit0-zentral.txt"),
                   damaged("bit6-lokal.txt"), damaged("methode.txt")}),
            recording_ui::lines());
  EXPECT_EQ("gestreamt", run.read("strom.txt"));
  EXPECT_EQ("", run.read("gepackt.txt"));
  EXPECT_EQ("nur zentral", run.read("zentral.txt"));
  EXPECT_EQ("verschluesselt", run.read("zeit.txt"));
}

// Strong encryption (flag bit 6) is a method this program does not read.
TEST_F(DirectoryWalk, StrongEncryptionIsAnUnknownMethod) {
  zw::Entry strong = entry("stark.txt", "x");
  strong.local.flags = strong.central.flags = 0x0041;
  EXPECT_EQ(RESULT_UNSUPPORTED, run.run(archive_of({strong, entry("klar.txt", "y")})));
  EXPECT_EQ((Lines{error_line(IDS_UNKNOWN_METHOD, "stark.txt"), extracting("klar.txt")}), recording_ui::lines());
  EXPECT_TRUE(recording_ui::password_questions().empty());
}

TEST_F(DirectoryWalk, NameCodePages) {
  struct Case {
    std::string stored;   // the name bytes in the archive
    uint8_t host;
    uint8_t version;
    uint16_t flags;
    std::string shown;    // the name the run uses, in UTF-8
  };
  const Case cases[] = {
      {"\x9a" "bersicht.txt", 0, 20, 0, "\xc3\x9c" "bersicht.txt"},        // MS-DOS: OEM 850
      {"\x9a" "bersicht.txt", 11, 50, 0, "\xc3\x9c" "bersicht.txt"},       // NTFS 5.0 writers: OEM
      {"\xdc" "bersicht.txt", 11, 20, 0, "\xc3\x9c" "bersicht.txt"},       // NTFS otherwise: ANSI
      {"\xc3\x9c" "bersicht.txt", 3, 63, 0x0800, "\xc3\x9c" "bersicht.txt"},  // UTF-8 flagged
      {"Stra\xc3\x9f" "e.txt", 0, 20, 0x0800, "Stra\xc3\x9f" "e.txt"},     // the flag wins over the host
      {"\xce\xa9-\xe2\x82\xac.txt", 3, 63, 0x0800, "\xce\xa9-\xe2\x82\xac.txt"},  // Omega and the euro
      {"\xe6\x97\xa5\xe6\x9c\xac.txt", 3, 63, 0x0800, "\xe6\x97\xa5\xe6\x9c\xac.txt"},  // Japanese
      {"\xf0\x9f\x98\x80.txt", 3, 63, 0x0800, "\xf0\x9f\x98\x80.txt"},  // an emoji beyond the BMP
      // Without the flag, valid UTF-8 with a sequence of more than one byte
      // is UTF-8, from any host: macOS and Linux writers.
      {"\xe4\xb8\x96\xe7\x95\x8c", 3, 20, 0, "\xe4\xb8\x96\xe7\x95\x8c"},          // host 3: a world
      {"gru\xcc\x88n.png", 0, 20, 0, "gru\xcc\x88n.png"},                          // host 0, decomposed
      {"\xc3\xbc\x81.txt", 0, 20, 0, "\xe2\x94\x9c\xe2\x95\x9d\xc3\xbc.txt"},     // not UTF-8 throughout: OEM
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ExtractionRun fresh;
    zw::Entry e = entry(c.stored, "x");
    e.central.host = c.host;
    e.central.version_made = c.version;
    e.local.flags = e.central.flags = c.flags;
    EXPECT_EQ(RESULT_OK, fresh.run(archive_of({e})));
    EXPECT_EQ(Lines{extracting(c.shown)}, recording_ui::lines());
    EXPECT_EQ("x", fresh.read(c.shown));
  }
}

TEST_F(DirectoryWalk, MalformedUtf8NeverBecomesASeparator) {
  // Every byte of a malformed sequence becomes '_', and so does a NUL: no
  // overlong form turns into a separator, a dot or a colon, and no NUL cuts
  // a name short.
  struct Case {
    std::string stored;   // flagged UTF-8
    std::string written;
  };
  const Case cases[] = {
      {"a\xc0\xaf" "b.txt", "a__b.txt"},                              // '/' in two bytes
      {"\xe0\x80\xae\xe0\x80\xae/c.txt", "______/c.txt"},              // ".." in three bytes each
      {"\xc0\xae\xc0\xae\xc0\xaf" "oben.txt", "______oben.txt"},        // "../" in two bytes each
      {"x\xc1\x9c" "y.txt", "x__y.txt"},                              // '\'
      {"C\xc0\xba" "x.txt", "C__x.txt"},                              // ':'
      {"d\xf0\x80\x80\xaf" "e.txt", "d____e.txt"},                    // '/' in four bytes
      {"s\xed\xa0\x80.txt", "s___.txt"},                              // a lone surrogate
      {"k\xe6\x97" ".txt", "k__.txt"},                                // a sequence cut short
      {std::string("bild.txt\0.exe", 13), "bild.txt_.exe"},           // NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    ExtractionRun fresh;
    zw::Entry e = entry(c.stored, "x");
    e.local.flags = e.central.flags = 0x0800;
    EXPECT_EQ(RESULT_OK, fresh.run(archive_of({e})));
    EXPECT_EQ(Lines{extracting(c.written)}, recording_ui::lines());
    EXPECT_EQ("x", fresh.read(c.written));
    const std::vector<std::string> folders = c.written.find('/') == std::string::npos
        ? std::vector<std::string>{"dest/", "dest/" + c.written, "setup.exe"}
        : std::vector<std::string>{"dest/", "dest/______/", "dest/" + c.written, "setup.exe"};
    EXPECT_EQ(folders, fresh.listing());
  }
}

// The Unicode path extra field: version 1, the CRC-32 of the header's own
// name bytes, then the name in UTF-8. It names an entry that is not flagged
// UTF-8 when its version and CRC are right; otherwise the header's name
// counts. The name it gives keeps every rule of a name.
TEST_F(DirectoryWalk, UnicodePathField) {
  const std::string oem = "Gr\x94\xe1" "e.txt";                         // "Größe.txt" in code page 850
  const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt";
  struct Case {
    const char* what;
    std::string stored;   // the header's name, host MS-DOS
    uint16_t flags;
    uint8_t version;
    bool crc_right;
    std::string field_name;
    std::string shown;
    bool refused;
  };
  const Case cases[] = {
      {"taken", oem, 0, 1, true, japanese, japanese, false},
      {"a wrong CRC", oem, 0, 1, false, japanese, "Gr\xc3\xb6\xc3\x9f" "e.txt", false},
      {"another version", oem, 0, 2, true, japanese, "Gr\xc3\xb6\xc3\x9f" "e.txt", false},
      {"a name flagged UTF-8", "Gr\xc3\xb6\xc3\x9f" "e.txt", 0x0800, 1, true, japanese, "Gr\xc3\xb6\xc3\x9f" "e.txt", false},
      {"overlong forms", "evil.txt", 0, 1, true, "\xc0\xae\xc0\xae\xc0\xaf" "evil.txt", "______evil.txt", false},
      {"climbing out", "evil.txt", 0, 1, true, "../evil.txt", "../evil.txt", true},
      {"climbing out with '\\'", "evil.txt", 0, 1, true, "..\\evil.txt", "..\\evil.txt", true},
      {"a drive", "evil.txt", 0, 1, true, "C:evil.txt", "C:evil.txt", true},
      {"a device", "gut.txt", 0, 1, true, "aux.txt", "aux.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zw::Entry e = entry(c.stored, "x");
    e.central.host = 0;
    e.local.flags = e.central.flags = c.flags;
    zw::Bytes& extra = e.central.extra;
    zw::put_le16(extra, 0x7075);
    zw::put_le16(extra, static_cast<uint32_t>(5 + c.field_name.size()));
    extra.push_back(c.version);
    zw::put_le32(extra, crc_of(c.stored) ^ (c.crc_right ? 0 : 1));
    zw::put_text(extra, c.field_name);
    ExtractionRun fresh;
    EXPECT_EQ(c.refused ? RESULT_ERROR : RESULT_OK, fresh.run(archive_of({e})));
    if (c.refused) {
      EXPECT_EQ((Lines{extracting(c.shown), error_line(IDS_UNSAFE_PATH, c.shown)}), recording_ui::lines());
      EXPECT_EQ((std::vector<std::string>{"dest/", "setup.exe"}), fresh.listing());
    } else {
      EXPECT_EQ(Lines{extracting(c.shown)}, recording_ui::lines());
      EXPECT_EQ((std::vector<std::string>{"dest/", "dest/" + c.shown, "setup.exe"}), fresh.listing());
    }
  }
}

// The first Unicode path field of version 1 whose CRC matches the name
// wins; fields cut short, of another version or with another CRC before it
// are passed over.
TEST_F(DirectoryWalk, TheFirstValidUnicodePathFieldWins) {
  const std::string oem = "Gr\x94\xe1" "e.txt";   // "Größe.txt" in code page 850
  const std::string from_oem = "Gr\xc3\xb6\xc3\x9f" "e.txt";
  auto field = [&](zw::Bytes& extra, uint16_t id, uint8_t version, uint32_t crc, const std::string& name) {
    zw::put_le16(extra, id);
    zw::put_le16(extra, static_cast<uint32_t>(5 + name.size()));
    extra.push_back(version);
    zw::put_le32(extra, crc);
    zw::put_text(extra, name);
  };
  zw::Bytes cut_short = {0x75, 0x70, 0x03, 0x00, 0x01, 0x12, 0x34};   // version and half a CRC
  struct Case {
    const char* what;
    zw::Bytes before;   // fields in front of a valid one naming "erster.txt"
    bool valid_follows;
    std::string shown;
  };
  std::vector<Case> cases = {
      {"cut short", cut_short, true, "erster.txt"},
      {"version 2", {}, true, "erster.txt"},
      {"another CRC", {}, true, "erster.txt"},
      {"another field", {}, true, "erster.txt"},
      {"only malformed ones", cut_short, false, from_oem},
  };
  field(cases[1].before, 0x7075, 2, crc_of(oem), "zweiter.txt");
  field(cases[2].before, 0x7075, 1, crc_of(oem) ^ 1, "falsch.txt");
  field(cases[3].before, 0x6375, 1, crc_of(oem), "kommentar.txt");
  field(cases[4].before, 0x7075, 2, crc_of(oem), "zweiter.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zw::Entry e = entry(oem, "x");
    e.central.host = 0;
    e.central.extra = c.before;
    if (c.valid_follows) {
      field(e.central.extra, 0x7075, 1, crc_of(oem), "erster.txt");
      field(e.central.extra, 0x7075, 1, crc_of(oem), "danach.txt");   // valid too, but not the first
    }
    ExtractionRun fresh;
    EXPECT_EQ(RESULT_OK, fresh.run(archive_of({e})));
    EXPECT_EQ(Lines{extracting(c.shown)}, recording_ui::lines());
  }
}

// A name's control characters are refused as ever, and its lines show each
// of them as '_'.
TEST_F(DirectoryWalk, ControlCharactersShowAsUnderscores) {
  const std::string name = "a\x01" "b\x1f" "c\n.txt";
  EXPECT_EQ(RESULT_ERROR, run.run(archive_of({entry(name, "x"), entry("ok.txt", "ok")})));
  EXPECT_EQ((Lines{extracting("a_b_c_.txt"), error_line(IDS_UNSAFE_PATH, "a_b_c_.txt"), extracting("ok.txt")}),
            recording_ui::lines());
  EXPECT_EQ((std::vector<std::string>{"dest/", "dest/ok.txt", "setup.exe"}), run.listing());
}

TEST_F(DirectoryWalk, LongNamesAreWrittenWhole) {
  // A path of over 400 characters below the destination.
  std::string name;
  for (char part = 'a'; part < 'i'; ++part) name += std::string(50, part) + "/";
  name += "datei.txt";
  EXPECT_EQ(RESULT_OK, run.run(archive_of({entry(name, "tief")})));
  EXPECT_EQ("tief", run.read(name));
}

TEST_F(DirectoryWalk, ANameLongerThanAnyPathIsNotWrittenCut) {
  zw::Entry e = entry(std::string(65535, '\x81'), "x");   // 65535 umlauts in OEM: 131070 bytes of UTF-8
  e.central.host = 0;
  EXPECT_EQ(RESULT_ERROR, run.run(archive_of({e, entry("danach.txt", "d")})));
  ASSERT_EQ(2u, recording_ui::lines().size());
  EXPECT_EQ(0u, recording_ui::lines()[0].find("! Konnte "));
  EXPECT_EQ(extracting("danach.txt"), recording_ui::lines()[1]);
  EXPECT_EQ((Lines{"dest/", "dest/danach.txt", "setup.exe"}), run.listing());
}

TEST_F(DirectoryWalk, ReplaceQuestion) {
  const Bytes archive = archive_of({entry("a.txt", "neu a"), entry("b.txt", "neu b"), entry("c.txt", "neu c")});
  struct Case {
    std::vector<std::string> answers;
    std::string a, b, c;          // contents afterwards
    size_t questions;
    std::string renamed;          // file written under a typed name, if any
  };
  const Case cases[] = {
      {{"N", "N", "N"}, "alt a", "alt b", "alt c", 3, ""},
      {{"Y", "N", "Y"}, "neu a", "alt b", "neu c", 3, ""},
      {{"N", "A"}, "alt a", "neu b", "neu c", 2, ""},   // 'A' replaces every later file unasked
      {{"C"}, "alt a", "alt b", "alt c", 1, ""},        // cancel ends the run at once
      {{"Rneu.txt", "N", "N"}, "alt a", "alt b", "alt c", 3, "neu.txt"},
      {{"Rb.txt", "Y", "N"}, "alt a", "neu a", "alt c", 4, ""},   // the new name exists too: asked again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers[0] + (c.answers.size() > 1 ? c.answers[1] : ""));
    ExtractionRun fresh;
    fresh.put("a.txt", "alt a");
    fresh.put("b.txt", "alt b");
    fresh.put("c.txt", "alt c");
    recording_ui::reset();
    recording_ui::replace_answers(c.answers);
    fresh.run(archive, true);
    EXPECT_EQ(c.a, fresh.read("a.txt"));
    EXPECT_EQ(c.b, fresh.read("b.txt"));
    EXPECT_EQ(c.c, fresh.read("c.txt"));
    EXPECT_EQ(c.questions, recording_ui::replace_questions().size());
    if (!c.renamed.empty()) {
      EXPECT_EQ("neu a", fresh.read(c.renamed));
    }
  }
}

// In a folder the run made itself, nothing is looked up before a file is
// written: the move to the final name finds out that an earlier entry took
// it. The question then comes as anywhere else, once, and the member is
// written again by the answer, an encrypted one with the password given.
TEST_F(DirectoryWalk, ANameTakenInAFolderOfThisRunIsAskedAbout) {
  zw::Entry again = entry("neu/a.txt", "zweit a");
  zw::encrypt_entry(again, "geheim");
  const Bytes archive = archive_of({entry("neu/a.txt", "erst a"), entry("neu/b.txt", "b"), again});
  struct Case {
    std::string answer;
    std::string a;             // neu/a.txt afterwards
    std::string renamed;       // where "zweit a" went under a typed name
  };
  const Case cases[] = {
      {"N", "erst a", ""},
      {"Y", "zweit a", ""},
      {"A", "zweit a", ""},
      {"Rneu/c.txt", "erst a", "neu/c.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ExtractionRun fresh;
    recording_ui::reset();
    recording_ui::replace_answers({c.answer});
    recording_ui::password_answers({"geheim"});
    EXPECT_EQ(0, fresh.run(archive, true));
    EXPECT_EQ(c.a, fresh.read("neu/a.txt"));
    EXPECT_EQ("b", fresh.read("neu/b.txt"));
    if (!c.renamed.empty()) {
      EXPECT_EQ("zweit a", fresh.read(c.renamed));
    }
    EXPECT_EQ(1u, recording_ui::replace_questions().size());
    EXPECT_EQ(1u, recording_ui::password_questions().size());
    EXPECT_EQ((Lines{extracting("neu/a.txt"), extracting("neu/b.txt"), extracting("neu/a.txt")}),
              recording_ui::lines());
    for (const std::string& path : fresh.listing()) EXPECT_EQ(path.find("unvollst"), std::string::npos) << path;
  }
}

TEST_F(DirectoryWalk, CancelBetweenEntriesEndsTheRun) {
  int entries_seen = 0;
  recording_ui::reset();
  recording_ui::on_drain([&] {
    if (++entries_seen == 2) recording_ui::request_cancel();
  });
  run.run(archive_of(numbered_entries(4)), true);
  // The second entry's line is written, then the run stops before its file.
  EXPECT_EQ((Lines{extracting(numbered(0)), extracting(numbered(1))}), recording_ui::lines());
  EXPECT_TRUE(run.exists(numbered(0)));
  EXPECT_FALSE(run.exists(numbered(1)));
}

// ---- Progress ---------------------------------------------------------------------

// A deflate stream of stored blocks (at most 65535 bytes each): the decoder's
// own way through a member, without a compressor.
Bytes stored_blocks(const std::string& data) {
  Bytes out;
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(data.size() - at, 0xFFFF);
    out.push_back(at + n == data.size() ? 1 : 0);   // BFINAL, BTYPE 00, the rest of the byte padding
    zw::put_le16(out, static_cast<uint32_t>(n));
    zw::put_le16(out, static_cast<uint32_t>(~n & 0xFFFF));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < data.size());
  return out;
}

zw::Entry deflated_entry(const std::string& name, const std::string& data) {
  zw::Entry e = entry(name, data);
  e.data = stored_blocks(data);
  e.local.method = e.central.method = 8;
  e.local.compressed_size = e.central.compressed_size = static_cast<uint32_t>(e.data.size());
  return e;
}

// The position the run reports rises through the archive's data, inside
// large members too (stored and deflated), counts from the end of the stub,
// passes every entry's end (a refused one's too), and ends on the whole.
TEST_F(DirectoryWalk, ProgressRisesThroughTheDataAndEndsAtItsEnd) {
  std::string big(200 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  std::vector<zw::Entry> entries = {entry("klein.txt", "klein"), entry("gross.bin", big),
                                    deflated_entry("gepackt.bin", big.substr(0, 150 * 1024)),
                                    entry("fremd.bin", "methode 6"), entry("zuletzt.txt", "ende")};
  entries[3].local.method = entries[3].central.method = 6;
  // Where each member's data starts and ends, counted from the ZIP data's start.
  std::vector<std::pair<uint64_t, uint64_t>> data;
  uint64_t at = 0;
  for (const zw::Entry& e : entries) {
    const uint64_t start = at + 30 + e.local.name.size() + e.local.extra.size();
    data.push_back({start, start + e.data.size()});
    at = data.back().second;
  }
  const Bytes stub = zw::filler(3000);
  run.run(stub + archive_of(entries));
  ASSERT_TRUE(run.exists("zuletzt.txt"));

  const std::vector<recording_ui::Position>& seen = recording_ui::positions();
  ASSERT_FALSE(seen.empty());
  uint64_t last = 0;
  for (const recording_ui::Position& p : seen) {
    EXPECT_EQ(at, p.total);   // the data up to the directory, without the stub
    EXPECT_GE(p.reached, last);
    last = p.reached;
  }
  EXPECT_EQ(at, seen.back().reached);
  auto inside = [&](size_t member) {
    int count = 0;
    for (const recording_ui::Position& p : seen) count += p.reached > data[member].first && p.reached < data[member].second;
    return count;
  };
  EXPECT_GE(inside(1), 5);   // 200 KiB stored: a position per 32 KiB window
  EXPECT_GE(inside(2), 3);   // 150 KiB deflated
  for (const auto& member : data) {
    bool passed = false;
    for (const recording_ui::Position& p : seen) passed = passed || p.reached == member.second;
    EXPECT_TRUE(passed) << "no position at the end of the data ending at " << member.second;
  }
}

}  // namespace
