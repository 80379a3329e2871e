// The tests' own file access by UTF-8 names (see native_files.h).
#include "tests/support/native_files.h"

#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace native_files {

#ifdef _WIN32

// With length -1 the count includes the terminating null, hence units - 1 characters; 1 (empty
// path) or 0 (failure) gives an empty string.
std::wstring wide_path(const std::string& path) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(units > 0 ? units - 1 : 0, L'\0');
  if (units > 1) MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], units);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // Only drive-letter paths get the prefix, after '/' has become '\', since "\\?\" paths are taken
  // without normalizing: "C:/t/x" becomes "\\?\C:\t\x". Relative and "\\server" paths are returned
  // unprefixed.
  const bool absolute = wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\';
  return absolute ? L"\\\\?\\" + wide : wide;
}

// Same two-call pattern as wide_path: first the size with the null, then the conversion.
std::string utf8_of(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], bytes, nullptr, nullptr);
  return out;
}

FILE* open(const std::string& path, const char* mode) {
  // The mode is widened one char at a time, which holds for the ASCII modes fopen takes.
  const std::wstring wide_mode(mode, mode + strlen(mode));
  return _wfopen(wide_path(path).c_str(), wide_mode.c_str());
}

namespace {

void list_into(const std::string& folder, const std::string& prefix, std::vector<std::string>* out) {
  WIN32_FIND_DATAW found;
  // The "\*" pattern also returns "." and "..", which are skipped below.
  HANDLE search = FindFirstFileW((wide_path(folder) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = utf8_of(found.cFileName);
    if (name == "." || name == "..") continue;
    // A folder is listed before its contents: a folder a holding b.txt gives "a/" and then
    // "a/b.txt".
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out->push_back(prefix + name + "/");
      list_into(folder + "\\" + name, prefix + name + "/", out);
    } else {
      out->push_back(prefix + name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

void list(const std::string& folder, std::vector<std::string>* out) { list_into(folder, "", out); }

// Attributes are cleared first so that read-only files and folders can be deleted. Contents go
// before RemoveDirectoryW, which removes only empty folders. Failures are ignored.
void remove_tree(const std::string& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((wide_path(folder) + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::string full = folder + "\\" + utf8_of(name);
      SetFileAttributesW(wide_path(full).c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(full);
      } else {
        DeleteFileW(wide_path(full).c_str());
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(wide_path(folder).c_str());
}

#else

FILE* open(const std::string& path, const char* mode) { return fopen(path.c_str(), mode); }

namespace {

void list_into(const std::string& folder, const std::string& prefix, std::vector<std::string>* out) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* found = readdir(listing)) {
    const std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    const std::string full = folder + "/" + name;
    // lstat, not stat: a symbolic link to a folder is listed as a plain entry and not followed.
    if (lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      out->push_back(prefix + name + "/");
      list_into(full, prefix + name + "/", out);
    } else {
      out->push_back(prefix + name);
    }
  }
  closedir(listing);
}

}  // namespace

void list(const std::string& folder, std::vector<std::string>* out) { list_into(folder, "", out); }

void remove_tree(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (listing != nullptr) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string full = folder + "/" + name;
      struct stat info;
      // The same lstat test means a link to a folder is unlinked, not descended into, so nothing
      // the link points to is removed.
      if (lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        remove_tree(full);
      } else {
        unlink(full.c_str());
      }
    }
    closedir(listing);
  }
  // Runs after the folder has been emptied, since rmdir removes only empty folders.
  rmdir(folder.c_str());
}

#endif

bool read(const std::string& path, std::string* bytes) {
  FILE* in = open(path, "rb");
  if (in == nullptr) return false;
  // Cleared only after the open succeeds, so on failure the caller's string is left as it was.
  bytes->clear();
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) bytes->append(chunk, got);
  fclose(in);
  return true;
}

bool write(const std::string& path, const std::string& bytes) {
  FILE* out = open(path, "wb");
  if (out == nullptr) return false;
  // fclose is checked as well, because buffered bytes may only fail to reach the file when it is
  // closed; both must succeed.
  const bool whole = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return fclose(out) == 0 && whole;
}

}  // namespace native_files
