// bench_inflate: how fast the project's inflate decoder turns the deflated
// members of a ZIP archive back into their data, CRC-32 included, next to
// zlib and (in native builds) libdeflate on the same bytes in the same run.
//
//   bench_inflate [--runs N] [--deflate64] ARCHIVE.zip
//
// With --deflate64 the archive's Deflate64 members (method 9) are decoded
// instead, by the project's decoder alone: neither peer reads the format.
//
// The decoder works as in the stub: its input in 8 KiB blocks of the archive
// file, its output in the pieces it hands on with the CRC-32 run over each; the
// archive file is the bytes in memory. The peers decode each member from
// memory into one buffer and run their own CRC-32 over it. Each run times
// all members of all decoders in turn; the figures are medians over the
// runs of the total uncompressed bytes per second (MB = 10^6 bytes). Every
// member's CRC-32 is checked in every run, for every decoder.
//
// Exit status: 0 all decoders decoded every member correctly; 1 a decoder
// failed on some member (its figure is left out, the others still print);
// 2 bad arguments or an archive this program cannot read.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>
#if BENCH_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "codec/crc32.h"
#include "codec/inflate.h"

namespace {

constexpr uint32_t CENTRAL_SIGNATURE = 0x02014B50;
constexpr uint32_t LOCAL_SIGNATURE = 0x04034B50;
constexpr uint32_t END_SIGNATURE = 0x06054B50;
constexpr uint32_t END_RECORD_SIZE = 22;
constexpr uint32_t CENTRAL_HEADER_SIZE = 46;
constexpr uint32_t LOCAL_HEADER_SIZE = 30;
constexpr uint16_t FLAG_ENCRYPTED = 1;
constexpr uint16_t METHOD_DEFLATED = 8;
constexpr uint16_t METHOD_DEFLATE64 = 9;

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// One deflated (or Deflate64) member as the benchmark needs it.
struct Member {
  std::string name;
  uint32_t data_offset;        // archive offset of the first compressed byte
  uint32_t compressed_size;
  uint32_t uncompressed_size;
  uint32_t crc;
  uint16_t flags;
};

struct Archive {
  std::vector<uint8_t> bytes;  // the whole file
  uint32_t prefix = 0;         // bytes in front of the ZIP data (a stub)
  uint32_t entries = 0;        // central directory entries
  uint32_t skipped = 0;        // entries of other methods, or encrypted
  std::vector<Member> members;
  uint64_t compressed_total = 0;
  uint64_t uncompressed_total = 0;
  uint32_t largest = 0;        // largest uncompressed size
};

bool fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

bool read_file(const char* path, std::vector<uint8_t>* bytes, std::string* error) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return fail(error, std::string("cannot open ") + path);
  std::vector<uint8_t> data;
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + got);
  const bool bad = ferror(f) != 0;
  fclose(f);
  if (bad) return fail(error, std::string("cannot read ") + path);
  bytes->swap(data);
  return true;
}

// The end record: searched backwards over the longest possible comment; the
// first candidate whose comment ends at the end of the file wins, else the
// last signature seen.
bool find_end_record(const std::vector<uint8_t>& b, size_t* at) {
  if (b.size() < END_RECORD_SIZE) return false;
  const size_t last = b.size() - END_RECORD_SIZE;
  const size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  bool found = false;
  for (size_t pos = last + 1; pos-- > first;) {
    if (le32(&b[pos]) != END_SIGNATURE) continue;
    if (!found) *at = pos;
    found = true;
    if (pos + END_RECORD_SIZE + le16(&b[pos + 20]) == b.size()) {
      *at = pos;
      return true;
    }
  }
  return found;
}

