// Decoding ahead on a second thread must change nothing but the time a run
// takes: each archive here is extracted twice, with the thread and without,
// and both runs must leave the same files, write the same lines, ask the
// same questions and end with the same result; the run with the thread must
// have taken members from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/decode_ahead.h"
#include "engine/extract_context.h"
#include "res/resource.h"
#include "tests/support/extraction_run.h"
#include "tests/support/native_files.h"
#include "tests/support/recording_ui.h"
#include "tests/support/zip_writer.h"

namespace {

namespace zw = zip_writer;
using Lines = std::vector<std::string>;

std::string pattern(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Words from a small alphabet with some noise: compressible, not trivially.
    out[i] = static_cast<char>((x >> 28) < 3 ? (x >> 16) : 'a' + (i * 7 + i / 251 + seed) % 13);
  }
  return out;
}

// A raw deflate stream of stored blocks holding `plain` (the decoder's way
// through a block does not matter here), each block up to 40,000 bytes.
std::string raw_deflate(const std::string& plain) {
  constexpr size_t BLOCK = 40000;
  std::string out;
  for (size_t at = 0; at < plain.size() || out.empty(); at += BLOCK) {
    const size_t n = std::min(BLOCK, plain.size() - at);
    out += static_cast<char>(at + n >= plain.size() ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out += plain.substr(at, n);
  }
  return out;
}

// A deflated entry: the stream as its data, the size and CRC as given.
zw::Entry deflated_as(const std::string& name, const std::string& stream, uint32_t size, uint32_t crc) {
  zw::Entry e = zw::stored_entry(name, stream, crc);
  e.local.method = e.central.method = 8;
  e.local.size = e.central.size = size;
  return e;
}
zw::Entry deflated(const std::string& name, const std::string& plain) {
  return deflated_as(name, raw_deflate(plain), static_cast<uint32_t>(plain.size()), crc_of(plain));
}

// Bits written first bit first, as a deflate stream packs them.
struct BitWriter {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  void put(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      bits |= ((value >> i) & 1u) << count;
      if (++count == 8) {
        out += static_cast<char>(bits);
        bits = 0;
        count = 0;
      }
    }
  }
  // A prefix code, its first bit the code's highest.
  void put_code(uint32_t code, int n) {
    for (int i = n - 1; i >= 0; --i) put((code >> i) & 1u, 1);
  }
  std::string finish() {
    if (count > 0) out += static_cast<char>(bits);
    return out;
  }
};

// One fixed-code block: a zero byte, then `matches` copies of 258 bytes from
// one back: 13 bits for every 258 bytes of output.
std::string zeros_stream(uint32_t matches) {
  BitWriter w;
  w.put(1, 1);                      // final block
  w.put(1, 2);                      // fixed codes
  w.put_code(0x30, 8);              // literal 0
  for (uint32_t i = 0; i < matches; ++i) {
    w.put_code(0xC5, 8);            // length 258 (code 285)
    w.put_code(0, 5);               // distance 1 (code 0)
  }
  w.put_code(0, 7);                 // end of block
  return w.finish();
}

// What a run leaves and says.
struct Outcome {
  int32_t result;
  Lines lines;
  std::vector<std::string> questions;
  std::vector<std::string> files;   // every path, with each file's size and CRC
  int drained;
};

struct Case {
  const char* what;
  std::vector<zw::Entry> entries;
  std::vector<std::pair<std::string, std::string>> existing;   // files in the destination before
  std::vector<std::string> answers;                            // to the replace question
  int cancel_at_drain;                                         // 0: no cancel
};

Outcome run_case(const Case& c, bool ahead) {
  decode_ahead_allow(ahead);
  ExtractionRun run;
  EXPECT_TRUE(run.ok());
  for (const auto& file : c.existing) run.put(file.first, file.second);
  recording_ui::reset();
  recording_ui::replace_answers(c.answers);
  int drains = 0;
  if (c.cancel_at_drain > 0) {
    recording_ui::on_drain([&] {
      if (++drains == c.cancel_at_drain) recording_ui::request_cancel();
    });
  }
  Outcome o;
  o.result = run.run(archive_of(c.entries), true);
  decode_ahead_allow(true);
  o.lines = recording_ui::lines();
  o.questions = recording_ui::replace_questions();
  o.drained = recording_ui::drained();
  for (const std::string& path : run.listing()) {
    std::string seen = path;
    if (path.back() != '/' && path.rfind("dest/", 0) == 0) {
      const std::string bytes = run.read(path.substr(5));
      seen += " " + std::to_string(bytes.size()) + " bytes, CRC " + std::to_string(crc_of(bytes));
    }
    o.files.push_back(seen);
  }
  recording_ui::on_drain(nullptr);
  return o;
}

