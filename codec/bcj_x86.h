// The x86 branch converter of .xz blocks (filter 0x04), decoding side. The
// encoder turned the 32-bit relative operands of CALL (E8) and JMP (E9)
// instructions into absolute addresses, which repeat where one function is
// called from many places and so compress better; decoding turns them back.
// An opcode byte counts as an instruction only where its operand's top byte
// is 0x00 or 0xFF (a near target), and not where it lies inside the operand
// of a plausible instruction just before it: the last three bytes' opcodes
// that were passed over are remembered for that, across calls.
#pragma once

#include <stdint.h>

struct X86Converter {
  uint32_t position;   // the stream position of the data's first byte, from the start offset
  uint32_t last;       // the stream position of the last opcode byte looked at
  uint32_t passed;     // the opcodes passed over rather than converted: bit k for the one k
                       // bytes before `last` (bit 0: `last` itself)
};

// Ready for a block whose filter properties give start_offset (0 without).
void start_x86(X86Converter* x, uint32_t start_offset);
// Converts data in place and returns how many of its bytes are final: all
// but the last four at most, which need the bytes after them and must be
// handed in again at the front of the next call (at the end of the data they
// stay as they are).
uint32_t convert_x86(X86Converter* x, uint8_t* data, uint32_t size);
