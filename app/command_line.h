// Splitting the raw command line into the tail handed on to the setup program
// and the silent switch. Pure: no platform calls, tested natively and under Wine.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// Size of command_tail, terminator included; a longer tail is cut.
constexpr uint32_t COMMAND_TAIL_SIZE = PATH_SIZE;

// Copies into tail (tail_size bytes, always terminated) the part of raw that
// follows the program name, from the first blank or slash on, separator
// included. A program name in double quotes is skipped up to its closing
// quote; without a closing quote the tail stays empty. raw may be null.
// Returns 1 when the tail holds "-s", "/s", "-S" or "/S" anywhere, else 0.
int split_command_line(const char* raw, char* tail, uint32_t tail_size);
