// The deflate decoder. Streams are built bit by bit with a small writer (each
// field named where it is written), extracted as deflated members of a whole
// run, and checked by output, result and lines; a few go to the decoder
// directly, through its source and sink. The native build also runs
// zlib-made streams of many shapes through it and holds it to zlib on every
// prefix of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <zlib.h>
#endif

#include "codec/inflate.h"
#include "engine/extract_context.h"
#include "res/resource.h"
#include "tests/support/extraction_run.h"
#include "tests/support/recording_ui.h"
#include "tests/support/zip_writer.h"

// The archives in unit/fixtures (tools/embed_file.py).
extern const unsigned char DEFLATE64_FAR_ZIP[];
extern const size_t DEFLATE64_FAR_ZIP_SIZE;

namespace {

namespace zw = zip_writer;
using Lines = std::vector<std::string>;

// Writes a deflate stream: fields least significant bit first, Huffman codes
// most significant bit first, as the format has them.
class BitWriter {
 public:
  void bits(uint32_t value, int count) {
    for (int k = 0; k < count; ++k) put((value >> k) & 1);
  }
  void code(uint32_t code, int length) {
    for (int k = length - 1; k >= 0; --k) put((code >> k) & 1);
  }
  void align() {
    while (used_ != 0) put(0);
  }
  void byte(uint8_t b) { bits(b, 8); }
  size_t bit_length() const { return out_.size() * 8 + static_cast<size_t>(used_); }
  std::string data() const {
    std::string out = out_;
    if (used_ != 0) out += static_cast<char>(pending_);
    return out;
  }

  // The fixed literal/length code.
  void fixed_literal(uint32_t v) {
    if (v < 144) code(0x30 + v, 8);
    else if (v < 256) code(0x190 + v - 144, 9);
    else if (v < 280) code(v - 256, 7);
    else code(0xC0 + v - 280, 8);
  }
  // A match in a fixed block: length 3..258, distance 1..32768.
  void fixed_match(uint32_t length, uint32_t distance) {
    fixed_length(length, 28);
    fixed_distance(distance);
  }
  // A match in a fixed block of a Deflate64 stream: length 3..65538, from 259
  // on (or with long_code set) by code 285 and 16 extra bits, else by codes
  // 257..284, the last of which reaches 258 in this format; distance
  // 1..65536, from 32769 on by codes 30 and 31 with 14 extra bits.
  void fixed64_match(uint32_t length, uint32_t distance, bool long_code = false) {
    if (length > 258 || long_code) {
      fixed_literal(285);
      bits(length - 3, 16);
    } else {
      fixed_length(length, 27);
    }
    if (distance <= 32768) {
      fixed_distance(distance);
      return;
    }
    const uint32_t d = distance > 49152 ? 31 : 30;
    code(d, 5);
    bits(distance - (d == 31 ? 49153 : 32769), 14);
  }

 private:
  // A length by the codes from 257 to 257 + last_code.
  void fixed_length(uint32_t length, int last_code) {
    static const uint16_t lbase[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                     35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t lextra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                     3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    int l = last_code;
    while (lbase[l] > length) --l;
    fixed_literal(257 + l);
    bits(length - lbase[l], lextra[l]);
  }
  void fixed_distance(uint32_t distance) {
    static const uint16_t dbase[] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                     193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145,
                                     8193, 12289, 16385, 24577};
    static const uint8_t dextra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    int d = 29;
    while (dbase[d] > distance) --d;
    code(d, 5);
    bits(distance - dbase[d], dextra[d]);
  }

