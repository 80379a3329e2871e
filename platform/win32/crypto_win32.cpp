// The cryptographic primitives of the Windows builds, over CNG (bcrypt.dll;
// see platform/crypto.h). The key and hash objects CNG works in live in
// memory allocated here, so that they are cleared before they are released
// along with everything else that held a secret. No C runtime: plain calls.
#include <windows.h>
#include <bcrypt.h>

#include "platform/crypto.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t DERIVED_MAX = 1024;

// HMAC pads its key with zero bytes to the hash's block size, so the empty
// key and a single zero byte give the same codes; CNG is handed the latter,
// since not every version of it takes an empty secret.
const UCHAR ZERO_KEY[1] = {0};

bool succeeded(NTSTATUS status) { return BCRYPT_SUCCESS(status); }

// The size of the object CNG needs for a key or hash of this provider;
// 0 on failure.
uint32_t object_length(BCRYPT_ALG_HANDLE algorithm) {
  DWORD length = 0;
  ULONG got = 0;
  if (!succeeded(BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&length),
                                   sizeof length, &got, 0)) ||
      got != sizeof length) {
    return 0;
  }
  return length;
}

// Clears and releases an object buffer; null is ignored.
void release_object(UCHAR* object, uint32_t size) {
  if (object == nullptr) return;
  mem_fill(object, 0, size);
  mem_free(object);
}

}  // namespace

struct AesKey {
  BCRYPT_ALG_HANDLE algorithm;
  BCRYPT_KEY_HANDLE key;
  UCHAR* object;          // CNG's key schedule
  uint32_t object_size;
};

struct Hash {
  HashKind kind;
  BCRYPT_ALG_HANDLE algorithm;
  BCRYPT_HASH_HANDLE hash;
  UCHAR* object;          // CNG's hash state (with the HMAC key)
  uint32_t object_size;
};

