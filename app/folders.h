// Folders chosen or typed by the user: the shell's folder picker and creating
// a destination together with every missing folder above it.
#pragma once

#include <windows.h>

// Shows the folder picker; returns non-zero when out (260 bytes) received a
// chosen folder, 0 when the user cancelled or the item has no file path.
int browse_for_folder(HWND owner, const char* title, char* out);

// Creates the folder path and every missing folder above it. Only the
// backslash separates folders. path is changed during the call and restored.
void make_path(char* path);
