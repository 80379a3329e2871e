// The traditional ZIP stream cipher (three 32-bit registers driven by the
// CRC-32 table) and the dispatch between it and WinZip AES for a member's
// bytes. See member_cipher.h.
#include "engine/member_cipher.h"

#include "codec/winzip_aes.h"
#include "engine/extract_context.h"

namespace {

// The three registers' starting values; init_keys resets to them before each password, so every
// trial starts from the same state.
constexpr uint32_t KEY0_START = 0x12345678u;
constexpr uint32_t KEY1_START = 0x23456789u;
constexpr uint32_t KEY2_START = 0x34567890u;
constexpr uint32_t KEY1_FACTOR = 134775813u;

// One step: the key shifted right a byte, XORed with the table entry picked by its low byte XORed
// with the input byte.
inline uint32_t crc_step(uint32_t key, uint8_t byte) {
  return (key >> 8) ^ ctx.crc_table[(key ^ byte) & 0xFF];
}

// The stream byte is taken before the update, and the keys are updated with the plaintext byte, so
// bytes must go through in file order.
inline uint8_t decrypt_one(uint8_t cipher) {
  const uint8_t plain = static_cast<uint8_t>(cipher ^ decrypt_byte());
  update_keys(plain);
  return plain;
}

}  // namespace

void init_keys(const char* password) {
  ctx.keys[0] = KEY0_START;
  ctx.keys[1] = KEY1_START;
  ctx.keys[2] = KEY2_START;
  for (const char* p = password; *p != '\0'; ++p) update_keys(static_cast<uint8_t>(*p));
}

void update_keys(uint8_t plain) {
  ctx.keys[0] = crc_step(ctx.keys[0], plain);
  ctx.keys[1] = (ctx.keys[1] + (ctx.keys[0] & 0xFF)) * KEY1_FACTOR + 1;
  ctx.keys[2] = crc_step(ctx.keys[2], static_cast<uint8_t>(ctx.keys[1] >> 24));
}

uint8_t decrypt_byte() {
  // Only the low 16 bits of keys[2] feed the stream; bits 8 to 15 of the product are returned.
  const uint32_t t = (ctx.keys[2] & 0xFFFF) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

// The keys run on across calls, so a member's bytes must come in order, each exactly once.
void decrypt_buffer(uint8_t* data, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) data[i] = decrypt_one(data[i]);
}

void decrypt_member_bytes(bool aes, uint8_t* data, uint32_t n) {
  if (aes) {
    winzip_aes_decrypt(&ctx.aes, data, n);
  } else {
    decrypt_buffer(data, n);
  }
}