TEST(DecodeAhead, RunsGiveTheSameFilesLinesAndResultWithTheThreadAndWithout) {
  // Members of every size around the window and the ring (512 KiB), among
  // stored ones and folders.
  std::vector<zw::Entry> sizes;
  const size_t lengths[] = {0, 1, 100, 32767, 32768, 32769, 65536 + 7, 300000, 700000, 1100000, 5};
  uint32_t seed = 1;
  for (size_t n : lengths) {
    sizes.push_back(deflated("d/" + std::to_string(n) + ".bin", pattern(n, seed++)));
    if (seed % 3 == 0) sizes.push_back(entry("d/stored" + std::to_string(seed) + ".txt", pattern(50, seed)));
  }
  sizes.push_back(entry("e/", ""));

  // Damage of each kind between whole members.
  const std::string plain = pattern(90000, 9);
  const std::string stream = raw_deflate(plain);
  const uint32_t size = static_cast<uint32_t>(plain.size());
  zw::Entry bad_crc = deflated_as("bad-crc.bin", stream, size, crc_of(plain) ^ 1);
  zw::Entry truncated = deflated_as("truncated.bin", stream.substr(0, stream.size() / 2), size, crc_of(plain));
  zw::Entry longer = deflated_as("longer.bin", stream, 40000, crc_of(plain));
  zw::Entry shorter = deflated_as("shorter.bin", stream, size + 1, crc_of(plain));
  zw::Entry bad_type = deflated_as("bad-type.bin", std::string("\x07\x00", 2), 10, 0);
  const std::vector<zw::Entry> damage = {deflated("a.bin", pattern(40000, 2)), bad_crc, truncated,
                                         deflated("b.bin", pattern(3000, 3)), longer, shorter, bad_type,
                                         deflated("c.bin", pattern(70000, 4))};

  // The same name twice in a folder the run makes: the second finds it
  // taken, and after the question its member is written again.
  const std::vector<zw::Entry> twice = {deflated("neu/x.txt", pattern(20000, 5)),
                                        deflated("neu/x.txt", pattern(30000, 6)),
                                        deflated("neu/y.txt", pattern(1000, 7))};
  // Files already there: one replaced, one kept (its member decoded ahead
  // and dropped), one renamed.
  const std::vector<zw::Entry> over = {deflated("k.txt", pattern(5000, 8)), deflated("r.txt", pattern(6000, 9)),
                                       deflated("n.txt", pattern(7000, 10)), deflated("z.txt", pattern(8000, 11))};
  // Two entries sharing one member: their data overlap, so neither is written.
  std::vector<zw::Entry> shared = {deflated("s1.txt", pattern(4000, 12)), deflated("s3.txt", pattern(100, 13))};
  zw::Parts parts = zw::parts_of(shared);
  zw::CentralHeader copy = shared[0].central;
  copy.name = "s2.txt";
  zw::put_central(parts.directory, copy);
  parts.end.entries_on_disk = parts.end.total_entries = 3;
  parts.end.directory_size = static_cast<uint32_t>(parts.directory.size());

  const std::vector<Case> cases = {
      {"members of every size", sizes, {}, {}, 0},
      {"damaged members", damage, {}, {}, 0},
      {"a name twice", twice, {}, {"Y"}, 0},
      {"existing files", over, {{"k.txt", "alt"}, {"r.txt", "alt"}, {"n.txt", "alt"}}, {"N", "Y", "Rneu.txt"}, 0},
      {"cancel inside a large member", sizes, {}, {}, 12},
      {"cancel between members", damage, {}, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t before = decode_ahead_counts().members;
    const Outcome with = run_case(c, true);
    const uint32_t taken = decode_ahead_counts().members - before;
    const Outcome without = run_case(c, false);
    EXPECT_EQ(before + taken, decode_ahead_counts().members);
    EXPECT_GT(taken, 0u);
    EXPECT_EQ(without.result, with.result);
    EXPECT_EQ(without.lines, with.lines);
    EXPECT_EQ(without.questions, with.questions);
    EXPECT_EQ(without.files, with.files);
    EXPECT_EQ(without.drained, with.drained);
  }

  // A member that would give 256 MiB, over a file that is kept: the thread
  // stops decoding it once the walk has gone past it.
  {
    const uint32_t matches = 1u << 20;
    zw::Entry bomb = deflated_as("bomb.bin", zeros_stream(matches), 258u * matches + 1, 0);
    const std::vector<zw::Entry> entries = {bomb, deflated("after.txt", pattern(1000, 14))};
    ExtractionRun run;
    run.put("bomb.bin", "alt");
    recording_ui::reset();
    recording_ui::replace_answers({"N"});
    const DecodeAheadCounts before = decode_ahead_counts();
    EXPECT_EQ(RESULT_OK, run.run(archive_of(entries), true));
    EXPECT_EQ("alt", run.read("bomb.bin"));
    EXPECT_EQ(pattern(1000, 14), run.read("after.txt"));
    EXPECT_EQ(before.members + 1, decode_ahead_counts().members);
    EXPECT_LT(decode_ahead_counts().bytes - before.bytes, 2u << 20);
  }

  // The shared member, through the whole archive's bytes.
  ExtractionRun run;
  const zw::Bytes bytes = parts.join();
  recording_ui::reset();
  const int32_t with = run.run(bytes);
  const Lines with_lines = recording_ui::lines();
  decode_ahead_allow(false);
  ExtractionRun alone;
  const int32_t without = alone.run(bytes);
  decode_ahead_allow(true);
  EXPECT_EQ(without, with);
  EXPECT_EQ(recording_ui::lines(), with_lines);
  EXPECT_EQ(alone.listing().size(), run.listing().size());
}

}  // namespace