  void put(uint32_t bit) {
    pending_ |= bit << used_;
    if (++used_ == 8) {
      out_ += static_cast<char>(pending_);
      pending_ = 0;
      used_ = 0;
    }
  }
  std::string out_;
  uint32_t pending_ = 0;
  int used_ = 0;
};

zw::Entry deflated(const std::string& name, const std::string& stream, const std::string& plain) {
  zw::Entry e = zw::stored_entry(name, stream, crc_of(plain));
  e.local.method = e.central.method = 8;
  e.local.size = e.central.size = static_cast<uint32_t>(plain.size());
  return e;
}

struct Outcome {
  int32_t result;
  std::string output;   // "<missing>" when no file is left
  Lines lines;
};

Outcome inflate_one(const std::string& stream, const std::string& plain) {
  ExtractionRun run;
  EXPECT_TRUE(run.ok());
  Outcome o;
  o.result = run.run(archive_of({deflated("d.bin", stream, plain)}));
  o.output = run.read("d.bin");
  o.lines = recording_ui::lines();
  return o;
}

std::string extracting() { return plain_line(IDS_EXTRACTING, "d.bin"); }
Lines damaged() { return {extracting(), "! d.bin", error_line(IDS_BAD_ARCHIVE)}; }

// A stored block of the given bytes.
std::string stored_stream(const std::string& bytes, bool corrupt_complement = false) {
  BitWriter w;
  w.bits(1, 1);   // final
  w.bits(0, 2);   // stored
  w.align();
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  w.bits(n, 16);
  w.bits((~n & 0xFFFF) ^ (corrupt_complement ? 1 : 0), 16);
  for (char c : bytes) w.byte(static_cast<uint8_t>(c));
  return w.data();
}

TEST(Inflate, StoredBlocks) {
  Outcome empty = inflate_one(stored_stream(""), "");
  EXPECT_EQ(0, empty.result);
  EXPECT_EQ("", empty.output);
  EXPECT_EQ(Lines{extracting()}, empty.lines);

  const std::string text = "Gespeicherter Block";
  Outcome ok = inflate_one(stored_stream(text), text);
  EXPECT_EQ(0, ok.result);
  EXPECT_EQ(text, ok.output);

  Outcome bad = inflate_one(stored_stream(text, true), text);
  EXPECT_EQ(RESULT_ERROR, bad.result);
  EXPECT_EQ(damaged(), bad.lines);
}

TEST(Inflate, BlockType3IsAnInvalidCodeResult) {
  BitWriter w;
  w.bits(1, 1);
  w.bits(3, 2);   // reserved block type
  w.bits(0, 16);
  Outcome o = inflate_one(w.data(), "");
  EXPECT_EQ(RESULT_ERROR, o.result);
  EXPECT_EQ(damaged(), o.lines);
}

TEST(Inflate, FixedBlocksWithMatches) {
  struct Case {
    const char* what;
    std::string plain;
    std::vector<std::pair<uint32_t, uint32_t>> matches;   // after the literals: (length, distance)
  };
  // Literals first, then the matches, which repeat from the output so far.
  auto expand = [](std::string out, const std::vector<std::pair<uint32_t, uint32_t>>& matches) {
    for (auto m : matches) {
      for (uint32_t k = 0; k < m.first; ++k) out += out[out.size() - m.second];
    }
    return out;
  };
  const Case cases[] = {
      {"one literal", "a", {}},
      {"258 at distance 1", "x", {{258, 1}}},
      {"overlapping at distance 3", "abc", {{100, 3}, {5, 7}}},
      {"distances of every extra width", std::string(300, 'q') + "0123456789abcdef", {{3, 16}, {17, 300}, {258, 250}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);   // fixed
    for (char ch : c.plain) w.fixed_literal(static_cast<uint8_t>(ch));
    for (auto m : c.matches) w.fixed_match(m.first, m.second);
    w.fixed_literal(256);
    const std::string plain = expand(c.plain, c.matches);
    Outcome o = inflate_one(w.data(), plain);
    EXPECT_EQ(0, o.result);
    EXPECT_TRUE(o.output == plain);
  }
}

// The buffer's end: the decoder hands its output on and moves the last
// window's worth to the front, in the middle of a match or between two steps.
// A fixed block of literals and matches, its expected output beside it.
struct FixedStream {
  BitWriter w;
  std::string plain;
  FixedStream() {
    w.bits(1, 1);
    w.bits(1, 2);
  }
  void literal(char ch) {
    w.fixed_literal(static_cast<uint8_t>(ch));
    plain += ch;
  }
  void match(uint32_t length, uint32_t distance) {
    w.fixed_match(length, distance);
    for (uint32_t k = 0; k < length; ++k) plain += plain[plain.size() - distance];
  }
  // Matches at distance 10 (the output so far must end periodic in it) up
  // to exactly size bytes.
  void repeat_to(size_t size) {
    while (plain.size() < size) {
      size_t n = size - plain.size() > 258 ? 258 : size - plain.size();
      if (size - plain.size() - n > 0 && size - plain.size() - n < 3) n -= 3;
      match(static_cast<uint32_t>(n), 10);
    }
  }
  std::string end() {
    w.fixed_literal(256);
    return w.data();
  }
};

// Writes a dynamic block header with the given code lengths, sent literally
// (code-length code: every symbol 0..18 with length 5, a complete code).
void dynamic_header(BitWriter& w, const std::vector<uint8_t>& literal_lengths,
                    const std::vector<uint8_t>& distance_lengths, bool first_symbol_16 = false) {
  w.bits(static_cast<uint32_t>(literal_lengths.size() - 257), 5);   // HLIT
  w.bits(static_cast<uint32_t>(distance_lengths.size() - 1), 5);    // HDIST
  w.bits(19 - 4, 4);                                                // HCLEN: all 19
  // Lengths of the code-length code: 16 symbols of 4 bits and 3 of... keep
  // it simple and complete: 13 symbols of length 4 and 6 of length 5.
  static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  uint8_t cl[19];
  for (int s = 0; s < 19; ++s) cl[s] = s < 13 ? 4 : 5;
  for (int k = 0; k < 19; ++k) w.bits(cl[order[k]], 3);
  // Canonical codes of that code-length code.
  uint32_t codes[19];
  uint32_t next = 0;
  for (int len = 4; len <= 5; ++len) {
    for (int s = 0; s < 19; ++s) {
      if (cl[s] == len) codes[s] = next++;
    }
    next <<= 1;
  }
  auto send = [&](int symbol) { w.code(codes[symbol], cl[symbol]); };
  std::vector<uint8_t> all = literal_lengths;
  all.insert(all.end(), distance_lengths.begin(), distance_lengths.end());
  size_t at = 0;
  if (first_symbol_16) {
    send(16);   // repeat the previous length, which is 0 at the start
    w.bits(0, 2);   // 3 times
    at = 3;
  }
  for (; at < all.size(); ++at) send(all[at]);
}

// Canonical codes for the lengths, most significant bit first.
std::vector<uint32_t> canonical(const std::vector<uint8_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size());
  uint32_t next = 0;
  for (int len = 1; len <= 15; ++len) {
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == len) codes[s] = next++;
    }
    next <<= 1;
  }
  return codes;
}

