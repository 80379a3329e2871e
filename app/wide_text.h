// Texts between the program, which keeps every text in UTF-8, and the wide
// Win32 calls of the dialogs, which take UTF-16: the conversions and the
// few calls that need them.
#pragma once

#include <windows.h>
#include <stdint.h>

// A UTF-8 text as UTF-16 in a heap block of its own, for the length of a
// call. An invalid or missing text gives the empty text; so does a failed
// allocation.
class WideText {
 public:
  explicit WideText(const char* utf8);
  ~WideText();
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  const WCHAR* get() const { return text_ != nullptr ? text_ : L""; }

 private:
  WCHAR* text_;
};

// The text of a dialog control or window as UTF-8 into out (size bytes, cut
// after the last whole character that fits). False when it cannot be read.
bool get_item_text(HWND dialog, int control, char* out, uint32_t size);
bool get_window_text(HWND window, char* out, uint32_t size);
void set_item_text(HWND dialog, int control, const char* text);
void set_window_text(HWND window, const char* text);
int message_box(HWND owner, const char* text, const char* caption, UINT style);
