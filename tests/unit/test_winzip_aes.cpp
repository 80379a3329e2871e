// WinZip AES (codec/winzip_aes): known answers worked out with Python's
// hashlib and the cryptography package, chunking, damage, the extra field,
// calls out of turn; and, natively, members that 7-Zip and bsdtar encrypt at
// test time, decrypted here.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/winzip_aes.h"
#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace {

// Copies each char of `s` as one byte, so a string literal can serve as plaintext.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Writes two lowercase digits per byte, high nibble first (0xb5 gives "b5"), which is the form the
// known answers below are written in.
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

// Returns start, start+1, … and wraps modulo 256; for example counting(12, 9) gives the bytes 9
// through 20, which the tests use as salts.
std::vector<uint8_t> counting(size_t n, uint8_t start = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(start + i);
  return v;
}

// An idle state on the heap (it holds a key-stream buffer of some KiB).
struct State {
  // All-zero bytes are what idle_and_clear treats as idle, so a fresh state passes that check
  // before any call.
  State() { mem_fill(&aes, 0, sizeof aes); }
  // Ending runs even after a finish or a failure; CallsOutOfTurnEndTheState shows that a second
  // end does nothing harmful.
  ~State() { winzip_aes_end(&aes); }
  WinZipAes aes;
};

// Every byte of the struct must be zero, padding included, so this checks both that the state is
// idle and that no key material is left behind.
bool idle_and_clear(const WinZipAes& aes) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&aes);
  for (size_t i = 0; i < sizeof aes; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// What a writer stores for data: verifier, encrypted data, code.
struct Sealed {
  // Each field is a separate buffer: 2 verifier bytes, the ciphertext with the same length as the
  // plaintext, and 10 code bytes.
  std::vector<uint8_t> verifier, data, code;
};

// Encrypts data in chunks of `chunk` bytes (0: all at once).
Sealed seal(WinZipAesStrength strength, const std::string& password, const std::vector<uint8_t>& salt,
            std::vector<uint8_t> data, size_t chunk = 0) {
  State s;
  Sealed out;
  out.verifier.resize(WINZIP_AES_VERIFIER_SIZE);
  out.code.resize(WINZIP_AES_CODE_SIZE);
  // Begin derives the keys from password and salt and writes the verifier that a reader compares
  // first.
  EXPECT_EQ(WINZIP_AES_OK, winzip_aes_begin_encrypt(&s.aes, strength, reinterpret_cast<const uint8_t*>(password.data()),
                                                    static_cast<uint32_t>(password.size()), salt.data(),
                                                    out.verifier.data()));
  for (size_t at = 0; at < data.size();) {
    // Chunk 0 takes everything in one call; otherwise the last piece is the remainder, so 20011
    // bytes in chunks of 4097 become four calls of 4097 and one of 3623.
    const size_t n = chunk == 0 ? data.size() : std::min(chunk, data.size() - at);
    // Encrypts in place, in the by-value copy `data`, so the caller's plaintext stays untouched.
    EXPECT_EQ(WINZIP_AES_OK, winzip_aes_encrypt(&s.aes, data.data() + at, static_cast<uint32_t>(n)));
    at += n;
  }
  EXPECT_EQ(WINZIP_AES_OK, winzip_aes_finish_encrypt(&s.aes, out.code.data()));
  // A successful finish must leave the state wiped and idle.
  EXPECT_TRUE(idle_and_clear(s.aes));
  // By now `data` holds ciphertext, not plaintext.
  out.data = data;
  return out;
}

// Decrypts in chunks; the first result other than OK, or OK with the
// plaintext in *plain.
WinZipAesResult open_sealed(WinZipAesStrength strength, const std::string& password, const std::vector<uint8_t>& salt,
                            const Sealed& sealed, std::vector<uint8_t>* plain, size_t chunk = 8192) {
  State s;
  WinZipAesResult r =
      winzip_aes_begin_decrypt(&s.aes, strength, reinterpret_cast<const uint8_t*>(password.data()),
                               static_cast<uint32_t>(password.size()), salt.data(), sealed.verifier.data());
  // If begin fails, on a verifier mismatch for example, the state must already be idle and nothing
  // is decrypted.
  if (r != WINZIP_AES_OK) {
    EXPECT_TRUE(idle_and_clear(s.aes));
    return r;
  }
  // Decrypts a copy, so `sealed` can be opened again with another password or another chunk size.
  std::vector<uint8_t> data = sealed.data;
  for (size_t at = 0; at < data.size();) {
    const size_t n = std::min(chunk, data.size() - at);
    // Returns at the first non-OK result without checking that the state is idle.
    if ((r = winzip_aes_decrypt(&s.aes, data.data() + at, static_cast<uint32_t>(n))) != WINZIP_AES_OK) return r;
    at += n;
  }
  // Finish checks the stored code against the bytes just decrypted; a damaged byte or a wrong key
  // shows up here as BAD_CODE.
  r = winzip_aes_finish_decrypt(&s.aes, sealed.code.data());
  EXPECT_TRUE(idle_and_clear(s.aes));
  // The plaintext is handed out even when the code did not match, so callers have to check `r`
  // first.
  if (plain != nullptr) *plain = data;
  return r;
}

TEST(WinZipAes, KnownAnswers) {
  struct Case {
    WinZipAesStrength strength;
    std::string verifier, data, code;
  };
  const Case cases[] = {
      {WINZIP_AES_128, "b51c",
       "b346ed83dd20714ae2c55f8c92e5011cc7a1f82b022aa12cbf7685ee7b07ef4e35bb59b14b493939915829", "cd5f0bfd78abae3fa442"},
      {WINZIP_AES_192, "c58d",
       "a89f6589c01a0455808081a55540caf3f63f20ece0da2f0f3bd91977efc93219c211831883154f2ad6b37c", "e5d6865f5cd62c24983b"},
      {WINZIP_AES_256, "256b",
       "dfbcaf7ba944fec02667f6f2d4d256664b0889e9a6ac9e9167bacc9b49c1e8e61e09a497a2cc0060c96b30", "5f6e226c8ac068ff7f73"},
  };
  const std::vector<uint8_t> plain = bytes("The quick brown fox jumps over the lazy dog");
  for (const Case& c : cases) {
    // The salt is 0, 1, 2, … of the strength's salt size; that salt and the password "password"
    // are the inputs the expected hex was computed from.
    const std::vector<uint8_t> salt = counting(winzip_aes_salt_size(c.strength));
    const Sealed sealed = seal(c.strength, "password", salt, plain);
    EXPECT_EQ(c.verifier, hex(sealed.verifier)) << c.strength;
    EXPECT_EQ(c.data, hex(sealed.data)) << c.strength;
    EXPECT_EQ(c.code, hex(sealed.code)) << c.strength;
    std::vector<uint8_t> back;
    // Chunks of 5 bytes mean many decrypt calls end inside a 16-byte AES block.
    EXPECT_EQ(WINZIP_AES_OK, open_sealed(c.strength, "password", salt, sealed, &back, 5));
    EXPECT_EQ(plain, back);
  }
  EXPECT_EQ(8u, winzip_aes_salt_size(WINZIP_AES_128));
  // 28 is 16 salt bytes, 2 verifier bytes and a 10-byte code for AES-256.
  EXPECT_EQ(28u, winzip_aes_overhead(WINZIP_AES_256));
  // A strength outside the known values has no overhead at all.
  EXPECT_EQ(0u, winzip_aes_overhead(static_cast<WinZipAesStrength>(4)));
}

// The same bytes cut into any chunks give the same data and code: across
// AES blocks and across the key stream's refills.
TEST(WinZipAes, ChunkSizesDoNotMatter) {
  std::vector<uint8_t> plain(20011);
  // Adding i >> 9 changes the pattern every 512 bytes, so the data does not repeat every 256
  // bytes; 20011 is not a multiple of 16, so the last block is partial.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  const std::vector<uint8_t> salt = counting(16, 40);
  const Sealed whole = seal(WINZIP_AES_256, "geheim", salt, plain);
  for (size_t chunk : {1u, 7u, 16u, 4097u, 8192u}) {
    const Sealed cut = seal(WINZIP_AES_256, "geheim", salt, plain, chunk);
    EXPECT_EQ(whole.data, cut.data) << chunk;
    EXPECT_EQ(whole.code, cut.code) << chunk;
    std::vector<uint8_t> back;
    // The single-call ciphertext is decrypted in the same chunks, which checks that chunking does
    // not matter on the reading side as well.
    EXPECT_EQ(WINZIP_AES_OK, open_sealed(WINZIP_AES_256, "geheim", salt, whole, &back, chunk)) << chunk;
    EXPECT_EQ(plain, back) << chunk;
  }
}

TEST(WinZipAes, DamageAndWrongPasswords) {
  const std::vector<uint8_t> plain = counting(5000, 3);
  const std::vector<uint8_t> salt = counting(12, 9);
  const Sealed sealed = seal(WINZIP_AES_192, "richtig", salt, plain);

  // A wrong password fails the verifier, or in 1 of 65536 cases the code.
  int verifier_failures = 0;
  // The wrong passwords differ from "richtig" in case, by a trailing space, or by being empty.
  for (const char* wrong : {"falsch", "Richtig", "richtig ", ""}) {
    const WinZipAesResult r = open_sealed(WINZIP_AES_192, wrong, salt, sealed, nullptr);
    EXPECT_TRUE(r == WINZIP_AES_WRONG_PASSWORD || r == WINZIP_AES_BAD_CODE) << wrong;
    verifier_failures += r == WINZIP_AES_WRONG_PASSWORD;
  }
  // With a 2-byte verifier, a wrong password passes only by chance, so at least three of the four
  // must fail at the verifier.
  EXPECT_GE(verifier_failures, 3);

  // One flipped bit anywhere in the data, or in the stored code, fails the code.
  for (size_t at : {size_t{0}, size_t{15}, size_t{16}, size_t{4999}}) {
    Sealed bad = sealed;
    bad.data[at] ^= 0x10;
    EXPECT_EQ(WINZIP_AES_BAD_CODE, open_sealed(WINZIP_AES_192, "richtig", salt, bad, nullptr)) << at;
  }
  Sealed bad = sealed;
  // Byte 9 is the last byte of the 10-byte code.
  bad.code[9] ^= 1;
  EXPECT_EQ(WINZIP_AES_BAD_CODE, open_sealed(WINZIP_AES_192, "richtig", salt, bad, nullptr));
  // Another salt gives other keys.
  EXPECT_NE(WINZIP_AES_OK, open_sealed(WINZIP_AES_192, "richtig", counting(12, 10), sealed, nullptr));

  // An empty member has a code too, and an empty password works.
  const Sealed empty = seal(WINZIP_AES_128, "", salt, {});
  EXPECT_EQ(WINZIP_AES_OK, open_sealed(WINZIP_AES_128, "", salt, empty, nullptr));
}

TEST(WinZipAes, CallsOutOfTurnEndTheState) {
  State s;
  uint8_t data[4] = {1, 2, 3, 4}, code[WINZIP_AES_CODE_SIZE], verifier[2];
  const uint8_t salt[16] = {};
  const uint8_t password[] = {'x'};
  // A zeroed state is idle, so decrypting or finishing without a begin is misuse.
  EXPECT_EQ(WINZIP_AES_MISUSE, winzip_aes_decrypt(&s.aes, data, 4));        // idle
  EXPECT_EQ(WINZIP_AES_MISUSE, winzip_aes_finish_encrypt(&s.aes, code));
  // Strength 0 is refused as a bad field before any state is set up.
  EXPECT_EQ(WINZIP_AES_BAD_FIELD,
            winzip_aes_begin_encrypt(&s.aes, static_cast<WinZipAesStrength>(0), password, 1, salt, verifier));
  ASSERT_EQ(WINZIP_AES_OK, winzip_aes_begin_encrypt(&s.aes, WINZIP_AES_256, password, 1, salt, verifier));
  // Decrypting during an encryption is refused, and the check on the next line shows it also ends
  // and wipes the state.
  EXPECT_EQ(WINZIP_AES_MISUSE, winzip_aes_decrypt(&s.aes, data, 4));        // encrypting
  EXPECT_TRUE(idle_and_clear(s.aes));
  ASSERT_EQ(WINZIP_AES_OK, winzip_aes_begin_encrypt(&s.aes, WINZIP_AES_256, password, 1, salt, verifier));
  // A second begin, while a member is already open, is misuse too and ends the open member.
  EXPECT_EQ(WINZIP_AES_MISUSE, winzip_aes_begin_decrypt(&s.aes, WINZIP_AES_256, password, 1, salt, verifier));
  EXPECT_TRUE(idle_and_clear(s.aes));
  ASSERT_EQ(WINZIP_AES_OK, winzip_aes_begin_encrypt(&s.aes, WINZIP_AES_256, password, 1, salt, verifier));
  EXPECT_EQ(WINZIP_AES_OK, winzip_aes_encrypt(&s.aes, data, 4));
  winzip_aes_end(&s.aes);   // a cancelled member
  EXPECT_TRUE(idle_and_clear(s.aes));
  winzip_aes_end(&s.aes);   // twice is harmless
}

TEST(WinZipAes, ExtraField) {
  uint8_t out[WINZIP_AES_EXTRA_SIZE];
  // Writes 11 bytes: the 2-byte id, a data size of 7, and 7 data bytes (version, vendor "AE",
  // strength, method).
  winzip_aes_write_field({WINZIP_AES_AE2, WINZIP_AES_256, 8}, out);
  EXPECT_EQ("0199070002004145030800", hex(out, sizeof out));   // id, size, version 2, "AE", 256, deflated
  WinZipAesField field = {};
  // Reading starts past the 4-byte id and size, at the field's data.
  ASSERT_EQ(WINZIP_AES_OK, winzip_aes_read_field(out + 4, 7, &field));
  EXPECT_EQ(WINZIP_AES_AE2, field.version);
  EXPECT_EQ(WINZIP_AES_256, field.strength);
  EXPECT_EQ(8, field.method);
  // AE-2 members carry no CRC, so the CRC is not checked.
  EXPECT_FALSE(winzip_aes_crc_checked(field));

  struct Bad {
    const char* fault;
    size_t at;      // byte of the field's data changed
    uint8_t value;
  };
  // Offsets are into the 7-byte data: 0 is the version's low byte, 2 the vendor's first letter, 4
  // the strength.
  const Bad bad[] = {{"version 0", 0, 0}, {"version 3", 0, 3}, {"vendor", 2, 'B'}, {"strength 0", 4, 0},
                     {"strength 4", 4, 4}};
  for (const Bad& b : bad) {
    uint8_t data[7];
    mem_copy(data, out + 4, 7);
    data[b.at] = b.value;
    EXPECT_EQ(WINZIP_AES_BAD_FIELD, winzip_aes_read_field(data, 7, &field)) << b.fault;
  }
  // The data length must be exactly 7, so both one byte short and one byte long are refused.
  EXPECT_EQ(WINZIP_AES_BAD_FIELD, winzip_aes_read_field(out + 4, 6, &field)) << "short";
  EXPECT_EQ(WINZIP_AES_BAD_FIELD, winzip_aes_read_field(out + 4, 8, &field)) << "long";
}

#ifndef _WIN32

// ---- Members other writers encrypted -------------------------------------------
uint32_t le16(const std::vector<uint8_t>& f, size_t at) { return f[at] | f[at + 1] << 8; }
// Joins two little-endian halves; le16 widens to int before the shift.
uint32_t le32(const std::vector<uint8_t>& f, size_t at) { return le16(f, at) | le16(f, at + 2) << 16; }

// The one member of an archive without a comment: its AES field from the
// local header, and its data (the length from the central header, since a
// streaming writer leaves it out of the local one).
struct Member {
  WinZipAesField field = {};
  uint32_t crc = 0;
  std::vector<uint8_t> data;
};

// Looks for the end record only in the last 22 bytes, so it finds it only in an archive without a
// comment, and reads just the first entry of the directory.
bool read_member(const std::string& path, Member* m) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (f.size() < 22 || le32(f, f.size() - 22) != 0x06054B50) return false;
  // The end record keeps the directory's offset at byte 16.
  const size_t central = le32(f, f.size() - 22 + 16);
  // 46 is the fixed length of a central header, and the compression method at byte 10 must be the
  // AES one.
  if (central + 46 > f.size() || le32(f, central) != 0x02014B50 || le16(f, central + 10) != WINZIP_AES_METHOD) {
    return false;
  }
  // The central header holds the compressed size at byte 20, the CRC at 16 and the local header's
  // offset at 42.
  const uint32_t packed = le32(f, central + 20);
  const size_t local = le32(f, central + 42);
  m->crc = le32(f, central + 16);
  // The name and extra lengths sit at bytes 26 and 28 of the local header, and its fixed part is
  // 30 bytes, so the data begins after both.
  const size_t name = le16(f, local + 26), extra = le16(f, local + 28);
  const size_t data = local + 30 + name + extra;
  if (le32(f, local) != 0x04034B50 || data + packed > f.size()) return false;
  bool found = false;
  // Walks the extra records, each one a 2-byte id, a 2-byte size and then its data; if the AES id
  // occurs again, the later record decides.
  for (size_t at = local + 30 + name; at + 4 <= local + 30 + name + extra;) {
    const uint32_t id = le16(f, at), size = le16(f, at + 2);
    if (id == WINZIP_AES_EXTRA_ID) found = winzip_aes_read_field(&f[at + 4], size, &m->field) == WINZIP_AES_OK;
    at += 4 + size;
  }
  m->data.assign(f.begin() + static_cast<long>(data), f.begin() + static_cast<long>(data + packed));
  // The data must hold at least the salt, the verifier and the code, or split would read past its
  // ends.
  return found && m->data.size() >= winzip_aes_overhead(m->field.strength);
}

