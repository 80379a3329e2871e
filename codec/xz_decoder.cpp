// The .xz container (see xz_decoder.h). The blocks' LZMA2 data goes through
// the LZMA decoder's window, whose sink here is the block's own: the x86
// converter where the chain has it, then the check and the count of the
// block's output, then the caller's sink.
//
// The headers, the index and the footer are read field by field straight
// from the input, their CRC-32 running over the bytes as they go; a block
// header is read to its end whatever its fields hold, so that its CRC-32
// decides between damage and a field this decoder does not know.
#include "codec/xz_decoder.h"

#include "codec/crc32.h"
#include "codec/lzma2_decoder.h"
#include "platform/platform.h"

namespace {

// The container's steps run once a block or a stream: each stays a function
// of its own, which keeps the stub smaller than inlining them where they are
// called.
#define STEP __attribute__((noinline))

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

// Bytes of the input read as fields: counted, and under a CRC-32.
struct FieldReader {
  StagedInput* in;
  uint32_t count;          // bytes read (an index of 4 GiB or more is refused)
  uint32_t limit;          // no byte is read past this count
  uint32_t crc;            // of the bytes read
};

FieldReader fields_of(StagedInput* in) { return FieldReader{in, 0, ~0u, 0}; }

// The next byte, or -1 at the end of the input or of the fields.
int field_byte(FieldReader& r) {
  const int b = r.count < r.limit ? staged_byte(r.in) : -1;
  if (b >= 0) {
    const uint8_t byte = static_cast<uint8_t>(b);
    r.crc = crc32_update(r.crc, &byte, 1);
    ++r.count;
  }
  return b;
}

// A little-endian 32-bit field. False at the end.
bool field_le32(FieldReader& r, uint32_t* value) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const int b = field_byte(r);
    if (b < 0) return false;
    v |= static_cast<uint32_t>(b) << (8 * i);
  }
  *value = v;
  return true;
}

// A variable-length integer: seven bits a byte, the least significant
// first, the top bit set on all bytes but the last; at most nine bytes, and
// a longer form never closes with a zero byte.
bool field_varint(FieldReader& r, uint64_t* value) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < VARINT_BYTES_MAX; ++i) {
    const int b = field_byte(r);
    if (b < 0 || (i > 0 && b == 0)) return false;
    v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      *value = v;
      return true;
    }
  }
  return false;
}

// Whether the next fields hold these bytes.
bool field_bytes_are(FieldReader& r, const uint8_t* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (field_byte(r) != bytes[i]) return false;
  }
  return true;
}

