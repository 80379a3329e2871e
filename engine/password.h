// Encrypted entries: the check of the encryption header against a password.
#pragma once

#include <stdint.h>

// Reads the 12-byte encryption header of the entry in work and finds a
// password that fits it. 0 fits (the member's bytes are decrypted from here
// on); 1 wrong password; RESULT_NO_PASSWORD none obtained; RESULT_NO_DATA
// header missing.
int32_t check_encryption_header();
