// The .xz container (see xz_decoder.h). The blocks' LZMA2 data goes through
// the LZMA decoder's window, whose sink here is the block's own: the x86
// converter where the chain has it, then the check and the count of the
// block's output, then the caller's sink.
#include "codec/xz_decoder.h"

#include "codec/crc32.h"
#include "codec/lzma2_decoder.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t STREAM_HEADER_SIZE = 12;
constexpr uint32_t STREAM_FOOTER_SIZE = 12;
constexpr uint8_t HEADER_MAGIC[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr uint8_t FOOTER_MAGIC[2] = {'Y', 'Z'};
constexpr uint32_t STREAM_CHECK_BITS = 0x0F;          // in the second byte of the stream flags
constexpr uint32_t BLOCK_FILTER_COUNT = 0x03;         // block flags: the number of filters less one
constexpr uint32_t BLOCK_RESERVED = 0x3C;
constexpr uint32_t BLOCK_COMPRESSED_SIZE = 0x40;      // the header states the compressed size
constexpr uint32_t BLOCK_UNCOMPRESSED_SIZE = 0x80;    // ... and the uncompressed size
constexpr uint32_t CRC_SIZE = 4;
constexpr uint32_t ALIGNMENT = 4;                     // blocks, the index and padding come in steps of four
constexpr uint64_t FILTER_X86 = 0x04;
constexpr uint64_t FILTER_LZMA2 = 0x21;
constexpr uint32_t LZMA2_DICTIONARY_CODE_MAX = 40;    // 4 GiB - 1; the top two bits are reserved too
constexpr uint32_t VARINT_BYTES_MAX = 9;

uint32_t le32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool same_bytes(const uint8_t* a, const uint8_t* b, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool read_bytes(StagedInput* in, uint8_t* out, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const int b = staged_byte(in);
    if (b < 0) return false;
    out[i] = static_cast<uint8_t>(b);
  }
  return true;
}

// A variable-length integer: seven bits a byte, the least significant
// first, the top bit set on all bytes but the last; at most nine bytes, and
// a longer form never closes with a zero byte. next() gives the bytes, -1
// at their end.
template <class NextByte>
bool read_varint(NextByte next, uint64_t* value) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < VARINT_BYTES_MAX; ++i) {
    const int b = next();
    if (b < 0 || (i > 0 && b == 0)) return false;
    v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      *value = v;
      return true;
    }
  }
  return false;
}

