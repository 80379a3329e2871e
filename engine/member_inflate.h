// The inflate decoder joined to the engine: its input is the member's data
// from the input layer, its output goes through flush_window, and between
// windows the user interface gets its turn and may cancel.
#pragma once

#include "codec/inflate.h"

// Decodes the member in work (deflated or Deflate64) into the output file.
// The input stands on the member's first data byte, confined to the member;
// afterwards it stands on the first byte the decoder did not take. Before
// each window is written the interface gets its turn; a cancel seen then
// ends the member with INFLATE_STOPPED, that window unwritten. A window that
// flush_window refuses (a failed write, more output than declared) ends it
// the same way. INFLATE_NO_MEMORY, with nothing read, when a Deflate64
// member's buffer cannot be had.
InflateResult inflate_member();
