// A fresh, empty folder for one test, removed with everything in it when the
// test ends. Works in both test builds: Windows (under Wine) and posix.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // False when no folder could be created; root() is empty then.
  bool ok() const { return !root_.empty(); }
  // The folder itself, in native form, without a trailing separator.
  const std::string& root() const { return root_; }
  // A path inside the folder; `relative` separates its parts with '/',
  // which becomes the native separator.
  std::string path(const std::string& relative) const;

 private:
  std::string root_;
};

// The native path separator of the build.
char native_separator();
