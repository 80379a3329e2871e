// Differential fuzzing of the deflate decoder. Each input is a raw deflate
// stream, decoded as one member straight from memory four times: with the
// fast path's 64-bit bit buffer (in both forms of its loop) and 32-bit one,
// and with every code through the byte path. All must give the same result,
// the same output and stop reading at the same byte. The same holds for the
// input read as a Deflate64 stream, which zlib does not read: there the byte
// path is the only reference (the seeds include 7-Zip's Deflate64 streams,
// and the unit tests hold it to known output). Where zlib decodes the
// stream to its end, the decoder must too, to the same bytes; where zlib
// rejects it, so must the decoder, with one exception: a dynamic block may
// declare up to 288 literal/length and 32 distance codes here (the extra
// codes fail only where they occur), where zlib rejects more than 286 and 30
// at once; where the decoder takes such a stream, its output must begin with
// what zlib gave before it stopped.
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
// Where a Deflate64 stream is stopped: past three turns of its buffer.
constexpr size_t OUTPUT_LIMIT64 = 1u << 18;

void fail(const char* what, bool deflate64 = false) {
  fprintf(stderr, "inflate check failed%s: %s\n", deflate64 ? " (Deflate64)" : "", what);
  abort();
}

// What zlib made of a raw stream.
enum ZlibReading {
  ZLIB_DECODED,          // it reached the end of the final block within the input
  ZLIB_REJECTED,
  ZLIB_REJECTED_COUNTS,  // it stopped at a block declaring more codes than it takes
};

// zlib's reading of a raw stream, with its output so far.
ZlibReading zlib_reads(const uint8_t* data, size_t size, std::string* out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) abort();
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
  const bool counts = r == Z_DATA_ERROR && z.msg != nullptr &&
                      strcmp(z.msg, "too many length or distance symbols") == 0;
  inflateEnd(&z);
  if (r == Z_STREAM_END) return ZLIB_DECODED;
  return counts ? ZLIB_REJECTED_COUNTS : ZLIB_REJECTED;
}

// The stream decoded on every path; they must agree. The fast path's
// outcome. A Deflate64 stream is stopped once its output reaches the limit:
// one code of a few bits may stand for 65538 bytes, and a small input for
// gigabytes.
MemberOutcome decode_on_every_path(const uint8_t* data, size_t size, bool deflate64) {
  // The byte path builds its tables in memory of their own, which the
  // others build in the state's room.
  const size_t limit = deflate64 ? OUTPUT_LIMIT64 : OUTPUT_LIMIT;
  const MemberOutcome slow =
      decode_member(data, size, INFLATE_BYTE_PATH_ONLY, limit, false, true, deflate64, deflate64);
  MemberOutcome fast;
  for (InflatePath path : {INFLATE_FAST_PATH, INFLATE_FAST_PATH_PLAIN, INFLATE_FAST_PATH_32BIT}) {
    fast = decode_member(data, size, path, limit, false, false, deflate64, deflate64);
    if (fast.result != slow.result) fail("fast and byte path give different results", deflate64);
    if (fast.output != slow.output || fast.crc != slow.crc) {
      fail("fast and byte path give different output", deflate64);
    }
    if (fast.stop != slow.stop) fail("fast and byte path stop reading at different bytes", deflate64);
  }
  return fast;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  decode_on_every_path(data, size, true);
  const MemberOutcome fast = decode_on_every_path(data, size, false);

  std::string expected;
  const ZlibReading zlib = zlib_reads(data, size, &expected);
  if (zlib == ZLIB_DECODED) {
    MemberOutcome checked = fast;
    if (checked.result != INFLATE_OK) {
      // zlib also takes a block that declares length codes but no distance
      // code, while none of them occurs; the decoder rejects it. Without
      // that rule, it must decode the stream as zlib does.
      checked = decode_member(data, size, INFLATE_FAST_PATH, OUTPUT_LIMIT, true);
    }
    if (checked.result != INFLATE_OK) fail("zlib decodes the stream, the decoder does not");
    if (checked.output.compare(0, std::string::npos, expected) != 0) fail("output differs from zlib's");
  } else if (zlib == ZLIB_REJECTED_COUNTS) {
    // Where the decoder takes the stream, what zlib gave must be its start.
    if (fast.result == INFLATE_OK && fast.output.compare(0, expected.size(), expected) != 0) {
      fail("output differs from zlib's before its stop");
    }
  } else if (fast.result == INFLATE_OK) {
    fail("zlib rejects the stream, the decoder takes it");
  }
  return 0;
}
