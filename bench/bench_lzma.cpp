// bench_lzma: how fast the project's LZMA and XZ decoders turn the members
// of ZIP archives (methods 14 and 95) back into their data, CRC-32 included,
// next to liblzma on the same bytes in the same run; and how much memory the
// decoders take per member against the dictionary the member names.
//
//   bench_lzma [--runs N] ARCHIVE.zip...
//
// The decoders work as in the stub: their input in 8 KiB runs of the
// member's bytes, their output in the pieces they hand on, the CRC-32 run
// over each, their memory from the platform's mem_alloc (counted here: the
// program wraps it). liblzma decodes each member from memory into one buffer
// (raw LZMA1 with the end marker for method 14, its stream decoder for 95)
// and runs its own CRC-32 over it. Each run times all members of both in
// turn; the figures are medians over the runs of the total uncompressed
// bytes per second (MB = 10^6 bytes). Every member's CRC-32 is checked in
// every run.
//
// Exit status: 0 both decoded every member correctly; 1 a decoder failed on
// some member; 2 bad arguments or an archive this program cannot read.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <lzma.h>

#include "codec/crc32.h"
#include "codec/lzma_stream.h"
#include "codec/xz_decoder.h"

// ---- mem_alloc, counted ---------------------------------------------------
// The link wraps the platform's mem_alloc and mem_free (-Wl,--wrap): every
// block the decoders take passes here, with its size in front.
extern "C" void* __real__Z9mem_allocj(uint32_t bytes);
extern "C" void __real__Z8mem_freePv(void* block);

namespace {
uint64_t live_bytes;
uint64_t peak_bytes;
constexpr size_t BLOCK_HEADER = 16;
}  // namespace

extern "C" void* __wrap__Z9mem_allocj(uint32_t bytes) {
  uint8_t* block = static_cast<uint8_t*>(__real__Z9mem_allocj(bytes + BLOCK_HEADER));
  if (block == nullptr) return nullptr;
  memcpy(block, &bytes, sizeof bytes);
  live_bytes += bytes;
  peak_bytes = std::max(peak_bytes, live_bytes);
  return block + BLOCK_HEADER;
}

extern "C" void __wrap__Z8mem_freePv(void* block) {
  if (block == nullptr) return;
  uint8_t* start = static_cast<uint8_t*>(block) - BLOCK_HEADER;
  uint32_t bytes;
  memcpy(&bytes, start, sizeof bytes);
  live_bytes -= bytes;
  __real__Z8mem_freePv(start);
}

namespace {

constexpr uint16_t METHOD_LZMA = 14;
constexpr uint16_t METHOD_XZ = 95;
constexpr size_t INPUT_RUN = 8192;

uint32_t le16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

struct Member {
  std::string name;
  uint16_t method;
  bool end_marker;            // flag bit 1
  uint32_t crc;
  uint32_t compressed_size;
  uint32_t size;
  size_t data;                // offset of its data in the archive
  uint32_t dictionary;        // as the data names it (an XZ member's first block)
};

struct Archive {
  std::string path;
  std::vector<uint8_t> bytes;
  std::vector<Member> members;
  uint64_t compressed_total = 0;
  uint64_t total = 0;
  uint32_t largest = 0;
  uint16_t method = 0;
};

// The dictionary an XZ member's first block names (0 where it cannot be
// told): the LZMA2 properties byte at the end of its filter list.
uint32_t xz_dictionary(const uint8_t* p, size_t size) {
  if (size < 14 || p[12] == 0) return 0;
  const uint8_t* h = p + 12;
  const size_t end = (h[0] + 1u) * 4u - 4;
  size_t at = 2;
  auto varint = [&]() {
    uint64_t v = 0;
    for (int i = 0; at < end && i < 9; ++i) {
      const uint8_t b = h[at++];
      v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) break;
    }
    return v;
  };
  if (h[1] & 0x40) varint();
  if (h[1] & 0x80) varint();
  for (int f = 0; f <= (h[1] & 3) && at < end; ++f) {
    const uint64_t id = varint();
    const uint64_t length = varint();
    if (id == 0x21 && length == 1 && at < end) {
      const uint32_t code = h[at] & 0x3F;
      return code >= 40 ? 0xFFFFFFFF : (2u | (code & 1)) << (code / 2 + 11);
    }
    at += length;
  }
  return 0;
}