// A block's record (its unpadded and its uncompressed size), added to a
// CRC-32 of the records, which the blocks and the index must give alike.
uint32_t add_record(uint32_t crc, uint64_t unpadded, uint64_t uncompressed) {
  const uint64_t record[2] = {unpadded, uncompressed};
  return crc32_update(crc, reinterpret_cast<const uint8_t*>(record), sizeof record);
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

// The fields of a block header between its flags and its padding. The
// chain read is the x86 converter at most once, in front of LZMA2, which
// comes last.
STEP LzmaResult read_block_fields(FieldReader& r, BlockHeader* b) {
  const int flags = field_byte(r);
  if (flags < 0) return LZMA_RESULT_BAD_DATA;
  b->flags = static_cast<uint32_t>(flags);
  if ((b->flags & BLOCK_RESERVED) != 0) return LZMA_RESULT_UNSUPPORTED;
  if ((b->flags & BLOCK_COMPRESSED_SIZE) != 0 && (!field_varint(r, &b->compressed_size) || b->compressed_size == 0)) {
    return LZMA_RESULT_BAD_DATA;
  }
  if ((b->flags & BLOCK_UNCOMPRESSED_SIZE) != 0 && !field_varint(r, &b->uncompressed_size)) {
    return LZMA_RESULT_BAD_DATA;
  }
  const uint32_t filters = (b->flags & BLOCK_FILTER_COUNT) + 1;
  for (uint32_t f = 0; f < filters; ++f) {
    uint64_t id;
    uint64_t properties_size;
    if (!field_varint(r, &id) || !field_varint(r, &properties_size)) return LZMA_RESULT_BAD_DATA;
    const bool last = f + 1 == filters;
    if (id == FILTER_LZMA2 && last && properties_size == 1) {
      const int code = field_byte(r);
      if (code < 0 || code > static_cast<int>(LZMA2_DICTIONARY_CODE_MAX)) return LZMA_RESULT_UNSUPPORTED;
      b->dictionary_size = code == LZMA2_DICTIONARY_CODE_MAX ? 0xFFFFFFFF : (2u | (code & 1)) << (code / 2 + 11);
    } else if (id == FILTER_X86 && !last && !b->x86 && (properties_size == 0 || properties_size == 4)) {
      b->x86 = true;
      if (properties_size == 4 && !field_le32(r, &b->start_offset)) return LZMA_RESULT_BAD_DATA;
    } else {
      return LZMA_RESULT_UNSUPPORTED;
    }
  }
  return LZMA_RESULT_OK;
}

// A block header whose first byte (its size) was `first`.
STEP LzmaResult read_block_header(StagedInput* in, uint32_t first, BlockHeader* b) {
  const uint8_t size_byte = static_cast<uint8_t>(first);
  FieldReader r = fields_of(in);
  r.crc = crc32_update(0, &size_byte, 1);
  r.count = 1;
  b->size = (first + 1) * 4;
  r.limit = b->size - CRC_SIZE;
  b->x86 = false;
  b->start_offset = 0;
  LzmaResult verdict = read_block_fields(r, b);
  // The rest up to the CRC-32: padding of null bytes, or a field this
  // decoder does not know.
  while (r.count < r.limit) {
    const int byte = field_byte(r);
    if (byte < 0) return LZMA_RESULT_BAD_DATA;
    if (byte != 0 && verdict == LZMA_RESULT_OK) verdict = LZMA_RESULT_UNSUPPORTED;
  }
  const uint32_t crc = r.crc;
  uint32_t stored;
  r.limit = ~0u;
  if (!field_le32(r, &stored) || stored != crc) return LZMA_RESULT_BAD_DATA;
  return verdict;
}

// The block's data, its padding and its check, once its header is read.
STEP LzmaResult decode_block_data(XzDecoder* x, LzmaDecoder* d, const BlockHeader& b, uint32_t check_type) {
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
  for (uint32_t n = static_cast<uint32_t>(compressed); n % ALIGNMENT != 0; ++n) {
    if (staged_byte(in) != 0) return LZMA_RESULT_BAD_DATA;
  }
  const uint32_t check_size = xz_check_size(check_type);
  uint8_t computed[XZ_CHECK_SIZE_MAX];
  if (!finish_xz_check(&x->check, computed)) return LZMA_RESULT_NO_MEMORY;
  FieldReader r = fields_of(in);
  if (!field_bytes_are(r, computed, check_size)) return LZMA_RESULT_BAD_DATA;
  // The block's record, as the index should have it.
  ++x->blocks;
  x->records_crc = add_record(x->records_crc, b.size + compressed + check_size, x->block_output);
  return LZMA_RESULT_OK;
}

LzmaResult decode_block(XzDecoder* x, LzmaDecoder* d, uint32_t first, uint32_t check_type, uint64_t size_bound) {
  BlockHeader b;
  LzmaResult result = read_block_header(&d->input, first, &b);
  if (result != LZMA_RESULT_OK) return result;
  result = prepare_window(d, b.dictionary_size, size_bound);
  if (result != LZMA_RESULT_OK) return result;
  if (!start_xz_check(&x->check, check_type)) return LZMA_RESULT_NO_MEMORY;
  result = decode_block_data(x, d, b, check_type);
  drop_xz_check(&x->check);
  return result;
}

// The index, after its indicator byte (the number of records, the records,
// padding and its CRC-32, held against the blocks decoded), then the
// stream footer, which must repeat the flags and give the index's size.
STEP LzmaResult read_index_and_footer(XzDecoder* x, StagedInput* in, const uint8_t* flags) {
  const uint8_t indicator = 0;
  FieldReader r = fields_of(in);
  r.crc = crc32_update(0, &indicator, 1);
  r.count = 1;
  uint64_t count;
  if (!field_varint(r, &count) || count != x->blocks) return LZMA_RESULT_BAD_DATA;
  uint32_t records_crc = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t unpadded;
    uint64_t uncompressed;
    if (!field_varint(r, &unpadded) || !field_varint(r, &uncompressed)) return LZMA_RESULT_BAD_DATA;
    records_crc = add_record(records_crc, unpadded, uncompressed);
  }
  while (r.count % ALIGNMENT != 0) {
    if (field_byte(r) != 0) return LZMA_RESULT_BAD_DATA;
  }
  const uint32_t index_crc = r.crc;
  uint32_t stored;
  if (!field_le32(r, &stored) || stored != index_crc || records_crc != x->records_crc) return LZMA_RESULT_BAD_DATA;
  // The footer as it must be: the CRC-32 of the two fields after it, the
  // index's size in steps of four less one, the flags, the magic bytes.
  uint8_t footer[12];
  const uint32_t backward_size = r.count / ALIGNMENT - 1;   // r.count: the index with its CRC-32
  for (uint32_t i = 0; i < 4; ++i) footer[4 + i] = static_cast<uint8_t>(backward_size >> (8 * i));
  footer[8] = flags[0];
  footer[9] = flags[1];
  const uint32_t footer_crc = crc32_update(0, footer + 4, 6);
  for (uint32_t i = 0; i < 4; ++i) footer[i] = static_cast<uint8_t>(footer_crc >> (8 * i));
  footer[10] = FOOTER_MAGIC[0];
  footer[11] = FOOTER_MAGIC[1];
  return field_bytes_are(r, footer, sizeof footer) ? LZMA_RESULT_OK : LZMA_RESULT_BAD_DATA;
}

