// The LZMA and XZ decoders. The fixtures (make_lzma_fixtures.py) are streams
// made by liblzma and 7-Zip, .xz containers put together field by field, and
// LZMA data coded symbol by symbol for the shapes no writer makes on request;
// each says what it must decode to or how it must fail. They go through the
// decoders directly, fed in runs of every size from one byte up, and some
// through the engine as ZIP members. Two small streams are cut at every
// length and have a bit flipped in every byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/lzma_stream.h"
#include "codec/xz_decoder.h"
#include "engine/extract_context.h"
#include "res/resource.h"
#include "tests/support/extraction_run.h"
#include "tests/support/recording_ui.h"
#include "tests/support/zip_writer.h"

namespace {

namespace zw = zip_writer;
using Lines = std::vector<std::string>;

enum Want { WANT_OK, WANT_BAD, WANT_UNSUPPORTED };

struct LzmaFixture {
  const char* name;
  uint16_t method;     // 14 LZMA, 95 XZ
  bool end_marker;     // flag bit 1
  uint64_t size;       // the member's declared size
  const char* data;
  uint32_t data_size;
  const char* plain;
  uint32_t plain_size;
  Want want;
};

#include "lzma_fixtures.inc"

const LzmaFixture& fixture(const std::string& name) {
  for (const LzmaFixture& f : LZMA_FIXTURES) {
    if (name == f.name) return f;
  }
  ADD_FAILURE() << "no fixture " << name;
  return LZMA_FIXTURES[0];
}

std::string data_of(const LzmaFixture& f) { return std::string(f.data, f.data_size); }
std::string plain_of(const LzmaFixture& f) { return std::string(f.plain, f.plain_size); }

struct MemorySource {
  const std::string* data;
  size_t at;
  size_t run;
};

uint32_t refill(void* context, const uint8_t** data) {
  MemorySource& s = *static_cast<MemorySource*>(context);
  const size_t count = std::min(s.run, s.data->size() - s.at);
  *data = reinterpret_cast<const uint8_t*>(s.data->data()) + s.at;
  s.at += count;
  return static_cast<uint32_t>(count);
}

// Output beyond this is not kept: a damaged stream may give a great deal.
constexpr size_t OUTPUT_CAP = 1 << 22;

bool take(void* context, const uint8_t* data, uint32_t count) {
  std::string& out = *static_cast<std::string*>(context);
  out.append(reinterpret_cast<const char*>(data), std::min<size_t>(count, OUTPUT_CAP - std::min(OUTPUT_CAP, out.size())));
  return true;
}

struct Decoded {
  LzmaResult result;
  std::string output;
};

// Decodes data as the member of method and flag the fixture gives, the
// source handing it in runs of `run` bytes.
Decoded decode(const LzmaFixture& f, const std::string& data, size_t run) {
  std::unique_ptr<LzmaDecoder> d(new LzmaDecoder());
  std::unique_ptr<XzDecoder> x(new XzDecoder());
  MemorySource source{&data, 0, run};
  Decoded out;
  const LzmaSource in{refill, &source};
  const LzmaSink sink{take, &out.output};
  if (f.method == METHOD_LZMA) {
    out.result = decode_zip_lzma(d.get(), in, sink, f.size, f.end_marker);
  } else {
    out.result = decode_xz(x.get(), d.get(), in, sink, f.size);
  }
  release_lzma_memory(d.get());
  return out;
}

LzmaResult wanted_result(Want want) {
  return want == WANT_OK ? LZMA_RESULT_OK : want == WANT_BAD ? LZMA_RESULT_BAD_DATA : LZMA_RESULT_UNSUPPORTED;
}

TEST(LzmaDecoders, EveryFixtureInRunsOfAnySize) {
  for (const LzmaFixture& f : LZMA_FIXTURES) {
    SCOPED_TRACE(f.name);
    const std::string data = data_of(f);
    for (size_t run : {size_t{1}, size_t{3}, size_t{4095}, size_t{8192}, data.size() + 1}) {
      SCOPED_TRACE("runs of " + std::to_string(run));
      const Decoded d = decode(f, data, run);
      EXPECT_EQ(wanted_result(f.want), d.result);
      if (f.want == WANT_OK) {
        EXPECT_TRUE(d.output == plain_of(f)) << d.output.size() << " bytes";
      }
    }
  }
}

// Every prefix of a stream is refused, whatever the cut loses: the end of
// the range-coded data, a chunk, a check, the index, the footer.
TEST(LzmaDecoders, EveryPrefixFails) {
  for (const char* name : {"sweep: LZMA, no end marker", "sweep: LZMA, end marker", "sweep: XZ"}) {
    SCOPED_TRACE(name);
    const LzmaFixture& f = fixture(name);
    const std::string data = data_of(f);
    ASSERT_EQ(LZMA_RESULT_OK, decode(f, data, 8192).result);
    for (size_t length = 0; length < data.size(); ++length) {
      EXPECT_EQ(LZMA_RESULT_BAD_DATA, decode(f, data.substr(0, length), 8192).result) << "cut at " << length;
    }
  }
}

// A bit flipped in any byte of an .xz stream is caught: by a CRC-32 of the
// headers, the index or the footer, by the check of the data, or by the
// decoder. LZMA data has no check of its own (the member's CRC-32 has that
// part): there the output must stay within the member's size.
TEST(LzmaDecoders, EveryFlippedByte) {
  const LzmaFixture& xz = fixture("sweep: XZ");
  const std::string data = data_of(xz);
  for (size_t at = 0; at < data.size(); ++at) {
    std::string flipped = data;
    flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
    const LzmaResult result = decode(xz, flipped, 8192).result;
    EXPECT_TRUE(result == LZMA_RESULT_BAD_DATA || result == LZMA_RESULT_UNSUPPORTED) << "flipped at " << at;
  }
  for (const char* name : {"sweep: LZMA, no end marker", "sweep: LZMA, end marker"}) {
    const LzmaFixture& f = fixture(name);
    const std::string stream = data_of(f);
    int refused = 0;
    for (size_t at = 0; at < stream.size(); ++at) {
      std::string flipped = stream;
      flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
      const Decoded d = decode(f, flipped, 8192);
      EXPECT_LE(d.output.size(), f.size) << name << ", flipped at " << at;
      if (d.result != LZMA_RESULT_OK) ++refused;
    }
    // Most flips derail the decoder well before the end.
    EXPECT_GT(refused, static_cast<int>(stream.size() / 2)) << name;
  }
}

// ---- Through the engine ----------------------------------------------------

constexpr uint16_t FLAG_END_MARKER = 0x0002;

zw::Entry member(const std::string& name, const LzmaFixture& f, uint64_t declared) {
  zw::Entry e = zw::stored_entry(name, data_of(f), crc_of(plain_of(f)));
  e.local.method = e.central.method = f.method;
  e.local.size = e.central.size = static_cast<uint32_t>(declared);
  e.local.version_needed = e.central.version_needed = 63;
  if (f.end_marker) {
    e.local.flags |= FLAG_END_MARKER;
    e.central.flags |= FLAG_END_MARKER;
  }
  return e;
}
zw::Entry member(const std::string& name, const LzmaFixture& f) { return member(name, f, f.size); }

std::string extracting(const std::string& name) { return plain_line(IDS_EXTRACTING, name); }
Lines damaged(const std::string& name) { return {extracting(name), "! " + name, error_line(IDS_BAD_ARCHIVE)}; }

// Members of both methods, small enough to be held and too large for it,
// with and without the x86 converter and with each check, the SHA-256 one
// through the platform's cryptography (CNG in the Windows builds).
TEST(LzmaMembers, ExtractWhole) {
  const char* names[] = {"7-Zip", "liblzma, end marker", "no end marker", "4 GiB dictionary",
                         "liblzma, stored chunks between LZMA ones", "liblzma, SHA-256", "liblzma, x86 converter",
                         "concatenated streams with padding"};
  std::vector<zw::Entry> entries;
  Lines expected;
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    const std::string name = "datei" + std::to_string(i) + ".bin";
    entries.push_back(member(name, fixture(names[i])));
    expected.push_back(extracting(name));
  }
  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(RESULT_OK, run.run(archive_of(entries)));
  EXPECT_EQ(expected, recording_ui::lines());
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    EXPECT_TRUE(run.read("datei" + std::to_string(i) + ".bin") == plain_of(fixture(names[i]))) << names[i];
  }
}

