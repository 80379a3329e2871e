// The engine's one state record. ExtractContext lives in static storage and
// is filled with zero bytes at the start of every run, so every field starts
// as 0 or null; nothing survives from one run into the next.
//
// Offsets: a "file offset" counts from the start of the program file, an
// "archive offset" as the ZIP structures store it. The stub in front of the
// ZIP data is prefix_length bytes long: file offset = archive offset + prefix_length.
#pragma once

#include <stdint.h>

#include "codec/inflate.h"
#include "codec/lzma_decoder.h"
#include "codec/winzip_aes.h"
#include "codec/xz_decoder.h"
#include "engine/end_record.h"
#include "platform/platform.h"

// The archive is read only through this buffer, in blocks of this size.
constexpr int32_t INPUT_BLOCK = 8192;
// Spare zero bytes behind the data; the first three are the overlap area of
// the end-record search.
constexpr int32_t INPUT_SPARE = 4;
// The longest raw name a header's 16-bit length field allows.
constexpr uint32_t RAW_NAME_MAX = 0xFFFF;

// Result codes of the engine, from the mildest to the gravest.
enum EngineResult : int32_t {
  RESULT_OK = 0,
  RESULT_WARNING = 1,           // a name cut, an empty archive, ...
  RESULT_ERROR = 2,             // the run goes on
  RESULT_SEVERE = 3,            // a position before the start of the file, ...
  RESULT_NO_BUFFER = 4,         // the input buffer cannot be obtained
  RESULT_NO_PASSWORD = 5,
  RESULT_NO_INFLATE_MEMORY = 6,
  RESULT_NO_ARCHIVE = 9,        // cannot be opened, or holds no end record
  RESULT_NO_PATH_BUFFERS = 10,
  RESULT_NOTHING_FOUND = 11,
  RESULT_WRITE_FAILED = 50,     // the run ends at once
  RESULT_NO_DATA = 51,          // no data where data was expected
  RESULT_PATH_IS_FOLDER = 76,   // the archive path names a folder
  RESULT_FOLDER_ENTRY = 77,
  RESULT_VOLUME_LABEL = 78,
  RESULT_UNSUPPORTED = 81,
  RESULT_ALL_WRONG_PASSWORD = 82,
  RESULT_CANCELLED = 90,        // the user stopped the run inside a member (no line)
  RESULT_NAME_TAKEN = 91,       // the written member found its name taken, unasked (no line)
};

// Results are ordered by severity: where two combine, the graver one (the
// larger code) wins.
inline int32_t graver(int32_t a, int32_t b) { return a > b ? a : b; }
// An error or worse: the entry was not extracted as it should have been.
inline bool is_error(int32_t result) { return result >= RESULT_ERROR; }
// Worse than an error the run goes on after: the walk, or the run, stops.
inline bool is_severe(int32_t result) { return result > RESULT_ERROR; }

// Host systems of "version made by" that the engine tells apart.
constexpr uint8_t HOST_MSDOS = 0;
constexpr uint8_t HOST_OPENVMS = 2;
constexpr uint8_t HOST_ATARI = 5;
constexpr uint8_t HOST_HPFS = 6;
constexpr uint8_t HOST_NTFS = 11;

// Compression methods the engine extracts.
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATED = 8;
constexpr uint16_t METHOD_DEFLATE64 = 9;
constexpr uint16_t METHOD_LZMA = 14;
constexpr uint16_t METHOD_XZ = 95;

// The entry in work as its central header names it: the directory, not the
// local header, says what an entry is, as every lister of the archive does.
struct EntryInfo {
  int64_t offset;              // archive offset of the local header
  uint32_t index;              // place in the directory, from 0
  uint64_t compressed_size;    // ZIP64 fields taken in: full 64-bit values
  uint64_t uncompressed_size;
  uint32_t crc;
  uint16_t method;
  uint16_t flags;
  uint16_t mod_time;           // MS-DOS time and date, local time
  uint16_t mod_date;
  uint16_t local_time;         // the local header's MS-DOS time
  uint32_t host_system;        // host byte of "version made by", 18 and up as 18
  uint32_t attributes;         // low byte of the external attributes, archive bit added
  uint8_t encrypted;           // general purpose flag bit 0
  uint8_t has_descriptor;      // the local header's flag bit 3: its writer knew no CRC yet
  uint8_t volume_label;        // the entry names a volume label, not a file
  uint8_t utf8_name;           // flag bit 11: the name is UTF-8, not OEM
  uint8_t aes;                 // WinZip AES: method holds the real method, aes_field the rest
  WinZipAesField aes_field;
};

