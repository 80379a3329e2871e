// The 32-bit stub built with the packer, written into it at build time.
#pragma once

#include <stddef.h>

extern const unsigned char EMBEDDED_STUB[];
extern const size_t EMBEDDED_STUB_SIZE;
