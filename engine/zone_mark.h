// The Mark of the Web: Windows remembers that a file came from the internet
// in its Zone.Identifier stream ("[ZoneTransfer]", "ZoneId=3"), and asks
// before it runs such a file. An SFX that carries the mark hands it on to
// every file it extracts, so that what was downloaded is still known to be
// downloaded once unpacked.
#pragma once

#include <stdint.h>

// Zones from which the mark is handed on: the internet (3) and the
// restricted sites (4).
constexpr int32_t ZONE_INTERNET = 3;

// The ZoneId the file's Zone.Identifier stream names, or -1 when it has no
// such stream or the stream names none.
int32_t read_zone_id(const char* path);

// Writes the file's Zone.Identifier stream: that zone, and the file it came
// from as the referrer. 0 on success, 1 when the stream cannot be written
// (a file system without streams, for one).
int write_zone_mark(const char* path, int32_t zone_id, const char* referrer);