TEST(Inflate, DynamicBlocks) {
  // 288 literal/length codes and 32 distance codes declared: accepted.
  // Literals 'a' and 'b' and end of block get length 2; length code 257
  // (length 3) gets 2; one distance code of length 1 (distance 1).
  std::vector<uint8_t> lit(288, 0);
  lit['a'] = 2;
  lit['b'] = 2;
  lit[256] = 2;
  lit[257] = 2;
  std::vector<uint8_t> dist(32, 0);
  dist[0] = 1;
  const auto lc = canonical(lit);
  {
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    dynamic_header(w, lit, dist, true);   // also: code-length symbol 16 first repeats 0
    w.code(lc['a'], 2);
    w.code(lc['b'], 2);
    w.code(lc[257], 2);
    w.code(0, 1);   // distance code 0
    w.code(lc[256], 2);
    Outcome o = inflate_one(w.data(), "abbbb");
    EXPECT_EQ(0, o.result);
    EXPECT_EQ("abbbb", o.output);
  }
  {
    // The single distance code's other pattern is invalid.
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    dynamic_header(w, lit, dist);
    w.code(lc['a'], 2);
    w.code(lc[257], 2);
    w.code(1, 1);
    w.code(lc[256], 2);
    Outcome o = inflate_one(w.data(), "aaaa");
    EXPECT_EQ(RESULT_ERROR, o.result);
    EXPECT_EQ(damaged(), o.lines);
  }
  {
    // Literals only, no distance code at all (literal/length count 257).
    std::vector<uint8_t> only(257, 0);
    only['z'] = 1;
    only[256] = 1;
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    dynamic_header(w, only, {0});
    w.code(canonical(only)['z'], 1);
    w.code(canonical(only)[256], 1);
    Outcome o = inflate_one(w.data(), "z");
    EXPECT_EQ(0, o.result);
    EXPECT_EQ("z", o.output);
  }
  {
    // An incomplete literal/length code: nothing is decoded.
    std::vector<uint8_t> incomplete(257, 0);
    incomplete['z'] = 2;
    incomplete[256] = 2;
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    dynamic_header(w, incomplete, {1});
    w.code(0, 2);
    w.code(1, 2);
    Outcome o = inflate_one(w.data(), "z");
    EXPECT_EQ(RESULT_ERROR, o.result);
    EXPECT_EQ("<missing>", o.output);   // nothing left of a failed member
  }
  {
    // An incomplete distance code (two codes of length 2), though the match
    // uses one of them: rejected, as zlib rejects it.
    std::vector<uint8_t> literals(258, 0);
    literals['z'] = 1;
    literals[256] = 2;
    literals[257] = 2;   // length 3
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    dynamic_header(w, literals, {2, 2});
    w.code(canonical(literals)['z'], 1);
    w.code(canonical(literals)[257], 2);
    w.code(0, 2);   // distance 1
    w.code(canonical(literals)[256], 2);
    Outcome o = inflate_one(w.data(), "zzzz");
    EXPECT_EQ(RESULT_ERROR, o.result);
    EXPECT_EQ(damaged(), o.lines);
  }
  {
    // An over-subscribed literal/length code.
    std::vector<uint8_t> over(257, 0);
    over['a'] = 1;
    over['b'] = 1;
    over[256] = 1;
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    dynamic_header(w, over, {1});
    Outcome o = inflate_one(w.data(), "a");
    EXPECT_EQ(RESULT_ERROR, o.result);
    EXPECT_EQ(damaged(), o.lines);
  }
  {
    // A repeat beyond the declared count of lengths.
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(0, 5);
    w.bits(19 - 4, 4);
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t cl[19] = {};
    cl[18] = 1;
    cl[1] = 1;
    for (int k = 0; k < 19; ++k) w.bits(cl[order[k]], 3);
    for (int k = 0; k < 3; ++k) {   // 3 x 138 zeros: more than 258
      w.code(1, 1);
      w.bits(127, 7);
    }
    Outcome o = inflate_one(w.data(), "");
    EXPECT_EQ(RESULT_ERROR, o.result);
    EXPECT_EQ(damaged(), o.lines);
  }
}

TEST(Inflate, EveryCutOfAStreamFailsCleanly) {
  BitWriter w;
  w.bits(0, 1);
  w.bits(1, 2);
  for (char ch : std::string("Hallo Welt, hallo Welt!")) w.fixed_literal(static_cast<uint8_t>(ch));
  w.fixed_match(20, 12);
  w.fixed_literal(256);
  w.bits(1, 1);
  w.bits(0, 2);
  w.align();
  w.bits(3, 16);
  w.bits(~3u & 0xFFFF, 16);
  w.byte('e');
  w.byte('n');
  w.byte('d');
  const std::string whole = w.data();
  std::string plain = "Hallo Welt, hallo Welt!";
  for (int k = 0; k < 20; ++k) plain += plain[plain.size() - 12];
  plain += "end";
  Outcome good = inflate_one(whole, plain);
  ASSERT_EQ(0, good.result);
  ASSERT_EQ(plain, good.output);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    Outcome o = inflate_one(whole.substr(0, cut), plain);
    EXPECT_EQ(RESULT_ERROR, o.result);
    EXPECT_EQ(damaged(), o.lines);
  }
}

// A lookup takes its full root bits even when the code it finds is shorter.
// Near the end of the data the bits missing are taken as zeros: a distance
// code of 1 bit (root 6 bits) followed by a 1-bit end code and less than 4
// bits of padding is a whole stream, and decodes.
TEST(Inflate, ShortCodesNearTheDataEnd) {
  std::vector<uint8_t> lit(258, 0);
  lit[256] = 1;   // end of block
  lit['a'] = 2;
  lit['b'] = 3;
  lit[257] = 3;   // length 3
  const std::vector<uint8_t> dist = {1, 2, 3, 4, 5, 6, 6};   // code 0 (distance 1) has 1 bit
  const auto lc = canonical(lit);
  for (size_t padding = 0; padding < 8; ++padding) {
    SCOPED_TRACE(padding);
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    dynamic_header(w, lit, dist);
    std::string plain;
    // Literals of 2 and 3 bits until the stream leaves exactly `padding` bits.
    w.code(lc['a'], 2);
    plain += 'a';
    for (int guard = 0; (w.bit_length() + 3 + 1 + 1 + padding) % 8 != 0; ++guard) {
      ASSERT_LT(guard, 8);
      const bool odd = (w.bit_length() + 3 + 1 + 1 + padding) % 2 != 0;
      w.code(lc[odd ? 'b' : 'a'], odd ? 3 : 2);
      plain += odd ? 'b' : 'a';
    }
    w.code(lc[257], 3);
    w.code(0, 1);   // distance 1
    w.code(lc[256], 1);
    plain += std::string(3, plain.back());
    Outcome o = inflate_one(w.data(), plain);
    EXPECT_EQ(0, o.result);
    EXPECT_EQ(plain, o.output);
  }
}

// A fixed block of 'w' repeated: one literal, then matches of 258 at
// distance 1.
std::string repeated_w(int matches, std::string* plain) {
  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);
  w.fixed_literal('w');
  for (int k = 0; k < matches; ++k) w.fixed_match(258, 1);
  w.fixed_literal(256);
  *plain = std::string(1 + 258 * static_cast<size_t>(matches), 'w');
  return w.data();
}