// What the survey of the directory found out about one entry's place in the
// file, before anything is extracted (see directory_walk.cpp). File offsets.
enum PlaceState : uint8_t {
  PLACE_FOUND = 0,       // the local header stands where the offset says
  PLACE_RETRIED = 1,     // found only with the other count of the offset (with or without the stub)
  PLACE_MISSING = 2,     // no local header there (with no other way to count the offset)
  PLACE_LOST = 5,        // no local header there either way
  PLACE_DISAGREES = 3,   // the local header names another method or other encryption flags
  PLACE_OVERLAPS = 4,    // its data runs into the next local header or past the data (mark_overlaps)
};
struct EntryPlace {
  int64_t local_start;   // the local header's signature
  int64_t data_start;    // the member's first data byte
  int64_t data_end;      // just past its data
  uint16_t local_time;   // the local header's MS-DOS time (the check byte of a
                         // traditionally encrypted member with a descriptor)
  uint8_t local_descriptor;  // the local header's flag bit 3
  uint8_t state;         // a PlaceState
};

// The central header as read, after its signature.
struct CentralHeader {
  uint8_t version_made_by[2];   // [0]: format version, [1]: host system
  uint8_t version_needed[2];
  uint16_t flags;
  uint16_t method;
  uint16_t mod_time;
  uint16_t mod_date;
  uint32_t crc32;
  uint32_t compressed_size;
  uint32_t uncompressed_size;
  uint16_t file_name_length;
  uint16_t extra_field_length;
  uint16_t file_comment_length;
  uint16_t disk_number_start;
  uint16_t internal_attributes;
  uint32_t external_attributes;
  uint32_t local_header_offset;
  // The three numbers above widened by the ZIP64 extra field where a field
  // holds its marker (take_zip64_sizes), else the field's own value.
  uint64_t compressed_size64;
  uint64_t uncompressed_size64;
  uint64_t local_offset64;
};

// The local header as read, after its signature.
struct LocalHeader {
  uint8_t version_needed[2];
  uint16_t flags;
  uint16_t method;
  uint16_t mod_time;
  uint16_t mod_date;
  uint32_t crc32;               // for a member with a descriptor: the central value
  uint32_t compressed_size;     // likewise
  uint32_t uncompressed_size;
  uint16_t file_name_length;
  uint16_t extra_field_length;
};

// Output of the stored copy and the decoder, flushed to the file in blocks.
constexpr uint32_t WINDOW_SIZE = INFLATE_WINDOW_SIZE;

// The remembered password, in UTF-8: at most this many bytes, terminator
// included (80 characters as the prompt takes them, of up to 3 bytes each).
constexpr uint32_t PASSWORD_SIZE = 241;

struct ExtractContext;
// Obtains a password for the entry entry_name into buffer (buffer_size bytes
// with its terminator). 0: a non-empty password is in buffer; PROMPT_EMPTY:
// the password is empty (an empty field confirmed, or the prompt cancelled);
// PROMPT_UNATTENDED: nobody is there to be asked (an unattended run), so the
// empty password is tried and no prompt comes again in this run;
// RESULT_NO_PASSWORD: none could be obtained at all. The engine sets
// *retry_counter to 0 before every call.
typedef int32_t (*PasswordCallback)(ExtractContext* context, int32_t* retry_counter, char* buffer,
                                    uint32_t buffer_size, const char* archive_path, const char* entry_name);
constexpr int32_t PROMPT_EMPTY = -2;
constexpr int32_t PROMPT_UNATTENDED = -3;

