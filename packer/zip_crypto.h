// The traditional ZIP encryption, for packing: the format's only cipher that
// the stub reads. It is weak; the packer says so when it is used.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// data enciphered under password behind a 12-byte header of bytes drawn
// from seed, whose last byte is check_byte (the high byte of the CRC-32).
std::vector<uint8_t> zip_encrypt(const std::vector<uint8_t>& data, const std::string& password, uint8_t check_byte,
                                 uint32_t seed);
