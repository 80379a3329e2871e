// WinZip AES, AE-1 and AE-2 (see winzip_aes.h): key derivation, the
// format's counter mode and the authentication code, over the platform's
// primitives. The key stream is made WINZIP_AES_KEYSTREAM_BLOCKS blocks at a
// time: counter blocks written into the buffer and enciphered in place by
// one platform call, so that the OS call's cost spreads over many blocks.
#include "codec/winzip_aes.h"

#include "platform/platform.h"

namespace {

// The derived bytes: AES key, HMAC key, verifier; at most 32 + 32 + 2.
constexpr uint32_t DERIVED_MAX = 2 * 32 + WINZIP_AES_VERIFIER_SIZE;

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

bool known_strength(WinZipAesStrength strength) {
  return strength == WINZIP_AES_128 || strength == WINZIP_AES_192 || strength == WINZIP_AES_256;
}

// Derives the keys and sets the state up, counter at 1; writes the
// verifier the password gives to `verifier`.
WinZipAesResult begin(WinZipAes* aes, WinZipAesMode mode, WinZipAesStrength strength, const uint8_t* password,
                      uint32_t password_length, const uint8_t* salt, uint8_t* verifier) {
  if (aes == nullptr) return WINZIP_AES_MISUSE;
  if (aes->mode != WINZIP_AES_IDLE || salt == nullptr || verifier == nullptr ||
      (password == nullptr && password_length > 0)) {
    winzip_aes_end(aes);
    return WINZIP_AES_MISUSE;
  }
  if (!known_strength(strength)) return WINZIP_AES_BAD_FIELD;
  const uint32_t key_size = winzip_aes_key_size(strength);
  const uint32_t derived_size = 2 * key_size + WINZIP_AES_VERIFIER_SIZE;
  uint8_t derived[DERIVED_MAX];
  WinZipAesResult result = WINZIP_AES_CRYPTO_FAILED;
  if (pbkdf2_hmac_sha1(password, password_length, salt, winzip_aes_salt_size(strength), WINZIP_AES_ITERATIONS,
                       derived, derived_size) == CRYPTO_OK) {
    mem_fill(aes, 0, sizeof(WinZipAes));
    aes->key = aes_key_create(derived, key_size);
    aes->mac = hash_create(HASH_HMAC_SHA1, derived + key_size, key_size);
    if (aes->key != nullptr && aes->mac != nullptr) {
      mem_copy(verifier, derived + 2 * key_size, WINZIP_AES_VERIFIER_SIZE);
      aes->counter[0] = 1;
      aes->mode = mode;
      result = WINZIP_AES_OK;
    } else {
      winzip_aes_end(aes);
    }
  }
  mem_fill(derived, 0, sizeof derived);
  return result;
}

// A machine word read and written at any address (no library call).
typedef uintptr_t __attribute__((may_alias, aligned(1))) UnalignedWord;

// Adds one to the 16-byte little-endian counter.
void step_counter(uint8_t* counter) {
  for (uint32_t i = 0; i < AES_BLOCK_SIZE; ++i) {
    if (++counter[i] != 0) break;
  }
}

// Makes the next WINZIP_AES_KEYSTREAM_BLOCKS blocks of key stream, always a
// full buffer: a caller that decrypts a few bytes at a time still gets one
// platform call per buffer, and a small member's waste is a few AES blocks.
bool refill(WinZipAes* aes) {
  const uint32_t blocks = WINZIP_AES_KEYSTREAM_BLOCKS;
  for (uint32_t b = 0; b < blocks; ++b) {
    uint8_t* block = aes->keystream + b * AES_BLOCK_SIZE;
    for (uint32_t i = 0; i < AES_BLOCK_SIZE; ++i) block[i] = aes->counter[i];
    step_counter(aes->counter);
  }
  if (aes_encrypt_blocks(aes->key, aes->keystream, aes->keystream, blocks) != CRYPTO_OK) return false;
  aes->keystream_size = blocks * AES_BLOCK_SIZE;
  aes->keystream_used = 0;
  return true;
}

// XORs the key stream over n bytes.
bool apply_keystream(WinZipAes* aes, uint8_t* data, uint32_t n) {
  while (n > 0) {
    if (aes->keystream_used == aes->keystream_size && !refill(aes)) return false;
    const uint8_t* stream = aes->keystream + aes->keystream_used;
    uint32_t count = aes->keystream_size - aes->keystream_used;
    if (count > n) count = n;
    uint32_t i = 0;
    for (; i + sizeof(uintptr_t) <= count; i += sizeof(uintptr_t)) {
      *reinterpret_cast<UnalignedWord*>(data + i) ^= *reinterpret_cast<const UnalignedWord*>(stream + i);
    }
    for (; i < count; ++i) data[i] ^= stream[i];
    aes->keystream_used += count;
    data += count;
    n -= count;
  }
  return true;
}

// Runs one chunk in `mode`: the code over the encrypted bytes, before
// decryption or after encryption.
WinZipAesResult crypt(WinZipAes* aes, WinZipAesMode mode, uint8_t* data, uint32_t n) {
  if (aes == nullptr || aes->mode != mode || (data == nullptr && n > 0)) {
    if (aes != nullptr) winzip_aes_end(aes);
    return WINZIP_AES_MISUSE;
  }
  const bool ok = mode == WINZIP_AES_DECRYPTING
                      ? hash_update(aes->mac, data, n) == CRYPTO_OK && apply_keystream(aes, data, n)
                      : apply_keystream(aes, data, n) && hash_update(aes->mac, data, n) == CRYPTO_OK;
  if (!ok) {
    winzip_aes_end(aes);
    return WINZIP_AES_CRYPTO_FAILED;
  }
  return WINZIP_AES_OK;
}

// The code over everything so far, into code (WINZIP_AES_CODE_SIZE bytes).
bool final_code(WinZipAes* aes, uint8_t* code) {
  uint8_t full[SHA1_SIZE];
  const bool ok = hash_finish(aes->mac, full) == CRYPTO_OK;
  if (ok) mem_copy(code, full, WINZIP_AES_CODE_SIZE);
  mem_fill(full, 0, sizeof full);
  return ok;
}

}  // namespace

