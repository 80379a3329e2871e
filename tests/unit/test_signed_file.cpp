// A signed SFX counts only up to its certificate table: the bound read from
// the PE headers, and extraction and the comment from the signed part only,
// whatever an attacker puts into or behind the table. Headers are built
// field by field; the stub in front of the archive is a minimal PE header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/extract.h"
#include "engine/extract_context.h"
#include "engine/signed_bound.h"
#include "platform/platform.h"
#include "res/resource.h"
#include "tests/support/extraction_run.h"
#include "tests/support/recording_ui.h"
#include "tests/support/zip_writer.h"

namespace {

namespace zw = zip_writer;
using zw::Bytes;
using zw::operator+;

constexpr uint32_t PE_AT = 0x40;                  // e_lfanew of these headers
constexpr uint32_t OPTIONAL_AT = PE_AT + 4 + 20;  // behind "PE\0\0" and the COFF header

struct PeFields {
  bool plus = false;               // PE32+ (64-bit) instead of PE32
  uint32_t table_at = 0;           // the security directory: file offset ...
  uint32_t table_size = 0;         // ... and size
  uint32_t directory_count = 16;   // NumberOfRvaAndSizes
  int optional_size = -1;          // SizeOfOptionalHeader; -1: the standard size
};

// DOS header, PE signature, COFF header and optional header, zero-filled
// but for the fields the bound reads, padded to `size` bytes.
Bytes pe_headers(const PeFields& f, size_t size = 1024) {
  Bytes out(size, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  put16(0, 0x5A4D);                                   // "MZ"
  put32(0x3C, PE_AT);                                 // e_lfanew
  put32(PE_AT, 0x00004550);                           // "PE\0\0"
  const uint32_t directories_at = f.plus ? 112 : 96;  // in the optional header
  const uint32_t standard_size = directories_at + 16 * 8;
  put16(PE_AT + 4 + 16, f.optional_size < 0 ? standard_size : static_cast<uint32_t>(f.optional_size));
  put16(OPTIONAL_AT, f.plus ? 0x20B : 0x10B);         // magic
  put32(OPTIONAL_AT + directories_at - 4, f.directory_count);
  put32(OPTIONAL_AT + directories_at + 4 * 8, f.table_at);
  put32(OPTIONAL_AT + directories_at + 4 * 8 + 4, f.table_size);
  return out;
}

TEST(SignedBound, TheCertificateTableEndsTheSignedPart) {
  const uint64_t size = 10000;
  const Bytes whole = pe_headers({false, 9000, 1000});
  const Bytes cut_short(whole.begin(), whole.begin() + 100);
  struct Case {
    const char* what;
    Bytes headers;
    uint64_t bound;
  };
  const Case cases[] = {
      {"PE32 with a table", pe_headers({false, 9000, 1000}), 9000},
      {"PE32+ with a table", pe_headers({true, 9000, 1000}), 9000},
      {"a table that ends before the file does", pe_headers({false, 8000, 100}), 8000},
      {"unsigned: no table", pe_headers({false, 0, 0}), size},
      {"a table past the file's end", pe_headers({false, 9000, 1001}), size},
      {"a table inside the headers", pe_headers({false, 100, 100}), size},
      {"too few data directories", pe_headers({false, 9000, 1000, 4}), size},
      {"an optional header too short for the entry", pe_headers({false, 9000, 1000, 16, 96 + 4 * 8}), size},
      {"headers cut short", cut_short, size},
      {"no MZ", Bytes(1024, 0), size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.bound, signed_data_end(c.headers.data(), static_cast<uint32_t>(c.headers.size()), size));
  }
  Bytes wrong_magic = pe_headers({false, 9000, 1000});
  wrong_magic[OPTIONAL_AT] = 0x07;
  EXPECT_EQ(size, signed_data_end(wrong_magic.data(), 1024, size));
  Bytes far_header = pe_headers({false, 9000, 1000});
  far_header[0x3D] = 0xFF;   // e_lfanew far past the bytes read
  EXPECT_EQ(size, signed_data_end(far_header.data(), 1024, size));
}

// A signed SFX as a signing tool leaves it: PE headers, the archive (offsets
// counted from the ZIP data), zero padding to 8 bytes, the certificate table.
struct SignedSfx {
  Bytes file;
  uint32_t table_at = 0;
};

SignedSfx signed_sfx(const zw::Parts& archive, const Bytes& table) {
  const Bytes stub_body(2000, 0x90);
  const size_t headers = 1024;
  const Bytes zip = archive.join();
  size_t end = headers + stub_body.size() + zip.size();
  const size_t padding = (8 - end % 8) % 8;
  SignedSfx sfx;
  sfx.table_at = static_cast<uint32_t>(end + padding);
  sfx.file = pe_headers({false, sfx.table_at, static_cast<uint32_t>(table.size())}, headers) + stub_body + zip +
             Bytes(padding, 0) + table;
  return sfx;
}

zw::Parts original() {
  zw::Parts parts = zw::parts_of({entry("liesmich.txt", "echt")});
  parts.end.comment = "Title=Echt";
  return parts;
}

// A complete second archive with its own script, as an attacker would slip in.
zw::Parts planted() {
  zw::Parts parts = zw::parts_of({entry("setup.bat", "boese"), entry("liesmich.txt", "boese")});
  parts.end.comment = "Setup=setup.bat\r\nDelete=liesmich.txt";
  return parts;
}

class SignedFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(run.ok()); }

