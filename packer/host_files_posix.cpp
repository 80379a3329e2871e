// Host file access on Linux and other POSIX systems (see host_files.h).
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "packer/host_files.h"

namespace {

constexpr uint32_t DOS_READ_ONLY = 0x01;
constexpr uint32_t DOS_HIDDEN = 0x02;

// errno is read at the time of the call, so this must come straight after the call that failed.
std::string reason(const std::string& path) { return path + ": " + strerror(errno); }

// The DOS attributes that Samba and Wine keep for Windows programs in an
// extended attribute, as hexadecimal text ("0x22"); 0 without one.
uint32_t dos_attributes(const std::string& path) {
  char text[64];
  // One byte is kept back for the terminator. A result under 3 covers both failure (-1) and text
  // too short to hold "0x" and a digit.
  const ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
  if (n < 3) return 0;
  text[n] = '\0';
  if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return 0;
  // For example, "0x22" gives 0x22, which has DOS_HIDDEN set but not DOS_READ_ONLY.
  return static_cast<uint32_t>(strtoul(text + 2, nullptr, 16));
}

bool describe(const std::string& path, const std::string& name, InputItem& item, std::string& error) {
  struct stat st;
  // lstat comes first, and a link is then followed by stat. A broken link fails with the reason of
  // the stat.
  if (lstat(path.c_str(), &st) != 0) {
    error = reason(path);
    return false;
  }
  if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) {
    error = reason(path);
    return false;
  }
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    error = path + ": neither a file nor a folder";
    return false;
  }
  item.name = name;
  item.path = path;
  item.folder = S_ISDIR(st.st_mode);
  item.size = item.folder ? 0 : static_cast<uint64_t>(st.st_size);
  item.mtime = st.st_mtime;
  const uint32_t dos = dos_attributes(path);
  // The item is read-only when no one may write it, or when the DOS flag says so.
  item.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || (dos & DOS_READ_ONLY) != 0;
  item.hidden = (dos & DOS_HIDDEN) != 0;
  return true;
}

// Names are sorted so the order does not depend on the directory. Each folder is added before its
// contents, depth first, and the walk stops at the first item that cannot be described.
bool walk(const std::string& folder, const std::string& prefix, std::vector<InputItem>& items, std::string& error) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    error = reason(folder);
    return false;
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = readdir(dir)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    InputItem item;
    if (!describe(folder + "/" + n, prefix + n, item, error)) return false;
    items.push_back(item);
    if (item.folder && !walk(item.path, item.name + "/", items, error)) return false;
  }
  return true;
}

}  // namespace

bool collect_input(const std::string& input, std::vector<InputItem>& items, std::string& error) {
  std::string path = input;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  InputItem top;
  if (!describe(path, slash == std::string::npos ? path : path.substr(slash + 1), top, error)) return false;
  if (!top.folder) {
    items.push_back(top);
    return true;
  }
  // The top folder itself is not added. For "pics/" holding sub/b.jpg, the items are named "sub"
  // and "sub/b.jpg".
  return walk(path, "", items, error);
}

bool read_file(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = reason(path);
    return false;
  }
  // `data` is emptied first, and on a read error it may hold part of the file.
  data.clear();
  uint8_t block[1 << 16];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) data.insert(data.end(), block, block + n);
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) error = reason(path);
  return !failed;
}

LocalTime local_time_of(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  localtime_r(&t, &parts);
  // tm counts years from 1900 and months from 0.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

OutputFile::OutputFile(const std::string& target)
    : target_(target), temporary_(target + ".part-" + std::to_string(getpid())) {}

OutputFile::~OutputFile() {
  // handle_ is still set only when commit was not reached, so only then is the temporary file
  // removed.
  if (handle_ != nullptr) {
    fclose(static_cast<FILE*>(handle_));
    remove(temporary_.c_str());
  }
}

bool OutputFile::open(std::string& error) {
  handle_ = fopen(temporary_.c_str(), "wb");
  if (handle_ == nullptr) error = reason(temporary_);
  return handle_ != nullptr;
}

bool OutputFile::write(const void* data, size_t n, std::string& error) {
  if (fwrite(data, 1, n, static_cast<FILE*>(handle_)) == n) return true;
  // The message names the target, not the temporary file.
  error = reason(target_);
  return false;
}

bool OutputFile::commit(std::string& error) {
  FILE* f = static_cast<FILE*>(handle_);
  // The data is synced to disk before the rename, so the target name never points to unwritten
  // content. This needs open() to have succeeded first.
  const bool flushed = fflush(f) == 0 && fsync(fileno(f)) == 0;
  if (!flushed) error = reason(target_);
  const bool closed = fclose(f) == 0;
  // handle_ is cleared so the destructor neither closes the file again nor removes it.
  handle_ = nullptr;
  if (!flushed || !closed) {
    if (error.empty()) error = reason(target_);
    remove(temporary_.c_str());
    return false;
  }
  // The program file is executable, like a linker's output. umask can only
  // be read by setting it, so it is put straight back.
  const mode_t mask = umask(0);
  umask(mask);
  // For example, a umask of 022 gives 0755 and a umask of 077 gives 0700.
  chmod(temporary_.c_str(), 0755 & ~mask);
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = reason(target_);
    remove(temporary_.c_str());
    return false;
  }
  return true;
}

bool stderr_is_terminal() { return isatty(2) != 0; }

// The arguments are passed through as they are, with no conversion.
std::vector<std::string> utf8_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