CryptoResult pbkdf2_hmac_sha1(const uint8_t* password, uint32_t password_length, const uint8_t* salt,
                              uint32_t salt_length, uint32_t iterations, uint8_t* out, uint32_t out_length) {
  if (out == nullptr || out_length == 0 || out_length > DERIVED_MAX || iterations == 0 ||
      (salt == nullptr && salt_length > 0) || (password == nullptr && password_length > 0)) {
    return CRYPTO_FAILED;
  }
  if (password_length == 0) {
    password = ZERO_KEY;
    password_length = sizeof ZERO_KEY;
  }
  BCRYPT_ALG_HANDLE prf = nullptr;
  if (!succeeded(BCryptOpenAlgorithmProvider(&prf, BCRYPT_SHA1_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    return CRYPTO_FAILED;
  }
  const NTSTATUS status = BCryptDeriveKeyPBKDF2(prf, const_cast<PUCHAR>(password), password_length,
                                                const_cast<PUCHAR>(salt), salt_length, iterations, out, out_length, 0);
  BCryptCloseAlgorithmProvider(prf, 0);
  return succeeded(status) ? CRYPTO_OK : CRYPTO_FAILED;
}

AesKey* aes_key_create(const uint8_t* key, uint32_t key_length) {
  if (key == nullptr || (key_length != 16 && key_length != 24 && key_length != 32)) return nullptr;
  AesKey* aes = static_cast<AesKey*>(mem_alloc(sizeof(AesKey)));
  if (aes == nullptr) return nullptr;
  mem_fill(aes, 0, sizeof(AesKey));
  bool ok = succeeded(BCryptOpenAlgorithmProvider(&aes->algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0)) &&
            succeeded(BCryptSetProperty(aes->algorithm, BCRYPT_CHAINING_MODE,
                                        reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
                                        sizeof BCRYPT_CHAIN_MODE_ECB, 0));
  if (ok) {
    aes->object_size = object_length(aes->algorithm);
    aes->object = aes->object_size != 0 ? static_cast<UCHAR*>(mem_alloc(aes->object_size)) : nullptr;
    ok = aes->object != nullptr &&
         succeeded(BCryptGenerateSymmetricKey(aes->algorithm, &aes->key, aes->object, aes->object_size,
                                              const_cast<PUCHAR>(key), key_length, 0));
  }
  if (!ok) {
    aes_key_destroy(aes);
    return nullptr;
  }
  return aes;
}

CryptoResult aes_encrypt_blocks(AesKey* key, const uint8_t* in, uint8_t* out, uint32_t blocks) {
  if (key == nullptr || in == nullptr || out == nullptr) return CRYPTO_FAILED;
  // Whole blocks, no padding, in batches whose byte count fits a ULONG.
  constexpr uint32_t batch_max = 0x0FFFFFFF;
  while (blocks > 0) {
    const uint32_t batch = blocks < batch_max ? blocks : batch_max;
    const ULONG bytes = batch * AES_BLOCK_SIZE;
    ULONG written = 0;
    if (!succeeded(BCryptEncrypt(key->key, const_cast<PUCHAR>(in), bytes, nullptr, nullptr, 0, out, bytes, &written,
                                 0)) ||
        written != bytes) {
      return CRYPTO_FAILED;
    }
    in += bytes;
    out += bytes;
    blocks -= batch;
  }
  return CRYPTO_OK;
}

void aes_key_destroy(AesKey* key) {
  if (key == nullptr) return;
  if (key->key != nullptr) BCryptDestroyKey(key->key);
  release_object(key->object, key->object_size);
  if (key->algorithm != nullptr) BCryptCloseAlgorithmProvider(key->algorithm, 0);
  mem_fill(key, 0, sizeof(AesKey));
  mem_free(key);
}

uint32_t hash_size(HashKind kind) { return kind == HASH_SHA256 ? SHA256_SIZE : SHA1_SIZE; }

Hash* hash_create(HashKind kind, const uint8_t* key, uint32_t key_length) {
  if (kind != HASH_SHA1 && kind != HASH_SHA256 && kind != HASH_HMAC_SHA1) return nullptr;
  if (kind == HASH_HMAC_SHA1 && key == nullptr && key_length > 0) return nullptr;
  Hash* hash = static_cast<Hash*>(mem_alloc(sizeof(Hash)));
  if (hash == nullptr) return nullptr;
  mem_fill(hash, 0, sizeof(Hash));
  hash->kind = kind;
  PUCHAR secret = nullptr;
  ULONG secret_length = 0;
  if (kind == HASH_HMAC_SHA1) {
    secret = const_cast<PUCHAR>(key_length > 0 ? key : ZERO_KEY);
    secret_length = key_length > 0 ? key_length : sizeof ZERO_KEY;
  }
  bool ok = succeeded(BCryptOpenAlgorithmProvider(&hash->algorithm,
                                                  kind == HASH_SHA256 ? BCRYPT_SHA256_ALGORITHM : BCRYPT_SHA1_ALGORITHM,
                                                  nullptr, kind == HASH_HMAC_SHA1 ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0));
  if (ok) {
    hash->object_size = object_length(hash->algorithm);
    hash->object = hash->object_size != 0 ? static_cast<UCHAR*>(mem_alloc(hash->object_size)) : nullptr;
    ok = hash->object != nullptr && succeeded(BCryptCreateHash(hash->algorithm, &hash->hash, hash->object,
                                                               hash->object_size, secret, secret_length, 0));
  }
  if (!ok) {
    hash_destroy(hash);
    return nullptr;
  }
  return hash;
}

CryptoResult hash_update(Hash* hash, const uint8_t* data, uint32_t n) {
  if (hash == nullptr || (data == nullptr && n > 0)) return CRYPTO_FAILED;
  if (n == 0) return CRYPTO_OK;
  return succeeded(BCryptHashData(hash->hash, const_cast<PUCHAR>(data), n, 0)) ? CRYPTO_OK : CRYPTO_FAILED;
}

CryptoResult hash_finish(Hash* hash, uint8_t* out) {
  if (hash == nullptr || out == nullptr) return CRYPTO_FAILED;
  return succeeded(BCryptFinishHash(hash->hash, out, hash_size(hash->kind), 0)) ? CRYPTO_OK : CRYPTO_FAILED;
}

void hash_destroy(Hash* hash) {
  if (hash == nullptr) return;
  if (hash->hash != nullptr) BCryptDestroyHash(hash->hash);
  release_object(hash->object, hash->object_size);
  if (hash->algorithm != nullptr) BCryptCloseAlgorithmProvider(hash->algorithm, 0);
  mem_fill(hash, 0, sizeof(Hash));
  mem_free(hash);
}

CryptoResult random_bytes(uint8_t* out, uint32_t n) {
  if (out == nullptr) return CRYPTO_FAILED;
  if (n == 0) return CRYPTO_OK;
  return succeeded(BCryptGenRandom(nullptr, out, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG)) ? CRYPTO_OK : CRYPTO_FAILED;
}
