// The cryptographic primitives of the native build, over OpenSSL's libcrypto
// (see platform/crypto.h). OpenSSL clears its own key schedules and hash
// states when they are freed; the wrappers here hold no secret of their own.
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include "platform/crypto.h"
#include "platform/platform.h"

namespace {

// Longest output pbkdf2_hmac_sha1 gives (a bound on the caller's request,
// not on the algorithm).
constexpr uint32_t DERIVED_MAX = 1024;

// OpenSSL takes lengths as int: calls are split below this.
constexpr uint32_t CALL_MAX = 1u << 30;

const uint8_t NO_BYTES[1] = {0};

}  // namespace

// One OpenSSL cipher context, set by aes_key_create to encrypt in ECB mode with padding off, so
// each update encrypts whole blocks independently.
struct AesKey {
  EVP_CIPHER_CTX* context;
};

// kind picks the members in use: digest for SHA-1 and SHA-256, mac and mac_context for HMAC-SHA1.
// The others stay null from the zero fill in hash_create, so hash_destroy can free all three.
struct Hash {
  HashKind kind;
  EVP_MD_CTX* digest;   // SHA-1 and SHA-256
  EVP_MAC* mac;         // HMAC-SHA1
  EVP_MAC_CTX* mac_context;
};

CryptoResult pbkdf2_hmac_sha1(const uint8_t* password, uint32_t password_length, const uint8_t* salt,
                              uint32_t salt_length, uint32_t iterations, uint8_t* out, uint32_t out_length) {
  // Every count is cast to int below. Iterations stop at INT_MAX, lengths stay under CALL_MAX, and
  // the output is 1 to DERIVED_MAX bytes.
  if (out == nullptr || out_length == 0 || out_length > DERIVED_MAX || iterations == 0 ||
      iterations > 0x7FFFFFFF || password_length >= CALL_MAX || salt_length >= CALL_MAX) {
    return CRYPTO_FAILED;
  }
  if (password == nullptr) password = NO_BYTES;
  if (salt == nullptr) salt = NO_BYTES;
  const int ok = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password), static_cast<int>(password_length), salt,
                                   static_cast<int>(salt_length), static_cast<int>(iterations), EVP_sha1(),
                                   static_cast<int>(out_length), out);
  return ok == 1 ? CRYPTO_OK : CRYPTO_FAILED;
}

