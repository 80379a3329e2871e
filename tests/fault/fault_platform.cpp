// The failing platform (see fault_platform.h). The real platform was built
// with its calls renamed (platform_rename.h); these definitions take the
// names the engine calls and pass each call on unless it is the one to fail.
#include "tests/fault/fault_platform.h"

#include <set>

#include "tests/fault/platform_rename.h"
#include "platform/platform.h"

#undef file_open
#undef file_open_stream
#undef file_close
#undef file_read
#undef file_read_at
#undef file_size
#undef file_seek
#undef file_write
#undef move_replace
#undef file_move_to
#undef file_create_provisional
#undef file_keep
#undef mem_alloc
#undef mem_free
#undef make_dir
#undef file_set_times
#undef set_path_attributes

namespace {

// Each replacement below counts its call by kind in call_count through fails; the one call whose
// kind and number match chosen_kind and chosen_call returns the real call's failure value without
// making the real call, and every other call is passed on to its real_ function. Handles and
// blocks that succeed go into open_set and block_set, and file_close and mem_free take them out,
// so the sizes of the sets show what a run left behind. All of this state is global and unlocked.
uint64_t call_count[fault::KIND_COUNT];
// KIND_COUNT chooses no kind, because fails is only ever called with OPEN through SET_TIMES.
fault::Kind chosen_kind = fault::KIND_COUNT;
uint64_t chosen_call = 0;
bool chosen_failed = false;
std::set<FileRef> open_set;
std::set<void*> block_set;

// Counts a call of kind; true when it is the one to fail.
bool fails(fault::Kind kind) {
  // Pre-increment: the first call gets n == 1, matching fail_call's counting from 1. The failed
  // call is counted too, so calls() after a run includes it.
  const uint64_t n = ++call_count[kind];
  if (kind != chosen_kind || n != chosen_call) return false;
  chosen_failed = true;
  return true;
}

// A null handle from a failed real open is not recorded.
FileRef opened(FileRef f) {
  if (f != 0) open_set.insert(f);
  return f;
}

}  // namespace

namespace fault {

const char* kind_name(Kind kind) {
  // The order must follow enum Kind.
  static const char* const names[KIND_COUNT] = {"open",     "read",        "seek",      "write",
                                                "move",     "allocate",    "make folder", "set time/attributes"};
  return kind < KIND_COUNT ? names[kind] : "?";
}

void count_calls() { fail_call(KIND_COUNT, 0); }

void fail_call(Kind kind, uint64_t n) {
  // Every choice clears all counters, so n counts from the start of the next run.
  for (uint64_t& count : call_count) count = 0;
  chosen_kind = kind;
  chosen_call = n;
  chosen_failed = false;
}

uint64_t calls(Kind kind) { return call_count[kind]; }
bool failed() { return chosen_failed; }
uint64_t open_files() { return open_set.size(); }
uint64_t live_blocks() { return block_set.size(); }

}  // namespace fault

FileRef file_open(const char* name, const char* mode) {
  // A chosen failure returns 0 before the real open, so no file is created or opened.
  return fails(fault::OPEN) ? 0 : opened(real_file_open(name, mode));
}

FileRef file_open_stream(const char* path, const char* stream, const char* mode) {
  return fails(fault::OPEN) ? 0 : opened(real_file_open_stream(path, stream, mode));
}

int file_close(FileRef f) {
  // Erasing a handle that is not in the set does nothing.
  open_set.erase(f);
  return real_file_close(f);
}

uint32_t file_read(void* buffer, uint32_t size, uint32_t count, FileRef f) {
  return fails(fault::READ) ? 0 : real_file_read(buffer, size, count, f);
}

uint32_t file_read_at(FileRef f, uint64_t at, void* buffer, uint32_t n) {
  return fails(fault::READ) ? 0 : real_file_read_at(f, at, buffer, n);
}

// A size query counts as a READ and fails with 1.
int file_size(FileRef f, uint64_t* size) { return fails(fault::READ) ? 1 : real_file_size(f, size); }

int file_seek(FileRef f, int32_t offset, int origin) {
  return fails(fault::SEEK) ? 1 : real_file_seek(f, offset, origin);
}

uint32_t file_write(const void* buffer, uint32_t size, uint32_t count, FileRef f) {
  return fails(fault::WRITE) ? 0 : real_file_write(buffer, size, count, f);
}

int move_replace(const char* from, const char* to) {
  return fails(fault::MOVE) ? 1 : real_move_replace(from, to);
}

int file_move_to(FileRef f, const char* from, const char* to, int replace) {
  return fails(fault::MOVE) ? 1 : real_file_move_to(f, from, to, replace);
}

FileRef file_create_provisional(const char* name) {
  return fails(fault::OPEN) ? 0 : opened(real_file_create_provisional(name));
}

// Keeping a provisional file counts as a MOVE.
int file_keep(FileRef f) { return fails(fault::MOVE) ? 1 : real_file_keep(f); }

void* mem_alloc(uint32_t bytes) {
  if (fails(fault::ALLOCATE)) return nullptr;
  void* block = real_mem_alloc(bytes);
  if (block != nullptr) block_set.insert(block);
  return block;
}

void mem_free(void* block) {
  block_set.erase(block);
  real_mem_free(block);
}

// file_set_times and set_path_attributes below share the SET_TIMES counter, so the n-th call of
// either may be the one that fails.
int make_dir(const char* path) { return fails(fault::MAKE_FOLDER) ? DIR_FAILED : real_make_dir(path); }

int file_set_times(FileRef f, const FileTime* access, const FileTime* write) {
  return fails(fault::SET_TIMES) ? 1 : real_file_set_times(f, access, write);
}

int set_path_attributes(const char* path, uint32_t attributes) {
  return fails(fault::SET_TIMES) ? 1 : real_set_path_attributes(path, attributes);
}
