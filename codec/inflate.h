// The inflate decoder (deflated members). Its cached fixed-code tables are
// released at the end of every run.
#pragma once

// Decodes the current member from the input into the window, flushing it to
// the output. 0 done; 1 bad or truncated data, or cancelled; 2 an invalid
// block type or code set; 3 out of memory.
int inflate_member();

void free_fixed_tables();

// For tests: 0 makes every code go through the byte path, 1 (the default)
// lets the fast path take what it can, 2 the same with the 32-bit bit buffer
// that 32-bit builds use. All give the same results.
void inflate_allow_fast_path(int mode);

// For tests: 1 lets a dynamic block declare length codes without any
// distance code, as zlib does (a length code met in it is then an invalid
// code); 0, the default, rejects such a block with 1.
void inflate_accept_lengths_without_distances(int accept);
