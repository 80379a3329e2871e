// The texts of the engine's messages: each EngineMessage is shown with one
// string-table text, and a name in it as shown_text gives it. Kept apart
// from the dialogs so that the recording user interface of the tests shows
// the very same texts.
#include "app/ui_state.h"
#include "res/resource.h"

int message_text_id(EngineMessage message) {
  switch (message) {
    case MESSAGE_BAD_ARCHIVE: return IDS_BAD_ARCHIVE;
    case MESSAGE_COMMENT_BAD: return IDS_COMMENT_BAD;
    case MESSAGE_NO_MEMORY: return IDS_NO_MEMORY;
    case MESSAGE_UNKNOWN_METHOD: return IDS_UNKNOWN_METHOD;
    case MESSAGE_CANNOT_OPEN: return IDS_CANNOT_OPEN;
    case MESSAGE_CANNOT_CREATE: return IDS_CANNOT_CREATE;
    case MESSAGE_CANNOT_MAKE_DIR: return IDS_CANNOT_MAKE_DIR;
    case MESSAGE_CRC_ERROR: return IDS_CRC_ERROR;
    case MESSAGE_CRC_ENCRYPTED: return IDS_CRC_ENCRYPTED;
    case MESSAGE_WRONG_PASSWORD: return IDS_WRONG_PASSWORD;
    case MESSAGE_DISK_FULL: return IDS_DISK_FULL;
    case MESSAGE_LOCAL_HEADER_BAD: return IDS_LOCAL_HEADER_BAD;
    case MESSAGE_UNSAFE_PATH: return IDS_UNSAFE_PATH;
    case MESSAGE_CANNOT_SET_TIMES: return IDS_CANNOT_SET_TIMES;
    case MESSAGE_NAME_ONLY: return 0;
    case MESSAGE_PASSWORD_NOT_ASKED: return IDS_PASSWORD_NOT_ASKED;
  }
  return 0;
}

void shown_text(const char* text, char* out, uint32_t size) {
  constexpr char SHOWN_CONTROL = '_';
  uint32_t n = 0;
  if (text != nullptr) {
    for (; text[n] != '\0' && n + 1 < size; ++n) {
      const unsigned char c = static_cast<unsigned char>(text[n]);
      out[n] = c < 0x20 ? SHOWN_CONTROL : text[n];
    }
    // Cut short: the character the cut split is left out whole.
    if (text[n] != '\0') {
      while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
  }
  out[n] = '\0';
}
