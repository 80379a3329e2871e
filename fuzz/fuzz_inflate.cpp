// Differential fuzzing of the deflate decoder. Each input is a raw deflate
// stream, decoded as one member straight from memory three times: with the
// fast path's 64-bit and 32-bit bit buffers and with every code through the
// byte path. All must give the same result, the same output and stop reading
// at the same byte. Where zlib decodes the stream to its end, the decoder
// must too, to the same bytes; where zlib rejects it, so must the decoder.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <zlib.h>

#include "fuzz/member_decoder.h"

namespace {

// Output beyond this is not compared byte for byte (a small input can ask
// for a great deal); its length still is.
constexpr size_t OUTPUT_LIMIT = 1u << 22;

void fail(const char* what) {
  fprintf(stderr, "inflate check failed: %s\n", what);
  abort();
}

// zlib's reading of a raw stream: true with its output when it reaches the
// end of the final block within the input.
bool zlib_decodes(const uint8_t* data, size_t size, std::string* out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  std::string chunk(1 << 16, '\0');
  int r;
  do {
    z.next_out = reinterpret_cast<Bytef*>(&chunk[0]);
    z.avail_out = static_cast<uInt>(chunk.size());
    r = inflate(&z, Z_NO_FLUSH);
    const size_t produced = chunk.size() - z.avail_out;
    const size_t room = out->size() < OUTPUT_LIMIT ? OUTPUT_LIMIT - out->size() : 0;
    out->append(chunk.data(), produced < room ? produced : room);
  } while (r == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const MemberOutcome slow = decode_member(data, size, INFLATE_BYTE_PATH_ONLY, OUTPUT_LIMIT);
  MemberOutcome fast;
  for (InflatePath path : {INFLATE_FAST_PATH, INFLATE_FAST_PATH_PLAIN, INFLATE_FAST_PATH_32BIT}) {
    fast = decode_member(data, size, path, OUTPUT_LIMIT);
    if (fast.result != slow.result) fail("fast and byte path give different results");
    if (fast.output != slow.output || fast.crc != slow.crc) {
      fail("fast and byte path give different output");
    }
    if (fast.stop != slow.stop) fail("fast and byte path stop reading at different bytes");
  }

  std::string expected;
  if (zlib_decodes(data, size, &expected)) {
    MemberOutcome checked = fast;
    if (checked.result != INFLATE_OK) {
      // zlib also takes a block that declares length codes but no distance
      // code, while none of them occurs; the decoder rejects it. Without
      // that rule, it must decode the stream as zlib does.
      checked = decode_member(data, size, INFLATE_FAST_PATH, OUTPUT_LIMIT, true);
    }
    if (checked.result != INFLATE_OK) fail("zlib decodes the stream, the decoder does not");
    if (checked.output.compare(0, std::string::npos, expected) != 0) fail("output differs from zlib's");
  } else if (fast.result == INFLATE_OK) {
    fail("zlib rejects the stream, the decoder takes it");
  }
  return 0;
}
