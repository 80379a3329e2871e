// The x86 branch converter (see bcj_x86.h).
#include "codec/bcj_x86.h"

namespace {

constexpr uint32_t INSTRUCTION_SIZE = 5;   // the opcode and its 32-bit operand
// How far before an opcode the oldest of the passed-over opcodes remembered
// for it lies (1-3), by the bits of that memory.
constexpr uint8_t FARTHEST[8] = {0, 1, 2, 2, 3, 3, 3, 3};

bool is_near_top(uint32_t byte) { return byte == 0x00 || byte == 0xFF; }

}  // namespace

void start_x86(X86Converter* x, uint32_t start_offset) {
  x->position = start_offset;
  x->last = start_offset - INSTRUCTION_SIZE;   // no opcode within reach of the first byte
  x->passed = 0;
}

uint32_t convert_x86(X86Converter* x, uint8_t* data, uint32_t size) {
  if (size < INSTRUCTION_SIZE) return 0;
  const uint32_t stop = size - (INSTRUCTION_SIZE - 1);
  uint32_t i = 0;
  while (i < stop) {
    if ((data[i] & 0xFE) != 0xE8) {
      ++i;
      continue;
    }
    // The passed-over opcodes among the three bytes before this one: bit k
    // for the byte k + 1 before it.
    const uint32_t here = x->position + i;
    const uint32_t gap = here - x->last;
    const uint32_t recent = gap > 3 ? 0 : (x->passed << (gap - 1)) & 7;
    x->last = here;
    // Passed over as well: this byte where two or more opcodes came just
    // before it, or where the one before it had a near operand that this
    // byte lies in; and any opcode whose own operand is not near.
    const bool inside = recent != 0 && ((recent & (recent - 1)) != 0 || is_near_top(data[i + 4 - FARTHEST[recent]]));
    if (inside || !is_near_top(data[i + 4])) {
      x->passed = ((recent << 1) & 7) | 1;
      ++i;
      continue;
    }
    const uint32_t operand = data[i + 1] | static_cast<uint32_t>(data[i + 2]) << 8 |
                             static_cast<uint32_t>(data[i + 3]) << 16 | static_cast<uint32_t>(data[i + 4]) << 24;
    const uint32_t next_instruction = here + INSTRUCTION_SIZE;
    uint32_t target = operand - next_instruction;
    // Where an opcode lay just before, the encoder may have met this operand
    // as already converted bytes of that one: the byte of the target that
    // the earlier operand would reach is checked, and where it looks near,
    // the bits up to it are flipped and the conversion made again. That
    // second result never looks near again.
    if (recent != 0) {
      const uint32_t shift = 24 - 8 * FARTHEST[recent];
      if (is_near_top((target >> shift) & 0xFF)) {
        target = (target ^ ((1u << (shift + 8)) - 1)) - next_instruction;
      }
    }
    // The top byte repeats bit 24, as a near relative operand's does.
    data[i + 1] = static_cast<uint8_t>(target);
    data[i + 2] = static_cast<uint8_t>(target >> 8);
    data[i + 3] = static_cast<uint8_t>(target >> 16);
    data[i + 4] = static_cast<uint8_t>(0u - ((target >> 24) & 1));
    x->passed = recent;
    i += INSTRUCTION_SIZE;
  }
  x->position += i;
  return i;
}
