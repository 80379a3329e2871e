// Entry names: the raw bytes of a name decoded into UTF-8, and the rules a
// name must keep before anything is written under it. Pure functions over
// texts, no file system: the name alone decides.
#pragma once

#include <stdint.h>

// How the raw bytes of a name are to be read.
enum NameEncoding {
  NAME_UTF8,   // general-purpose flag bit 11, or a Unicode path field
  NAME_OEM,    // MS-DOS, OS/2 and older NTFS writers: the OEM code page
  NAME_ANSI,   // every other host: the ANSI code page
};

// How a name without the UTF-8 flag is stored, by the host that wrote it:
// MS-DOS and OS/2 HPFS in the OEM code page, and NTFS too as written by
// writers that claim format version 5.0 (version_made); every other host in
// the ANSI code page.
NameEncoding name_encoding(bool utf8_flag, uint8_t host, uint8_t version_made);

// True when the raw bytes of a name are valid UTF-8 and hold at least one
// sequence of more than one byte: a name to read as UTF-8 although it is not
// flagged so (macOS and Linux writers store such names), whatever its host.
// Names of plain ASCII, and names in a code page, are false.
bool reads_as_utf8(const uint8_t* raw, uint32_t length);

// Decodes length raw bytes into UTF-8 in out (out_size bytes, terminated).
// Every malformed UTF-8 sequence and every NUL byte becomes '_', never a
// separator or a dot. False when the decoded name does not fit out.
bool decode_name(const uint8_t* raw, uint32_t length, NameEncoding encoding, char* out, uint32_t out_size);

// Replaces every malformed UTF-8 sequence of a terminated text with '_', in
// place (overlong forms, surrogates, stray continuation bytes, sequences cut
// short, code points past U+10FFFF). The text never grows.
void sanitize_utf8(char* text);

// '/' and '\' both separate the parts of a name.
inline bool is_name_separator(char c) { return c == '/' || c == '\\'; }

// 1 when a name from the archive names the destination itself: it does not
// start with a separator, and its parts are "." and empty ones, with at
// least one "." (bsdtar's "./" for the folder it was run in).
int names_the_destination(const char* name);

// 1 when a name from the archive may be written below the destination:
// it does not start with a separator, and every part between separators is
// empty, ".", or a name Windows creates as it stands (see part_is_writable).
int name_stays_inside(const char* name);

// 1 when the part [begin, end) of a name is a name Windows creates as it
// stands, below the folder it is created in: not made of dots and blanks
// only, not ending in a dot or blank (the system would strip them and write
// another name), free of control characters and of < > : " | ? * and not a
// reserved device name (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9 with the
// superscript digits 1 to 3 too, CONIN$, CONOUT$; in any case, fullwidth
// letters and digits counted as their plain forms, with or without an
// extension). Empty parts and "." are not checked here: callers skip them.
int part_is_writable(const char* begin, const char* end);
