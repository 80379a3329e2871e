// --list: the stub, the entries and the script of an existing SFX (or any
// ZIP file).
#pragma once

#include <string>

// Prints a line per entry and then the script; false with a message when
// the file cannot be read or holds no readable archive.
bool list_sfx(const std::string& path, std::string& error);