// The same integer as the index stores it, added to a CRC-32.
uint32_t crc_of_varint(uint32_t crc, uint64_t value) {
  uint8_t bytes[VARINT_BYTES_MAX + 1];
  uint32_t n = 0;
  while (value >= 0x80) {
    bytes[n++] = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  bytes[n++] = static_cast<uint8_t>(value);
  return crc32_update(crc, bytes, n);
}

// Output of the block in work, past the converter: checked, counted, handed on.
bool emit(XzDecoder* x, const uint8_t* data, uint32_t count) {
  if (count == 0) return true;
  update_xz_check(&x->check, data, count);
  x->block_output += count;
  return x->out.take(x->out.context, data, count);
}

// The window's sink while a block is decoded: its LZMA2 output.
bool take_block_output(void* context, const uint8_t* data, uint32_t count) {
  XzDecoder* x = static_cast<XzDecoder*>(context);
  if (!x->converting) return emit(x, data, count);
  uint8_t* const buffer = x->converter_buffer;
  while (count > 0) {
    uint32_t piece = XZ_CONVERTER_BUFFER - x->converter_filled;
    if (piece > count) piece = count;
    mem_copy(buffer + x->converter_filled, data, piece);
    x->converter_filled += piece;
    data += piece;
    count -= piece;
    const uint32_t done = convert_x86(&x->x86, buffer, x->converter_filled);
    if (!emit(x, buffer, done)) return false;
    // The few bytes that wait for the next ones move to the front.
    const uint32_t rest = x->converter_filled - done;
    for (uint32_t i = 0; i < rest; ++i) buffer[i] = buffer[done + i];
    x->converter_filled = rest;
  }
  return true;
}

// The dictionary size of LZMA2's properties byte: 2 or 3 times a power of
// two from 4 KiB up, the largest code meaning 4 GiB - 1.
uint32_t lzma2_dictionary_size(uint32_t code) {
  if (code == LZMA2_DICTIONARY_CODE_MAX) return 0xFFFFFFFF;
  return (2 | (code & 1)) << (code / 2 + 11);
}

// What a block's header says about it.
struct BlockHeader {
  uint32_t size;
  uint32_t flags;
  uint64_t compressed_size;     // where the flags say it is stated
  uint64_t uncompressed_size;
  uint32_t dictionary_size;
  bool x86;
  uint32_t start_offset;        // of the x86 converter
};

// Reads the rest of a block header whose first byte is `first` and takes
// its fields in.
LzmaResult read_block_header(XzDecoder* x, StagedInput* in, uint32_t first, BlockHeader* b) {
  uint8_t* const h = x->header;
  b->size = (first + 1) * 4;
  h[0] = static_cast<uint8_t>(first);
  if (!read_bytes(in, h + 1, b->size - 1)) return LZMA_RESULT_BAD_DATA;
  const uint32_t body = b->size - CRC_SIZE;
  if (crc32_update(0, h, body) != le32(h + body)) return LZMA_RESULT_BAD_DATA;
  b->flags = h[1];
  if ((b->flags & BLOCK_RESERVED) != 0) return LZMA_RESULT_UNSUPPORTED;
  uint32_t at = 2;
  auto next = [&]() -> int { return at < body ? h[at++] : -1; };
  if ((b->flags & BLOCK_COMPRESSED_SIZE) != 0 && (!read_varint(next, &b->compressed_size) || b->compressed_size == 0)) {
    return LZMA_RESULT_BAD_DATA;
  }
  if ((b->flags & BLOCK_UNCOMPRESSED_SIZE) != 0 && !read_varint(next, &b->uncompressed_size)) {
    return LZMA_RESULT_BAD_DATA;
  }
  // The chain this decoder reads: the x86 converter at most once, in front
  // of LZMA2, which comes last.
  const uint32_t filters = (b->flags & BLOCK_FILTER_COUNT) + 1;
  b->x86 = false;
  b->start_offset = 0;
  for (uint32_t f = 0; f < filters; ++f) {
    uint64_t id;
    uint64_t properties_size;
    if (!read_varint(next, &id) || !read_varint(next, &properties_size) || properties_size > body - at) {
      return LZMA_RESULT_BAD_DATA;
    }
    const uint8_t* properties = h + at;
    at += static_cast<uint32_t>(properties_size);
    const bool last = f + 1 == filters;
    if (id == FILTER_LZMA2 && last && properties_size == 1 && properties[0] <= LZMA2_DICTIONARY_CODE_MAX) {
      b->dictionary_size = lzma2_dictionary_size(properties[0]);
    } else if (id == FILTER_X86 && !last && !b->x86 && (properties_size == 0 || properties_size == 4)) {
      b->x86 = true;
      if (properties_size == 4) b->start_offset = le32(properties);
    } else {
      return LZMA_RESULT_UNSUPPORTED;
    }
  }
  // Header padding: null bytes, or a field this decoder does not know.
  for (; at < body; ++at) {
    if (h[at] != 0) return LZMA_RESULT_UNSUPPORTED;
  }
  return LZMA_RESULT_OK;
}

// The block's data, its padding and its check, once its header is read.
LzmaResult decode_block_data(XzDecoder* x, LzmaDecoder* d, const BlockHeader& b, uint32_t check_type) {
  StagedInput* in = &d->input;
  x->converting = b.x86;
  x->converter_filled = 0;
  x->block_output = 0;
  if (b.x86) start_x86(&x->x86, b.start_offset);
  const uint64_t start = staged_offset(in);
  LzmaResult result = decode_lzma2(d);
  // The converter's last bytes stay as they are.
  if (result == LZMA_RESULT_OK && !emit(x, x->converter_buffer, b.x86 ? x->converter_filled : 0)) {
    result = LZMA_RESULT_STOPPED;
  }
  if (result != LZMA_RESULT_OK) return result;
  const uint64_t compressed = staged_offset(in) - start;
  if (((b.flags & BLOCK_COMPRESSED_SIZE) != 0 && compressed != b.compressed_size) ||
      ((b.flags & BLOCK_UNCOMPRESSED_SIZE) != 0 && x->block_output != b.uncompressed_size)) {
    return LZMA_RESULT_BAD_DATA;
  }
  for (uint64_t n = compressed; n % ALIGNMENT != 0; ++n) {
    if (staged_byte(in) != 0) return LZMA_RESULT_BAD_DATA;
  }
  const uint32_t check_size = xz_check_size(check_type);
  uint8_t stored[XZ_CHECK_SIZE_MAX];
  uint8_t computed[XZ_CHECK_SIZE_MAX];
  if (!read_bytes(in, stored, check_size)) return LZMA_RESULT_BAD_DATA;
  if (!finish_xz_check(&x->check, computed)) return LZMA_RESULT_NO_MEMORY;
  if (!same_bytes(stored, computed, check_size)) return LZMA_RESULT_BAD_DATA;
  // The block's record, as the index should have it.
  const uint64_t unpadded = b.size + compressed + check_size;
  ++x->blocks;
  x->unpadded_sum += unpadded;
  x->uncompressed_sum += x->block_output;
  x->records_crc = crc_of_varint(crc_of_varint(x->records_crc, unpadded), x->block_output);
  return LZMA_RESULT_OK;
}

LzmaResult decode_block(XzDecoder* x, LzmaDecoder* d, uint32_t first, uint32_t check_type, uint64_t size_bound) {
  BlockHeader b;
  LzmaResult result = read_block_header(x, &d->input, first, &b);
  if (result != LZMA_RESULT_OK) return result;
  result = prepare_window(d, b.dictionary_size, size_bound, nullptr, 0);
  if (result != LZMA_RESULT_OK) return result;
  if (!start_xz_check(&x->check, check_type)) return LZMA_RESULT_NO_MEMORY;
  result = decode_block_data(x, d, b, check_type);
  drop_xz_check(&x->check);
  return result;
}

// The index, after its indicator byte: the number of records, the records,
// padding and its CRC-32, held against the blocks decoded. Its size in
// bytes goes to *size.
LzmaResult read_index(XzDecoder* x, StagedInput* in, uint64_t* size) {
  const uint8_t indicator = 0;
  uint32_t crc = crc32_update(0, &indicator, 1);
  uint32_t records_crc = 0;
  bool in_records = false;
  uint64_t read = 1;
  auto next = [&]() -> int {
    const int b = staged_byte(in);
    if (b < 0) return b;
    const uint8_t byte = static_cast<uint8_t>(b);
    crc = crc32_update(crc, &byte, 1);
    if (in_records) records_crc = crc32_update(records_crc, &byte, 1);
    ++read;
    return b;
  };
  uint64_t count;
  if (!read_varint(next, &count) || count != x->blocks) return LZMA_RESULT_BAD_DATA;
  in_records = true;
  uint64_t unpadded_sum = 0;
  uint64_t uncompressed_sum = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t unpadded;
    uint64_t uncompressed;
    if (!read_varint(next, &unpadded) || !read_varint(next, &uncompressed)) return LZMA_RESULT_BAD_DATA;
    unpadded_sum += unpadded;
    uncompressed_sum += uncompressed;
  }
  in_records = false;
  while (read % ALIGNMENT != 0) {
    if (next() != 0) return LZMA_RESULT_BAD_DATA;
  }
  uint8_t stored[CRC_SIZE];
  if (!read_bytes(in, stored, CRC_SIZE) || le32(stored) != crc) return LZMA_RESULT_BAD_DATA;
  if (unpadded_sum != x->unpadded_sum || uncompressed_sum != x->uncompressed_sum || records_crc != x->records_crc) {
    return LZMA_RESULT_BAD_DATA;
  }
  *size = read + CRC_SIZE;
  return LZMA_RESULT_OK;
}

