// The cipher's three registers, updated with every plaintext byte; see
// zip_crypto.h.
#include "packer/zip_crypto.h"

#include <random>

namespace {

class Keys {
 public:
  explicit Keys(const std::string& password) {
    for (int b = 0; b < 256; ++b) {
      uint32_t c = static_cast<uint32_t>(b);
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
      table_[b] = c;
    }
    for (char ch : password) update(static_cast<uint8_t>(ch));
  }
  uint8_t encipher(uint8_t plain) {
    const uint32_t t = (k2_ & 0xFFFF) | 2;
    const uint8_t cipher = static_cast<uint8_t>(plain ^ ((t * (t ^ 1)) >> 8));
    update(plain);
    return cipher;
  }

 private:
  uint32_t crc(uint32_t k, uint8_t b) const { return (k >> 8) ^ table_[(k ^ b) & 0xFF]; }
  void update(uint8_t plain) {
    k0_ = crc(k0_, plain);
    k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
    k2_ = crc(k2_, static_cast<uint8_t>(k1_ >> 24));
  }
  uint32_t table_[256];
  uint32_t k0_ = 0x12345678u, k1_ = 0x23456789u, k2_ = 0x34567890u;
};

}  // namespace

std::vector<uint8_t> zip_encrypt(const std::vector<uint8_t>& data, const std::string& password, uint8_t check_byte,
                                 uint32_t seed) {
  std::mt19937 draw(seed);
  Keys keys(password);
  std::vector<uint8_t> out;
  out.reserve(12 + data.size());
  for (int i = 0; i < 11; ++i) out.push_back(keys.encipher(static_cast<uint8_t>(draw())));
  out.push_back(keys.encipher(check_byte));
  for (uint8_t b : data) out.push_back(keys.encipher(b));
  return out;
}
