// WinZip AES encryption of ZIP members (AE-1 and AE-2), for reading and for
// writing. The codec knows the format; the platform (platform/crypto.h)
// does the cryptography.
//
// An AES-encrypted member has method WINZIP_AES_METHOD in its headers, the
// encrypted flag (bit 0) set, and an extra field WINZIP_AES_EXTRA_ID in both
// its local and its central header that names the key strength and the
// member's real method (stored, deflated, ...). Its data is:
//
//   salt                 winzip_aes_salt_size(strength) bytes: 8, 12 or 16
//   password verifier    WINZIP_AES_VERIFIER_SIZE bytes
//   encrypted data       compressed size - winzip_aes_overhead(strength) bytes
//   authentication code  WINZIP_AES_CODE_SIZE bytes
//
// The headers' compressed size counts all four parts. The keys come from the
// password and the salt (PBKDF2-HMAC-SHA1, 1000 rounds): an AES key, an HMAC
// key of the same length and the 2-byte verifier. The data is encrypted in
// counter mode with a 16-byte little-endian counter that starts at 1, and
// the code is the first 10 bytes of the HMAC-SHA1 of the encrypted data.
// AE-1 members keep the real CRC-32 in their headers; AE-2 members keep 0
// there and rest on the code alone (winzip_aes_crc_checked).
//
// Reading a member:
//
//   WinZipAes aes; mem_fill(&aes, 0, sizeof aes);    // zero bytes: idle
//   read the salt and the verifier (the member's first bytes)
//   winzip_aes_begin_decrypt(&aes, strength, password, length, salt, verifier)
//       -> WINZIP_AES_WRONG_PASSWORD: ask again; nothing to release
//   winzip_aes_decrypt(&aes, buffer, n)              // any number of times, any sizes
//   read the 10 stored bytes behind the encrypted data
//   winzip_aes_finish_decrypt(&aes, stored_code)     // WINZIP_AES_BAD_CODE: discard the output
//
// Writing one: winzip_aes_begin_encrypt (which gives the verifier to
// write after the salt), winzip_aes_encrypt, winzip_aes_finish_encrypt
// (which gives the code to write last).
//
// The chunks need not be whole AES blocks: the same bytes cut into any
// chunks give the same result. Every call that does not return
// WINZIP_AES_OK leaves the state idle with its keys cleared and released,
// and so do the finish calls; winzip_aes_end does it at any other point
// (a cancelled member) and does nothing on an idle state. A state must be
// ended or finished before it is dropped, or its platform objects leak.
#pragma once

#include <stdint.h>

#include "platform/crypto.h"

// ---- The format's numbers ------------------------------------------------
constexpr uint16_t WINZIP_AES_METHOD = 99;             // the headers' method of an encrypted member
constexpr uint16_t WINZIP_AES_EXTRA_ID = 0x9901;       // the extra field's header id
constexpr uint16_t WINZIP_AES_EXTRA_DATA_SIZE = 7;     // its data: version, vendor, strength, method
constexpr uint32_t WINZIP_AES_EXTRA_SIZE = 4 + WINZIP_AES_EXTRA_DATA_SIZE;   // with id and size
constexpr uint16_t WINZIP_AES_VENDOR_ID = 0x4541;      // "AE", little-endian
constexpr uint16_t WINZIP_AES_VERSION_NEEDED = 51;     // "version needed to extract": 5.1
constexpr uint32_t WINZIP_AES_SALT_MAX = 16;
constexpr uint32_t WINZIP_AES_VERIFIER_SIZE = 2;
constexpr uint32_t WINZIP_AES_CODE_SIZE = 10;
constexpr uint32_t WINZIP_AES_ITERATIONS = 1000;

// The extra field's vendor version.
enum WinZipAesVersion : uint16_t {
  WINZIP_AES_AE1 = 1,   // the headers keep the member's CRC-32
  WINZIP_AES_AE2 = 2,   // the headers keep 0 in place of the CRC-32
};

// The key strength as the extra field stores it.
enum WinZipAesStrength : uint8_t {
  WINZIP_AES_128 = 1,
  WINZIP_AES_192 = 2,
  WINZIP_AES_256 = 3,
};

enum WinZipAesResult {
  WINZIP_AES_OK = 0,
  WINZIP_AES_WRONG_PASSWORD = 1,   // the verifier differs: a wrong password (1 in 65536 of them passes)
  WINZIP_AES_BAD_CODE = 2,         // the authentication code differs: damaged data, or a wrong
                                   // password that passed the verifier
  WINZIP_AES_BAD_FIELD = 3,        // an extra field this codec does not read (size, vendor,
                                   // version or strength), or an unknown strength
  WINZIP_AES_MISUSE = 4,           // a call out of turn (decrypt on an idle or encrypting
                                   // state, ...) or a null pointer
  WINZIP_AES_CRYPTO_FAILED = 5,    // the platform's cryptography failed (no memory, no provider)
};

