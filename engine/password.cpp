// Traditional ZIP encryption: three 32-bit registers driven by the CRC-32
// table, a 12-byte header whose last byte checks the password, and the
// remembered password that later entries try before anyone is asked again.
#include "engine/password.h"

#include "engine/extract_context.h"
#include "engine/input.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t KEY0_START = 0x12345678u;
constexpr uint32_t KEY1_START = 0x23456789u;
constexpr uint32_t KEY2_START = 0x34567890u;
constexpr uint32_t KEY1_FACTOR = 134775813u;

inline uint32_t crc_step(uint32_t key, uint8_t byte) {
  return (key >> 8) ^ ctx.crc_table[(key ^ byte) & 0xFF];
}

inline uint8_t decrypt_one(uint8_t cipher) {
  const uint8_t plain = static_cast<uint8_t>(cipher ^ decrypt_byte());
  update_keys(plain);
  return plain;
}

// The byte the twelfth header byte must decrypt to: with a data descriptor
// the CRC is not known when the header is written, so the time stands in.
uint8_t expected_check_byte() {
  if (ctx.current_entry->has_descriptor) return static_cast<uint8_t>(ctx.entry.local_time >> 8);
  return static_cast<uint8_t>(ctx.entry.crc >> 24);
}

void clear_keys() { mem_fill(ctx.keys, 0, sizeof ctx.keys); }

}  // namespace

void init_keys(const char* password) {
  ctx.keys[0] = KEY0_START;
  ctx.keys[1] = KEY1_START;
  ctx.keys[2] = KEY2_START;
  for (const char* p = password; *p != '\0'; ++p) update_keys(static_cast<uint8_t>(*p));
}

void update_keys(uint8_t plain) {
  ctx.keys[0] = crc_step(ctx.keys[0], plain);
  ctx.keys[1] = (ctx.keys[1] + (ctx.keys[0] & 0xFF)) * KEY1_FACTOR + 1;
  ctx.keys[2] = crc_step(ctx.keys[2], static_cast<uint8_t>(ctx.keys[1] >> 24));
}

uint8_t decrypt_byte() {
  const uint32_t t = (ctx.keys[2] & 0xFFFF) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void decrypt_buffer(uint8_t* data, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) data[i] = decrypt_one(data[i]);
}

int32_t test_password(const uint8_t* header, const char* password) {
  init_keys(password);
  uint8_t copy[ENCRYPTION_HEADER_SIZE];
  mem_copy(copy, header, ENCRYPTION_HEADER_SIZE);
  decrypt_buffer(copy, ENCRYPTION_HEADER_SIZE);
  if (copy[ENCRYPTION_HEADER_SIZE - 1] != expected_check_byte()) return -1;

  // The bytes of the member that are buffered already; read_byte decrypts
  // every later refill.
  const int32_t buffered =
      ctx.input_count < ctx.member_remaining ? ctx.input_count : static_cast<int32_t>(ctx.member_remaining);
  if (buffered > 0) decrypt_buffer(ctx.input_pos, static_cast<uint32_t>(buffered));
  return 0;
}

int32_t try_password(const uint8_t* header) {
  if (test_password(header, ctx.password) == 0) return 0;
  const uint32_t size = text_length(ctx.password) + 1;
  char* copy = static_cast<char*>(mem_alloc(size));
  if (copy == nullptr) return -1;

  text_copy(copy, ctx.password);
  ansi_to_oem(copy);
  int32_t result = test_password(header, copy);
  if (result != 0) {
    text_copy(copy, ctx.password);
    oem_to_ansi(copy);
    result = test_password(header, copy);
  }
  mem_fill(copy, 0, size);
  mem_free(copy);
  return result;
}

void release_password() {
  if (ctx.password != nullptr) {
    mem_fill(ctx.password, 0, PASSWORD_SIZE);
    mem_free(ctx.password);
    ctx.password = nullptr;
  }
  clear_keys();
}

int32_t check_encryption_header() {
  // The header itself is read raw, before any key exists.
  EntryInfo* const entry = ctx.current_entry;
  entry->encrypted = 0;
  limit_to_member();
  uint8_t header[ENCRYPTION_HEADER_SIZE];
  for (uint8_t& byte : header) {
    const int b = next_byte();
    byte = static_cast<uint8_t>(b < 0 ? 0xFF : b);
  }
  lift_member_limit();
  entry->encrypted = 1;

  if (ctx.new_archive != 0) {
    ctx.new_archive = 0;
    release_password();
  }
  if (ctx.password != nullptr) {
    if (try_password(header) == 0) return RESULT_OK;
    if (ctx.no_more_prompts != 0) return 1;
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
  if (try_password(header) == 0) return RESULT_OK;
  if (asked == PROMPT_EMPTY) ctx.no_more_prompts = 1;
  return 1;
}