// Splits a member's data into salt, and the verifier, data and code.
Sealed split(const Member& m, std::vector<uint8_t>* salt) {
  // The data is laid out as salt, then 2 verifier bytes, then the ciphertext, then the 10-byte
  // code; for AES-256 the verifier is bytes 16 and 17.
  const size_t s = winzip_aes_salt_size(m.field.strength);
  Sealed sealed;
  salt->assign(m.data.begin(), m.data.begin() + static_cast<long>(s));
  sealed.verifier.assign(m.data.begin() + static_cast<long>(s), m.data.begin() + static_cast<long>(s + 2));
  sealed.data.assign(m.data.begin() + static_cast<long>(s + 2), m.data.end() - WINZIP_AES_CODE_SIZE);
  sealed.code.assign(m.data.end() - WINZIP_AES_CODE_SIZE, m.data.end());
  return sealed;
}

TEST(WinZipAes, MembersOfOtherWriters) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  // Text and bytes, over many AES blocks and key-stream refills.
  std::vector<uint8_t> plain;
  // Adds lines until there are at least 150000 bytes; each line is followed by the byte i, which
  // makes the data not purely text.
  for (int i = 0; plain.size() < 150000; ++i) {
    const std::string line = "Zeile " + std::to_string(i) + ": Inhalt, der verschlüsselt wird.\r\n";
    plain.insert(plain.end(), line.begin(), line.end());
    plain.push_back(static_cast<uint8_t>(i));
  }
  {
    std::ofstream(dir.path("daten.bin"), std::ios::binary).write(reinterpret_cast<const char*>(plain.data()),
                                                                  static_cast<std::streamsize>(plain.size()));
  }
  const std::string password = "Pass-Wort 42";
  struct Writer {
    const char* name;
    std::string command;   // run in the folder, writing out.zip from daten.bin
    WinZipAesStrength strength;
  };
  // -mx=0 and zip:compression=store ask for stored data, so the method inside the AES field should
  // be 0.
  const Writer writers[] = {
      {"7z AES-256", "7z a -tzip -mx=0 -mem=AES256 '-p" + password + "' out.zip daten.bin", WINZIP_AES_256},
      {"7z AES-128", "7z a -tzip -mx=0 -mem=AES128 '-p" + password + "' out.zip daten.bin", WINZIP_AES_128},
      {"bsdtar AES-256",
       "bsdtar --format zip --options zip:encryption=aes256,zip:compression=store --passphrase '" + password +
           "' -cf out.zip daten.bin",
       WINZIP_AES_256},
  };
  for (const Writer& w : writers) {
    // Removes the last writer's archive first, so 7z does not add to an existing out.zip.
    remove_file(dir.path("out.zip").c_str());
    // The command runs in the temp folder and its output is thrown away; a missing tool fails the
    // test at the assertion below.
    const std::string command = "cd '" + dir.root() + "' && " + w.command + " >/dev/null 2>&1";
    ASSERT_EQ(0, system(command.c_str())) << w.name;
    Member m;
    ASSERT_TRUE(read_member(dir.path("out.zip"), &m)) << w.name;
    EXPECT_EQ(w.strength, m.field.strength) << w.name;
    EXPECT_EQ(0, m.field.method) << w.name << ": stored";
    std::vector<uint8_t> salt, back;
    const Sealed sealed = split(m, &salt);
    ASSERT_EQ(WINZIP_AES_OK, open_sealed(m.field.strength, password, salt, sealed, &back)) << w.name;
    EXPECT_TRUE(back == plain) << w.name;
    // AE-1 keeps the plaintext's CRC in the central header and AE-2 stores 0 there.
    if (winzip_aes_crc_checked(m.field)) {
      EXPECT_EQ(m.crc, crc32_update(0, back.data(), static_cast<uint32_t>(back.size()))) << w.name << ": AE-1";
    } else {
      EXPECT_EQ(0u, m.crc) << w.name << ": AE-2 keeps no CRC";
    }
    // Only the first letter's case differs from the right password.
    const WinZipAesResult wrong = open_sealed(m.field.strength, "pass-Wort 42", salt, sealed, nullptr);
    EXPECT_TRUE(wrong == WINZIP_AES_WRONG_PASSWORD || wrong == WINZIP_AES_BAD_CODE) << w.name;
    Sealed flipped = sealed;
    // Flips the top bit of the middle byte, which only the code can catch.
    flipped.data[flipped.data.size() / 2] ^= 0x80;
    EXPECT_EQ(WINZIP_AES_BAD_CODE, open_sealed(m.field.strength, password, salt, flipped, nullptr)) << w.name;
  }
}

#endif

}  // namespace
