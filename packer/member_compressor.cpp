// The member compressor (see member_compressor.h).
#include "packer/member_compressor.h"

#include <libdeflate.h>
#include <lzma.h>

#include <algorithm>
#include <memory>

#include "packer/stubs.h"

namespace {

constexpr uint16_t VERSION_DEFLATE = 20;   // 2.0: stored and deflated members, as every member before
constexpr uint16_t VERSION_LZMA = 63;      // 6.3: LZMA and XZ, as their writers state it
constexpr int LZMA_LEVEL = 9;
constexpr uint32_t DICTIONARY_MIN = 4096;
constexpr uint32_t LZMA_PROPERTIES_SIZE = 5;
// In front of an LZMA member's stream: the encoder's version, the size of
// the properties and the properties.
constexpr size_t LZMA_HEADER_SIZE = 4 + LZMA_PROPERTIES_SIZE;

enum class Outcome {
  SMALLER,       // the candidate is shorter than the limit, and written
  NOT_SMALLER,   // it would not be: nothing kept
  FAILED,        // the compressor could not run; error says why
};

std::string lzma_failure(lzma_ret ret, const lzma_filter* filters) {
  if (ret == LZMA_MEM_ERROR) {
    return "not enough memory for the LZMA encoder (" + std::to_string(lzma_raw_encoder_memusage(filters) >> 20) +
           " MiB)";
  }
  return "the LZMA encoder failed (liblzma error " + std::to_string(static_cast<int>(ret)) + ")";
}

// Runs a liblzma encoder, set up with `filters` by `ret`, over data into
// room for `limit` - 1 bytes behind `head`; out then holds head and the
// encoded stream. The encoder is ended.
Outcome run_encoder(lzma_stream& stream, lzma_ret ret, const lzma_filter* filters, const std::vector<uint8_t>& data,
                    const std::vector<uint8_t>& head, size_t limit, std::vector<uint8_t>& out, std::string& error) {
  Outcome outcome = Outcome::NOT_SMALLER;
  if (ret == LZMA_OK && limit > head.size() + 1) {
    // Room left uninitialised: a large member that compresses well never
    // touches most of it.
    const size_t room = limit - 1;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[room]);
    std::copy(head.begin(), head.end(), buffer.get());
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = buffer.get() + head.size();
    stream.avail_out = room - head.size();
    while (ret == LZMA_OK && stream.avail_out > 0) ret = lzma_code(&stream, LZMA_FINISH);
    if (ret == LZMA_STREAM_END) {
      out.assign(buffer.get(), buffer.get() + (room - stream.avail_out));
      outcome = Outcome::SMALLER;
    } else if (ret == LZMA_OK || ret == LZMA_BUF_ERROR) {
      ret = LZMA_OK;   // the room is full: not smaller
    }
  }
  if (ret != LZMA_OK && ret != LZMA_STREAM_END) {
    error = lzma_failure(ret, filters);
    outcome = Outcome::FAILED;
  }
  lzma_end(&stream);
  return outcome;
}

lzma_options_lzma lzma_options(uint64_t size) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, LZMA_LEVEL);
  options.dict_size = dictionary_for(size);
  return options;
}

Outcome lzma_member(const std::vector<uint8_t>& data, size_t limit, std::vector<uint8_t>& out, std::string& error) {
  lzma_options_lzma options = lzma_options(data.size());
  // The plain LZMA1 filter always ends its stream with the end marker.
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<uint8_t> head = {LZMA_VERSION_MAJOR, LZMA_VERSION_MINOR, LZMA_PROPERTIES_SIZE, 0};
  head.resize(LZMA_HEADER_SIZE);
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_properties_encode(&filters[0], &head[4]);
  if (ret == LZMA_OK) ret = lzma_raw_encoder(&stream, filters);
  return run_encoder(stream, ret, filters, data, head, limit, out, error);
}

Outcome xz_member(const std::vector<uint8_t>& data, bool x86, size_t limit, std::vector<uint8_t>& out,
                  std::string& error) {
  lzma_options_lzma options = lzma_options(data.size());
  lzma_filter filters[3] = {};
  size_t n = 0;
  if (x86) filters[n++] = {LZMA_FILTER_X86, nullptr};
  filters[n++] = {LZMA_FILTER_LZMA2, &options};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret ret = lzma_stream_encoder(&stream, filters, LZMA_CHECK_NONE);
  return run_encoder(stream, ret, filters, data, {}, limit, out, error);
}

