// decode_member (see member_decoder.h).
#include "fuzz/member_decoder.h"

#include <memory>

#include "codec/crc32.h"

namespace {

// The engine's input block.
constexpr size_t INPUT_RUN = 8192;

// Input kept in memory and handed out in runs of INPUT_RUN bytes.
struct MemoryInput {
  const uint8_t* data;
  size_t size;
  size_t handed;           // bytes handed to the decoder so far
};

// For example, a 20000-byte stream gives runs of 8192, 8192 and 3616, then 0.
uint32_t refill(void* context, const uint8_t** data) {
  MemoryInput& in = *static_cast<MemoryInput*>(context);
  const size_t run = in.size - in.handed < INPUT_RUN ? in.size - in.handed : INPUT_RUN;
  *data = in.data + in.handed;
  in.handed += run;
  return static_cast<uint32_t>(run);
}

// `crc` runs over every byte delivered, while `text` keeps only the first `limit` bytes.
struct CapturedOutput {
  std::string* text;
  size_t limit;
  bool stop_at_limit;
  uint32_t crc;
};

// The CRC is updated over the whole piece before it is trimmed, so it covers output past the limit
// too. For example, with limit 100, 90 kept and a piece of 30: 10 bytes are appended, and with
// stop_at_limit the size of 100 stops the decoder.
InflateSinkAnswer take(void* context, const uint8_t* data, uint32_t count, bool) {
  CapturedOutput& out = *static_cast<CapturedOutput*>(context);
  out.crc = crc32_update(out.crc, data, count);
  const size_t room = out.text->size() < out.limit ? out.limit - out.text->size() : 0;
  out.text->append(reinterpret_cast<const char*>(data), count < room ? count : room);
  return out.stop_at_limit && out.text->size() == out.limit ? INFLATE_STOP : INFLATE_GO_ON;
}

}  // namespace

MemberOutcome decode_member(const uint8_t* data, size_t size, InflatePath path, size_t output_limit,
                            bool lengths_without_distances, bool tables_in_own_memory, bool deflate64,
                            bool stop_at_limit) {
  MemberOutcome o{};
  // The window buffer is sized for the kind of stream and zero-filled by the trailing ().
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[deflate64 ? INFLATE64_BUFFER_SIZE : INFLATE_BUFFER_SIZE]());
  std::unique_ptr<InflateState> state(new InflateState());
  state->buffer = buffer.get();
  state->deflate64 = deflate64;
  state->path = path;
  state->lengths_without_distances = lengths_without_distances;
  state->tables_in_own_memory = tables_in_own_memory;

  MemoryInput in{data, size, 0};
  CapturedOutput out{&o.output, output_limit, stop_at_limit, 0};
  o.result = inflate_stream(state.get(), InflateSource{refill, &in, static_cast<int64_t>(size)},
                            InflateSink{take, &out});
  // The offset where decoding ended: bytes handed minus those the decoder holds unread. For
  // example, 8192 handed and 100 unread give 8092.
  o.stop = static_cast<int64_t>(in.handed) - inflate_unconsumed(state.get());
  o.crc = out.crc;
  // The tables are freed while the state still exists, before both unique_ptrs release their
  // memory.
  inflate_free_tables(state.get());
  return o;
}