uint32_t winzip_aes_salt_size(WinZipAesStrength strength) {
  return known_strength(strength) ? 4 + 4 * static_cast<uint32_t>(strength) : 0;
}

uint32_t winzip_aes_key_size(WinZipAesStrength strength) {
  return known_strength(strength) ? 8 + 8 * static_cast<uint32_t>(strength) : 0;
}

uint32_t winzip_aes_overhead(WinZipAesStrength strength) {
  return known_strength(strength) ? winzip_aes_salt_size(strength) + WINZIP_AES_VERIFIER_SIZE + WINZIP_AES_CODE_SIZE
                                  : 0;
}

WinZipAesResult winzip_aes_read_field(const uint8_t* data, uint32_t size, WinZipAesField* field) {
  if (data == nullptr || field == nullptr) return WINZIP_AES_MISUSE;
  if (size != WINZIP_AES_EXTRA_DATA_SIZE) return WINZIP_AES_BAD_FIELD;
  const uint32_t version = le16(data);
  const WinZipAesStrength strength = static_cast<WinZipAesStrength>(data[4]);
  if ((version != WINZIP_AES_AE1 && version != WINZIP_AES_AE2) || le16(data + 2) != WINZIP_AES_VENDOR_ID ||
      !known_strength(strength)) {
    return WINZIP_AES_BAD_FIELD;
  }
  field->version = static_cast<WinZipAesVersion>(version);
  field->strength = strength;
  field->method = static_cast<uint16_t>(le16(data + 5));
  return WINZIP_AES_OK;
}

