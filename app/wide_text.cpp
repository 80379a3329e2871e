// UTF-8 and UTF-16 for the dialogs (see wide_text.h).
#include "app/wide_text.h"

#include "platform/platform.h"
#include "platform/win32/wide_path.h"

namespace {

// The wide text of a window, read in a heap block of its own length.
WCHAR* read_window_text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length < 0) return nullptr;
  WCHAR* text = static_cast<WCHAR*>(mem_alloc((static_cast<uint32_t>(length) + 1) * sizeof(WCHAR)));
  if (text == nullptr) return nullptr;
  text[0] = L'\0';
  GetWindowTextW(window, text, length + 1);
  return text;
}

// UTF-16 as UTF-8, cut after the last whole character that fits.
void to_utf8_cut(const WCHAR* text, char* out, uint32_t size) {
  uint32_t written = 0;
  for (const WCHAR* at = text; *at != L'\0'; ++at) {
    // A surrogate pair is one character of two units.
    const int units = (*at >= 0xD800 && *at <= 0xDBFF && at[1] >= 0xDC00 && at[1] <= 0xDFFF) ? 2 : 1;
    char bytes[4];
    const int length = WideCharToMultiByte(CP_UTF8, 0, at, units, bytes, sizeof bytes, nullptr, nullptr);
    if (length <= 0 || written + static_cast<uint32_t>(length) >= size) break;
    for (int k = 0; k < length; ++k) out[written++] = bytes[k];
    at += units - 1;
  }
  out[written] = '\0';
}

}  // namespace

WideText::WideText(const char* utf8) : text_(nullptr) {
  if (utf8 == nullptr) return;
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (units <= 0) return;
  text_ = static_cast<WCHAR*>(mem_alloc(static_cast<uint32_t>(units) * sizeof(WCHAR)));
  if (text_ != nullptr) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text_, units);
}

WideText::~WideText() { mem_free(text_); }

bool get_window_text(HWND window, char* out, uint32_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  WCHAR* text = read_window_text(window);
  if (text == nullptr) return false;
  to_utf8_cut(text, out, size);
  SecureZeroMemory(text, static_cast<size_t>(lstrlenW(text)) * sizeof(WCHAR));   // it may have been a password
  mem_free(text);
  return true;
}

bool get_item_text(HWND dialog, int control, char* out, uint32_t size) {
  return get_window_text(GetDlgItem(dialog, control), out, size);
}

void set_item_text(HWND dialog, int control, const char* text) {
  SetDlgItemTextW(dialog, control, WideText(text).get());
}

void set_window_text(HWND window, const char* text) {
  SetWindowTextW(window, WideText(text).get());
}

int message_box(HWND owner, const char* text, const char* caption, UINT style) {
  return MessageBoxW(owner, WideText(text).get(), WideText(caption).get(), style);
}
