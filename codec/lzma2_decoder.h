// LZMA2, the compressed data of .xz blocks: a run of chunks, each opened by
// a control byte. 0x00 ends the data; 0x01 and 0x02 open a chunk of stored
// bytes (0x01 resetting the dictionary first); 0x80 and up a chunk of LZMA
// data, whose bits 5 and 6 say what it resets first (nothing, the state,
// the state and the properties, or all that and the dictionary) and whose
// low five bits are the top of its uncompressed size. An LZMA chunk is a
// range-coded stream of its own, of a stated size on both sides, without
// an end marker; the model and the dictionary carry over between chunks
// unless reset. The first chunk must reset the dictionary, and the first
// LZMA chunk after any dictionary reset must set the properties.
#pragma once

#include "codec/lzma_decoder.h"

// Decodes LZMA2 data from the decoder's staged input into its window, which
// the caller has prepared (its size, its sink); flushes the window at the
// end.
LzmaResult decode_lzma2(LzmaDecoder* d);
