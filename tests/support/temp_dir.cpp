// TempDir: a folder of its own for each test that touches files, so tests
// neither see each other's leftovers nor leave any. Removal also clears the
// read-only attribute on Windows, which tests set on purpose.
#include "tests/support/temp_dir.h"

#include "tests/support/native_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

// Tries enough names that a clash with leftovers of other runs cannot stop us.
const int kNameAttempts = 1000;

std::string create_unique_folder() {
  char base[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof base, base);
  if (length == 0 || length > MAX_PATH) return std::string();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string candidate = std::string(base) + "plat-" + std::to_string(GetCurrentProcessId()) +
                                  "-" + std::to_string(GetTickCount()) + "-" + std::to_string(attempt);
    if (CreateDirectoryA(candidate.c_str(), nullptr)) return candidate;
  }
  return std::string();
}

#else

std::string create_unique_folder() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/plat-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) return std::string();
  return pattern;
}

#endif

}  // namespace

char native_separator() {
#ifdef _WIN32
  return '\\';
#else
  return '/';
#endif
}

TempDir::TempDir() : root_(create_unique_folder()) {}

TempDir::~TempDir() {
  if (ok()) native_files::remove_tree(root_);
}

std::string TempDir::path(const std::string& relative) const {
  std::string full = root_ + native_separator() + relative;
  for (char& c : full) {
    if (c == '/') c = native_separator();
  }
  return full;
}
