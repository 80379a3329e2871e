// Folders chosen or typed by the user: the shell's folder picker and creating
// a destination together with every missing folder above it.
#pragma once

#include <windows.h>
#include <stdint.h>

// Shows the folder picker; returns non-zero when out (size bytes) received
// the chosen folder, 0 when the user cancelled, the item has no file path
// or it does not fit.
int browse_for_folder(HWND owner, const char* title, char* out, uint32_t size);

// Creates the folder path and every missing folder above it. Only the
// backslash separates folders. path is changed during the call and restored.
void make_path(char* path);