// The message pump runs and the cancel is tested before each window goes
// out: a cancel seen there ends the member, which is no damage: no line of
// its own, and its file is removed.
TEST(Inflate, CancelEndsTheMemberAtAWindow) {
  struct Case {
    const char* what;
    std::string stream;
    std::string plain;
  };
  std::vector<Case> cases;
  {
    BitWriter w;   // two blocks of one literal each: the cancel comes at the last window
    w.bits(0, 1);
    w.bits(1, 2);
    w.fixed_literal('a');
    w.fixed_literal(256);
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixed_literal('b');
    w.fixed_literal(256);
    cases.push_back({"at the last window", w.data(), "ab"});
  }
  {
    std::string plain;
    const std::string stream = repeated_w(200, &plain);   // 51601 bytes: the cancel comes at the first of two windows
    cases.push_back({"at the first full window", stream, plain});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExtractionRun run;
    ASSERT_TRUE(run.ok());
    recording_ui::reset();
    int drains = 0;
    recording_ui::on_drain([&] {
      if (++drains == 2) recording_ui::request_cancel();   // the first after the entry's line
    });
    EXPECT_EQ(RESULT_OK, run.run(archive_of({deflated("d.bin", c.stream, c.plain)}), true));
    EXPECT_EQ(Lines{extracting()}, recording_ui::lines());
    EXPECT_FALSE(run.exists("d.bin"));
    EXPECT_EQ(2, drains);   // none after the cancel
  }
}

// ---- The decoder's own interface, without the engine ----

// What the decoder did with a stream handed to it directly.
struct Direct {
  InflateResult result = INFLATE_OK;
  std::string output;
  std::vector<uint32_t> pieces;   // the count of each piece the sink took
  bool final_seen = false;        // the sink got a piece marked final
  size_t read = 0;                // stream bytes the decoder took
  int refills_after_end = 0;      // refills asked for after the empty one
};

// Decodes input handed in runs of run_bytes. The sink answers INFLATE_STOP
// to its stop_at-th piece (0: never).
Direct decode_direct(const std::string& input, size_t run_bytes, InflatePath path, int stop_at = 0,
                     bool tables_in_own_memory = false, bool deflate64 = false) {
  struct Input {
    const std::string* bytes;
    size_t run_bytes;
    size_t handed;
    bool ended;
    int refills_after_end;
  } in{&input, run_bytes, 0, false, 0};
  struct Output {
    Direct* direct;
    int stop_at;
  };
  Direct d;
  Output out{&d, stop_at};
  auto refill = [](void* context, const uint8_t** data) -> uint32_t {
    Input& i = *static_cast<Input*>(context);
    if (i.ended) ++i.refills_after_end;
    const size_t run = std::min(i.run_bytes, i.bytes->size() - i.handed);
    *data = reinterpret_cast<const uint8_t*>(i.bytes->data()) + i.handed;
    i.handed += run;
    i.ended = run == 0;
    return static_cast<uint32_t>(run);
  };
  auto take = [](void* context, const uint8_t* data, uint32_t count, bool final) -> InflateSinkAnswer {
    Output& o = *static_cast<Output*>(context);
    o.direct->pieces.push_back(count);
    o.direct->final_seen |= final;
    o.direct->output.append(reinterpret_cast<const char*>(data), count);
    return static_cast<int>(o.direct->pieces.size()) == o.stop_at ? INFLATE_STOP : INFLATE_GO_ON;
  };
  std::vector<uint8_t> buffer(deflate64 ? INFLATE64_BUFFER_SIZE : INFLATE_BUFFER_SIZE);
  std::unique_ptr<InflateState> state(new InflateState());
  state->buffer = buffer.data();
  state->deflate64 = deflate64;
  state->path = path;
  state->tables_in_own_memory = tables_in_own_memory;
  d.result = inflate_stream(state.get(), InflateSource{refill, &in, static_cast<int64_t>(input.size())},
                            InflateSink{take, &out});
  d.read = in.handed - inflate_unconsumed(state.get());
  d.refills_after_end = in.refills_after_end;
  inflate_free_tables(state.get());
  return d;
}

const InflatePath every_path[] = {INFLATE_FAST_PATH, INFLATE_FAST_PATH_PLAIN, INFLATE_FAST_PATH_32BIT,
                                  INFLATE_BYTE_PATH_ONLY};

TEST(InflateStream, BufferEnd) {
  struct Case {
    const char* what;
    size_t before;        // output before the match
    uint32_t length;
    uint32_t distance;
  };
  const Case cases[] = {
      {"output of exactly one buffer", INFLATE_BUFFER_SIZE, 0, 0},
      {"a match that ends at the buffer's end", INFLATE_BUFFER_SIZE - 258, 258, 20000},
      {"a match across the buffer's end", INFLATE_BUFFER_SIZE - 8, 40, 20000},
      {"a match across it that reaches into itself", INFLATE_BUFFER_SIZE - 100, 258, 7},
      {"the whole window back, just after the buffer moved", INFLATE_BUFFER_SIZE + 10, 258, 32768},
      {"the whole window back, just before it moves", INFLATE_BUFFER_SIZE - 300, 258, 32768},
      {"a match across the second buffer's end", 2 * INFLATE_BUFFER_SIZE - INFLATE_WINDOW_SIZE - 5, 200, 32000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixedStream f;
    for (char ch : std::string("0123456789")) f.literal(ch);
    f.repeat_to(c.before);
    if (c.length != 0) f.match(c.length, c.distance);
    // Literals after it: plenty of input for the fast path around the end.
    for (int k = 0; k < 300; ++k) f.literal(static_cast<char>('c' + k % 20));
    const std::string stream = f.end();
    Outcome o = inflate_one(stream, f.plain);
    EXPECT_EQ(0, o.result);
    EXPECT_TRUE(o.output == f.plain);
    for (InflatePath path : every_path) {
      SCOPED_TRACE(path);
      const Direct d = decode_direct(stream, 8192, path);
      EXPECT_EQ(INFLATE_OK, d.result);
      EXPECT_TRUE(d.output == f.plain);
    }
  }
}

// A sink's stop ends decoding with INFLATE_STOPPED at once: no further piece
// is handed over, the final one included.
TEST(InflateStream, SinkStopEndsDecoding) {
  std::string plain;
  // 258001 bytes: a full buffer, twice the new part of one, and the rest.
  const std::string stream = repeated_w(1000, &plain);
  for (InflatePath path : every_path) {
    SCOPED_TRACE(path);
    const Direct whole = decode_direct(stream, 8192, path);
    ASSERT_EQ(INFLATE_OK, whole.result);
    ASSERT_EQ((std::vector<uint32_t>{98304, 65536, 65536, 28625}), whole.pieces);
    ASSERT_TRUE(whole.output == plain);
    for (int stop_at = 1; stop_at <= 4; ++stop_at) {
      SCOPED_TRACE(stop_at);
      const Direct stopped = decode_direct(stream, 8192, path, stop_at);
      EXPECT_EQ(INFLATE_STOPPED, stopped.result);
      EXPECT_EQ(static_cast<size_t>(stop_at), stopped.pieces.size());
      EXPECT_EQ(stop_at == 4, stopped.final_seen);
      EXPECT_LE(stopped.read, whole.read);
    }
  }
}

// A match may reach back only into the stream's own output: as far as it has
// produced, then, once that is a window or more, the whole window. Farther
// is bad data on every path, the fast path's included.
TEST(InflateStream, DistancesReachOnlyIntoTheStreamsOutput) {
  struct Case {
    size_t literals;     // before the match
    int fill_matches;    // matches of 258 at distance 1 after them
    uint32_t distance;
    InflateResult result;
  };
  const Case cases[] = {
      {1, 0, 1, INFLATE_OK},         {1, 0, 2, INFLATE_BAD_DATA},
      {2000, 0, 2000, INFLATE_OK},   {2000, 0, 2001, INFLATE_BAD_DATA},
      {2000, 0, 32768, INFLATE_BAD_DATA},
      {1, 200, 32768, INFLATE_OK},   // 51601 bytes before it
      {1, 400, 32768, INFLATE_OK},   // 103201: the buffer was handed on, its end moved to the front
  };
  for (const Case& c : cases) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    for (size_t k = 0; k < c.literals; ++k) w.fixed_literal(static_cast<uint8_t>('a' + k % 26));
    for (int k = 0; k < c.fill_matches; ++k) w.fixed_match(258, 1);
    w.fixed_match(3, c.distance);
    for (int k = 0; k < 100; ++k) w.fixed_literal('z');   // input enough for the fast path to meet the match
    w.fixed_literal(256);
    for (InflatePath path : every_path) {
      SCOPED_TRACE(std::to_string(c.literals) + " literals, distance " + std::to_string(c.distance) + ", path " +
                   std::to_string(path));
      EXPECT_EQ(c.result, decode_direct(w.data(), 8192, path).result);
    }
  }
}