// Encrypted members: the decoder reads what the cipher gives, and an AES
// member's authentication code runs over all its data, what the decoder
// read ahead of its end included.
TEST(LzmaMembers, Encrypted) {
  const LzmaFixture& lzma = fixture("7-Zip");
  const LzmaFixture& xz = fixture("liblzma, stored chunks between LZMA ones");
  const LzmaFixture& small = fixture("liblzma, SHA-256");
  zw::Entry ae1 = member("ae1.bin", lzma);
  zw::aes_encrypt_entry(ae1, "geheim", WINZIP_AES_256, WINZIP_AES_AE1);
  zw::Entry ae2 = member("ae2.bin", xz);
  zw::aes_encrypt_entry(ae2, "geheim", WINZIP_AES_128, WINZIP_AES_AE2);
  zw::Entry traditional = member("alt.bin", small);
  zw::encrypt_entry(traditional, "geheim");
  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  recording_ui::reset();
  recording_ui::password_answers({"geheim"});
  EXPECT_EQ(RESULT_OK, run.run(archive_of({ae1, ae2, traditional}), true));
  EXPECT_EQ((Lines{extracting("ae1.bin"), extracting("ae2.bin"), extracting("alt.bin")}), recording_ui::lines());
  EXPECT_TRUE(run.read("ae1.bin") == plain_of(lzma));
  EXPECT_TRUE(run.read("ae2.bin") == plain_of(xz));
  EXPECT_TRUE(run.read("alt.bin") == plain_of(small));
}