LzmaResult decode_stream(XzDecoder* x, LzmaDecoder* d, uint64_t size_bound) {
  StagedInput* in = &d->input;
  uint8_t header[STREAM_HEADER_SIZE];
  if (!read_bytes(in, header, STREAM_HEADER_SIZE) || !same_bytes(header, HEADER_MAGIC, sizeof HEADER_MAGIC) ||
      crc32_update(0, header + 6, 2) != le32(header + 8)) {
    return LZMA_RESULT_BAD_DATA;
  }
  // Flags this version of the format does not define, or a check that is
  // not computed here: a stream for another decoder.
  const uint32_t check_type = header[7] & STREAM_CHECK_BITS;
  if (header[6] != 0 || (header[7] & ~STREAM_CHECK_BITS) != 0 || !xz_check_known(check_type)) {
    return LZMA_RESULT_UNSUPPORTED;
  }
  x->blocks = 0;
  x->unpadded_sum = 0;
  x->uncompressed_sum = 0;
  x->records_crc = 0;
  for (;;) {
    const int first = staged_byte(in);
    if (first < 0) return LZMA_RESULT_BAD_DATA;
    if (first == 0) break;   // the index indicator
    const LzmaResult result = decode_block(x, d, static_cast<uint32_t>(first), check_type, size_bound);
    if (result != LZMA_RESULT_OK) return result;
  }
  uint64_t index_size;
  const LzmaResult result = read_index(x, in, &index_size);
  if (result != LZMA_RESULT_OK) return result;
  uint8_t footer[STREAM_FOOTER_SIZE];
  if (!read_bytes(in, footer, STREAM_FOOTER_SIZE) || crc32_update(0, footer + 4, 6) != le32(footer) ||
      (static_cast<uint64_t>(le32(footer + 4)) + 1) * 4 != index_size || footer[8] != header[6] ||
      footer[9] != header[7] || !same_bytes(footer + 10, FOOTER_MAGIC, sizeof FOOTER_MAGIC)) {
    return LZMA_RESULT_BAD_DATA;
  }
  return LZMA_RESULT_OK;
}

}  // namespace

LzmaResult decode_xz(XzDecoder* x, LzmaDecoder* d, const LzmaSource& source, const LzmaSink& sink,
                     uint64_t size_bound) {
  x->out = sink;
  x->check.sha256 = nullptr;
  d->window.sink = LzmaSink{take_block_output, x};
  staged_start(&d->input, source);
  StagedInput* in = &d->input;
  for (;;) {
    const LzmaResult result = decode_stream(x, d, size_bound);
    if (result != LZMA_RESULT_OK) return result;
    // Stream padding, then the end of the data or the next stream.
    uint64_t zeros = 0;
    int b;
    while ((b = staged_byte(in)) == 0) ++zeros;
    if (zeros % ALIGNMENT != 0) return LZMA_RESULT_BAD_DATA;
    if (b < 0) return LZMA_RESULT_OK;
    --in->next;
  }
}
