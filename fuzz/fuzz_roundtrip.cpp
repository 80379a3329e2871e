// Round trip: the input's first bytes choose a zlib level, strategy, window
// and memory level, the rest is compressed by zlib as a raw stream, and the
// decoder must give it back exactly, by each of its paths.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <zlib.h>

#include "fuzz/member_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1u << 18)) return 0;
  static const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  const int level = data[0] % 10;
  const int strategy = strategies[data[1] % 5];
  const int window_bits = -(9 + data[2] % 7);   // 9..15
  const int memory = 1 + (data[2] >> 4) % 9;
  const std::string plain(reinterpret_cast<const char*>(data) + 3, size - 3);

  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, window_bits, memory, strategy) != Z_OK) abort();
  std::string stream(deflateBound(&z, plain.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(&stream[0]);
  z.avail_out = static_cast<uInt>(stream.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) abort();
  stream.resize(z.total_out);
  deflateEnd(&z);

  static const struct {
    InflatePath path;
    const char* name;
  } paths[] = {{INFLATE_FAST_PATH, "fast"},
               {INFLATE_FAST_PATH_PLAIN, "fast, plain"},
               {INFLATE_FAST_PATH_32BIT, "fast 32-bit"},
               {INFLATE_BYTE_PATH_ONLY, "byte"}};
  for (const auto& p : paths) {
    const MemberOutcome o = decode_member(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), p.path,
                                          plain.size() + 1);
    if (o.result != INFLATE_OK || o.output != plain) {
      fprintf(stderr, "round trip failed: level %d strategy %d window %d (%s path), result %d\n", level, strategy,
              window_bits, p.name, static_cast<int>(o.result));
      abort();
    }
  }
  return 0;
}