// The buffer never lends a member the bytes of the member before it.
TEST(Inflate, AMemberCannotReachIntoTheMemberBefore) {
  std::string first_plain;
  const std::string first = repeated_w(400, &first_plain);   // fills the buffer with 'w'
  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);
  w.fixed_literal('a');
  w.fixed_match(3, 5);
  w.fixed_literal(256);
  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(RESULT_ERROR, run.run(archive_of({deflated("w.bin", first, first_plain),
                                              deflated("d.bin", w.data(), "awwww")})));
  EXPECT_EQ((Lines{plain_line(IDS_EXTRACTING, "w.bin"), extracting(), "! d.bin", error_line(IDS_BAD_ARCHIVE)}),
            recording_ui::lines());
  EXPECT_EQ(first_plain, run.read("w.bin"));
  EXPECT_FALSE(run.exists("d.bin"));
}

// After the final block the decoder has read exactly to its end: bytes that
// follow in the same run are left, and no further run is asked for.
TEST(InflateStream, BytesAfterTheFinalBlockAreLeft) {
  struct Case {
    const char* what;
    std::string stream;
    std::string plain;
  };
  std::string fixed_plain;
  const std::string fixed_stream = repeated_w(3, &fixed_plain);
  const Case cases[] = {
      {"stored block", stored_stream("Gespeichert"), "Gespeichert"},
      {"fixed block", fixed_stream, fixed_plain},
  };
  const std::string trailer = "the next header";
  for (const Case& c : cases) {
    for (InflatePath path : every_path) {
      SCOPED_TRACE(std::string(c.what) + ", path " + std::to_string(path));
      const Direct d = decode_direct(c.stream + trailer, 8192, path);
      EXPECT_EQ(INFLATE_OK, d.result);
      EXPECT_EQ(c.plain, d.output);
      EXPECT_TRUE(d.final_seen);
      EXPECT_EQ(c.stream.size(), d.read);   // the trailer is left whole
      EXPECT_EQ(0, d.refills_after_end);
    }
  }
}

// However the input is cut into runs, the decoder gives the same result,
// output and stopping point: here a stream longer than the buffer, with
// matches across its end and a stored block, and a cut copy of it.
TEST(InflateStream, RunsOfAnySizeDecodeAlike) {
  BitWriter w;
  w.bits(0, 1);
  w.bits(1, 2);
  std::string plain = "0123456789";
  for (char ch : plain) w.fixed_literal(static_cast<uint8_t>(ch));
  for (int k = 0; k < 400; ++k) {
    const uint32_t distance = 1 + static_cast<uint32_t>(k * 37) % 9;
    w.fixed_match(258, distance);
    for (int n = 0; n < 258; ++n) plain += plain[plain.size() - distance];
    w.fixed_literal(static_cast<uint8_t>('a' + k % 26));
    plain += static_cast<char>('a' + k % 26);
  }
  w.fixed_match(100, 30000);
  for (int n = 0; n < 100; ++n) plain += plain[plain.size() - 30000];
  w.fixed_literal(256);
  w.bits(1, 1);
  w.bits(0, 2);
  w.align();
  w.bits(5, 16);
  w.bits(~5u & 0xFFFF, 16);
  for (char ch : std::string("Ende.")) w.byte(static_cast<uint8_t>(ch));
  plain += "Ende.";
  const std::string stream = w.data();
  const std::string cut = stream.substr(0, stream.size() / 2);

  for (InflatePath path : every_path) {
    SCOPED_TRACE(path);
    const Direct whole = decode_direct(stream, stream.size(), path);
    ASSERT_EQ(INFLATE_OK, whole.result);
    ASSERT_TRUE(whole.output == plain);
    const Direct whole_cut = decode_direct(cut, cut.size(), path);
    EXPECT_EQ(INFLATE_BAD_DATA, whole_cut.result);
    EXPECT_EQ(0, whole_cut.refills_after_end);
    for (size_t run_bytes : {size_t{1}, size_t{3}, size_t{24}, size_t{25}, size_t{8192}}) {
      SCOPED_TRACE(run_bytes);
      const Direct d = decode_direct(stream, run_bytes, path);
      EXPECT_EQ(whole.result, d.result);
      EXPECT_TRUE(whole.output == d.output);
      EXPECT_EQ(whole.pieces, d.pieces);
      EXPECT_EQ(whole.read, d.read);
      const Direct c = decode_direct(cut, run_bytes, path);
      EXPECT_EQ(whole_cut.result, c.result);
      EXPECT_TRUE(whole_cut.output == c.output);
      EXPECT_EQ(whole_cut.read, c.read);
      EXPECT_EQ(0, c.refills_after_end);   // the empty refill ends the data for good
    }
  }
}

