// Encrypted entries: the search for a password that opens an entry's
// encryption header (the traditional one or WinZip AES's), after which the
// input layer decrypts the member's bytes (member_cipher.h).
#pragma once

#include <stdint.h>

// Bytes of the encryption header in front of an encrypted member's data.
constexpr uint32_t ENCRYPTION_HEADER_SIZE = 12;

// 0 when `password` opens the header: the keys then stand behind the header
// and the member's bytes already buffered are decrypted. -1 otherwise.
int32_t test_password(const uint8_t* header, const char* password);
// test_password with the remembered password (UTF-8) in the ANSI code page
// as typed, converted to the OEM code page, read as if it were OEM text, and
// in its UTF-8 bytes when they differ; 0 on the first match.
int32_t try_password(const uint8_t* header);

// Results of check_encryption_header besides 0 and RESULT_NO_PASSWORD.
constexpr int32_t PASSWORD_WRONG = 1;       // no password given opens it
constexpr int32_t PASSWORD_NOT_ASKED = 2;   // nobody could be asked for one, and the empty one does not open it

// Reads the current entry's encryption header (for AES: salt and verifier)
// and finds a password for it: the remembered one, else one asked for
// through ctx.password_callback. 0: opened, the member's data is decrypted
// from here on (for AES ctx.aes runs, and the member ends before the
// authentication code); PASSWORD_WRONG or PASSWORD_NOT_ASKED: skip the
// entry; RESULT_NO_PASSWORD: none could be obtained.
int32_t check_encryption_header();
// Clears and frees the remembered password.
void release_password();