// Damage, sizes that disagree with the data, and filters no decoder here
// reads: a line each, no file left, and the next member extracted.
TEST(LzmaMembers, RefusedWithALineAndNothingKept) {
  const LzmaFixture& big = fixture("liblzma, stored chunks between LZMA ones");
  const LzmaFixture& lzma = fixture("7-Zip");
  const std::string unknown = error_line(IDS_UNKNOWN_METHOD, "a.bin");
  struct Case {
    const char* what;
    zw::Entry entry;
    Lines lines;
  };
  const Case cases[] = {
      {"damaged LZMA data", member("a.bin", fixture("distance past the dictionary")), damaged("a.bin")},
      {"LZMA without its end marker", member("a.bin", fixture("end marker missing")), damaged("a.bin")},
      {"an LZMA member declaring less", member("a.bin", lzma, lzma.size - 1), damaged("a.bin")},
      {"an LZMA member declaring more", member("a.bin", lzma, lzma.size + 1), damaged("a.bin")},
      {"an XZ member declaring less", member("a.bin", big, big.size - 1000), damaged("a.bin")},
      {"a small XZ member declaring less", member("a.bin", fixture("liblzma, CRC-32"), 100), damaged("a.bin")},
      {"an XZ member declaring more", member("a.bin", big, big.size + 1), damaged("a.bin")},
      {"a wrong check", member("a.bin", fixture("wrong check")), damaged("a.bin")},
      {"the delta filter", member("a.bin", fixture("delta filter")), {extracting("a.bin"), unknown}},
      {"the ARM converter", member("a.bin", fixture("ARM converter")), {extracting("a.bin"), unknown}},
      {"an unknown check", member("a.bin", fixture("check type 2")), {extracting("a.bin"), unknown}},
  };
  const LzmaFixture& next = fixture("liblzma, CRC-64");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExtractionRun run;
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(RESULT_ERROR, run.run(archive_of({c.entry, member("b.bin", next)})));
    Lines lines = c.lines;
    lines.push_back(extracting("b.bin"));
    EXPECT_EQ(lines, recording_ui::lines());
    EXPECT_EQ("<missing>", run.read("a.bin"));
    EXPECT_TRUE(run.read("b.bin") == plain_of(next));
  }
}