struct ExtractContext {
  // ---- input and archive file ----
  const char* archive_path;     // the caller's text, not copied
  int32_t zone_id;              // the archive's Mark of the Web to hand on; -1: none
  FileRef archive_file;         // 0 when none is open; may be handed in open (extract_archive_file)
  int32_t archive_opened_here;  // the engine opened archive_file and closes it
  int64_t archive_size;         // the archive's data end here: at most 4 GiB - 1
  uint8_t* input_buffer;        // INPUT_BLOCK data bytes + INPUT_SPARE zero bytes
  int64_t buffer_offset;        // file offset of input_buffer[0]
  uint8_t* input_pos;           // next unread byte
  int32_t input_count;          // unread bytes from input_pos; <= 0: nothing buffered
  int64_t prefix_length;
  int64_t member_remaining;     // member bytes beyond the readable part; may go negative
  int32_t leftover_count;       // buffered bytes held back because they lie past the member
  uint8_t* leftover_pos;
  uint8_t signature[4];         // last signature bytes read for a comparison
  char local_signature[5];      // assembled at run time, each with a zero byte:
  char central_signature[5];    // the program file must not contain them whole
  char end_signature[5];

  // ---- archive location ----
  EndRecord end;
  int64_t end_record_offset;    // file offset of the end record's signature
  int64_t expected_end_offset;  // where the end record lies when the ZIP data starts the file;
                                // -1 when that lies past the file
  int64_t directory_end;        // file offset where the central headers end: the end record,
                                // or the ZIP64 end record in front of it
  const uint32_t* crc_table;    // CRC-32 table for the member writer and the decryption

  // ---- entry name ----
  uint8_t raw_name[RAW_NAME_MAX];  // the name's bytes as the central header stores them
  char entry_name[PATH_SIZE];      // the name in UTF-8, then the path it is written to
  int32_t name_too_long;           // entry_name holds only the start of the name

  // ---- directory walk ----
  CentralHeader central;        // the central header of the entry in work
  uint8_t* central_extra;       // owned, RAW_NAME_MAX bytes: the central header's extra field
  EntryInfo entry;              // the entry in work
  EntryInfo* current_entry;     // &entry once the walk runs
  EntryPlace* places;           // owned: every entry's place, by its index in the directory
  uint32_t place_count;
  int32_t new_archive;          // no encrypted entry met yet in this walk
  int32_t replace_all;          // answer 'A': replace every later existing file

  // ---- output path mapping ----
  char known_folder[PATH_SIZE];  // the last entry's folder, known to exist
  int32_t known_folder_new;      // ... and made by this run
  int32_t created_folder;        // map_name created a folder for this entry

  // ---- member writer ----
  uint8_t window[INFLATE_BUFFER_SIZE];  // the stored copy's (its first WINDOW_SIZE bytes),
                                       // and lent to the decoder whole
  uint32_t running_crc;
  uint64_t output_total;        // bytes of this member taken so far
  int32_t size_exceeded;        // the member gave more bytes than it declared
  int32_t member_cancelled;     // the user stopped the run inside this member
  int32_t held;                 // the member's output stays in window until it is judged
  const uint8_t* held_data;     // ... there, output_total bytes from here
  FileRef output_file;          // the unfinished file, 0 while none is made
  int32_t output_kind;          // what it is: an OutputKind of the member writer
  char unfinished_name[PATH_SIZE];  // the name of one beside the final one
  int32_t may_replace;          // the finished file may replace a file of its final name
  int32_t disk_full_state;      // 2 once a write of this member failed
  int32_t method_unknown;       // its data named a filter or check no decoder here reads

  // ---- inflate decoder ----
  InflateState inflate;         // its fixed-code tables are kept for the run
  uint8_t* wide_window;         // owned: the Deflate64 members' buffer (INFLATE64_BUFFER_SIZE
                                // bytes), made for the first and kept for the run

  // ---- LZMA and XZ decoders ----
  LzmaDecoder lzma;             // its memory is released after each member
  XzDecoder xz;

  // ---- decryption ----
  uint32_t keys[3];             // the cipher's registers while an encrypted member is read
  WinZipAes aes;                // or the AES decryption, idle between members
  char* password;               // owned, PASSWORD_SIZE bytes; the password tried last
  int32_t no_more_prompts;      // an empty password failed: ask no more in this run
  int32_t nobody_to_ask;        // the prompt answered PROMPT_UNATTENDED: ask no more either
  PasswordCallback password_callback;
};

extern ExtractContext ctx;
