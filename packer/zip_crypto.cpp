// The cipher (see zip_crypto.h).
#include "packer/zip_crypto.h"

#include <random>

ZipCipher::ZipCipher(const std::string& password) {
  // CRC-32 steps, reflected polynomial 0xEDB88320.
  for (int b = 0; b < 256; ++b) {
    uint32_t c = static_cast<uint32_t>(b);
    // 0u - (c & 1) is all ones or zero, so the polynomial is XORed in only when the low bit was
    // set.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    table_[b] = c;
  }
  for (char ch : password) update(static_cast<uint8_t>(ch));
}

uint8_t ZipCipher::encipher(uint8_t plain) {
  const uint32_t t = (k2_ & 0xFFFF) | 2;
  const uint8_t cipher = static_cast<uint8_t>(plain ^ ((t * (t ^ 1)) >> 8));
  // The registers advance on the plaintext byte, so a decipherer must feed back each byte it
  // recovers.
  update(plain);
  return cipher;
}

void ZipCipher::update(uint8_t plain) {
  k0_ = (k0_ >> 8) ^ table_[(k0_ ^ plain) & 0xFF];
  k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
  const uint8_t high = static_cast<uint8_t>(k1_ >> 24);
  k2_ = (k2_ >> 8) ^ table_[(k2_ ^ high) & 0xFF];
}

std::vector<uint8_t> zip_encrypt(const std::vector<uint8_t>& data, const std::string& password, uint8_t check_byte,
                                 uint32_t seed) {
  std::mt19937 draw(seed);
  ZipCipher cipher(password);
  std::vector<uint8_t> out;
  out.reserve(12 + data.size());
  // Eleven header bytes take the low byte of each draw from the seeded generator, so one seed
  // always gives the same header.
  for (int i = 0; i < 11; ++i) out.push_back(cipher.encipher(static_cast<uint8_t>(draw())));
  out.push_back(cipher.encipher(check_byte));
  // The result is always 12 bytes longer than data.
  for (uint8_t b : data) out.push_back(cipher.encipher(b));
  return out;
}
