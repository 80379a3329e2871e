// The prompts a run may need: the replace question for an existing file with
// its rename dialog, and the password question for an encrypted entry. The
// engine reaches them through ask_replace and engine_password_prompt
// (engine/ui_seam.h); the rest is here for the dialogs' own tests.
#pragma once

#include <windows.h>
#include <stdint.h>

// Room for a formatted size: 2^64 - 1 with a separator of up to three bytes
// every three digits.
constexpr uint32_t SIZE_TEXT_SIZE = 64;
// Bytes of the password field's text in UTF-8, terminator included: what
// the engine keeps (PASSWORD_SIZE), cut after a whole character.
constexpr uint32_t TYPED_PASSWORD_SIZE = 241;

// value as a decimal number grouped by threes with the user's thousands
// separator ("1.234.567" in a German locale), into out (SIZE_TEXT_SIZE bytes).
void format_size(uint64_t value, char* out);

// Asks for the password of entry. out receives it, cut to out_size - 1
// characters; a cancelled prompt gives the empty text and sets CancelState.
// 1 when out is not empty, else 0.
int ask_password(char* out, uint32_t out_size, const char* entry);

INT_PTR CALLBACK replace_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK rename_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK password_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