// A bit flipped in each byte of an LZMA member's range-coded data (a stride
// of them under Wine): the member's CRC-32 or the decoder refuses it, and
// nothing stays. (The writer's version in front means nothing, and a larger
// dictionary size changes nothing.)
TEST(LzmaMembers, FlippedLzmaDataIsNeverKept) {
  const LzmaFixture& f = fixture("sweep: LZMA, end marker");
  const std::string data = data_of(f);
#ifdef _WIN32
  const size_t stride = 17;
#else
  const size_t stride = 1;
#endif
  constexpr size_t RANGE_CODED = 9;   // after the header and the properties
  for (size_t at = RANGE_CODED; at < data.size(); at += stride) {
    zw::Entry e = member("a.bin", f);
    e.data[at] = static_cast<uint8_t>(e.data[at] ^ (1 << (at % 8)));
    ExtractionRun run;
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(RESULT_ERROR, run.run(archive_of({e}))) << "flipped at " << at;
    const Lines& lines = recording_ui::lines();
    EXPECT_TRUE(lines == damaged("a.bin") || lines == Lines({extracting("a.bin"), error_line(IDS_CRC_ERROR, "a.bin")}))
        << "flipped at " << at << ": " << lines.back();
    EXPECT_EQ("<missing>", run.read("a.bin")) << "flipped at " << at;
  }
}

// Methods this program reads by their number, and the version they need:
// up to 6.3 for any of them, as LZMA and XZ writers state; above it, and
// BZip2 (12), Zstandard (93) and PPMd (98) at any version, are refused
// before anything is written. Flag bit 1 on a stored member (7-Zip sets it
// in an LZMA run) means nothing.
TEST(LzmaMembers, MethodsAndVersions) {
  std::vector<zw::Entry> entries;
  for (uint16_t method : {12, 93, 98}) {
    zw::Entry e = entry("m" + std::to_string(method) + ".bin", "inhalt");
    e.local.method = e.central.method = method;
    entries.push_back(e);
  }
  zw::Entry newer = member("neuer.bin", fixture("liblzma, CRC-64"));
  newer.central.version_needed = newer.local.version_needed = 64;
  entries.push_back(newer);
  zw::Entry stored = entry("gespeichert.txt", "inhalt");
  stored.central.version_needed = stored.local.version_needed = 63;
  stored.central.flags = stored.local.flags = FLAG_END_MARKER;
  entries.push_back(stored);
  const LzmaFixture& seven = fixture("7-Zip");
  entries.push_back(member("lzma.bin", seven));
  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(RESULT_UNSUPPORTED, run.run(archive_of(entries)));
  EXPECT_EQ((Lines{error_line(IDS_UNKNOWN_METHOD, "m12.bin"), error_line(IDS_UNKNOWN_METHOD, "m93.bin"),
                   error_line(IDS_UNKNOWN_METHOD, "m98.bin"), error_line(IDS_UNKNOWN_METHOD, "neuer.bin"),
                   extracting("gespeichert.txt"), extracting("lzma.bin")}),
            recording_ui::lines());
  EXPECT_EQ("inhalt", run.read("gespeichert.txt"));
  EXPECT_TRUE(run.read("lzma.bin") == plain_of(seven));
  EXPECT_EQ("<missing>", run.read("m12.bin"));
}

}  // namespace