AesKey* aes_key_create(const uint8_t* key, uint32_t key_length) {
  // The key length picks the cipher: 16 bytes gives AES-128, 24 gives AES-192 and 32 gives
  // AES-256. Any other length gives null, and creation fails.
  const EVP_CIPHER* cipher = key_length == 16   ? EVP_aes_128_ecb()
                             : key_length == 24 ? EVP_aes_192_ecb()
                             : key_length == 32 ? EVP_aes_256_ecb()
                                                : nullptr;
  if (cipher == nullptr || key == nullptr) return nullptr;
  AesKey* aes = static_cast<AesKey*>(mem_alloc(sizeof(AesKey)));
  if (aes == nullptr) return nullptr;
  aes->context = EVP_CIPHER_CTX_new();
  // Without padding, an update over whole blocks writes exactly its input length. On any failure
  // the half-built key goes through aes_key_destroy, which frees the context if there is one.
  if (aes->context == nullptr || EVP_EncryptInit_ex(aes->context, cipher, nullptr, key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(aes->context, 0) != 1) {
    aes_key_destroy(aes);
    return nullptr;
  }
  return aes;
}

CryptoResult aes_encrypt_blocks(AesKey* key, const uint8_t* in, uint8_t* out, uint32_t blocks) {
  if (key == nullptr || in == nullptr || out == nullptr) return CRYPTO_FAILED;
  while (blocks > 0) {
    // Each call covers at most CALL_MAX bytes, so the int length cannot overflow. With 16-byte
    // blocks that is 2^26 blocks per call; 3 blocks make one 48-byte call.
    const uint32_t batch = blocks < CALL_MAX / AES_BLOCK_SIZE ? blocks : CALL_MAX / AES_BLOCK_SIZE;
    const int bytes = static_cast<int>(batch * AES_BLOCK_SIZE);
    int written = 0;
    // A short write would leave the caller's output partly unencrypted, so it counts as a failure.
    if (EVP_EncryptUpdate(key->context, out, &written, in, bytes) != 1 || written != bytes) return CRYPTO_FAILED;
    in += bytes;
    out += bytes;
    blocks -= batch;
  }
  return CRYPTO_OK;
}

void aes_key_destroy(AesKey* key) {
  if (key == nullptr) return;
  EVP_CIPHER_CTX_free(key->context);   // clears the key schedule
  mem_fill(key, 0, sizeof(AesKey));
  mem_free(key);
}

// Any kind but HASH_SHA256 reports SHA1_SIZE, which holds for HMAC-SHA1 since its output is SHA-1
// sized.
uint32_t hash_size(HashKind kind) { return kind == HASH_SHA256 ? SHA256_SIZE : SHA1_SIZE; }

Hash* hash_create(HashKind kind, const uint8_t* key, uint32_t key_length) {
  if (kind != HASH_SHA1 && kind != HASH_SHA256 && kind != HASH_HMAC_SHA1) return nullptr;
  Hash* hash = static_cast<Hash*>(mem_alloc(sizeof(Hash)));
  if (hash == nullptr) return nullptr;
  // Zeroing first means a failure part-way leaves null pointers that hash_destroy can free
  // harmlessly.
  mem_fill(hash, 0, sizeof(Hash));
  hash->kind = kind;
  bool ok;
  if (kind == HASH_HMAC_SHA1) {
    // A writable array, because OSSL_PARAM_construct_utf8_string takes a non-const char pointer;
    // length 0 lets OpenSSL measure the string.
    char digest_name[] = "SHA1";
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string("digest", digest_name, 0), OSSL_PARAM_END};
    hash->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    hash->mac_context = hash->mac != nullptr ? EVP_MAC_CTX_new(hash->mac) : nullptr;
    // A null key would mean "the key set before" to OpenSSL: an empty key
    // is an empty run of bytes.
    ok = hash->mac_context != nullptr && key_length < CALL_MAX &&
         EVP_MAC_init(hash->mac_context, key != nullptr ? key : NO_BYTES, key_length, parameters) == 1;
  } else {
    hash->digest = EVP_MD_CTX_new();
    ok = hash->digest != nullptr &&
         EVP_DigestInit_ex(hash->digest, kind == HASH_SHA1 ? EVP_sha1() : EVP_sha256(), nullptr) == 1;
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
  // The length goes in as size_t, so no int split is needed here, unlike the other calls.
  const int ok = hash->kind == HASH_HMAC_SHA1 ? EVP_MAC_update(hash->mac_context, data, n)
                                               : EVP_DigestUpdate(hash->digest, data, n);
  return ok == 1 ? CRYPTO_OK : CRYPTO_FAILED;
}

CryptoResult hash_finish(Hash* hash, uint8_t* out) {
  if (hash == nullptr || out == nullptr) return CRYPTO_FAILED;
  const uint32_t size = hash_size(hash->kind);
  int ok;
  if (hash->kind == HASH_HMAC_SHA1) {
    size_t written = 0;
    // OpenSSL is given exactly the digest size as room, and any other written count is a failure.
    ok = EVP_MAC_final(hash->mac_context, out, &written, size) == 1 && written == size;
  } else {
    unsigned int written = 0;
    ok = EVP_DigestFinal_ex(hash->digest, out, &written) == 1 && written == size;
  }
  return ok ? CRYPTO_OK : CRYPTO_FAILED;
}

void hash_destroy(Hash* hash) {
  if (hash == nullptr) return;
  EVP_MD_CTX_free(hash->digest);          // these clear the states and the key
  EVP_MAC_CTX_free(hash->mac_context);
  EVP_MAC_free(hash->mac);
  mem_fill(hash, 0, sizeof(Hash));
  mem_free(hash);
}

CryptoResult random_bytes(uint8_t* out, uint32_t n) {
  // n must fit RAND_bytes' int length; a zero request succeeds without calling it.
  if (out == nullptr || n >= CALL_MAX) return CRYPTO_FAILED;
  if (n == 0) return CRYPTO_OK;
  return RAND_bytes(out, static_cast<int>(n)) == 1 ? CRYPTO_OK : CRYPTO_FAILED;
}