// Takes the members of the given method.
bool parse_archive(const char* path, uint16_t wanted_method, Archive* a, std::string* error) {
  if (!read_file(path, &a->bytes, error)) return false;
  const std::vector<uint8_t>& b = a->bytes;
  // The engine addresses the file with signed 32-bit offsets.
  if (b.size() > 0x7FFFFFFFu) return fail(error, "archive larger than 2 GiB");
  size_t end = 0;
  if (!find_end_record(b, &end)) return fail(error, "no end of central directory record");
  const uint8_t* e = &b[end];
  const uint32_t entries = le16(e + 10);
  const uint32_t directory_size = le32(e + 12);
  const uint32_t directory_offset = le32(e + 16);
  if (entries == 0xFFFF || directory_size == 0xFFFFFFFFu || directory_offset == 0xFFFFFFFFu) {
    return fail(error, "ZIP64 archives are not supported");
  }
  if (static_cast<uint64_t>(directory_offset) + directory_size > end) {
    return fail(error, "central directory runs past the end record");
  }
  a->prefix = static_cast<uint32_t>(end - directory_offset - directory_size);
  a->entries = entries;

  size_t pos = a->prefix + static_cast<size_t>(directory_offset);
  const size_t directory_end = pos + directory_size;
  for (uint32_t i = 0; i < entries; ++i) {
    if (pos + CENTRAL_HEADER_SIZE > directory_end || le32(&b[pos]) != CENTRAL_SIGNATURE) {
      return fail(error, "bad central header #" + std::to_string(i + 1));
    }
    const uint8_t* c = &b[pos];
    Member m;
    m.flags = static_cast<uint16_t>(le16(c + 8));
    const uint16_t method = static_cast<uint16_t>(le16(c + 10));
    m.crc = le32(c + 16);
    m.compressed_size = le32(c + 20);
    m.uncompressed_size = le32(c + 24);
    const uint32_t name_length = le16(c + 28);
    const uint32_t header_length = CENTRAL_HEADER_SIZE + name_length + le16(c + 30) + le16(c + 32);
    const uint32_t local_offset = le32(c + 42);
    if (pos + header_length > directory_end) return fail(error, "bad central header #" + std::to_string(i + 1));
    m.name.assign(reinterpret_cast<const char*>(c + CENTRAL_HEADER_SIZE), name_length);
    pos += header_length;

    if (method != wanted_method || (m.flags & FLAG_ENCRYPTED) != 0) {
      ++a->skipped;
      continue;
    }
    if (m.compressed_size == 0xFFFFFFFFu || m.uncompressed_size == 0xFFFFFFFFu || local_offset == 0xFFFFFFFFu) {
      return fail(error, m.name + ": ZIP64 sizes are not supported");
    }
    const size_t local = a->prefix + static_cast<size_t>(local_offset);
    if (local + LOCAL_HEADER_SIZE > b.size() || le32(&b[local]) != LOCAL_SIGNATURE) {
      return fail(error, m.name + ": no local header at its offset");
    }
    const size_t data = local + LOCAL_HEADER_SIZE + le16(&b[local + 26]) + le16(&b[local + 28]);
    if (data + m.compressed_size > b.size()) return fail(error, m.name + ": data runs past the end of the file");
    m.data_offset = static_cast<uint32_t>(data - a->prefix);
    a->compressed_total += m.compressed_size;
    a->uncompressed_total += m.uncompressed_size;
    a->largest = std::max(a->largest, m.uncompressed_size);
    a->members.push_back(std::move(m));
  }
  return true;
}

// What one decoder did in one run over all members.
struct RunResult {
  double seconds = 0;
  uint32_t failed = 0;         // members decoded wrongly or not at all
  std::string first_failure;   // the first of them, and why
};

void note_failure(RunResult* r, const Member& m, const std::string& why) {
  if (r->failed++ == 0) r->first_failure = m.name + ": " + why;
}

std::string hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "%08x", static_cast<unsigned>(v));
  return text;
}

void check_crc(RunResult* r, const Member& m, uint32_t crc) {
  if (crc != m.crc) note_failure(r, m, "CRC-32 " + hex(crc) + ", expected " + hex(m.crc));
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A decoder under test: set up once, then timed over every member per run.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual std::string label() const = 0;
  virtual bool setup(std::string* error) = 0;
  virtual RunResult run() = 0;
};

