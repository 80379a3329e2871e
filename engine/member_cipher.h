// The ciphers an encrypted member's bytes run through once its password is
// known: the traditional ZIP stream cipher on ctx.keys, and WinZip AES on
// ctx.aes (the codec's). The password search (password.cpp) sets them up;
// the input layer (input.cpp) decrypts every refill of the member's bytes
// with them. Neither of the two is called from here.
#pragma once

#include <stdint.h>

// The traditional cipher: the registers set up from a password, one key
// update with a plaintext byte, and the next byte of the key stream.
void init_keys(const char* password);
void update_keys(uint8_t plain);
uint8_t decrypt_byte();
// Decrypts n bytes in place with the running keys.
void decrypt_buffer(uint8_t* data, uint32_t n);

// Decrypts n bytes of the member in work in place: with WinZip AES when
// `aes`, else with the traditional cipher.
void decrypt_member_bytes(bool aes, uint8_t* data, uint32_t n);
