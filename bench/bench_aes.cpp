// bench_aes: how fast WinZip AES (codec/winzip_aes) encrypts and decrypts,
// counter mode and authentication code together, through the platform's
// cryptography (OpenSSL natively, CNG in the Windows builds).
//
//   bench_aes [--runs N] [--megabytes M]
//
// A buffer of M MB (10^6 bytes; default 100) goes through the codec in
// 8 KiB chunks, as the engine reads a member: encrypted, then decrypted and
// its code checked. The peer is the platform itself: the same AES blocks
// enciphered and the same HMAC-SHA1 computed by direct calls on the whole
// buffer, the most the codec could reach on this platform. The figures are
// medians over the runs, in MB/s of member data. Key derivation (one
// PBKDF2 of 1000 rounds per member) is timed on its own.
//
// Exit status: 0 done, 1 a round trip gave other bytes or a failed code,
// 2 bad arguments.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "codec/winzip_aes.h"
#include "platform/crypto.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t CHUNK = 8192;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

const uint8_t PASSWORD[] = "Benchmark-Passwort";
const uint32_t PASSWORD_LENGTH = sizeof PASSWORD - 1;

// Encrypts (or decrypts and checks) data in place in 8 KiB chunks; false
// on any failure.
bool run_codec(WinZipAes* aes, bool encrypt, const uint8_t* salt, std::vector<uint8_t>& data, uint8_t* code) {
  uint8_t verifier[WINZIP_AES_VERIFIER_SIZE];
  static uint8_t expected_verifier[WINZIP_AES_VERIFIER_SIZE];
  if (encrypt) {
    if (winzip_aes_begin_encrypt(aes, WINZIP_AES_256, PASSWORD, PASSWORD_LENGTH, salt, verifier) != WINZIP_AES_OK) {
      return false;
    }
    memcpy(expected_verifier, verifier, sizeof verifier);
  } else if (winzip_aes_begin_decrypt(aes, WINZIP_AES_256, PASSWORD, PASSWORD_LENGTH, salt, expected_verifier) !=
             WINZIP_AES_OK) {
    return false;
  }
  for (size_t at = 0; at < data.size(); at += CHUNK) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(CHUNK, data.size() - at));
    const WinZipAesResult r = encrypt ? winzip_aes_encrypt(aes, data.data() + at, n)
                                      : winzip_aes_decrypt(aes, data.data() + at, n);
    if (r != WINZIP_AES_OK) return false;
  }
  return (encrypt ? winzip_aes_finish_encrypt(aes, code) : winzip_aes_finish_decrypt(aes, code)) == WINZIP_AES_OK;
}

