// Platform primitives: the only way the engine and the codec reach files,
// folders, memory and code pages. Two implementations share this header:
// platform/win32 (the shipping one, the wide Win32 calls) and
// platform/posix (native Linux builds for sanitizers, fuzzing and benchmarks).
// The memory and text routines are pure and live in platform/common.
//
// Conventions: texts are terminated UTF-8 strings, names of files and
// folders too. A name may use '/' or '\' between its parts; a relative name
// counts from the current folder. The Windows implementation hands every
// name to the system as an absolute path with the "\\?\" prefix, so that
// paths up to PATH_CHARS_MAX characters work whatever the system's long-path
// setting, and the system neither strips trailing dots and blanks nor maps
// device names: the callers check names before they come here. No routine
// shows a message or keeps an error state; failures come back only through
// the results documented here.
#pragma once

#include <stddef.h>
#include <stdint.h>

// An open file: the platform handle (or descriptor) plus one, so that 0 means
// "no file" and callers test an open with a plain zero test. Pointer-wide,
// because a 64-bit Windows handle does not fit 32 bits by type.
typedef uintptr_t FileRef;

// ---- Limits ----------------------------------------------------------------
// The longest path the system takes, in UTF-16 units as Windows counts them,
// the "\\?\" prefix included and the terminator not.
constexpr uint32_t PATH_CHARS_MAX = 32767;
// A path or command as UTF-8 text, terminator included: room for
// PATH_CHARS_MAX units of up to three bytes each.
constexpr uint32_t PATH_SIZE = 3 * PATH_CHARS_MAX + 1;

