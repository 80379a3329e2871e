// The inflate decoder joined to the engine: its input is the member's data
// from the input layer, its output goes through flush_window, and between
// windows the user interface gets its turn and may cancel.
#pragma once

#include "codec/inflate.h"

// Decodes the member in work into the output file. The input stands on the
// member's first data byte, confined to the member; afterwards it stands on
// the first byte the decoder did not take. Before each window is written
// one window message is let through; a cancel seen then ends the member with
// INFLATE_STOPPED, that window unwritten.
InflateResult inflate_member();
