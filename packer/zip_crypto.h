// The traditional ZIP encryption, for writing archives: the format's only
// cipher that the stub reads. It is weak; the packer says so when it is used.
// (The stub's own decryption is separate, in the engine.)
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// The cipher's three registers, set up from a password and driven by every
// plaintext byte.
class ZipCipher {
 public:
  explicit ZipCipher(const std::string& password);
  uint8_t encipher(uint8_t plain);

 private:
  void update(uint8_t plain);
  uint32_t table_[256];
  uint32_t k0_ = 0x12345678u, k1_ = 0x23456789u, k2_ = 0x34567890u;
};

// data enciphered under password behind a 12-byte header of bytes drawn
// from seed, whose last byte is check_byte (the high byte of the CRC-32).
std::vector<uint8_t> zip_encrypt(const std::vector<uint8_t>& data, const std::string& password, uint8_t check_byte,
                                 uint32_t seed);
