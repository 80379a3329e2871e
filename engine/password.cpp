// Opening encrypted members: the traditional encryption's 12-byte header,
// whose last byte checks the password, and WinZip AES's salt and 2-byte
// verifier in front of the data (an authentication code behind it); and the
// remembered password that later entries try before anyone is asked again.
// The ciphers themselves are in member_cipher.cpp, which the input layer
// runs on every later refill of the member's bytes.
#include "engine/password.h"

#include "engine/extract_context.h"
#include "engine/input.h"
#include "engine/member_cipher.h"
#include "platform/platform.h"

namespace {

// The byte the twelfth header byte must decrypt to: with a data descriptor
// the CRC is not known when the header is written, so the time stands in.
uint8_t expected_check_byte() {
  if (ctx.current_entry->has_descriptor) return static_cast<uint8_t>(ctx.entry.local_time >> 8);
  return static_cast<uint8_t>(ctx.entry.crc >> 24);
}

void clear_keys() { mem_fill(ctx.keys, 0, sizeof ctx.keys); }

// What stands in front of the entry's data: the traditional header, or the
// AES salt and verifier.
uint32_t header_size() {
  if (!ctx.entry.aes) return ENCRYPTION_HEADER_SIZE;
  return winzip_aes_salt_size(ctx.entry.aes_field.strength) + WINZIP_AES_VERIFIER_SIZE;
}

// The member's bytes that are buffered already are decrypted here; read_byte
// decrypts every later refill.
void decrypt_buffered() {
  const int32_t buffered =
      ctx.input_count < ctx.member_remaining ? ctx.input_count : static_cast<int32_t>(ctx.member_remaining);
  if (buffered > 0) decrypt_member_bytes(ctx.entry.aes, ctx.input_pos, static_cast<uint32_t>(buffered));
}

// Starts the AES decryption with password (length bytes) if the verifier
// says it is the one. Behind the data stands the authentication code, which
// is not data: the member ends before it.
bool begin_aes(const uint8_t* header, const char* password, uint32_t length) {
  const WinZipAesStrength strength = ctx.entry.aes_field.strength;
  const uint8_t* const verifier = header + winzip_aes_salt_size(strength);
  if (winzip_aes_begin_decrypt(&ctx.aes, strength, reinterpret_cast<const uint8_t*>(password), length, header,
                               verifier) != WINZIP_AES_OK) {
    return false;
  }
  ctx.member_remaining -= WINZIP_AES_CODE_SIZE;
  decrypt_buffered();
  return true;
}

// The remembered password (UTF-8) in the ANSI code page, in a block of
// PASSWORD_SIZE bytes the caller clears and frees; null without memory.
char* ansi_password() {
  char* const ansi = static_cast<char*>(mem_alloc(PASSWORD_SIZE));
  if (ansi != nullptr) utf8_to_ansi(ctx.password, ansi, PASSWORD_SIZE);   // never longer than the UTF-8
  return ansi;
}

void release_copy(char* copy) {
  mem_fill(copy, 0, PASSWORD_SIZE);
  mem_free(copy);
}

// The remembered password on an AES header: in UTF-8, as writers of AES
// members store it, then (when that differs) in the ANSI code page.
int32_t try_aes_password(const uint8_t* header) {
  if (begin_aes(header, ctx.password, text_length(ctx.password))) return 0;
  char* const ansi = ansi_password();
  if (ansi == nullptr) return -1;
  const bool opened = text_compare_max(ansi, ctx.password, PASSWORD_SIZE) != 0 && begin_aes(header, ansi, text_length(ansi));
  release_copy(ansi);
  return opened ? 0 : -1;
}

// The remembered password on the entry's header, in every form it may have
// been stored in; 0 on the first that opens it.
int32_t try_entry_password(const uint8_t* header) {
  return ctx.entry.aes ? try_aes_password(header) : try_password(header);
}

}  // namespace

