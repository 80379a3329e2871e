// Differential fuzzing of the XZ decoder against liblzma. The first byte
// chooses (bit 0) between two kinds of input and (bits 1-2) the size of the
// input runs.
//
// Raw: the rest is .xz data, decoded by both. Where the decoder takes it,
// liblzma must too, to the same bytes; where liblzma refuses it, so must the
// decoder; where liblzma takes it and the decoder does not, the decoder must
// say unsupported (a filter or check it does not read).
//
// Built: the next bytes choose a check, the x86 converter with or without a
// start offset, whether the block states its sizes, and a dictionary size;
// the rest is LZMA2 data, which liblzma first decodes raw through the same
// chain. The container is then put together around it here (with the
// check of liblzma's output, or of nothing where liblzma refused the
// data), and both decoders must agree exactly: the same result and output,
// never unsupported.
//
// Output beyond 16 MiB is not compared (the decoder is stopped there, as the
// engine stops it past a member's size), nor data liblzma refuses for its
// memory limit.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <lzma.h>

#include "fuzz/lzma_decoding.h"
#include "platform/crypto.h"

namespace {

constexpr uint64_t OUTPUT_LIMIT = 1u << 24;
constexpr uint64_t MEMORY_LIMIT = 1u << 28;
const size_t RUNS[4] = {4096, 1, 61, 65536};
const uint8_t CHECKS[4] = {LZMA_CHECK_NONE, LZMA_CHECK_CRC32, LZMA_CHECK_CRC64, LZMA_CHECK_SHA256};

void fail(const char* what) {
  fprintf(stderr, "xz check failed: %s\n", what);
  abort();
}

enum LibReading { LIB_DECODED, LIB_REFUSED, LIB_NOT_COMPARED };

LibReading run_liblzma(lzma_stream* z, const uint8_t* data, size_t size, std::string* out) {
  z->next_in = data;
  z->avail_in = size;
  std::string chunk(1 << 16, '\0');
  lzma_ret r;
  do {
    z->next_out = reinterpret_cast<uint8_t*>(&chunk[0]);
    z->avail_out = chunk.size();
    r = lzma_code(z, LZMA_FINISH);
    out->append(chunk.data(), chunk.size() - z->avail_out);
  } while (r == LZMA_OK && out->size() <= OUTPUT_LIMIT);
  if (out->size() > OUTPUT_LIMIT || r == LZMA_MEMLIMIT_ERROR || r == LZMA_MEM_ERROR) return LIB_NOT_COMPARED;
  return r == LZMA_STREAM_END ? LIB_DECODED : LIB_REFUSED;
}

LibReading liblzma_reads_xz(const uint8_t* data, size_t size, std::string* out) {
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&z, MEMORY_LIMIT, LZMA_CONCATENATED) != LZMA_OK) abort();
  const LibReading reading = run_liblzma(&z, data, size, out);
  lzma_end(&z);
  return reading;
}

void put_varint(std::vector<uint8_t>& out, uint64_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<uint8_t>(n | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<uint8_t>(n));
}

void put_le32(std::vector<uint8_t>& out, uint32_t n) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

void pad4(std::vector<uint8_t>& out, size_t from) {
  while ((out.size() - from) % 4 != 0) out.push_back(0);
}

std::vector<uint8_t> check_of(uint8_t check, const std::string& plain) {
  std::vector<uint8_t> out;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(plain.data());
  if (check == LZMA_CHECK_CRC32) put_le32(out, lzma_crc32(p, plain.size(), 0));
  if (check == LZMA_CHECK_CRC64) {
    const uint64_t c = lzma_crc64(p, plain.size(), 0);
    put_le32(out, static_cast<uint32_t>(c));
    put_le32(out, static_cast<uint32_t>(c >> 32));
  }
  if (check == LZMA_CHECK_SHA256) {
    out.resize(SHA256_SIZE);
    Hash* h = hash_create(HASH_SHA256, nullptr, 0);
    if (h == nullptr || hash_update(h, p, static_cast<uint32_t>(plain.size())) != CRYPTO_OK ||
        hash_finish(h, out.data()) != CRYPTO_OK) {
      abort();
    }
    hash_destroy(h);
  }
  return out;
}