// The project's decoder as the stub runs it, driven directly through its
// source and sink. The source reads the archive as the engine's input layer
// does: 8 KiB blocks of the file copied into one buffer (as a file read
// copies them), a block read only when the data reaches past the one in the
// buffer, each member's run ending at its last byte. The sink runs the
// CRC-32 over every piece of output, as the member writer does.
class CodecDecoder : public Decoder {
 public:
  CodecDecoder(const Archive& a, bool deflate64) : archive_(a), deflate64_(deflate64) {}
  ~CodecDecoder() override {
    if (state_) inflate_free_tables(state_.get());
  }

  std::string label() const override {
    return deflate64_ ? "codec inflate (Deflate64) + crc32" : "codec inflate + crc32";
  }

  bool setup(std::string*) override {
    state_.reset(new InflateState());
    buffer_.assign(deflate64_ ? INFLATE64_BUFFER_SIZE : INFLATE_BUFFER_SIZE, 0);
    state_->buffer = buffer_.data();
    state_->deflate64 = deflate64_;
    input_.file = archive_.bytes.data();
    input_.file_size = archive_.bytes.size();
    input_.block.assign(INPUT_BLOCK, 0);
    input_.block_offset = NO_BLOCK;
    return true;
  }

  RunResult run() override {
    RunResult r;
    const Clock::time_point start = Clock::now();
    for (const Member& m : archive_.members) decode(m, &r);
    inflate_free_tables(state_.get());   // what the end of a run releases
    r.seconds = seconds_since(start);
    return r;
  }

 private:
  static constexpr size_t INPUT_BLOCK = 8192;
  static constexpr size_t NO_BLOCK = SIZE_MAX;

  struct BlockInput {
    const uint8_t* file;
    size_t file_size;
    std::vector<uint8_t> block;   // the file's bytes from block_offset on
    size_t block_offset;
    size_t position;              // file offset of the member's next byte
    size_t end;                   // file offset just past the member
  };

  static uint32_t refill(void* context, const uint8_t** data) {
    BlockInput& in = *static_cast<BlockInput*>(context);
    if (in.position >= in.end) return 0;
    const size_t block_offset = in.position - in.position % INPUT_BLOCK;
    if (block_offset != in.block_offset) {
      const size_t length = std::min(INPUT_BLOCK, in.file_size - block_offset);
      memcpy(in.block.data(), in.file + block_offset, length);
      in.block_offset = block_offset;
    }
    const size_t run = std::min(block_offset + INPUT_BLOCK, in.end) - in.position;
    *data = in.block.data() + (in.position - block_offset);
    in.position += run;
    return static_cast<uint32_t>(run);
  }

  static InflateSinkAnswer take(void* context, const uint8_t* data, uint32_t count, bool) {
    uint32_t* crc = static_cast<uint32_t*>(context);
    *crc = crc32_update(*crc, data, count);
    return INFLATE_GO_ON;
  }

  void decode(const Member& m, RunResult* r) {
    input_.position = archive_.prefix + static_cast<size_t>(m.data_offset);
    input_.end = input_.position + m.compressed_size;
    uint32_t crc = 0;
    const InflateResult result = inflate_stream(state_.get(), InflateSource{refill, &input_, m.compressed_size},
                                                InflateSink{take, &crc});
    if (result != INFLATE_OK) {
      note_failure(r, m, "inflate_stream returned " + std::to_string(static_cast<int>(result)));
    } else {
      check_crc(r, m, crc);
    }
  }

  const Archive& archive_;
  const bool deflate64_;
  std::unique_ptr<InflateState> state_;
  std::vector<uint8_t> buffer_;
  BlockInput input_;
};

// The peers decode from the archive bytes in memory into one output buffer
// as large as the largest member.
class MemoryDecoder : public Decoder {
 public:
  explicit MemoryDecoder(const Archive& a) : archive_(a) {}

  bool setup(std::string* error) override {
    output_.assign(static_cast<size_t>(archive_.largest) + 1, 0);   // touched once, before timing
    return prepare(error);
  }

