// Record signatures of the ZIP format: the letters P and K and two bytes
// that tell the records apart. They are put together at run time, so that no
// signature stands whole in the program file, where a search for the
// appended archive would take it for the archive's own.
#pragma once

#include <stdint.h>

constexpr int32_t SIGNATURE_SIZE = 4;

// Writes the signature ending in tail_1, tail_2 and a terminator into out
// (SIGNATURE_SIZE + 1 bytes).
void assemble_signature(char* out, char tail_1, char tail_2);
// True when bytes start with the assembled signature.
bool signature_at(const uint8_t* bytes, const char* signature);
