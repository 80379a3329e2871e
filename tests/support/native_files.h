// The tests' own access to files by UTF-8 names, beside the platform layer
// under test: on Windows through the wide calls with "\\?\" for absolute
// paths (so that long and non-ANSI names work as they do for the program),
// on posix through the plain calls.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

namespace native_files {

// fopen for a UTF-8 name.
FILE* open(const std::string& path, const char* mode);
// The whole file, or false when it cannot be opened.
bool read(const std::string& path, std::string* bytes);
bool write(const std::string& path, const std::string& bytes);
// Every file and folder below folder, relative, '/'-separated, folders
// ending in '/', in the order the system lists them.
void list(const std::string& folder, std::vector<std::string>* out);
// Removes folder with everything in it (read-only files too).
void remove_tree(const std::string& folder);

#ifdef _WIN32
// A UTF-8 path as the wide calls take it: "\\?\" before an absolute one.
std::wstring wide_path(const std::string& path);
std::string utf8_of(const std::wstring& text);
#endif

}  // namespace native_files
