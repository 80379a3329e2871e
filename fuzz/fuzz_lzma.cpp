// Differential fuzzing of the LZMA decoder against liblzma. Each input is a
// choice byte (bit 0: the member's flag bit 1, which says the end marker
// ends the data; bits 1-2: the size of the input runs), the member's
// declared size in three bytes (up to 16 MiB), then the five properties
// bytes and the range-coded data. The dictionary size in the properties is
// first put between 4 KiB and 16 MiB and rounded up to a multiple of 16, as
// liblzma rounds it, for both decoders.
//
// liblzma decodes the same data as raw LZMA1 with its extended options: with
// the flag, the size unknown and the marker required (its output must then
// come to the declared size); without it, the declared size given and a
// marker allowed after it, as the format lets one follow. Where liblzma
// decodes the data, the decoder must give the same bytes; where it refuses
// it, so must the decoder. Properties with lc + lp above 4, which liblzma
// takes for no stream, must be refused as unsupported.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <lzma.h>

#include "fuzz/lzma_decoding.h"

namespace {

constexpr size_t HEADER = 4;            // the choice byte and the declared size
constexpr size_t PROPERTIES = 5;
constexpr uint32_t DICTIONARY_MAX = 1u << 24;
const size_t RUNS[4] = {4096, 1, 61, 65536};

void fail(const char* what) {
  fprintf(stderr, "lzma check failed: %s\n", what);
  abort();
}

enum LibReading { LIB_DECODED, LIB_REFUSED, LIB_NO_OPTIONS };

// liblzma's reading of the properties and data, with its output up to
// `limit` bytes (more is a refusal: the decoder may not give more).
LibReading liblzma_reads(const uint8_t* properties, const uint8_t* data, size_t size, uint64_t declared,
                         bool end_marker, std::string* out) {
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, properties, PROPERTIES) != LZMA_OK) return LIB_NO_OPTIONS;
  lzma_options_lzma* options = static_cast<lzma_options_lzma*>(filters[0].options);
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  const uint64_t expected = end_marker ? UINT64_MAX : declared;
  options->ext_flags = end_marker ? 0 : LZMA_LZMA1EXT_ALLOW_EOPM;
  options->ext_size_low = static_cast<uint32_t>(expected);
  options->ext_size_high = static_cast<uint32_t>(expected >> 32);
  lzma_stream z = LZMA_STREAM_INIT;
  const lzma_ret started = lzma_raw_decoder(&z, filters);
  free(options);
  if (started != LZMA_OK) {
    lzma_end(&z);
    return LIB_NO_OPTIONS;
  }
  z.next_in = data;
  z.avail_in = size;
  std::string chunk(1 << 16, '\0');
  lzma_ret r;
  do {
    z.next_out = reinterpret_cast<uint8_t*>(&chunk[0]);
    z.avail_out = chunk.size();
    r = lzma_code(&z, LZMA_FINISH);
    out->append(chunk.data(), chunk.size() - z.avail_out);
  } while (r == LZMA_OK && out->size() <= declared);
  lzma_end(&z);
  return r == LZMA_STREAM_END && out->size() == declared ? LIB_DECODED : LIB_REFUSED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HEADER + PROPERTIES || size > (1u << 20)) return 0;
  const bool end_marker = (data[0] & 1) != 0;
  const size_t run = RUNS[(data[0] >> 1) & 3];
  const uint64_t declared = data[1] | static_cast<uint32_t>(data[2]) << 8 | static_cast<uint32_t>(data[3]) << 16;
  std::vector<uint8_t> member(data + HEADER, data + size);
  uint32_t dictionary = member[1] | static_cast<uint32_t>(member[2]) << 8 | static_cast<uint32_t>(member[3]) << 16 |
                        static_cast<uint32_t>(member[4]) << 24;
  dictionary = dictionary < 4096 ? 4096 : dictionary > DICTIONARY_MAX ? DICTIONARY_MAX : dictionary;
  dictionary = (dictionary + 15) & ~15u;
  for (int i = 0; i < 4; ++i) member[1 + i] = static_cast<uint8_t>(dictionary >> (8 * i));

  const LzmaOutcome ours = decode_lzma_member(member.data(), member.size(), declared, end_marker, run);
  std::string theirs;
  const LibReading reading = liblzma_reads(member.data(), member.data() + PROPERTIES, member.size() - PROPERTIES,
                                           declared, end_marker, &theirs);
  if (ours.over_limit) fail("the decoder gave more than the declared size");
  switch (reading) {
    case LIB_NO_OPTIONS:
      if (ours.result != LZMA_RESULT_UNSUPPORTED && ours.result != LZMA_RESULT_BAD_DATA) {
        fail("properties liblzma refuses are taken");
      }
      if (member[0] < 9 * 5 * 5 && ours.result != LZMA_RESULT_UNSUPPORTED) fail("lc + lp above 4 not unsupported");
      break;
    case LIB_DECODED:
      if (ours.result != LZMA_RESULT_OK) fail("liblzma decodes what the decoder refuses");
      if (ours.output != theirs) fail("the decoder and liblzma give different output");
      break;
    case LIB_REFUSED:
      if (ours.result == LZMA_RESULT_OK) fail("the decoder takes what liblzma refuses");
      break;
  }
  return 0;
}
