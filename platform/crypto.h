// Cryptographic primitives over the operating system's own implementation:
// CNG (bcrypt.dll) in platform/win32, OpenSSL's libcrypto in platform/posix.
// Both give the same results; the codec builds its formats on them and does
// no cryptography of its own.
//
// The shapes follow what the formats need: PBKDF2-HMAC-SHA1 for key
// derivation; AES block encryption of many blocks per call (counter mode is
// built on it by the caller, which fills the blocks with counter values);
// incremental hashes (SHA-1, SHA-256, HMAC-SHA1); random bytes.
//
// Secrets: every key and every intermediate value these routines hold is
// cleared before its memory is released, inside the OS objects' wrappers
// too. The caller clears its own copies (passwords, derived keys).
//
// Like the rest of the platform layer the routines work without a C
// runtime: no exceptions, no static objects, memory from mem_alloc. A
// failure (the OS lacks the algorithm, no memory) comes back as
// CRYPTO_FAILED or a null object, never as a message.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum CryptoResult {
  CRYPTO_OK = 0,
  CRYPTO_FAILED = 1,   // a bad parameter, no memory, or the OS refused
};

constexpr uint32_t AES_BLOCK_SIZE = 16;
constexpr uint32_t SHA1_SIZE = 20;
constexpr uint32_t SHA256_SIZE = 32;

// ---- Key derivation ------------------------------------------------------
// PBKDF2 with HMAC-SHA1 (RFC 8018): out_length bytes derived from password
// and salt in `iterations` rounds. The password may be empty and may hold
// zero bytes. out_length at most 1024.
CryptoResult pbkdf2_hmac_sha1(const uint8_t* password, uint32_t password_length, const uint8_t* salt,
                              uint32_t salt_length, uint32_t iterations, uint8_t* out, uint32_t out_length);

// ---- AES block encryption ----------------------------------------------
// An expanded AES key, opaque. Created from 16, 24 or 32 key bytes (AES-128,
// -192, -256); the caller's key bytes are not kept.
struct AesKey;

// Null on failure (a key length other than 16, 24 or 32, no memory, no AES).
AesKey* aes_key_create(const uint8_t* key, uint32_t key_length);
// Encrypts `blocks` 16-byte blocks independently (each on its own, no
// chaining): the forward cipher that counter mode needs. in and out may be
// the same buffer, not partly overlapping ones. One OS call per batch, so
// callers should hand in many blocks at a time.
CryptoResult aes_encrypt_blocks(AesKey* key, const uint8_t* in, uint8_t* out, uint32_t blocks);
// Clears and releases the key; null is ignored.
void aes_key_destroy(AesKey* key);

// ---- Hashes --------------------------------------------------------------
enum HashKind {
  HASH_SHA1 = 0,        // 20-byte digest
  HASH_SHA256 = 1,      // 32-byte digest
  HASH_HMAC_SHA1 = 2,   // 20-byte code; needs a key (which may be empty)
};

// A hash in progress, opaque.
struct Hash;

// Null on failure. key and key_length only for HASH_HMAC_SHA1 (ignored
// otherwise); the caller's key bytes are not kept.
Hash* hash_create(HashKind kind, const uint8_t* key, uint32_t key_length);
// Feeds n more bytes.
CryptoResult hash_update(Hash* hash, const uint8_t* data, uint32_t n);
// Writes the digest (hash_size bytes) to out. The hash takes no more data
// afterwards; destroy it.
CryptoResult hash_finish(Hash* hash, uint8_t* out);
// Digest size of a kind, in bytes.
uint32_t hash_size(HashKind kind);
// Clears and releases the hash; null is ignored.
void hash_destroy(Hash* hash);

// ---- Random bytes --------------------------------------------------------
// n bytes from the system's cryptographic random source.
CryptoResult random_bytes(uint8_t* out, uint32_t n);
