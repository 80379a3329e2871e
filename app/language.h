// The language of the user interface and the resources in it. German unless
// the script's Language line asks for English, or for the user's display
// language ("auto": German for every German display language, English for
// any other). It is settled once at start-up, before the main dialog exists:
// every dialog and text of the run is in it.
//
// The resources of both languages lie side by side in the program under
// their resource languages (res/sfx.rc). They are looked up here by that
// language, never left to the system's choice, which would follow the
// user's display language and fall back to English rather than German.
#pragma once

#include <windows.h>

// Sets ui_state.Language from the script (the comment's text, or null for
// none).
void choose_language(const char* script);

// The dialog template `name` in the interface language, German where that
// has none; null when the program holds neither.
const DLGTEMPLATE* dialog_template(const WCHAR* name);

// Shows the dialog template `name` in the interface language modally and
// returns what the dialog procedure ended it with; -1 when it cannot be
// shown.
INT_PTR show_dialog(const WCHAR* name, HWND owner, DLGPROC procedure, LPARAM parameter);

// The string-table text `id` in the interface language: its UTF-16
// characters, not terminated, and their count in *length; null (and 0) for
// an identifier without a text.
const WCHAR* string_resource(int id, int* length);