int32_t test_password(const uint8_t* header, const char* password) {
  uint8_t copy[ENCRYPTION_HEADER_SIZE];
  mem_copy(copy, header, ENCRYPTION_HEADER_SIZE);
  init_keys(password);
  decrypt_buffer(copy, ENCRYPTION_HEADER_SIZE);
  if (copy[ENCRYPTION_HEADER_SIZE - 1] != expected_check_byte()) return -1;
  decrypt_buffered();
  return 0;
}

int32_t try_password(const uint8_t* header) {
  char* const ansi = ansi_password();
  if (ansi == nullptr) return -1;
  char* const copy = static_cast<char*>(mem_alloc(PASSWORD_SIZE));
  if (copy == nullptr) {
    release_copy(ansi);
    return -1;
  }
  // As typed in the ANSI code page, its OEM form, the typed bytes read as
  // OEM text, and the UTF-8 bytes themselves (writers on other systems).
  int32_t result = test_password(header, ansi);
  if (result != 0) {
    text_copy(copy, ansi);
    ansi_to_oem(copy);
    result = test_password(header, copy);
  }
  if (result != 0) {
    text_copy(copy, ansi);
    oem_to_ansi(copy);
    result = test_password(header, copy);
  }
  if (result != 0 && text_compare_max(ansi, ctx.password, PASSWORD_SIZE) != 0) result = test_password(header, ctx.password);
  release_copy(copy);
  release_copy(ansi);
  return result;
}

void release_password() {
  if (ctx.password != nullptr) {
    mem_fill(ctx.password, 0, PASSWORD_SIZE);
    mem_free(ctx.password);
    ctx.password = nullptr;
  }
  clear_keys();
  winzip_aes_end(&ctx.aes);
}

int32_t check_encryption_header() {
  // The header itself is read raw, before any key exists.
  EntryInfo* const entry = ctx.current_entry;
  entry->encrypted = 0;
  limit_to_member();
  uint8_t header[WINZIP_AES_SALT_MAX + WINZIP_AES_VERIFIER_SIZE];   // the larger of the two
  static_assert(sizeof header >= ENCRYPTION_HEADER_SIZE, "room for either header");
  const uint32_t size = header_size();
  for (uint32_t at = 0; at < size; ++at) {
    const int b = next_byte();
    header[at] = static_cast<uint8_t>(b < 0 ? 0xFF : b);
  }
  lift_member_limit();
  entry->encrypted = 1;

  if (ctx.new_archive != 0) {
    ctx.new_archive = 0;
    release_password();
  }
  if (ctx.password != nullptr) {
    if (try_entry_password(header) == 0) return RESULT_OK;
    if (ctx.nobody_to_ask != 0) return PASSWORD_NOT_ASKED;
    if (ctx.no_more_prompts != 0) return PASSWORD_WRONG;
  } else {
    ctx.password = static_cast<char*>(mem_alloc(PASSWORD_SIZE));
    if (ctx.password == nullptr) return RESULT_NO_PASSWORD;
    ctx.password[0] = '\0';
  }

  int32_t retry_counter = 0;
  const int32_t asked = ctx.password_callback(&ctx, &retry_counter, ctx.password, PASSWORD_SIZE,
                                              ctx.archive_path, ctx.entry_name);
  if (asked == RESULT_NO_PASSWORD) {
    release_password();
    return RESULT_NO_PASSWORD;
  }
  ctx.password[PASSWORD_SIZE - 1] = '\0';
  if (asked != 0) ctx.password[0] = '\0';
  if (asked == PROMPT_UNATTENDED) ctx.nobody_to_ask = 1;
  if (try_entry_password(header) == 0) return RESULT_OK;
  if (ctx.nobody_to_ask != 0) return PASSWORD_NOT_ASKED;
  if (asked == PROMPT_EMPTY) ctx.no_more_prompts = 1;
  return PASSWORD_WRONG;
}