// Salt bytes of a strength: 8, 12 or 16; 0 for an unknown strength.
uint32_t winzip_aes_salt_size(WinZipAesStrength strength);
// AES key bytes of a strength: 16, 24 or 32; 0 for an unknown strength.
uint32_t winzip_aes_key_size(WinZipAesStrength strength);
// What encryption adds to a member's compressed size: salt, verifier and
// code (20, 24 or 28 bytes); 0 for an unknown strength. A member shorter
// than this is damaged.
uint32_t winzip_aes_overhead(WinZipAesStrength strength);

// ---- The extra field -----------------------------------------------------
struct WinZipAesField {
  WinZipAesVersion version;
  WinZipAesStrength strength;
  uint16_t method;   // the member's real compression method
};

// Reads the data of an extra field with id WINZIP_AES_EXTRA_ID (size bytes
// after its id and size). WINZIP_AES_BAD_FIELD unless it is 7 bytes of
// vendor version 1 or 2, vendor "AE" and a known strength.
WinZipAesResult winzip_aes_read_field(const uint8_t* data, uint32_t size, WinZipAesField* field);
// Writes the whole field, id and size first: WINZIP_AES_EXTRA_SIZE bytes.
void winzip_aes_write_field(const WinZipAesField& field, uint8_t* out);
// Whether the member's CRC-32 is to be checked after decryption (AE-1); an
// AE-2 member's headers hold 0 instead.
inline bool winzip_aes_crc_checked(const WinZipAesField& field) { return field.version == WINZIP_AES_AE1; }

// ---- Encryption and decryption ---------------------------------------------
// Counter blocks enciphered per call of the platform: the key stream is made
// this many blocks (4 KiB) ahead, whatever the size of the calls.
constexpr uint32_t WINZIP_AES_KEYSTREAM_BLOCKS = 256;

enum WinZipAesMode : uint8_t {
  WINZIP_AES_IDLE = 0,
  WINZIP_AES_DECRYPTING = 1,
  WINZIP_AES_ENCRYPTING = 2,
};

// One member's encryption or decryption in progress. Zero bytes make an idle
// state; the fields belong to the codec.
struct WinZipAes {
  WinZipAesMode mode;
  AesKey* key;                       // the AES key (platform object)
  Hash* mac;                         // HMAC-SHA1 over the encrypted data, running
  uint8_t counter[AES_BLOCK_SIZE];   // the next counter block, little-endian
  uint32_t keystream_size;           // key-stream bytes made by the last refill
  uint32_t keystream_used;           // of which used
  uint8_t keystream[WINZIP_AES_KEYSTREAM_BLOCKS * AES_BLOCK_SIZE];
};

// Starts decrypting a member: derives the keys from password_length bytes
// of password (as the writer stored them; may be empty) and the salt
// (winzip_aes_salt_size bytes), and compares the verifier (the 2 bytes
// behind the salt). WINZIP_AES_WRONG_PASSWORD when they differ; the state
// stays idle then. The state must be idle.
WinZipAesResult winzip_aes_begin_decrypt(WinZipAes* aes, WinZipAesStrength strength, const uint8_t* password,
                                         uint32_t password_length, const uint8_t* salt, const uint8_t* verifier);
// Decrypts n bytes of the encrypted data in place, the next ones after
// those of earlier calls (the authentication code runs over them first).
WinZipAesResult winzip_aes_decrypt(WinZipAes* aes, uint8_t* data, uint32_t n);
// Ends decrypting: compares the code over all the encrypted data with the
// stored one (WINZIP_AES_CODE_SIZE bytes). WINZIP_AES_BAD_CODE when they
// differ. The state is idle and cleared afterwards, whatever the result.
WinZipAesResult winzip_aes_finish_decrypt(WinZipAes* aes, const uint8_t* stored_code);

// Starts encrypting a member: derives the keys from password and salt (a
// fresh one for every member: the same password and salt give the same key
// stream) and writes the verifier to write behind the salt to verifier
// (WINZIP_AES_VERIFIER_SIZE bytes). The state must be idle.
WinZipAesResult winzip_aes_begin_encrypt(WinZipAes* aes, WinZipAesStrength strength, const uint8_t* password,
                                         uint32_t password_length, const uint8_t* salt, uint8_t* verifier);
// Encrypts n bytes in place, the next ones after those of earlier calls.
WinZipAesResult winzip_aes_encrypt(WinZipAes* aes, uint8_t* data, uint32_t n);
// Ends encrypting: writes the code to write behind the data to code
// (WINZIP_AES_CODE_SIZE bytes). The state is idle and cleared afterwards.
WinZipAesResult winzip_aes_finish_encrypt(WinZipAes* aes, uint8_t* code);

// Abandons whatever is in progress: keys and key stream cleared, platform
// objects released, the state idle. Nothing happens on an idle state.
void winzip_aes_end(WinZipAes* aes);