// ---- Deflate64 ----

// A fixed block of a Deflate64 stream, its expected output beside it.
struct Fixed64Stream {
  BitWriter w;
  std::string plain;
  uint32_t seed = 64;
  Fixed64Stream() {
    w.bits(1, 1);
    w.bits(1, 2);
  }
  // n literals of a sequence without repeats, so that a match that copies
  // from the wrong place shows.
  void literals(size_t n) {
    for (size_t k = 0; k < n; ++k) {
      seed = seed * 1664525u + 1013904223u;
      const uint8_t ch = static_cast<uint8_t>(seed >> 24);
      w.fixed_literal(ch);
      plain += static_cast<char>(ch);
    }
  }
  void match(uint32_t length, uint32_t distance, bool long_code = false) {
    w.fixed64_match(length, distance, long_code);
    for (uint32_t k = 0; k < length; ++k) plain += plain[plain.size() - distance];
  }
  std::string end() {
    w.fixed_literal(256);
    return w.data();
  }
};

Direct decode64(const std::string& stream, InflatePath path, size_t run_bytes = 8192) {
  return decode_direct(stream, run_bytes, path, 0, false, true);
}

// Length code 285 with its 16 extra bits, distance codes 30 and 31 with
// their 14, and matches 64 KiB back, across the end of the larger buffer.
// The same streams read as deflate come out otherwise: there code 285 is 258
// bytes, codes 30 and 31 are invalid, and the window is 32 KiB.
TEST(Deflate64, LongMatchesAndFarDistances) {
  struct Case {
    const char* what;
    void (*build)(Fixed64Stream& f);
    InflateResult result;
  };
  const Case cases[] = {
      {"code 285 at its longest, over itself",
       [](Fixed64Stream& f) {
         f.literals(1);
         f.match(65538, 1);
       },
       INFLATE_OK},
      {"code 285 for short lengths; 258 by code 284",
       [](Fixed64Stream& f) {
         f.literals(6);
         f.match(3, 6, true);
         f.match(258, 5, true);
         f.match(258, 4);
         f.match(259, 7);
       },
       INFLATE_OK},
      {"distance codes 30 and 31 at their bounds",
       [](Fixed64Stream& f) {
         f.literals(65536);
         f.match(4, 32769);
         f.match(4, 49152);
         f.match(4, 49153);
         f.match(300, 65536);
       },
       INFLATE_OK},
      {"a far match across the buffer's end, then the whole window back",
       [](Fixed64Stream& f) {
         f.literals(70000);
         f.match(61000, 50000);   // to 131000 bytes
         f.match(300, 60000);     // across 131072
         f.match(1000, 65536);
         f.literals(300);
       },
       INFLATE_OK},
      {"code 285 across the buffer's end",
       [](Fixed64Stream& f) {
         f.literals(40000);
         f.match(65000, 40000);
         f.match(65538, 33333);
         f.literals(300);
       },
       INFLATE_OK},
      {"a distance past the output so far",
       [](Fixed64Stream& f) {
         f.literals(32768);
         f.w.fixed64_match(3, 32769);
       },
       INFLATE_BAD_DATA},
      {"the whole window back before 64 KiB of output",
       [](Fixed64Stream& f) {
         f.literals(65535);
         f.w.fixed64_match(3, 65536);
       },
       INFLATE_BAD_DATA},
  };
  for (const Case& c : cases) {
    Fixed64Stream f;
    c.build(f);
    f.literals(100);   // input enough for the fast path to meet the last match
    const std::string stream = f.end();
    for (InflatePath path : every_path) {
      for (size_t run_bytes : {size_t{25}, size_t{8192}}) {
        SCOPED_TRACE(std::string(c.what) + ", path " + std::to_string(path) + ", runs of " +
                     std::to_string(run_bytes));
        const Direct d = decode64(stream, path, run_bytes);
        EXPECT_EQ(c.result, d.result);
        if (c.result == INFLATE_OK) {
          EXPECT_TRUE(d.output == f.plain);
          EXPECT_EQ(stream.size(), d.read);
        }
      }
    }
    if (c.result == INFLATE_OK) {
      const Direct as_deflate = decode_direct(stream, 8192, INFLATE_FAST_PATH);
      EXPECT_TRUE(as_deflate.result != INFLATE_OK || as_deflate.output != f.plain) << c.what;
    }
  }
}

// A dynamic block declares all 32 distance codes and length code 285; in a
// deflate stream, distance codes 30 and 31 are invalid where they occur.
TEST(Deflate64, DynamicBlocks) {
  std::vector<uint8_t> lit(286, 0);
  lit['a'] = 2;
  lit['b'] = 2;
  lit[256] = 3;
  lit[257] = 3;   // length 3
  lit[285] = 2;
  std::vector<uint8_t> dist(32, 0);
  dist[0] = 1;    // distance 1
  dist[30] = 2;
  dist[31] = 2;
  const auto lc = canonical(lit);
  BitWriter w;
  w.bits(1, 1);
  w.bits(2, 2);
  dynamic_header(w, lit, dist);
  std::string plain;
  auto copy = [&plain](uint32_t length, uint32_t distance) {
    for (uint32_t k = 0; k < length; ++k) plain += plain[plain.size() - distance];
  };
  w.code(lc['a'], 2);
  w.code(lc['b'], 2);
  plain = "ab";
  w.code(lc[285], 2);   // 40000 at distance 1
  w.bits(40000 - 3, 16);
  w.code(0, 1);
  copy(40000, 1);
  w.code(lc['a'], 2);
  plain += 'a';
  w.code(lc[257], 3);   // 3 from the start, by code 30
  w.code(2, 2);
  w.bits(40003 - 32769, 14);
  copy(3, 40003);
  w.code(lc[285], 2);   // 10000 at distance 1
  w.bits(10000 - 3, 16);
  w.code(0, 1);
  copy(10000, 1);
  w.code(lc[257], 3);   // 3 from the start, by code 31
  w.code(3, 2);
  w.bits(50006 - 49153, 14);
  copy(3, 50006);
  w.code(lc[256], 3);
  const std::string stream = w.data();
  ASSERT_EQ("abb", plain.substr(plain.size() - 3));
  for (InflatePath path : every_path) {
    SCOPED_TRACE(path);
    const Direct d = decode64(stream, path);
    EXPECT_EQ(INFLATE_OK, d.result);
    EXPECT_TRUE(plain == d.output);
    EXPECT_EQ(INFLATE_BAD_DATA, decode_direct(stream, 8192, path).result);
  }
}