bool read_archive(const char* path, Archive* a, std::string* error) {
  a->path = path;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return *error = "cannot open", false;
  fseek(f, 0, SEEK_END);
  a->bytes.resize(static_cast<size_t>(ftell(f)));
  fseek(f, 0, SEEK_SET);
  const bool read = fread(a->bytes.data(), 1, a->bytes.size(), f) == a->bytes.size();
  fclose(f);
  const std::vector<uint8_t>& b = a->bytes;
  if (!read || b.size() < 22 || le32(&b[b.size() - 22]) != 0x06054B50) return *error = "no end record at the end", false;
  const uint8_t* end = &b[b.size() - 22];
  size_t pos = le32(end + 16);
  for (uint32_t i = 0; i < le16(end + 10); ++i) {
    if (pos + 46 > b.size() || le32(&b[pos]) != 0x02014B50) return *error = "bad central header", false;
    const uint8_t* c = &b[pos];
    Member m;
    m.method = static_cast<uint16_t>(le16(c + 10));
    m.end_marker = (le16(c + 8) & 2) != 0;
    m.crc = le32(c + 16);
    m.compressed_size = le32(c + 20);
    m.size = le32(c + 24);
    m.name.assign(reinterpret_cast<const char*>(c + 46), le16(c + 28));
    const size_t local = le32(c + 42);
    pos += 46 + le16(c + 28) + le16(c + 30) + le16(c + 32);
    if (m.method != METHOD_LZMA && m.method != METHOD_XZ) continue;
    if (local + 30 > b.size()) return *error = m.name + ": no local header", false;
    m.data = local + 30 + le16(&b[local + 26]) + le16(&b[local + 28]);
    if (m.data + m.compressed_size > b.size()) return *error = m.name + ": data past the end", false;
    const uint8_t* d = &b[m.data];
    m.dictionary = m.method == METHOD_LZMA ? (m.compressed_size >= 9 ? le32(d + 5) : 0)
                                           : xz_dictionary(d, m.compressed_size);
    a->method = m.method;
    a->compressed_total += m.compressed_size;
    a->total += m.size;
    a->largest = std::max(a->largest, m.size);
    a->members.push_back(m);
  }
  if (a->members.empty()) return *error = "no LZMA or XZ member", false;
  return true;
}

using Clock = std::chrono::steady_clock;

struct RunResult {
  double seconds = 0;
  uint32_t failed = 0;
  std::string first_failure;
};

void note_failure(RunResult* r, const Member& m, const std::string& why) {
  if (r->failed++ == 0) r->first_failure = m.name + ": " + why;
}

// What the codec's decoders took for one member.
struct MemoryUse {
  uint64_t peak;   // bytes from mem_alloc at most at once
};

// The project's decoders as the engine drives them.
class CodecDecoder {
 public:
  explicit CodecDecoder(const Archive& a) : archive_(a), lzma_(new LzmaDecoder()), xz_(new XzDecoder()) {}

  RunResult run(std::vector<MemoryUse>* memory) {
    RunResult r;
    const Clock::time_point start = Clock::now();
    for (const Member& m : archive_.members) {
      peak_bytes = live_bytes;
      const uint64_t before = live_bytes;
      Input in{archive_.bytes.data() + m.data, m.compressed_size};
      uint32_t crc = 0;
      const LzmaSource source{refill, &in};
      const LzmaSink sink{take, &crc};
      const LzmaResult result = m.method == METHOD_LZMA
                                    ? decode_zip_lzma(lzma_.get(), source, sink, m.size, m.end_marker)
                                    : decode_xz(xz_.get(), lzma_.get(), source, sink, m.size);
      release_lzma_memory(lzma_.get());
      if (memory != nullptr) memory->push_back({peak_bytes - before});
      if (result != LZMA_RESULT_OK) note_failure(&r, m, "result " + std::to_string(result));
      else if (crc != m.crc) note_failure(&r, m, "wrong CRC-32");
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
  }

 private:
  struct Input {
    const uint8_t* data;
    size_t left;
  };

  static uint32_t refill(void* context, const uint8_t** data) {
    Input& in = *static_cast<Input*>(context);
    const size_t run = std::min(in.left, INPUT_RUN);
    *data = in.data;
    in.data += run;
    in.left -= run;
    return static_cast<uint32_t>(run);
  }

  static bool take(void* context, const uint8_t* data, uint32_t count) {
    uint32_t* crc = static_cast<uint32_t*>(context);
    *crc = crc32_update(*crc, data, count);
    return true;
  }

  const Archive& archive_;
  std::unique_ptr<LzmaDecoder> lzma_;
  std::unique_ptr<XzDecoder> xz_;
};

// liblzma from memory into one buffer.
class LiblzmaDecoder {
 public:
  explicit LiblzmaDecoder(const Archive& a) : archive_(a), output_(static_cast<size_t>(a.largest) + 1, 0) {}
  ~LiblzmaDecoder() { lzma_end(&stream_); }

  uint64_t largest_memory_use() const { return largest_use_; }

  RunResult run() {
    RunResult r;
    const Clock::time_point start = Clock::now();
    for (const Member& m : archive_.members) decode(m, &r);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
  }

 private:
  void decode(const Member& m, RunResult* r) {
    const uint8_t* data = archive_.bytes.data() + m.data;
    size_t size = m.compressed_size;
    lzma_ret status;
    if (m.method == METHOD_LZMA) {
      lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
      if (size < 9 || lzma_properties_decode(&filters[0], nullptr, data + 4, 5) != LZMA_OK) {
        return note_failure(r, m, "properties");
      }
      status = lzma_raw_decoder(&stream_, filters);
      free(filters[0].options);
      data += 9;
      size -= 9;
    } else {
      status = lzma_stream_decoder(&stream_, UINT64_MAX, 0);
    }
    if (status != LZMA_OK) return note_failure(r, m, "decoder not set up");
    stream_.next_in = data;
    stream_.avail_in = size;
    stream_.next_out = output_.data();
    stream_.avail_out = output_.size();
    status = lzma_code(&stream_, LZMA_FINISH);
    largest_use_ = std::max<uint64_t>(largest_use_, lzma_memusage(&stream_));
    if (status != LZMA_STREAM_END || stream_.total_out != m.size) return note_failure(r, m, "not decoded");
    if (lzma_crc32(output_.data(), m.size, 0) != m.crc) note_failure(r, m, "wrong CRC-32");
  }