// The .xz stream around LZMA2 data, with the chain and check the choice
// bytes give.
std::vector<uint8_t> built_stream(const uint8_t* data, size_t size) {
  const uint8_t choice = data[0];
  const uint8_t check = CHECKS[choice & 3];
  const bool x86 = (choice & 4) != 0;
  const bool sizes = (choice & 8) != 0;
  const bool offset = (choice & 16) != 0;
  const uint8_t code = data[1] % 25;   // up to 16 MiB
  const uint32_t start = data[2] | static_cast<uint32_t>(data[3]) << 8 | static_cast<uint32_t>(data[4]) << 16 |
                         static_cast<uint32_t>(data[5]) << 24;
  const uint8_t* packed = data + 6;
  size_t packed_size = size - 6;

  // liblzma's raw reading of the chain: the output the check is of.
  lzma_options_bcj bcj = {offset ? start : 0};
  lzma_options_lzma lzma2 = {};
  lzma2.dict_size = (2u | (code & 1)) << (code / 2 + 11);
  lzma_filter filters[3];
  size_t n = 0;
  if (x86) filters[n++] = {LZMA_FILTER_X86, &bcj};
  filters[n++] = {LZMA_FILTER_LZMA2, &lzma2};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  std::string plain;
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&z, filters) != LZMA_OK) abort();
  if (run_liblzma(&z, packed, packed_size, &plain) == LIB_DECODED) {
    packed_size = z.total_in;
  } else {
    plain.clear();
  }
  lzma_end(&z);

  std::vector<uint8_t> out = {0xFD, '7', 'z', 'X', 'Z', 0x00, 0x00, check};
  put_le32(out, lzma_crc32(out.data() + 6, 2, 0));
  const size_t block = out.size();
  std::vector<uint8_t> header = {0, static_cast<uint8_t>((x86 ? 1 : 0) | (sizes ? 0xC0 : 0))};
  if (sizes) {
    put_varint(header, packed_size);
    put_varint(header, plain.size());
  }
  if (x86) {
    header.insert(header.end(), {0x04, static_cast<uint8_t>(offset ? 4 : 0)});
    if (offset) put_le32(header, start);
  }
  header.insert(header.end(), {0x21, 1, code});
  while ((header.size() + 4) % 4 != 0) header.push_back(0);
  header[0] = static_cast<uint8_t>((header.size() + 4) / 4 - 1);
  put_le32(header, lzma_crc32(header.data(), header.size(), 0));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), packed, packed + packed_size);
  pad4(out, block);
  const std::vector<uint8_t> check_field = check_of(check, plain);
  out.insert(out.end(), check_field.begin(), check_field.end());
  const uint64_t unpadded = header.size() + packed_size + check_field.size();

  const size_t index = out.size();
  out.push_back(0);
  put_varint(out, 1);
  put_varint(out, unpadded);
  put_varint(out, plain.size());
  pad4(out, index);
  put_le32(out, lzma_crc32(out.data() + index, out.size() - index, 0));
  const uint32_t backward = static_cast<uint32_t>((out.size() - index) / 4 - 1);
  std::vector<uint8_t> footer;
  put_le32(footer, backward);
  footer.insert(footer.end(), {0x00, check});
  put_le32(out, lzma_crc32(footer.data(), footer.size(), 0));
  out.insert(out.end(), footer.begin(), footer.end());
  out.insert(out.end(), {'Y', 'Z'});
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const bool built = (data[0] & 1) != 0;
  const size_t run = RUNS[(data[0] >> 1) & 3];
  if (built && size < 7) return 0;
  const std::vector<uint8_t> stream = built ? built_stream(data + 1, size - 1) : std::vector<uint8_t>(data + 1, data + size);

  const LzmaOutcome ours = decode_xz_member(stream.data(), stream.size(), OUTPUT_LIMIT, run);
  std::string theirs;
  const LibReading reading = liblzma_reads_xz(stream.data(), stream.size(), &theirs);
  if (ours.over_limit || reading == LIB_NOT_COMPARED) return 0;
  if (built && ours.result == LZMA_RESULT_UNSUPPORTED) fail("a chain and check the decoder reads are unsupported");
  if (ours.result == LZMA_RESULT_OK) {
    if (reading != LIB_DECODED) fail("the decoder takes what liblzma refuses");
    if (ours.output != theirs) fail("the decoder and liblzma give different output");
  } else if (reading == LIB_DECODED && ours.result != LZMA_RESULT_UNSUPPORTED) {
    fail("liblzma decodes what the decoder refuses");
  }
  return 0;
}