// The member of the 7-Zip archive in unit/fixtures: its raw stream, CRC-32
// and size, as its local header gives them.
struct SevenZipMember {
  std::string stream;
  uint32_t crc;
  uint32_t size;
};

SevenZipMember seven_zip_member() {
  const std::string zip(reinterpret_cast<const char*>(DEFLATE64_FAR_ZIP), DEFLATE64_FAR_ZIP_SIZE);
  auto le = [&zip](size_t at, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(zip[at + static_cast<size_t>(k)]);
    return v;
  };
  EXPECT_EQ(0x04034B50u, le(0, 4));
  EXPECT_EQ(9u, le(8, 2));             // Deflate64
  EXPECT_EQ(0u, le(6, 2) & 8);         // sizes in the local header, no descriptor
  const size_t data = 30 + le(26, 2) + le(28, 2);
  return {zip.substr(data, le(18, 4)), le(14, 4), le(22, 4)};
}

// Every cut of a Deflate64 stream is bad data, read alike on every path; a
// byte damaged anywhere gives every path the same result, output and stop.
// Every place in the block header and the code lengths, every 37th after.
TEST(Deflate64, CutAndDamagedStreamsAgreeOnEveryPath) {
  const std::string whole = seven_zip_member().stream;
  ASSERT_EQ(INFLATE_OK, decode64(whole, INFLATE_BYTE_PATH_ONLY).result);
  auto next = [](size_t at) { return at < 200 ? at + 1 : at + 37; };
  for (size_t cut = 0; cut < whole.size(); cut = next(cut)) {
    const Direct reference = decode64(whole.substr(0, cut), INFLATE_BYTE_PATH_ONLY);
    EXPECT_EQ(INFLATE_BAD_DATA, reference.result) << "cut " << cut;
    for (InflatePath path : every_path) {
      const Direct d = decode64(whole.substr(0, cut), path);
      EXPECT_EQ(reference.result, d.result) << "cut " << cut << ", path " << path;
      EXPECT_TRUE(reference.output == d.output) << "cut " << cut << ", path " << path;
      EXPECT_EQ(reference.read, d.read) << "cut " << cut << ", path " << path;
    }
  }
  for (size_t at = 0; at < whole.size(); at = next(at)) {
    std::string damaged = whole;
    damaged[at] = static_cast<char>(damaged[at] ^ (1 << at % 8));
    const Direct reference = decode64(damaged, INFLATE_BYTE_PATH_ONLY);
    for (InflatePath path : every_path) {
      const Direct d = decode64(damaged, path);
      EXPECT_EQ(reference.result, d.result) << "damage at " << at << ", path " << path;
      EXPECT_TRUE(reference.output == d.output) << "damage at " << at << ", path " << path;
      EXPECT_EQ(reference.read, d.read) << "damage at " << at << ", path " << path;
    }
  }
}

zw::Entry deflated64(const std::string& name, const std::string& stream, const std::string& plain) {
  zw::Entry e = deflated(name, stream, plain);
  e.local.method = e.central.method = 9;
  return e;
}

// 7-Zip's member reaches 40 and 50 KB back, the last time across the end of
// the decoder's buffer: it comes out whole, and read as a deflated member it
// is damaged (it needs the larger window). Members of both formats by hand
// in one run: each is decoded by its own codes, the fixed ones' included.
TEST(Deflate64, MembersExtract) {
  {
    ExtractionRun run;
    ASSERT_TRUE(run.ok());
    const zw::Bytes zip(DEFLATE64_FAR_ZIP, DEFLATE64_FAR_ZIP + DEFLATE64_FAR_ZIP_SIZE);
    EXPECT_EQ(RESULT_OK, run.run(zip));
    EXPECT_EQ(Lines{plain_line(IDS_EXTRACTING, "weit.bin")}, recording_ui::lines());
    // Three blocks of 300 random bytes, each again after a run of zeros.
    const std::string out = run.read("weit.bin");
    ASSERT_EQ(131800u, out.size());
    EXPECT_TRUE(out.substr(300, 40000) == std::string(40000, '\0'));
    EXPECT_TRUE(out.substr(0, 300) == out.substr(40300, 300));
    EXPECT_TRUE(out.substr(40600, 300) == out.substr(90900, 300));
    EXPECT_TRUE(out.substr(91200, 300) == out.substr(131500, 300));
    EXPECT_NE(out.substr(0, 300), out.substr(40600, 300));

    zw::Bytes as_deflated = zip;
    // The central header, where the end record (no comment) says.
    const size_t end = DEFLATE64_FAR_ZIP_SIZE - 22;
    const size_t central = as_deflated[end + 16] | as_deflated[end + 17] << 8;
    ASSERT_EQ(0x02014B50u, static_cast<uint32_t>(as_deflated[central] | as_deflated[central + 1] << 8 |
                                                 as_deflated[central + 2] << 16 | as_deflated[central + 3] << 24));
    as_deflated[8] = as_deflated[central + 10] = 8;
    ExtractionRun deflated_run;
    ASSERT_TRUE(deflated_run.ok());
    EXPECT_EQ(RESULT_ERROR, deflated_run.run(as_deflated));
    EXPECT_EQ((Lines{plain_line(IDS_EXTRACTING, "weit.bin"), "! weit.bin", error_line(IDS_BAD_ARCHIVE)}),
              recording_ui::lines());
  }
  Fixed64Stream small;   // held: its output fits the static buffer
  small.literals(40000);
  small.match(10000, 1);
  small.match(500, 49999);
  small.match(7, 33000, true);
  std::string w_plain;
  const std::string w_stream = repeated_w(300, &w_plain);   // code 285 is 258 here
  Fixed64Stream large;
  large.literals(50000);
  large.match(65538, 50000);
  large.match(20000, 65536);
  const std::string small_stream = small.end();
  const std::string large_stream = large.end();
  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(RESULT_OK, run.run(archive_of({deflated64("klein.bin", small_stream, small.plain),
                                           deflated("w.bin", w_stream, w_plain),
                                           deflated64("gross.bin", large_stream, large.plain)})));
  EXPECT_EQ((Lines{plain_line(IDS_EXTRACTING, "klein.bin"), plain_line(IDS_EXTRACTING, "w.bin"),
                   plain_line(IDS_EXTRACTING, "gross.bin")}),
            recording_ui::lines());
  EXPECT_TRUE(run.read("klein.bin") == small.plain);
  EXPECT_TRUE(run.read("w.bin") == w_plain);
  EXPECT_TRUE(run.read("gross.bin") == large.plain);
}