void winzip_aes_write_field(const WinZipAesField& field, uint8_t* out) {
  const uint16_t values[] = {WINZIP_AES_EXTRA_ID, WINZIP_AES_EXTRA_DATA_SIZE, field.version, WINZIP_AES_VENDOR_ID};
  for (uint32_t i = 0; i < 4; ++i) {
    out[2 * i] = static_cast<uint8_t>(values[i]);
    out[2 * i + 1] = static_cast<uint8_t>(values[i] >> 8);
  }
  out[8] = field.strength;
  out[9] = static_cast<uint8_t>(field.method);
  out[10] = static_cast<uint8_t>(field.method >> 8);
}

WinZipAesResult winzip_aes_begin_decrypt(WinZipAes* aes, WinZipAesStrength strength, const uint8_t* password,
                                         uint32_t password_length, const uint8_t* salt, const uint8_t* verifier) {
  uint8_t derived[WINZIP_AES_VERIFIER_SIZE];
  const WinZipAesResult result = begin(aes, WINZIP_AES_DECRYPTING, strength, password, password_length, salt,
                                       verifier != nullptr ? derived : nullptr);
  if (result != WINZIP_AES_OK) return result;
  const bool matches = derived[0] == verifier[0] && derived[1] == verifier[1];
  mem_fill(derived, 0, sizeof derived);
  if (!matches) {
    winzip_aes_end(aes);
    return WINZIP_AES_WRONG_PASSWORD;
  }
  return WINZIP_AES_OK;
}

WinZipAesResult winzip_aes_decrypt(WinZipAes* aes, uint8_t* data, uint32_t n) {
  return crypt(aes, WINZIP_AES_DECRYPTING, data, n);
}

WinZipAesResult winzip_aes_finish_decrypt(WinZipAes* aes, const uint8_t* stored_code) {
  if (aes == nullptr || aes->mode != WINZIP_AES_DECRYPTING || stored_code == nullptr) {
    if (aes != nullptr) winzip_aes_end(aes);
    return WINZIP_AES_MISUSE;
  }
  uint8_t code[WINZIP_AES_CODE_SIZE];
  WinZipAesResult result = WINZIP_AES_CRYPTO_FAILED;
  if (final_code(aes, code)) {
    // Every byte compared, whatever the first difference: the time taken
    // tells nothing about where the codes part.
    uint8_t difference = 0;
    for (uint32_t i = 0; i < WINZIP_AES_CODE_SIZE; ++i) difference |= static_cast<uint8_t>(code[i] ^ stored_code[i]);
    result = difference == 0 ? WINZIP_AES_OK : WINZIP_AES_BAD_CODE;
  }
  mem_fill(code, 0, sizeof code);
  winzip_aes_end(aes);
  return result;
}

WinZipAesResult winzip_aes_begin_encrypt(WinZipAes* aes, WinZipAesStrength strength, const uint8_t* password,
                                         uint32_t password_length, const uint8_t* salt, uint8_t* verifier) {
  return begin(aes, WINZIP_AES_ENCRYPTING, strength, password, password_length, salt, verifier);
}

WinZipAesResult winzip_aes_encrypt(WinZipAes* aes, uint8_t* data, uint32_t n) {
  return crypt(aes, WINZIP_AES_ENCRYPTING, data, n);
}

WinZipAesResult winzip_aes_finish_encrypt(WinZipAes* aes, uint8_t* code) {
  if (aes == nullptr || aes->mode != WINZIP_AES_ENCRYPTING || code == nullptr) {
    if (aes != nullptr) winzip_aes_end(aes);
    return WINZIP_AES_MISUSE;
  }
  const WinZipAesResult result = final_code(aes, code) ? WINZIP_AES_OK : WINZIP_AES_CRYPTO_FAILED;
  winzip_aes_end(aes);
  return result;
}

void winzip_aes_end(WinZipAes* aes) {
  if (aes == nullptr) return;
  aes_key_destroy(aes->key);
  hash_destroy(aes->mac);
  mem_fill(aes, 0, sizeof(WinZipAes));
}