  const Archive& archive_;
  std::vector<uint8_t> output_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  uint64_t largest_use_ = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string megabytes(uint64_t bytes) {
  char text[32];
  snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

std::string kib(uint64_t bytes) {
  char text[32];
  snprintf(text, sizeof text, "%llu KiB", static_cast<unsigned long long>((bytes + 1023) / 1024));
  return text;
}

// The peak of each member against its dictionary: per dictionary size, how
// many members, the largest peak, and whether every peak stayed within the
// dictionary (or the member's size, where smaller) rounded up to 16 bytes.
void print_memory(const Archive& a, const std::vector<MemoryUse>& memory, uint64_t liblzma_largest) {
  struct Group {
    uint32_t members = 0;
    uint64_t largest_peak = 0;
    uint32_t within = 0;
  };
  std::map<uint32_t, Group> groups;
  for (size_t i = 0; i < a.members.size(); ++i) {
    const Member& m = a.members[i];
    Group& g = groups[m.dictionary];
    const uint64_t dictionary = std::max<uint64_t>(m.dictionary, 4096);
    const uint64_t bound = (std::min<uint64_t>(dictionary, m.size) + 15) / 16 * 16;
    ++g.members;
    g.largest_peak = std::max(g.largest_peak, memory[i].peak);
    if (memory[i].peak <= std::max<uint64_t>(bound, 16)) ++g.within;
  }
  for (const auto& [dictionary, g] : groups) {
    printf("  memory, dictionary %s: %u members, largest peak %llu bytes from mem_alloc (%s); %u of %u within "
           "min(dictionary, size)\n",
           dictionary == 0 ? "none (no block)" : kib(dictionary).c_str(), g.members,
           static_cast<unsigned long long>(g.largest_peak), kib(g.largest_peak).c_str(), g.within, g.members);
  }
  printf("  memory, fixed: the decoder's state %zu bytes, the container's %zu more, in the engine's context",
         sizeof(LzmaDecoder), sizeof(XzDecoder));
  if (liblzma_largest > 0) printf("; liblzma's stream decoder at most %s for a member", kib(liblzma_largest).c_str());
  printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = atoi(argv[++i]);
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.empty() || runs < 1) {
    fprintf(stderr, "usage: bench_lzma [--runs N] ARCHIVE.zip...\n");
    return 2;
  }
  int status = 0;
  for (const char* path : paths) {
    Archive a;
    std::string error;
    if (!read_archive(path, &a, &error)) {
      fprintf(stderr, "bench_lzma: %s: %s\n", path, error.c_str());
      return 2;
    }
    const char* kind = a.method == METHOD_LZMA ? "lzma" : "xz";
    printf("%s: %zu %s members, %s -> %s\n", path, a.members.size(), a.method == METHOD_LZMA ? "LZMA" : "XZ",
           megabytes(a.total).c_str(), megabytes(a.compressed_total).c_str());
    CodecDecoder ours(a);
    LiblzmaDecoder theirs(a);
    std::vector<double> our_rates, their_rates;
    std::vector<MemoryUse> memory;
    bool failed = false;
    for (int run = 0; run < runs; ++run) {
      const RunResult o = ours.run(run == 0 ? &memory : nullptr);
      const RunResult t = theirs.run();
      for (const RunResult* r : {&o, &t}) {
        if (r->failed > 0) {
          printf("  %s FAILED on %u members, first %s\n", r == &o ? "codec" : "liblzma", r->failed,
                 r->first_failure.c_str());
          failed = true;
        }
      }
      our_rates.push_back(a.total / 1e6 / o.seconds);
      their_rates.push_back(a.total / 1e6 / t.seconds);
    }
    if (failed) {
      status = 1;
      continue;
    }
    const double o = median(our_rates), t = median(their_rates);
    printf("  codec %s + crc32       %8.1f MB/s median (min %.1f, max %.1f), CRC ok\n", kind, o,
           *std::min_element(our_rates.begin(), our_rates.end()), *std::max_element(our_rates.begin(), our_rates.end()));
    printf("  liblzma %s + crc32  %8.1f MB/s median (min %.1f, max %.1f), CRC ok\n", lzma_version_string(), t,
           *std::min_element(their_rates.begin(), their_rates.end()),
           *std::max_element(their_rates.begin(), their_rates.end()));
    print_memory(a, memory, theirs.largest_memory_use());
    printf("%s+crc32 (%s): %.1f MB/s, %.2f x liblzma\n", kind, path, o, o / t);
  }
  return status;
}
