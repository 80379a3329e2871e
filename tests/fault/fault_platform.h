// A platform that fails on request: the calls the engine makes to open,
// read, seek, write, move, allocate, create folders and set times or
// attributes go through here to the real platform, and the n-th call of one
// kind fails the way the real call fails (a null handle, no bytes, an error
// result). It also keeps the files opened and the blocks allocated through
// it, so that a test can tell that a run left none behind.
#pragma once

#include <stdint.h>

namespace fault {

enum Kind { OPEN, READ, SEEK, WRITE, MOVE, ALLOCATE, MAKE_FOLDER, SET_TIMES, KIND_COUNT };

const char* kind_name(Kind kind);

// From now on nothing fails; the calls of every kind are counted from 0.
void count_calls();
// From now on the n-th call (from 1) of kind fails, and only that one.
void fail_call(Kind kind, uint64_t n);
// Calls of kind since count_calls or fail_call.
uint64_t calls(Kind kind);
// True once the call chosen by fail_call has failed.
bool failed();

// Files open and blocks allocated through the platform just now.
uint64_t open_files();
uint64_t live_blocks();

}  // namespace fault
