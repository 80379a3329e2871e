// The open-file half of the posix platform: files as descriptors, with the
// Windows build's modes, results and transfer limits. Kept apart from the
// names-and-folders half so that a program can put a file layer of its own
// under the engine (the benchmark reads its archive from memory).
#include <errno.h>
#include <stdio.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

using namespace posix_internal;

namespace {

const mode_t kNewFileMode = 0666;
// Byte counts are DWORDs on Windows; larger requests fail on both builds.
const uint64_t kMaxTransfer = 0xFFFFFFFFu;
const uint32_t kTellFailed = 0xFFFFFFFFu;

// A FileRef is the descriptor plus one, so 0 stays the "no file" value and descriptor 0 is FileRef
// 1. References whose descriptor would exceed INT_MAX are rejected.
bool descriptor_of(FileRef f, int* fd) {
  if (f == 0 || f - 1 > static_cast<FileRef>(INT_MAX)) return false;
  *fd = static_cast<int>(f - 1);
  return true;
}

// The product is taken in 64 bits so it cannot wrap. Size 4096 with count 2^20 is 2^32 bytes, over
// the limit, and fails. Size 0 is refused because the callers divide by it.
bool transfer_bytes(uint32_t size, uint32_t count, size_t* bytes) {
  if (size == 0) return false;
  const uint64_t total = static_cast<uint64_t>(size) * count;
  if (total > kMaxTransfer) return false;
  *bytes = static_cast<size_t>(total);
  return true;
}

// "r" opens read-only, "w" creates or truncates, and "x" creates only when the name is free.
// Anything else, "r+" and "a" included, opens write-only with no create.
int open_flags(const char* mode) {
  if (mode[0] == 'r' && mode[1] != '+') return O_RDONLY;
  if (mode[0] == 'w') return O_WRONLY | O_CREAT | O_TRUNC;
  if (mode[0] == 'x') return O_WRONLY | O_CREAT | O_EXCL;
  return O_WRONLY;
}

bool seek_whence(int origin, int* whence) {
  switch (origin) {
    case SEEK_FROM_START: *whence = SEEK_SET; return true;
    case SEEK_FROM_CURRENT: *whence = SEEK_CUR; return true;
    case SEEK_FROM_END: *whence = SEEK_END; return true;
    default: return false;
  }
}

// A FileTime counts 100 ns steps from 1601, and a null time becomes UTIME_OMIT so futimens leaves
// that time as it is. Division truncates toward zero, so a step count of -1 first gives 0 s and
// -100 ns, then is normalised to -1 s and 999999900 ns.
struct timespec timespec_of(const FileTime* time) {
  struct timespec out = {};
  if (time == nullptr) {
    out.tv_nsec = UTIME_OMIT;
    return out;
  }
  const int64_t steps = static_cast<int64_t>(*time) - kSecondsFrom1601To1970 * kFileTimeStepsPerSecond;
  out.tv_sec = static_cast<time_t>(steps / kFileTimeStepsPerSecond);
  out.tv_nsec = static_cast<long>(steps % kFileTimeStepsPerSecond) * 100;
  if (out.tv_nsec < 0) {
    out.tv_nsec += 1000000000L;
    --out.tv_sec;
  }
  return out;
}

// The provisional files not yet kept, by descriptor: their local names.
std::map<int, std::string> provisional;

}  // namespace

FileRef file_open(const char* name, const char* mode) {
  std::string local_name;
  if (mode == nullptr || !local_path(name, &local_name)) return 0;
  const int fd = open(local_name.c_str(), open_flags(mode), kNewFileMode);
  return fd < 0 ? 0 : static_cast<FileRef>(fd) + 1;
}

// A provisional file not yet kept is unlinked before its descriptor closes, so it never outlives
// the handle. Returns 0 on success and 1 on failure.
int file_close(FileRef f) {
  int fd;
  if (!descriptor_of(f, &fd)) return 1;
  const auto unkept = provisional.find(fd);
  if (unkept != provisional.end()) {
    unlink(unkept->second.c_str());
    provisional.erase(unkept);
  }
  return close(fd) == 0 ? 0 : 1;
}

// The exclusive create fails if the name already exists. The local name is recorded so that
// file_close removes the file unless file_keep runs first.
FileRef file_create_provisional(const char* name) {
  std::string local_name;
  if (!local_path(name, &local_name)) return 0;
  const int fd = open(local_name.c_str(), open_flags("x"), kNewFileMode);
  if (fd < 0) return 0;
  provisional[fd] = local_name;
  return static_cast<FileRef>(fd) + 1;
}

