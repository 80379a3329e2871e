// The archive comment, read straight from the tail of the program file before
// the engine has ever run: it holds the script that presets the main dialog.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// Reads the comment of the archive in the open file `file` into a fresh heap
// block as terminated UTF-8: a comment that begins with the UTF-8 byte-order
// mark is UTF-8 (the mark dropped, malformed sequences made '_'), any other
// is converted from the OEM code page (ZIP comments are OEM text); *length is its length in bytes up to the first NUL
// byte, where the script ends. The comment is that of exactly the end record
// the engine extracts from, never of an earlier one, and comes only from the
// signed part of a signed file. Leaves both outputs untouched when there is
// no comment; when only the copy cannot be allocated, *text is null and
// *length 0.
void read_comment(FileRef file, char** text, int32_t* length);