  RunResult run() override {
    RunResult r;
    const Clock::time_point start = Clock::now();
    for (const Member& m : archive_.members) {
      decode(archive_.bytes.data() + archive_.prefix + m.data_offset, m, &r);
    }
    r.seconds = seconds_since(start);
    return r;
  }

 protected:
  virtual bool prepare(std::string* error) = 0;
  virtual void decode(const uint8_t* data, const Member& m, RunResult* r) = 0;

  const Archive& archive_;
  std::vector<uint8_t> output_;
};

class ZlibDecoder : public MemoryDecoder {
 public:
  using MemoryDecoder::MemoryDecoder;
  ~ZlibDecoder() override {
    if (ready_) inflateEnd(&stream_);
  }

  std::string label() const override { return std::string("zlib ") + zlibVersion() + " inflate + crc32"; }

 protected:
  bool prepare(std::string* error) override {
    stream_ = z_stream();
    if (inflateInit2(&stream_, -15) != Z_OK) return fail(error, "inflateInit2 failed");
    ready_ = true;
    return true;
  }

  void decode(const uint8_t* data, const Member& m, RunResult* r) override {
    inflateReset(&stream_);
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = m.compressed_size;
    stream_.next_out = output_.data();
    stream_.avail_out = m.uncompressed_size;
    const int status = inflate(&stream_, Z_FINISH);
    if (status != Z_STREAM_END) {
      note_failure(r, m, "inflate returned " + std::to_string(status));
      return;
    }
    if (stream_.total_out != m.uncompressed_size) {
      note_failure(r, m, std::to_string(stream_.total_out) + " bytes decoded");
      return;
    }
    check_crc(r, m, static_cast<uint32_t>(crc32(0, output_.data(), m.uncompressed_size)));
  }

 private:
  z_stream stream_ = z_stream();
  bool ready_ = false;
};

#if BENCH_HAVE_LIBDEFLATE
class LibdeflateDecoder : public MemoryDecoder {
 public:
  using MemoryDecoder::MemoryDecoder;
  ~LibdeflateDecoder() override { libdeflate_free_decompressor(decompressor_); }

  std::string label() const override { return "libdeflate " LIBDEFLATE_VERSION_STRING " decompress + crc32"; }

 protected:
  bool prepare(std::string* error) override {
    decompressor_ = libdeflate_alloc_decompressor();
    return decompressor_ != nullptr || fail(error, "libdeflate_alloc_decompressor failed");
  }

  void decode(const uint8_t* data, const Member& m, RunResult* r) override {
    size_t produced = 0;
    const libdeflate_result status = libdeflate_deflate_decompress(
        decompressor_, data, m.compressed_size, output_.data(), m.uncompressed_size, &produced);
    if (status != LIBDEFLATE_SUCCESS) {
      note_failure(r, m, "libdeflate_deflate_decompress returned " + std::to_string(static_cast<int>(status)));
      return;
    }
    if (produced != m.uncompressed_size) {
      note_failure(r, m, std::to_string(produced) + " bytes decoded");
      return;
    }
    check_crc(r, m, libdeflate_crc32(0, output_.data(), m.uncompressed_size));
  }

 private:
  libdeflate_decompressor* decompressor_ = nullptr;
};
#endif

