// The platform's cryptography, one set of known answers for both builds:
// OpenSSL natively, CNG under Wine. The longer computed case at the end was
// worked out with Python's hashlib and the cryptography package, so that
// both builds are held to one independent result and hence to each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypto.h"

namespace {

// Copies every byte of the string, embedded NULs included, because it goes by begin and end and
// not by a terminator.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Lowercase hex, two digits per byte, high nibble first: the byte 0x5a gives "5a", so results
// compare directly with the lowercase expected strings.
std::string hex(const uint8_t* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}
std::string hex(const std::vector<uint8_t>& v) { return hex(v.data(), v.size()); }

std::vector<uint8_t> unhex(const std::string& h) {
  std::vector<uint8_t> out;
  // Reads the text in pairs and stops once no full pair is left, so a trailing odd digit is
  // dropped: "abc" gives the one byte 0xab. A pair that is not hex makes std::stoul throw.
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<uint8_t> derive(const std::vector<uint8_t>& password, const std::vector<uint8_t>& salt,
                            uint32_t iterations, uint32_t length) {
  // The output holds exactly the requested length. A failing call is recorded as a test failure,
  // yet the zero-filled vector is still returned, so the caller's comparison fails as well.
  std::vector<uint8_t> out(length);
  EXPECT_EQ(CRYPTO_OK, pbkdf2_hmac_sha1(password.data(), static_cast<uint32_t>(password.size()), salt.data(),
                                        static_cast<uint32_t>(salt.size()), iterations, out.data(), length));
  return out;
}

// The digest of data fed in pieces of `piece` bytes (0: all at once).
std::string digest(HashKind kind, const std::vector<uint8_t>& key, const std::vector<uint8_t>& data,
                   size_t piece = 0) {
  Hash* hash = hash_create(kind, key.data(), static_cast<uint32_t>(key.size()));
  // A refused kind yields a string that no hex digest can equal, so it shows up as a mismatch
  // rather than a crash.
  if (hash == nullptr) return "no hash";
  for (size_t at = 0; at < data.size();) {
    // With piece 0 the whole buffer goes in one update. Otherwise the last piece is clipped: 10
    // bytes in pieces of 3 are fed as 3, 3, 3 and 1. Empty data makes no update at all, only the
    // finish.
    const size_t n = piece == 0 ? data.size() : std::min(piece, data.size() - at);
    EXPECT_EQ(CRYPTO_OK, hash_update(hash, data.data() + at, static_cast<uint32_t>(n)));
    at += n;
  }
  // Sized by the kind, so SHA-1 and HMAC-SHA1 fill 20 bytes and SHA-256 fills 32.
  std::vector<uint8_t> out(hash_size(kind));
  EXPECT_EQ(CRYPTO_OK, hash_finish(hash, out.data()));
  hash_destroy(hash);
  return hex(out);
}

// RFC 6070 (all but the one of 16777216 rounds), and the empty password.
TEST(Crypto, Pbkdf2HmacSha1) {
  struct Case {
    std::string password, salt;
    uint32_t iterations;
    std::string derived;
  };
  const Case cases[] = {
      {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
      {"", "salt", 1000, "ea0add357d61a71039c093d7841509873e2a5285"},
  };
  for (const Case& c : cases) {
    // Each case asks for as many bytes as its expected hex holds: 50 digits request 25 bytes, and
    // 32 digits request 16.
    const size_t n = c.derived.size() / 2;
    EXPECT_EQ(c.derived, hex(derive(bytes(c.password), bytes(c.salt), c.iterations, static_cast<uint32_t>(n))))
        << c.password.size() << " " << c.iterations;
  }
  uint8_t out[20];
  EXPECT_EQ(CRYPTO_FAILED, pbkdf2_hmac_sha1(nullptr, 0, nullptr, 0, 0, out, sizeof out));   // no rounds
  EXPECT_EQ(CRYPTO_FAILED, pbkdf2_hmac_sha1(nullptr, 0, nullptr, 0, 1, out, 0));             // nothing asked
}

// FIPS-197, appendix C: one block under each key length, alone and in a
// batch enciphered in place; and keys the cipher has not.
TEST(Crypto, AesBlocks) {
  struct Case {
    uint32_t key_length;
    std::string cipher;
  };
  const Case cases[] = {{16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                        {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                        {32, "8ea2b7ca516745bfeafc49904b496089"}};
  const std::vector<uint8_t> plain = unhex("00112233445566778899aabbccddeeff");
  for (const Case& c : cases) {
    std::vector<uint8_t> key(c.key_length);
    // The key is the bytes 0, 1, 2, ... up to its length.
    for (uint32_t i = 0; i < c.key_length; ++i) key[i] = static_cast<uint8_t>(i);
    AesKey* aes = aes_key_create(key.data(), c.key_length);
    ASSERT_NE(nullptr, aes) << c.key_length;
    uint8_t out[16];
    ASSERT_EQ(CRYPTO_OK, aes_encrypt_blocks(aes, plain.data(), out, 1));
    EXPECT_EQ(c.cipher, hex(out, 16)) << c.key_length;
    std::vector<uint8_t> batch;
    // The batch is 300 copies of the one plain block, enciphered in place. Every 37th block (0,
    // 37, ..., 296) must equal the single-block result, so each block's output depends on that
    // block alone.
    for (int i = 0; i < 300; ++i) batch.insert(batch.end(), plain.begin(), plain.end());
    ASSERT_EQ(CRYPTO_OK, aes_encrypt_blocks(aes, batch.data(), batch.data(), 300));
    for (int i = 0; i < 300; i += 37) EXPECT_EQ(c.cipher, hex(batch.data() + 16 * i, 16)) << c.key_length;
    aes_key_destroy(aes);
  }
  // A zeroed 33-byte key, long enough for both refused lengths to be read; only 16, 24 and 32 are
  // expected to give a key.
  const uint8_t key[33] = {};
  EXPECT_EQ(nullptr, aes_key_create(key, 20));
  EXPECT_EQ(nullptr, aes_key_create(key, 33));
  // Destroying a null key is expected to be harmless, like hash_destroy(nullptr) below.
  aes_key_destroy(nullptr);
}

// RFC 2202's HMAC-SHA1 cases, the empty key, and two plain hashes.
TEST(Crypto, Hashes) {
  struct Case {
    HashKind kind;
    std::vector<uint8_t> key;
    std::vector<uint8_t> data;
    std::string digest;
  };
  // 80 bytes is longer than SHA-1's 64-byte block.
  const std::string big_key(80, '\xaa');
  const Case cases[] = {
      {HASH_HMAC_SHA1, std::vector<uint8_t>(20, 0x0b), bytes("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {HASH_HMAC_SHA1, bytes("Jefe"), bytes("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {HASH_HMAC_SHA1, std::vector<uint8_t>(20, 0xaa), std::vector<uint8_t>(50, 0xdd),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {HASH_HMAC_SHA1, unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::vector<uint8_t>(50, 0xcd),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {HASH_HMAC_SHA1, std::vector<uint8_t>(20, 0x0c), bytes("Test With Truncation"),
       "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {HASH_HMAC_SHA1, bytes(big_key), bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {HASH_HMAC_SHA1, bytes(big_key),
       bytes("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
      {HASH_HMAC_SHA1, {}, bytes("abc"), "9b4a918f398d74d3e367970aba3cbe54e4d2b5d9"},
      {HASH_SHA1, {}, bytes("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {HASH_SHA256, {}, bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.digest, digest(c.kind, c.key, c.data)) << hex(c.data);
    // Pieces of 3 bytes check that the hash's state carries across updates and gives the same
    // digest as one update.
    EXPECT_EQ(c.digest, digest(c.kind, c.key, c.data, 3)) << "in pieces: " << hex(c.data);
  }
  // A HashKind value cast from 3 is expected to be refused with no hash.
  EXPECT_EQ(nullptr, hash_create(static_cast<HashKind>(3), nullptr, 0));
  hash_destroy(nullptr);
}

TEST(Crypto, RandomBytes) {
  // Both buffers start zeroed, so a call that wrote nothing is caught by the check against all
  // zeros; two 64-byte draws being equal would mean they were not random.
  std::vector<uint8_t> a(64, 0), b(64, 0);
  ASSERT_EQ(CRYPTO_OK, random_bytes(a.data(), 64));
  ASSERT_EQ(CRYPTO_OK, random_bytes(b.data(), 64));
  EXPECT_NE(a, b);
  EXPECT_NE(std::vector<uint8_t>(64, 0), a);
  EXPECT_EQ(CRYPTO_FAILED, random_bytes(nullptr, 4));
}

// A longer case through all of it: 66 bytes from a 100-byte password (longer
// than the hash's block, so HMAC hashes it first), 1 MiB enciphered in
// batches of uneven size, its SHA-256 and its HMAC-SHA1 fed in uneven pieces.
TEST(Crypto, LongerComputedCase) {
  std::vector<uint8_t> password(100), salt(32);
  // The byte patterns wrap modulo 256.
  for (size_t i = 0; i < password.size(); ++i) password[i] = static_cast<uint8_t>(i * 7 + 3);
  for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(i * 13);
  const std::vector<uint8_t> derived = derive(password, salt, 1000, 66);
  EXPECT_EQ("71a8f86929ec014c3d6fa5a56dbe57571b84d04d48c3480c1e99752a8d80148bc967d5e2ae2d2200b2ad7f992096113e13bf31d2f44f"
            "4198f82950d3cbde8dedd54b",
            hex(derived));

  std::vector<uint8_t> data(1u << 20);
  // The i >> 8 term shifts the pattern every 256 bytes, so it does not repeat with a short period.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
  AesKey* aes = aes_key_create(derived.data(), 32);
  ASSERT_NE(nullptr, aes);
  const uint32_t total_blocks = static_cast<uint32_t>(data.size() / 16);
  // Batch sizes grow as 1, 4, 13, 40, ..., 29524, reaching 44281 blocks in total. The next size of
  // 88573 is clipped by the min to the remaining 21255 blocks, for 65536 blocks in all.
  for (uint32_t done = 0, batch = 1; done < total_blocks; batch = batch * 3 + 1) {
    const uint32_t n = std::min(batch, total_blocks - done);
    ASSERT_EQ(CRYPTO_OK, aes_encrypt_blocks(aes, data.data() + 16 * done, data.data() + 16 * done, n));
    done += n;
  }
  aes_key_destroy(aes);
  EXPECT_EQ("e5f423336357a3061856decdb4b133b473c3833deb69c4d3d3b63fa08a45b29a", digest(HASH_SHA256, {}, data));
  // Bytes 32 to 63 of the derived key serve as the MAC key, apart from the AES key in bytes 0 to
  // 31. The last two bytes are unused.
  const std::vector<uint8_t> mac_key(derived.begin() + 32, derived.begin() + 64);
  // 8191 is not a multiple of SHA-1's 64-byte block, so most updates end partway through a block.
  EXPECT_EQ("a307dbb01c34d8a5b71056f777b787f875b75e05", digest(HASH_HMAC_SHA1, mac_key, data, 8191));
}

}  // namespace