// Keeping only forgets the name; it returns 0 whether or not the file was provisional.
int file_keep(FileRef f) {
  int fd;
  if (!descriptor_of(f, &fd)) return 1;
  provisional.erase(fd);
  return 0;
}

// Reads loop through interruptions and short reads until the request is filled or the file ends.
// Only whole items count: with size 8 and 20 bytes left, the result is 2. An error returns 0 even
// after a partial read.
uint32_t file_read(void* buffer, uint32_t size, uint32_t count, FileRef f) {
  int fd;
  size_t wanted;
  if (!descriptor_of(f, &fd) || !transfer_bytes(size, count, &wanted)) return 0;
  char* at = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < wanted) {
    const ssize_t got = read(fd, at + done, wanted - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return 0;
    if (got == 0) break;  // end of file
    done += static_cast<size_t>(got);
  }
  return static_cast<uint32_t>(done / size);
}

// A write that makes no progress is treated as an error, and the call returns 0.
uint32_t file_write(const void* buffer, uint32_t size, uint32_t count, FileRef f) {
  int fd;
  size_t wanted;
  if (!descriptor_of(f, &fd) || !transfer_bytes(size, count, &wanted)) return 0;
  const char* at = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < wanted) {
    const ssize_t put = write(fd, at + done, wanted - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return 0;
    done += static_cast<size_t>(put);
  }
  return static_cast<uint32_t>(done / size);
}

int file_seek(FileRef f, int32_t offset, int origin) {
  int fd;
  int whence;
  if (!descriptor_of(f, &fd) || !seek_whence(origin, &whence)) return 1;
  // The offset is a signed 32-bit value, so one seek moves at most about 2 GiB.
  return lseek(fd, static_cast<off_t>(offset), whence) < 0 ? 1 : 0;
}

uint32_t file_tell(FileRef f) {
  int fd;
  if (!descriptor_of(f, &fd)) return kTellFailed;
  const off_t position = lseek(fd, 0, SEEK_CUR);
  return position < 0 ? kTellFailed : static_cast<uint32_t>(position);
}

int file_set_times(FileRef f, const FileTime* access, const FileTime* write) {
  int fd;
  if (!descriptor_of(f, &fd)) return 1;
  // futimens expects the access time first, then the modification time.
  const struct timespec times[2] = {timespec_of(access), timespec_of(write)};
  return futimens(fd, times) == 0 ? 0 : 1;
}


// A single pread at an absolute offset, leaving the file position alone; it may return fewer than
// n bytes. Errors and end of file both give 0.
uint32_t file_read_at(FileRef f, uint64_t at, void* buffer, uint32_t n) {
  int fd;
  if (!descriptor_of(f, &fd) || at > static_cast<uint64_t>(INT64_MAX)) return 0;
  const ssize_t got = pread(fd, buffer, n, static_cast<off_t>(at));
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

int file_size(FileRef f, uint64_t* size) {
  int fd;
  struct stat status;
  if (!descriptor_of(f, &fd) || fstat(fd, &status) != 0) return 1;
  *size = static_cast<uint64_t>(status.st_size);
  return 0;
}

int move_replace(const char* from, const char* to) {
  std::string local_from;
  std::string local_to;
  if (!local_path(from, &local_from) || !local_path(to, &local_to)) return 1;
  // Windows does not replace a read-only file; neither does this build.
  struct stat status;
  // rename replaces an existing target, so a target without its owner-write bit is refused first.
  if (stat(local_to.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) == 0) return 1;
  return rename(local_from.c_str(), local_to.c_str()) == 0 ? 0 : 1;
}

// f is only checked for validity; the move works on the names.
int file_move_to(FileRef f, const char* from, const char* to, int replace) {
  int fd;
  if (!descriptor_of(f, &fd)) return 1;
  if (replace != 0) return move_replace(from, to);
  std::string local_from;
  std::string local_to;
  if (!local_path(from, &local_from) || !local_path(to, &local_to)) return 1;
  if (renameat2(AT_FDCWD, local_from.c_str(), AT_FDCWD, local_to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return 1;
  // A file system without the flag: a second name, taken only when free.
  if (link(local_from.c_str(), local_to.c_str()) != 0) return 1;
  unlink(local_from.c_str());
  return 0;
}
