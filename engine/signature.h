// Record signatures of the ZIP format: the letters P and K and two bytes
// that tell the records apart. They are put together at run time, so that no
// signature stands whole in the program file, where a search for the
// appended archive would take it for the archive's own.
#pragma once

#include <stdint.h>

constexpr int32_t SIGNATURE_SIZE = 4;

// The two bytes after "PK" that name a record.
struct SignatureTail {
  char first;
  char second;
};
constexpr SignatureTail CENTRAL_HEADER_TAIL = {1, 2};
constexpr SignatureTail LOCAL_HEADER_TAIL = {3, 4};
constexpr SignatureTail END_RECORD_TAIL = {5, 6};
constexpr SignatureTail ZIP64_END_RECORD_TAIL = {6, 6};
constexpr SignatureTail ZIP64_LOCATOR_TAIL = {6, 7};

// Writes the signature with that tail and a terminator into out
// (SIGNATURE_SIZE + 1 bytes).
void assemble_signature(char* out, SignatureTail tail);
// True when bytes start with the assembled signature.
bool signature_at(const uint8_t* bytes, const char* signature);