// The platform's ceiling: the same counter blocks enciphered in batches of
// the codec's size (counters prepared outside the timing), and HMAC-SHA1
// over the buffer in 8 KiB pieces, by direct calls; each part timed.
bool run_primitives(std::vector<uint8_t>& blocks, const std::vector<uint8_t>& data, double* aes_seconds,
                    double* mac_seconds) {
  uint8_t key[32] = {1, 2, 3}, mac_key[32] = {4, 5, 6}, digest[SHA1_SIZE];
  auto start = std::chrono::steady_clock::now();
  AesKey* aes = aes_key_create(key, sizeof key);
  bool ok = aes != nullptr;
  const uint32_t total = static_cast<uint32_t>(blocks.size() / AES_BLOCK_SIZE);
  for (uint32_t done = 0; ok && done < total; done += WINZIP_AES_KEYSTREAM_BLOCKS) {
    const uint32_t n = std::min(WINZIP_AES_KEYSTREAM_BLOCKS, total - done);
    ok = aes_encrypt_blocks(aes, blocks.data() + done * AES_BLOCK_SIZE, blocks.data() + done * AES_BLOCK_SIZE, n) ==
         CRYPTO_OK;
  }
  aes_key_destroy(aes);
  *aes_seconds = seconds_since(start);
  start = std::chrono::steady_clock::now();
  Hash* mac = hash_create(HASH_HMAC_SHA1, mac_key, sizeof mac_key);
  ok = ok && mac != nullptr;
  for (size_t at = 0; ok && at < data.size(); at += CHUNK) {
    ok = hash_update(mac, data.data() + at, static_cast<uint32_t>(std::min<size_t>(CHUNK, data.size() - at))) ==
         CRYPTO_OK;
  }
  ok = ok && hash_finish(mac, digest) == CRYPTO_OK;
  hash_destroy(mac);
  *mac_seconds = seconds_since(start);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  long megabytes = 100;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc) {
      megabytes = atol(argv[++i]);
    } else {
      fprintf(stderr, "usage: bench_aes [--runs N] [--megabytes M]\n");
      return 2;
    }
  }
  if (runs < 1 || megabytes < 1 || megabytes > 2000) {
    fprintf(stderr, "bench_aes: bad --runs or --megabytes\n");
    return 2;
  }
  const size_t size = static_cast<size_t>(megabytes) * 1000000;
  std::vector<uint8_t> original(size), data(size), blocks((size + 15) / 16 * 16);
  for (size_t i = 0; i < size; ++i) original[i] = static_cast<uint8_t>(i * 131 + (i >> 11));
  uint8_t salt[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  uint8_t code[WINZIP_AES_CODE_SIZE];
  WinZipAes* aes = static_cast<WinZipAes*>(mem_alloc(sizeof(WinZipAes)));
  mem_fill(aes, 0, sizeof(WinZipAes));

  std::vector<double> encrypt, decrypt, ceiling, aes_alone, mac_alone, derive;
  int status = 0;
  for (int run = 0; run < runs; ++run) {
    data = original;
    auto start = std::chrono::steady_clock::now();
    const bool sealed = run_codec(aes, true, salt, data, code);
    encrypt.push_back(seconds_since(start));
    start = std::chrono::steady_clock::now();
    const bool opened = sealed && run_codec(aes, false, salt, data, code);
    decrypt.push_back(seconds_since(start));
    if (!opened || data != original) {
      fprintf(stderr, "bench_aes: run %d: the round trip failed\n", run + 1);
      status = 1;
    }
    for (size_t b = 0; b < blocks.size() / 16; ++b) {
      memset(&blocks[b * 16], 0, 16);
      uint64_t counter = b + 1;
      memcpy(&blocks[b * 16], &counter, sizeof counter);   // little-endian machines only
    }
    double aes_seconds = 0, mac_seconds = 0;
    if (!run_primitives(blocks, data, &aes_seconds, &mac_seconds)) status = 1;
    aes_alone.push_back(aes_seconds);
    mac_alone.push_back(mac_seconds);
    ceiling.push_back(aes_seconds + mac_seconds);
    uint8_t derived[66];
    start = std::chrono::steady_clock::now();
    for (int k = 0; k < 20; ++k) pbkdf2_hmac_sha1(PASSWORD, PASSWORD_LENGTH, salt, 16, 1000, derived, sizeof derived);
    derive.push_back(seconds_since(start) / 20);
  }
  mem_free(aes);
  const double mb = static_cast<double>(size) / 1e6;
  const double enc = mb / median(encrypt), dec = mb / median(decrypt), top = mb / median(ceiling);
  printf("buffer %.0f MB in 8 KiB chunks, %d runs, medians\n", mb, runs);
  printf("  encrypt (AES-256-CTR + HMAC-SHA1):  %8.1f MB/s\n", enc);
  printf("  decrypt (HMAC-SHA1 + AES-256-CTR):  %8.1f MB/s\n", dec);
  printf("  platform calls alone (AES + HMAC):  %8.1f MB/s\n", top);
  printf("    of which AES-256 blocks alone:    %8.1f MB/s\n", mb / median(aes_alone));
  printf("    of which HMAC-SHA1 alone:         %8.1f MB/s\n", mb / median(mac_alone));
  printf("  key derivation per member:          %8.2f ms\n", median(derive) * 1000);
  printf("winzip-aes: decrypt %.1f MB/s, %.2f x the platform's own calls\n", dec, dec / top);
  return status;
}
