// The cryptographic primitives of the Windows builds, over CNG (bcrypt.dll;
// see platform/crypto.h). The key and hash objects CNG works in live in
// memory allocated here, so that they are cleared before they are released
// along with everything else that held a secret. No C runtime: plain calls.
//
// bcrypt.dll is not imported. It is no known DLL, so the loader would look
// for an import of it in the program's own folder first, and resolve it
// before the program's first instruction: a bcrypt.dll left beside a
// downloaded SFX would run. It is loaded from the system folder alone when
// the first cryptographic call needs it, and its calls are looked up.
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

// The CNG calls used here, found in the loaded DLL (the declarations in
// bcrypt.h give their types; nothing refers to the imports themselves).
struct CngCalls {
  decltype(&BCryptOpenAlgorithmProvider) open_algorithm;
  decltype(&BCryptCloseAlgorithmProvider) close_algorithm;
  decltype(&BCryptGetProperty) get_property;
  decltype(&BCryptSetProperty) set_property;
  decltype(&BCryptDeriveKeyPBKDF2) derive_key_pbkdf2;
  decltype(&BCryptGenerateSymmetricKey) generate_symmetric_key;
  decltype(&BCryptEncrypt) encrypt;
  decltype(&BCryptDestroyKey) destroy_key;
  decltype(&BCryptCreateHash) create_hash;
  decltype(&BCryptHashData) hash_data;
  decltype(&BCryptFinishHash) finish_hash;
  decltype(&BCryptDestroyHash) destroy_hash;
  decltype(&BCryptGenRandom) gen_random;
};
// Their names in the order of the record, one after the other.
const char* const CNG_CALL_NAMES =
    "BCryptOpenAlgorithmProvider\0BCryptCloseAlgorithmProvider\0BCryptGetProperty\0BCryptSetProperty\0"
    "BCryptDeriveKeyPBKDF2\0BCryptGenerateSymmetricKey\0BCryptEncrypt\0BCryptDestroyKey\0BCryptCreateHash\0"
    "BCryptHashData\0BCryptFinishHash\0BCryptDestroyHash\0BCryptGenRandom";
constexpr uint32_t CNG_CALL_COUNT = sizeof(CngCalls) / sizeof(FARPROC);
static_assert(sizeof(CngCalls) == CNG_CALL_COUNT * sizeof(FARPROC), "the record holds addresses only");

// The record, filled as an array of addresses by the look-up (gcc reads a
// union's member other than the one written as the same bytes).
union CngTable {
  CngCalls calls;
  FARPROC found[CNG_CALL_COUNT];
};

enum CngState { CNG_UNTRIED = 0, CNG_READY, CNG_MISSING };

CngTable cng;
CngState cng_state;