  // The comment the script would run, or "<none>".
  std::string comment() {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!archive_comment(run.dir.path("setup.exe").c_str(), &bytes, &length)) return "<none>";
    std::string text(reinterpret_cast<const char*>(bytes), length);
    mem_free(bytes);
    return text;
  }

  ExtractionRun run;
};

TEST_F(SignedFile, OnlyTheSignedArchiveCounts) {
  const Bytes certificate(1200, 0x30);
  struct Case {
    const char* what;
    Bytes file;
  };
  const SignedSfx plain = signed_sfx(original(), certificate);
  // The attack: the table grown by a whole archive, its size in the
  // directory grown with it, so that the signature still verifies.
  const SignedSfx inside = signed_sfx(original(), certificate + planted().join());
  const Case cases[] = {
      {"signed", plain.file},
      {"an archive inside the certificate table", inside.file},
      {"an archive behind the certificate table", plain.file + planted().join()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExtractionRun fresh;
    ASSERT_TRUE(fresh.ok());
    fresh.write(c.file);
    EXPECT_EQ(RESULT_OK, fresh.extract());
    EXPECT_EQ((std::vector<std::string>{plain_line(IDS_EXTRACTING, "liesmich.txt")}), recording_ui::lines());
    EXPECT_EQ("echt", fresh.read("liesmich.txt"));
    EXPECT_FALSE(fresh.exists("setup.bat"));
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(archive_comment(fresh.dir.path("setup.exe").c_str(), &bytes, &length));
    EXPECT_EQ("Title=Echt", std::string(reinterpret_cast<const char*>(bytes), length));
    mem_free(bytes);
  }
}

TEST_F(SignedFile, AMemberReachingIntoTheTableReadsNothingFromIt) {
  // A deflated member made of one stored block, final, whose length runs on
  // through the directory, the end record and the padding 100 bytes into the
  // table. Were the table read, the block would end and the member come out
  // (with a CRC error). Its data reach the directory: the entry is refused
  // before a byte of it is read.
  const size_t headers = 1024;
  const size_t stub = 2000;
  const Bytes certificate(1200, 'X');
  zw::LocalHeader local;
  local.name = "liesmich.txt";
  local.method = 8;
  zw::CentralHeader central;
  central.name = local.name;
  central.method = 8;
  const size_t data_at = headers + stub + 30 + local.name.size();
  Bytes directory;
  zw::put_central(directory, central);   // its size, to place the table
  const size_t archive_end = data_at + 5 + directory.size() + 22;
  const size_t padding = (8 - archive_end % 8) % 8;
  const size_t table_at = archive_end + padding;
  const uint32_t block_length = static_cast<uint32_t>(table_at + 100 - (data_at + 5));
  local.compressed_size = central.compressed_size = 5 + block_length;
  local.size = central.size = block_length;
  const Bytes stored_block = {0x01, static_cast<uint8_t>(block_length), static_cast<uint8_t>(block_length >> 8),
                              static_cast<uint8_t>(~block_length), static_cast<uint8_t>(~block_length >> 8)};
  directory.clear();
  zw::put_central(directory, central);
  Bytes member;
  zw::put_local(member, local);
  zw::EndRecord end;
  end.entries_on_disk = end.total_entries = 1;
  end.directory_size = static_cast<uint32_t>(directory.size());
  end.directory_offset = static_cast<uint32_t>(member.size() + stored_block.size());
  Bytes end_bytes;
  zw::put_end(end_bytes, end);
  const Bytes file = pe_headers({false, static_cast<uint32_t>(table_at), static_cast<uint32_t>(certificate.size())},
                                headers) +
                     Bytes(stub, 0x90) + member + stored_block + directory + end_bytes + Bytes(padding, 0) +
                     certificate;
  ASSERT_EQ(table_at, file.size() - certificate.size());
  run.write(file);
  EXPECT_EQ(RESULT_ERROR, run.extract());
  EXPECT_EQ((std::vector<std::string>{error_line(IDS_LOCAL_HEADER_BAD, "liesmich.txt")}), recording_ui::lines());
  EXPECT_FALSE(run.exists("liesmich.txt"));
}

// The comment comes from exactly the end record the extraction takes; no
// earlier record stands in for it.
TEST_F(SignedFile, TheCommentIsTheLastEndRecordsOnly) {
  // An SFX without a script whose last member is itself a ZIP with a script.
  zw::Parts inner = planted();
  const Bytes inner_zip = inner.join();
  zw::Parts outer = zw::parts_of({entry("liesmich.txt", "x"), entry("daten.zip", std::string(inner_zip.begin(), inner_zip.end()))});
  run.write(zw::filler(3000) + outer.join());
  EXPECT_EQ("<none>", comment());

  // The longest script the packer writes, 32,746 bytes, is read whole.
  zw::Parts longest = original();
  longest.end.comment = "Title=" + std::string(32746 - 6, 't');
  run.write(zw::filler(3000) + longest.join());
  EXPECT_EQ(longest.end.comment, comment());

  // A comment said to run past the data is no script at all.
  zw::Parts cut = original();
  Bytes file = zw::filler(3000) + cut.join();
  file.resize(file.size() - 3);
  run.write(file);
  EXPECT_EQ("<none>", comment());
}

}  // namespace