LzmaResult decode_stream(XzDecoder* x, LzmaDecoder* d, uint64_t size_bound) {
  StagedInput* in = &d->input;
  FieldReader r = fields_of(in);
  if (!field_bytes_are(r, HEADER_MAGIC, sizeof HEADER_MAGIC)) return LZMA_RESULT_BAD_DATA;
  r.crc = 0;
  uint8_t flags[2];
  uint32_t stored;
  for (uint8_t& f : flags) f = static_cast<uint8_t>(field_byte(r));
  const uint32_t crc = r.crc;
  if (!field_le32(r, &stored) || stored != crc) return LZMA_RESULT_BAD_DATA;
  // Flags this version of the format does not define, or a check that is
  // not computed here: a stream for another decoder.
  const uint32_t check_type = flags[1] & STREAM_CHECK_BITS;
  if (flags[0] != 0 || (flags[1] & ~STREAM_CHECK_BITS) != 0 || !xz_check_known(check_type)) {
    return LZMA_RESULT_UNSUPPORTED;
  }
  x->blocks = 0;
  x->records_crc = 0;
  for (;;) {
    const int first = staged_byte(in);
    if (first < 0) return LZMA_RESULT_BAD_DATA;
    if (first == 0) break;   // the index indicator
    const LzmaResult result = decode_block(x, d, static_cast<uint32_t>(first), check_type, size_bound);
    if (result != LZMA_RESULT_OK) return result;
  }
  return read_index_and_footer(x, in, flags);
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
    uint32_t zeros = 0;
    int b;
    while ((b = staged_byte(in)) == 0) ++zeros;
    if (zeros % ALIGNMENT != 0) return LZMA_RESULT_BAD_DATA;
    if (b < 0) return LZMA_RESULT_OK;
    --in->next;
  }
}