// Origins for file_seek.
enum SeekOrigin { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

// ---- Files ---------------------------------------------------------------
// mode is read in its first two characters only:
//   "r"/"rb" (second not '+'): read only, file must exist
//   "r+":                       write only, file must exist
//   "w"/"wb":                   write only, created or truncated
//   "x":                        write only, created new; fails when anything is there
//   anything else:              write only, file must exist
// Other processes may read the file meanwhile; on Windows they can neither
// write it nor rename or delete it while it is open. Returns 0 on failure.
FileRef file_open(const char* name, const char* mode);
// 0 on success, 1 on failure (also for f == 0).
int file_close(FileRef f);
// Whole items read (bytes read / size, remainder dropped); 0 on failure.
uint32_t file_read(void* buffer, uint32_t size, uint32_t count, FileRef f);
// Whole items written; 0 on failure.
uint32_t file_write(const void* buffer, uint32_t size, uint32_t count, FileRef f);
// Signed 32-bit offset, no high part. 0 on success, 1 when the platform
// reports an invalid position (such as before the start of the file).
int file_seek(FileRef f, int32_t offset, int origin);
// Low 32 bits of the current position; all bits set on failure.
uint32_t file_tell(FileRef f);
// Reads up to n bytes from the 64-bit file offset `at`, whatever the file's
// current position (which the call may move). The bytes read: fewer at the
// file's end, 0 on failure.
uint32_t file_read_at(FileRef f, uint64_t at, void* buffer, uint32_t n);
// The size of an open file. 0 on success, 1 on failure.
int file_size(FileRef f, uint64_t* size);
// Moves the file `from` to the name `to`, replacing a file of that name in
// one step, so that `to` names either the old file or the whole new one.
// 0 on success, 1 on failure (a read-only file at `to` is not replaced).
int move_replace(const char* from, const char* to);
// Moves the file f, still open under the name `from` (opened with "x"), to
// the name `to`; f stays open. With replace, a file of that name is replaced
// in one step, as by move_replace; without, the move fails when anything
// stands at `to`. Where the platform can, the move goes through the open
// file, without looking up `from` again. 0 on success, 1 on failure.
int file_move_to(FileRef f, const char* from, const char* to, int replace);

// Creates the new file `name` as "x" does, but provisionally: closed before
// file_keep was called, or left open by a process that ends, it is removed.
// Windows removes it itself, whatever ends the process; the posix build
// removes it in file_close only. 0 on failure.
FileRef file_create_provisional(const char* name);
// Keeps a file made by file_create_provisional when it is closed. 0 on
// success, 1 on failure (the file is then still removed at its close).
int file_keep(FileRef f);

// What a path names, looked up without opening it.
struct PathInfo {
  uint64_t size;        // the file's whole size in bytes (0 for a folder)
  uint8_t is_folder;    // 1 when the path names a folder
};
// 0 when the path names an existing file or folder and *info is filled;
// 1 when it names nothing, cannot be looked up, or holds the wildcards '*'
// or '?' (a lookup must not match a pattern in place of the name itself).
int path_lookup(const char* path, PathInfo* info);

// 1 when path names a link or a junction, looked at without following it:
// on Windows a reparse point whose tag says it names another place (a file
// kept in the cloud is a reparse point too, but the name itself), on posix a
// symbolic link. 0 otherwise, and when it names nothing.
int path_is_link(const char* path);

// ---- Attributes and times ------------------------------------------------
// File attribute bits as Windows has them (and as archives store them in the
// low byte of an entry's external attributes).
constexpr uint32_t ATTRIBUTE_READ_ONLY = 0x01;
constexpr uint32_t ATTRIBUTE_HIDDEN = 0x02;
constexpr uint32_t ATTRIBUTE_VOLUME_LABEL = 0x08;
constexpr uint32_t ATTRIBUTE_FOLDER = 0x10;
constexpr uint32_t ATTRIBUTE_ARCHIVE = 0x20;

// The attributes of what path names, or -1 when it names nothing.
int32_t path_attributes(const char* path);
// Replaces the attributes (0 clears them all). 0 on success, 1 on failure.
int set_path_attributes(const char* path, uint32_t attributes);
// A file time: 100-nanosecond steps since 1601-01-01 00:00 UTC.
typedef uint64_t FileTime;
// Takes an MS-DOS date and time as local time and gives it as UTC. 0 on
// success; 1 when the date or time is not valid. When only the conversion
// to UTC fails, *utc holds the local time unconverted and 0 is returned.
int dos_time_to_utc(uint16_t dos_date, uint16_t dos_time, FileTime* utc);
// Sets the last-access and last-write times of an open file; a null
// pointer leaves that time as it is. The creation time is never touched.
// 0 on success, 1 on failure.
int file_set_times(FileRef f, const FileTime* access, const FileTime* write);

// ---- Folders, the environment and code pages -------------------------------
// Results of make_dir.
enum MakeDirResult { DIR_MADE = 0, DIR_FAILED = 1, DIR_EXISTS = 2 };
// Creates a folder (default security): DIR_MADE; DIR_EXISTS when something
// (a folder or a file) stands there already; DIR_FAILED otherwise.
int make_dir(const char* path);
// 0 on success, -1 on failure.
int remove_file(const char* path);
// Removes the folder path with everything inside it, read-only files too.
// A link or junction met inside is removed itself, never followed: nothing
// outside the folder is touched. 0 when the folder is gone, -1 otherwise.
int remove_tree(const char* path);
// Removes the folder path when it is empty. 0 on success, -1 on failure.
int remove_empty_folder(const char* path);
// Opens the named stream of a file ("x.txt" and "Zone.Identifier" open
// "x.txt:Zone.Identifier"), with file_open's modes. On Windows an NTFS
// alternate data stream (0 where the file system has none); the posix build
// keeps the stream in a file of that name beside the file, so that the code
// that reads and writes streams is tested natively.
FileRef file_open_stream(const char* path, const char* stream, const char* mode);
// The full path of the current folder, in out (size bytes). False when it
// cannot be told or does not fit.
bool current_folder(char* out, uint32_t size);
// The folder for temporary files, ending in a separator. False when it
// cannot be told or does not fit.
bool temp_folder(char* out, uint32_t size);
// The program-files folder the system names (on Windows the registry value
// ProgramFilesDir of HKLM\Software\Microsoft\Windows\CurrentVersion, as a
// program of this one's width sees it), or false when it names none or it
// does not fit.
bool program_files_folder(char* out, uint32_t size);
// raw with every %NAME% of an existing environment variable replaced by its
// value, in out (size bytes); a reference to a variable that does not exist
// stays as written, and so does a lone '%'. False when the result does not fit.
bool expand_environment(const char* raw, char* out, uint32_t size);

// Converts n bytes of OEM (code page 850) or ANSI (code page 1252) text into
// UTF-8 in out (out_size bytes, terminated; a NUL byte becomes a NUL
// character). False when the text does not fit: out then holds as many
// whole characters as fit.
bool oem_to_utf8(const char* text, uint32_t n, char* out, uint32_t out_size);
bool ansi_to_utf8(const char* text, uint32_t n, char* out, uint32_t out_size);
// Converts a terminated UTF-8 text into the ANSI code page in out (out_size
// bytes, terminated), a character the code page lacks as Windows maps it (a
// look-alike, or '?'). False when it does not fit: out then holds what did.
bool utf8_to_ansi(const char* text, char* out, uint32_t out_size);
// Converts a terminated text in place from the OEM to the ANSI code page.
void oem_to_ansi(char* text);
// Converts a terminated text in place from the ANSI to the OEM code page.
void ansi_to_oem(char* text);

// ---- Memory --------------------------------------------------------------
// A fixed block from the platform's heap, not cleared; null on failure.
void* mem_alloc(uint32_t bytes);
// Null is ignored.
void mem_free(void* block);
// Sets the first n bytes to value; returns buffer.
void* mem_fill(void* buffer, int value, uint32_t n);
// Copies n bytes (the ranges never overlap); returns dst.
void* mem_copy(void* dst, const void* src, uint32_t n);

// ---- Texts ---------------------------------------------------------------
// Bytes before the terminator.
uint32_t text_length(const char* s);
// Copies src with its terminator; returns the copied terminator's position.
char* text_copy(char* dst, const char* src);
// Copies until a terminator was copied or n bytes were; returns the position
// after the last byte written. When n ends the copy, dst is not terminated.
char* text_copy_max(char* dst, const char* src, uint32_t n);
// 0 when the first n bytes are equal or both texts end equally before that;
// -1 at the first difference (bytes compared unsigned). Never positive.
int text_compare_max(const char* a, const char* b, uint32_t n);
// Appends src (with terminator) to the text in dst; returns dst.
char* text_append(char* dst, const char* src);