// One decoder's runs.
struct Tally {
  explicit Tally(Decoder* d) : decoder(d) {}
  Decoder* decoder;
  std::vector<double> rates;   // MB/s per run
  RunResult failure;           // the failing run, when one failed
  bool failed = false;
  std::string setup_error;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string build_description() {
  std::string text;
#ifdef _WIN32
  text = "Windows";
#else
  text = "native";
#endif
  text += sizeof(void*) == 4 ? " 32-bit" : " 64-bit";
#if defined(__clang__)
  text += ", clang " __clang_version__;
#elif defined(__GNUC__)
  text += ", gcc " __VERSION__;
#endif
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int usage() {
  fprintf(stderr, "usage: bench_inflate [--runs N] [--deflate64] ARCHIVE.zip\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  bool deflate64 = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      char* end = nullptr;
      const long n = strtol(argv[++i], &end, 10);
      if (*end != '\0' || n < 1 || n > 1000) return usage();
      runs = static_cast<int>(n);
    } else if (arg == "--deflate64") {
      deflate64 = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      return usage();
    }
  }
  if (path == nullptr) return usage();

  Archive archive;
  std::string error;
  const char* const kind = deflate64 ? "Deflate64" : "deflated";
  if (!parse_archive(path, deflate64 ? METHOD_DEFLATE64 : METHOD_DEFLATED, &archive, &error)) {
    fprintf(stderr, "bench_inflate: %s: %s\n", path, error.c_str());
    return 2;
  }
  if (archive.members.empty()) {
    fprintf(stderr, "bench_inflate: %s holds no %s member\n", path, kind);
    return 2;
  }
  const double megabytes = static_cast<double>(archive.uncompressed_total) / 1e6;
  printf("build: %s\n", build_description().c_str());
  printf("archive: %s, %u bytes in front, %u entries, %zu %s (%u others skipped), "
         "%.1f MB from %.1f MB compressed, %d run%s\n",
         path, archive.prefix, archive.entries, archive.members.size(), kind, archive.skipped, megabytes,
         static_cast<double>(archive.compressed_total) / 1e6, runs, runs == 1 ? "" : "s");
  fflush(stdout);

  CodecDecoder codec(archive, deflate64);
  ZlibDecoder zlib(archive);
  std::vector<Tally> tallies;
  tallies.emplace_back(&codec);
  if (!deflate64) tallies.emplace_back(&zlib);
#if BENCH_HAVE_LIBDEFLATE
  LibdeflateDecoder libdeflate(archive);
  if (!deflate64) tallies.emplace_back(&libdeflate);
#endif
  for (Tally& t : tallies) {
    if (!t.decoder->setup(&t.setup_error)) t.failed = true;
  }

  // Runs take the decoders in turn, so that a slower phase of the machine
  // spreads over all of them.
  for (int run = 0; run < runs; ++run) {
    for (Tally& t : tallies) {
      if (t.failed) continue;
      const RunResult r = t.decoder->run();
      if (r.failed != 0) {
        t.failed = true;
        t.failure = r;
        continue;
      }
      t.rates.push_back(megabytes / r.seconds);
    }
  }

  int status = 0;
  size_t width = 0;
  for (const Tally& t : tallies) width = std::max(width, t.decoder->label().size());
  for (const Tally& t : tallies) {
    const std::string label = t.decoder->label();
    if (!t.setup_error.empty()) {
      printf("%-*s  FAILED: %s\n", static_cast<int>(width), label.c_str(), t.setup_error.c_str());
      status = 1;
    } else if (t.failed) {
      printf("%-*s  FAILED on %u of %zu members, first %s\n", static_cast<int>(width), label.c_str(),
             t.failure.failed, archive.members.size(), t.failure.first_failure.c_str());
      status = 1;
    } else {
      const auto range = std::minmax_element(t.rates.begin(), t.rates.end());
      printf("%-*s  %8.1f MB/s median (min %.1f, max %.1f), CRC ok\n", static_cast<int>(width), label.c_str(),
             median(t.rates), *range.first, *range.second);
    }
  }
  if (status != 0) {
    printf("inflate+crc32: no figures, a decoder failed its check (see above)\n");
    return status;
  }
  const double ours = median(tallies[0].rates);
  if (deflate64) {
    printf("inflate64+crc32: %.1f MB/s\n", ours);
    return 0;
  }
  printf("inflate+crc32: %.1f MB/s, %.2f x zlib", ours, ours / median(tallies[1].rates));
#if BENCH_HAVE_LIBDEFLATE
  printf(", %.2f x libdeflate", ours / median(tallies[2].rates));
#endif
  printf("\n");
  return 0;
}
