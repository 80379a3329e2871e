// Names as the wide Win32 calls take them: a UTF-8 name from the program
// becomes an absolute UTF-16 path with the "\\?\" prefix. Shared by the two
// halves of the Win32 platform.
#pragma once

#include <windows.h>

#include "platform/platform.h"

namespace win32_paths {

// Which of the two path buffers a call fills: a call that takes two paths
// (a move) uses both, every other call the first.
enum PathSlot { FIRST_PATH = 0, SECOND_PATH = 1 };

// The name as an absolute "\\?\" path in the slot's buffer (PATH_CHARS_MAX
// units and a terminator), or null when it is not valid UTF-8 text or does
// not fit. A relative name is taken from the current folder; '/' separates
// parts as '\' does. The buffers are the platform's own: the program has one
// thread, and a path is used before the next call fills the slot again.
const WCHAR* wide_path(const char* name, PathSlot slot);

// UTF-8 text as UTF-16 into out (out_units with the terminator), or false
// when it is not valid UTF-8 or does not fit.
bool utf8_to_wide(const char* text, WCHAR* out, int out_units);
// UTF-16 text as UTF-8 into out (size bytes with the terminator), or false
// when it does not fit. An unpaired surrogate becomes U+FFFD.
bool wide_to_utf8(const WCHAR* text, char* out, uint32_t size);

// Units of a scratch buffer that holds any path or text the platform takes.
constexpr DWORD WIDE_UNITS = PATH_CHARS_MAX + 1;

}  // namespace win32_paths
