// The script's presets put into the main dialog while it starts.
#pragma once

#include <windows.h>

// Reads the script in text (the comment, converted to ANSI) and applies what
// its lines ask for, in order: Text lines into the progress list, the caption,
// the destination field, the overwrite latches, silent operation, the setup
// command and temporary mode. A TempMode question the user answers "Nein"
// ends the process with EXIT_CANCELLED, nothing extracted. The next line
// written to the list afterwards replaces the script's lines. Lines for
// another language than ui_state.Language are passed over, and lines for it
// win over the same keys' lines without a language (see presets_cursor).
void apply_script_presets(HWND dialog, const char* text);
