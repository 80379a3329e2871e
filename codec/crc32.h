// The CRC-32 of the ZIP format (reflected polynomial 0xEDB88320), used to
// check every extracted member; its table also drives the key update of the
// traditional encryption.
#pragma once

#include <stdint.h>

// The CRC-32 of length bytes at buffer, continuing from the finished value
// crc (start with 0). A null buffer gives 0.
uint32_t crc32_update(uint32_t crc, const uint8_t* buffer, uint32_t length);

// The 256-entry table, built on first use (so it takes no room in the
// program file) and constant afterwards.
const uint32_t* crc32_table();