#ifndef _WIN32
std::string zlib_raw(const std::string& plain, int level, int strategy, int memory = 8) {
  z_stream z{};
  EXPECT_EQ(Z_OK, deflateInit2(&z, level, Z_DEFLATED, -15, memory, strategy));
  std::string out(deflateBound(&z, plain.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's verdict on a raw stream: 1 when it decodes it whole to `plain`.
bool zlib_accepts(const std::string& stream, const std::string& plain) {
  z_stream z{};
  inflateInit2(&z, -15);
  std::string out(plain.size() + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  const bool whole = r == Z_STREAM_END && z.total_out == plain.size();
  inflateEnd(&z);
  return whole;
}

std::string sample(size_t n, int kind, uint32_t seed) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    switch (kind) {
      case 0: out[i] = static_cast<char>(seed >> 24); break;                         // noise
      case 1: out[i] = "Die Datei wird entpackt. "[(seed >> 20) % 25]; break;          // text-like
      case 2: out[i] = static_cast<char>((i / 1000) % 3 == 0 ? 'r' : (seed >> 28)); break;   // runs
      default: out[i] = static_cast<char>("abcabcabd"[i % 9] + ((seed >> 30) == 0)); break;
    }
  }
  return out;
}

TEST(InflateAgainstZlib, EveryLevelAndStrategy) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  int round = 0;
  for (int kind = 0; kind < 4; ++kind) {
    for (size_t size : {size_t{1}, size_t{1000}, size_t{70000}, size_t{300000}}) {
      const std::string plain = sample(size, kind, static_cast<uint32_t>(size + kind));
      for (int level : {0, 1, 6, 9}) {
        for (int strategy : strategies) {
          if ((++round % 3) != 0 && size == 300000) continue;   // a third of the large ones
          SCOPED_TRACE(std::to_string(kind) + "/" + std::to_string(size) + "/" + std::to_string(level) + "/" +
                       std::to_string(strategy));
          Outcome o = inflate_one(zlib_raw(plain, level, strategy), plain);
          ASSERT_EQ(0, o.result);
          ASSERT_TRUE(o.output == plain);
        }
      }
    }
  }
}

// A dynamic block's tables are built in the state's room; where they do not
// fit, in memory of their own. Both decode alike on every path.
TEST(InflateAgainstZlib, TablesInMemoryOfTheirOwnDecodeAlike) {
  for (int kind = 0; kind < 4; ++kind) {
    for (size_t size : {size_t{300}, size_t{70000}}) {
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_HUFFMAN_ONLY}) {
        const std::string plain = sample(size, kind, 5u + static_cast<uint32_t>(size) + static_cast<uint32_t>(kind));
        const std::string stream = zlib_raw(plain, 9, strategy);
        for (InflatePath path : every_path) {
          SCOPED_TRACE(std::to_string(kind) + "/" + std::to_string(size) + "/" + std::to_string(strategy) + "/" +
                       std::to_string(path));
          const Direct in_room = decode_direct(stream, 8192, path);
          const Direct own = decode_direct(stream, 8192, path, 0, true);
          ASSERT_EQ(INFLATE_OK, in_room.result);
          EXPECT_TRUE(in_room.output == plain);
          EXPECT_EQ(in_room.result, own.result);
          EXPECT_TRUE(own.output == plain);
          EXPECT_EQ(stream.size(), own.read);
          EXPECT_EQ(stream.size(), in_room.read);
        }
      }
    }
  }
}

// Every cut of a zlib stream: accepted exactly where zlib accepts it.
TEST(InflateAgainstZlib, CutsAgreeWithZlib) {
  for (int kind = 0; kind < 4; ++kind) {
    const std::string plain = sample(400, kind, 77u + static_cast<uint32_t>(kind));
    const std::string whole = zlib_raw(plain, 9, Z_DEFAULT_STRATEGY);
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
      SCOPED_TRACE(std::to_string(kind) + " cut " + std::to_string(cut));
      const std::string part = whole.substr(0, cut);
      Outcome o = inflate_one(part, plain);
      EXPECT_EQ(zlib_accepts(part, plain), o.result == 0);
    }
  }
}

// Short inputs of a few letters: the streams whose end-of-block code is
// shorter than the root bits with little padding behind it.
TEST(InflateAgainstZlib, SmallTextsAllDecode) {
  for (int n = 1; n <= 40; ++n) {
    for (int variant = 0; variant < 30; ++variant) {
      std::string plain;
      for (int k = 0; k < n; ++k) plain += static_cast<char>('a' + (k * (variant + 1) + variant) % (1 + variant % 5));
      const std::string stream = zlib_raw(plain, 9, Z_DEFAULT_STRATEGY);
      ExtractionRun run;
      ASSERT_EQ(0, run.run(archive_of({deflated("d.bin", stream, plain)}))) << plain;
      ASSERT_EQ(plain, run.read("d.bin"));
    }
  }
}
#endif

}  // namespace