Outcome deflate_member(void* deflater, const std::vector<uint8_t>& data, size_t limit, std::vector<uint8_t>& out,
                       std::string& error) {
  if (deflater == nullptr) {
    error = "cannot set up the compressor";
    return Outcome::FAILED;
  }
  if (limit <= 1) return Outcome::NOT_SMALLER;
  // Room for one byte less than the limit, left uninitialised (see run_encoder).
  std::unique_ptr<uint8_t[]> deflated(new uint8_t[limit - 1]);
  const size_t n = libdeflate_deflate_compress(static_cast<libdeflate_compressor*>(deflater), data.data(),
                                               data.size(), deflated.get(), limit - 1);
  if (n == 0) return Outcome::NOT_SMALLER;
  out.assign(deflated.get(), deflated.get() + n);
  return Outcome::SMALLER;
}

}  // namespace

uint32_t dictionary_for(uint64_t size) {
  // 4 KiB, 6 KiB, 8 KiB, 12 KiB, ...: 2^n and 3 * 2^(n-1) in turn, up to
  // DICTIONARY_MAX (a power of 2).
  for (uint32_t power = DICTIONARY_MIN;; power *= 2) {
    if (power >= size || power >= DICTIONARY_MAX) return power;
    if (power + power / 2 >= size) return power + power / 2;
  }
}

bool is_x86_program(const uint8_t* data, size_t size) {
  const uint32_t machine = program_machine(data, size);
  return machine == PE_MACHINE_I386 || machine == PE_MACHINE_AMD64;
}

MemberCompressor::MemberCompressor(Method method, bool best, int level) : method_(method), best_(best) {
  if (best_ || method_ == Method::DEFLATE) deflater_ = libdeflate_alloc_compressor(level);
}

MemberCompressor::~MemberCompressor() {
  if (deflater_ != nullptr) libdeflate_free_compressor(static_cast<libdeflate_compressor*>(deflater_));
}

bool MemberCompressor::compress(const std::vector<uint8_t>& data, CompressedMember& out, std::string& error) {
  out = CompressedMember();
  out.version_needed = VERSION_DEFLATE;
  const bool x86 = is_x86_program(data.data(), data.size());
  const bool try_deflate = best_ || method_ == Method::DEFLATE;
  const bool try_xz = best_ ? x86 : method_ == Method::XZ;
  // For a program XZ with the branch filter stands in for plain LZMA: the
  // filter gains a few per cent on code, and where plain LZMA comes out
  // smaller, it is by the XZ container's few dozen bytes.
  const bool try_lzma = best_ ? !x86 : method_ == Method::LZMA;
  // Each candidate has to beat the smallest so far (at first the data
  // itself), so that one that cannot stops once it has written that much.
  std::vector<uint8_t> candidate;
  auto limit = [&] { return out.method == ZIP_METHOD_STORED ? data.size() : out.bytes.size(); };
  auto judge = [&](Outcome outcome, uint16_t method, bool filtered) {
    if (outcome == Outcome::SMALLER) {
      out.method = method;
      out.flags = method == ZIP_METHOD_LZMA ? ZIP_FLAG_LZMA_END_MARKER : 0;
      out.version_needed = method == ZIP_METHOD_DEFLATED ? VERSION_DEFLATE : VERSION_LZMA;
      out.x86_filter = filtered;
      out.bytes.swap(candidate);
    }
    return outcome != Outcome::FAILED;
  };
  if (!data.empty()) {
    if (try_deflate && !judge(deflate_member(deflater_, data, limit(), candidate, error), ZIP_METHOD_DEFLATED, false)) {
      return false;
    }
    if (try_xz && !judge(xz_member(data, x86, limit(), candidate, error), ZIP_METHOD_XZ, x86)) return false;
    if (try_lzma && !judge(lzma_member(data, limit(), candidate, error), ZIP_METHOD_LZMA, false)) return false;
  }
  if (out.method == ZIP_METHOD_STORED) out.bytes = data;
  return true;
}
