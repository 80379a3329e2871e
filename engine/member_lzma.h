// The LZMA and XZ decoders joined to the engine, as member_inflate joins the
// inflate decoder: their input is the member's data from the input layer,
// their output goes through flush_window, and between windows the user
// interface gets its turn and may cancel.
#pragma once

#include "codec/inflate.h"

// Decodes the member in work (method 14 or 95) into the output file, and
// tells what became of it in the inflate decoder's terms: INFLATE_OK;
// INFLATE_BAD_DATA for damaged data, and for data that names a filter or
// check no decoder here reads (ctx.method_unknown is then set);
// INFLATE_NO_MEMORY when the dictionary (or a table) cannot be had;
// INFLATE_STOPPED for a cancel (ctx.member_cancelled is then set), a write
// that failed and output beyond the declared size. The decoders' memory is
// released before it returns.
InflateResult lzma_member();
