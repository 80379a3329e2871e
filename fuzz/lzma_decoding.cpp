// decode_lzma_member and decode_xz_member (see lzma_decoding.h).
#include "fuzz/lzma_decoding.h"

#include <memory>
#include <vector>

#include "codec/lzma_stream.h"
#include "codec/xz_decoder.h"

namespace {

// Input kept in memory and handed out in runs of at most `run` bytes; `handed` counts the bytes
// given so far and is the offset of the next run.
struct MemoryInput {
  const uint8_t* data;
  size_t size;
  size_t handed;
  size_t run;
};

// Returns the next run, the smaller of what is left and `run`, and 0 once all is handed. For
// example, size 10 and run 4 give runs of 4, 4 and 2, then 0.
uint32_t refill(void* context, const uint8_t** data) {
  MemoryInput& in = *static_cast<MemoryInput*>(context);
  const size_t count = in.size - in.handed < in.run ? in.size - in.handed : in.run;
  *data = in.data + in.handed;
  in.handed += count;
  return static_cast<uint32_t>(count);
}

// Output is kept in the outcome's string; `limit` caps its total length.
struct CappedOutput {
  LzmaOutcome* outcome;
  uint64_t limit;
};

// A piece that would take the output past the limit is refused whole. For example, 10 bytes under
// the limit and a piece of 20: nothing is appended, over_limit is set and the false return stops
// the decoder.
bool take(void* context, const uint8_t* data, uint32_t count) {
  CappedOutput& out = *static_cast<CappedOutput*>(context);
  if (out.outcome->output.size() + count > out.limit) {
    out.outcome->over_limit = true;
    return false;
  }
  out.outcome->output.append(reinterpret_cast<const char*>(data), count);
  return true;
}

}  // namespace

LzmaOutcome decode_lzma_member(const uint8_t* properties_and_stream, size_t size, uint64_t declared,
                               bool end_marker, size_t run) {
  // The writer's version (9.20) and the size of the properties.
  std::vector<uint8_t> member = {9, 20, 5, 0};
  // The header goes in front so the decoder reads the member exactly as it would read it from a
  // ZIP file.
  member.insert(member.end(), properties_and_stream, properties_and_stream + size);
  std::unique_ptr<LzmaDecoder> d(new LzmaDecoder());
  LzmaOutcome o{};
  MemoryInput in{member.data(), member.size(), 0, run};
  // The declared size is also the sink's cap, so output beyond it stops the decoder and is marked
  // over_limit.
  CappedOutput out{&o, declared};
  o.result = decode_zip_lzma(d.get(), LzmaSource{refill, &in}, LzmaSink{take, &out}, declared, end_marker);
  // The decoder's own memory is released here, before the unique_ptr deletes the decoder object.
  release_lzma_memory(d.get());
  return o;
}

LzmaOutcome decode_xz_member(const uint8_t* data, size_t size, uint64_t limit, size_t run) {
  std::unique_ptr<LzmaDecoder> d(new LzmaDecoder());
  std::unique_ptr<XzDecoder> x(new XzDecoder());
  LzmaOutcome o{};
  MemoryInput in{data, size, 0, run};
  CappedOutput out{&o, limit};
  // `limit` is given both to the sink and to decode_xz.
  o.result = decode_xz(x.get(), d.get(), LzmaSource{refill, &in}, LzmaSink{take, &out}, limit);
  release_lzma_memory(d.get());
  return o;
}