// bcrypt.dll from the system folder, never from anywhere else. A system
// that does not know the search flag (Windows 7 without the update that
// brought it) refuses it as a bad parameter: there the same file is loaded
// by its full path.
HMODULE load_from_system_folder() {
  const WCHAR name[] = L"bcrypt.dll";
  HMODULE dll = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (dll != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return dll;
  WCHAR path[MAX_PATH];
  const UINT folder = GetSystemDirectoryW(path, MAX_PATH);
  const UINT name_units = sizeof name / sizeof name[0];   // the terminator included
  if (folder == 0 || folder + 1 + name_units > MAX_PATH) return nullptr;
  path[folder] = L'\\';
  mem_copy(path + folder + 1, name, sizeof name);
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// True once CNG is loaded with every call; the first call loads it, and
// a failed load is not tried again.
bool cng_ready() {
  if (cng_state == CNG_UNTRIED) {
    const HMODULE dll = load_from_system_folder();
    bool found = dll != nullptr;
    const char* name = CNG_CALL_NAMES;
    for (uint32_t i = 0; i < CNG_CALL_COUNT && found; ++i, name += text_length(name) + 1) {
      cng.found[i] = GetProcAddress(dll, name);
      found = cng.found[i] != nullptr;
    }
    cng_state = found ? CNG_READY : CNG_MISSING;
  }
  return cng_state == CNG_READY;
}

// The size of the object CNG needs for a key or hash of this provider;
// 0 on failure.
uint32_t object_length(BCRYPT_ALG_HANDLE algorithm) {
  DWORD length = 0;
  ULONG got = 0;
  if (!succeeded(cng.calls.get_property(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&length),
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
      (salt == nullptr && salt_length > 0) || (password == nullptr && password_length > 0) || !cng_ready()) {
    return CRYPTO_FAILED;
  }
  if (password_length == 0) {
    password = ZERO_KEY;
    password_length = sizeof ZERO_KEY;
  }
  BCRYPT_ALG_HANDLE prf = nullptr;
  if (!succeeded(cng.calls.open_algorithm(&prf, BCRYPT_SHA1_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    return CRYPTO_FAILED;
  }
  const NTSTATUS status = cng.calls.derive_key_pbkdf2(prf, const_cast<PUCHAR>(password), password_length,
                                                 const_cast<PUCHAR>(salt), salt_length, iterations, out, out_length, 0);
  cng.calls.close_algorithm(prf, 0);
  return succeeded(status) ? CRYPTO_OK : CRYPTO_FAILED;
}

AesKey* aes_key_create(const uint8_t* key, uint32_t key_length) {
  if (key == nullptr || (key_length != 16 && key_length != 24 && key_length != 32) || !cng_ready()) return nullptr;
  AesKey* aes = static_cast<AesKey*>(mem_alloc(sizeof(AesKey)));
  if (aes == nullptr) return nullptr;
  mem_fill(aes, 0, sizeof(AesKey));
  bool ok = succeeded(cng.calls.open_algorithm(&aes->algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0)) &&
            succeeded(cng.calls.set_property(aes->algorithm, BCRYPT_CHAINING_MODE,
                                        reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
                                        sizeof BCRYPT_CHAIN_MODE_ECB, 0));
  if (ok) {
    aes->object_size = object_length(aes->algorithm);
    aes->object = aes->object_size != 0 ? static_cast<UCHAR*>(mem_alloc(aes->object_size)) : nullptr;
    ok = aes->object != nullptr &&
         succeeded(cng.calls.generate_symmetric_key(aes->algorithm, &aes->key, aes->object, aes->object_size,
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
    if (!succeeded(cng.calls.encrypt(key->key, const_cast<PUCHAR>(in), bytes, nullptr, nullptr, 0, out, bytes, &written,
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
  if (key->key != nullptr) cng.calls.destroy_key(key->key);
  release_object(key->object, key->object_size);
  if (key->algorithm != nullptr) cng.calls.close_algorithm(key->algorithm, 0);
  mem_fill(key, 0, sizeof(AesKey));
  mem_free(key);
}

uint32_t hash_size(HashKind kind) { return kind == HASH_SHA256 ? SHA256_SIZE : SHA1_SIZE; }

Hash* hash_create(HashKind kind, const uint8_t* key, uint32_t key_length) {
  if (kind != HASH_SHA1 && kind != HASH_SHA256 && kind != HASH_HMAC_SHA1) return nullptr;
  if (kind == HASH_HMAC_SHA1 && key == nullptr && key_length > 0) return nullptr;
  if (!cng_ready()) return nullptr;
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
  bool ok = succeeded(cng.calls.open_algorithm(&hash->algorithm,
                                                  kind == HASH_SHA256 ? BCRYPT_SHA256_ALGORITHM : BCRYPT_SHA1_ALGORITHM,
                                                  nullptr, kind == HASH_HMAC_SHA1 ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0));
  if (ok) {
    hash->object_size = object_length(hash->algorithm);
    hash->object = hash->object_size != 0 ? static_cast<UCHAR*>(mem_alloc(hash->object_size)) : nullptr;
    ok = hash->object != nullptr && succeeded(cng.calls.create_hash(hash->algorithm, &hash->hash, hash->object,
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
  return succeeded(cng.calls.hash_data(hash->hash, const_cast<PUCHAR>(data), n, 0)) ? CRYPTO_OK : CRYPTO_FAILED;
}

CryptoResult hash_finish(Hash* hash, uint8_t* out) {
  if (hash == nullptr || out == nullptr) return CRYPTO_FAILED;
  return succeeded(cng.calls.finish_hash(hash->hash, out, hash_size(hash->kind), 0)) ? CRYPTO_OK : CRYPTO_FAILED;
}

void hash_destroy(Hash* hash) {
  if (hash == nullptr) return;
  if (hash->hash != nullptr) cng.calls.destroy_hash(hash->hash);
  release_object(hash->object, hash->object_size);
  if (hash->algorithm != nullptr) cng.calls.close_algorithm(hash->algorithm, 0);
  mem_fill(hash, 0, sizeof(Hash));
  mem_free(hash);
}

CryptoResult random_bytes(uint8_t* out, uint32_t n) {
  if (out == nullptr) return CRYPTO_FAILED;
  if (n == 0) return CRYPTO_OK;
  if (!cng_ready()) return CRYPTO_FAILED;
  return succeeded(cng.calls.gen_random(nullptr, out, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG)) ? CRYPTO_OK : CRYPTO_FAILED;
}
