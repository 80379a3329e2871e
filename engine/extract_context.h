// The engine's one state record. ExtractContext lives in static storage and
// is filled with zero bytes at the start of every run, so every field starts
// as 0 or null; nothing survives from one run into the next.
//
// Offsets: a "file offset" counts from the start of the program file, an
// "archive offset" as the ZIP structures store it. The stub in front of the
// ZIP data is prefix_length bytes long: file offset = archive offset + prefix_length.
#pragma once

#include <stdint.h>

#include "platform/platform.h"
#include "script/program_values.h"

// The archive is read only through this buffer, in blocks of this size.
constexpr int32_t INPUT_BLOCK = 8192;
// Spare zero bytes behind the data; the first three are the overlap area of
// the end-record search.
constexpr int32_t INPUT_SPARE = 4;
// An entry name is cut to this many bytes (entry_name holds one more).
constexpr uint32_t NAME_MAX_BYTES = PATH_SIZE - 1;
// Entries read from the central directory per batch.
constexpr int ENTRY_BATCH = 64;

// Result codes of the engine; where results combine, the larger one wins.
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
  RESULT_BAD_PATH_STEP = 99,
};

// What the walk keeps of one central directory entry for a batch.
struct EntryInfo {
  int32_t local_offset;      // archive offset of the local header
  int32_t compressed_size;
  uint32_t crc;
  uint8_t host_system;       // upper byte of "version made by"
  uint32_t attributes;       // external attributes
  uint8_t encrypted;
  uint8_t has_descriptor;
  uint8_t volume_label;
};

// The end of central directory record as read, without its signature and
// comment. The disk fields are kept but unused: one disk only.
struct EndRecord {
  uint16_t disk_number;
  uint16_t directory_disk;
  uint16_t entries_on_disk;
  uint16_t total_entries;           // central headers the walk reads
  uint32_t directory_size;          // bytes of the central directory
  uint32_t directory_offset;        // archive offset of the first central header
  uint16_t archive_comment_length;  // comment bytes behind the record
};

// The central header as read (fields the engine needs).
struct CentralHeader {
  uint8_t version_made_by[2];   // [0]: format version, [1]: host system
};

struct ExtractContext {
  // ---- input and archive file ----
  const char* archive_path;     // the caller's text, not copied
  FileRef archive_file;         // 0 when none is open
  int32_t archive_size;
  uint8_t* input_buffer;        // INPUT_BLOCK data bytes + INPUT_SPARE zero bytes
  int32_t buffer_offset;        // file offset of input_buffer[0]
  uint8_t* input_pos;           // next unread byte
  int32_t input_count;          // unread bytes from input_pos; <= 0: nothing buffered
  int32_t prefix_length;
  int32_t member_remaining;     // member bytes beyond the readable part; may go negative
  int32_t leftover_count;       // buffered bytes held back because they lie past the member
  uint8_t* leftover_pos;
  uint8_t signature[4];         // last signature bytes read for a comparison
  char local_signature[5];      // assembled at run time, each with a zero byte:
  char central_signature[5];    // the program file must not contain them whole
  char end_signature[5];

  // ---- archive location ----
  EndRecord end;
  int32_t end_record_offset;    // file offset of the end record's signature
  int32_t expected_end_offset;  // where the end record lies when the ZIP data starts the file;
                                // -1 when that lies past the signed 32-bit range
  const uint32_t* crc_table;    // CRC-32 table for the member writer and the decryption

  // ---- entry name and extra field ----
  char entry_name[PATH_SIZE];
  uint8_t* extra_field;         // owned; the extra field read last

  // ---- directory walk ----
  CentralHeader central;
  EntryInfo entries[ENTRY_BATCH];
  EntryInfo* current_entry;
};

extern ExtractContext ctx;

// Kinds of variable-length field after a header (skip_or_read_field).
enum FieldKind {
  FIELD_ENTRY_COMMENT = 0,   // passed over
  FIELD_ARCHIVE_COMMENT = 1, // passed over
  FIELD_NAME = 2,            // read into entry_name, cut at 259 bytes, code page converted
  FIELD_EXTRA = 3,           // read into a fresh extra_field block
  FIELD_SKIP = 5,            // passed over
};
