// Finding the ZIP data behind the stub and walking its central directory.
// The location (archive.cpp): the end of the program file's signed part,
// the end record searched backwards from there, the ZIP64 records in front
// of it, how long the stub in front of the data is, and where the central
// directory starts. An extraction (process_archive) and mksfx --list take
// the archive from there alike, so that both always read the same entries.
// The location writes no line: what it finds wrong comes back as notes,
// which a run turns into its lines and the lister into warnings.
#pragma once

#include <stdint.h>

#include "engine/end_record.h"
#include "engine/ui_seam.h"
#include "platform/platform.h"

// What was found wrong, in the order it was found; one line each in a run,
// without an argument but for MESSAGE_CANNOT_OPEN, which names the archive.
// At most three can come together.
struct LocationNotes {
  static constexpr uint32_t CAPACITY = 4;
  EngineMessage messages[CAPACITY];
  uint32_t count;
};

// Opens the archive (or takes the file handed in as ctx.archive_file),
// bounds its data by the signature's certificate table, finds the end
// record, passes over the comment, takes the ZIP64 records, settles the
// prefix and finds the central directory, leaving the input on its first
// header. Returns the result code so far; *directory_found tells whether
// the directory may be walked. The archive stays open for the walk: the
// caller ends with close_archive.
int32_t locate_archive(LocationNotes* notes, bool* directory_found);

// Closes the archive if the engine opened it; a file handed in stays open.
// The context forgets it either way.
void close_archive();

// Reads the comment of exactly the end record an extraction would take:
// the archive's data end where a signature's certificate table begins, and
// the record is searched backwards from there. True with the comment in a
// fresh heap block of *length bytes; false (and null) when there is no
// record, no comment, or a comment that runs past the data. No notes.
bool read_archive_comment(uint8_t** comment, uint32_t* length);

// The archive of an open file as an extraction finds it, for programs that
// only read its directory (mksfx --list).
struct ArchiveFacts {
  bool directory_found;         // the rest is set only then
  EndRecord end;                // the end record, with the ZIP64 numbers its markers ask for
  int64_t end_record_offset;    // file offsets, as the engine uses them:
  int64_t directory_start;      //   the first central header
  int64_t directory_end;        //   where the central headers end at the latest
  int64_t data_end;             //   where the archive's data end (the signed bound)
};
// Locates the archive in `file` (which stays open) with the engine's state
// and input buffer of its own, outside a run. The result code as
// locate_archive gives it, and RESULT_NO_BUFFER without memory.
int32_t locate_archive_of_file(FileRef file, ArchiveFacts* facts, LocationNotes* notes);

// Opens the archive, finds its directory, walks it and closes the archive.
// Returns the run's result code. (In extract.cpp, with the run's steps.)
int32_t process_archive();

// Reads the central directory from the input's position and extracts its
// entries. Returns the walk's result code. (In directory_walk.cpp.)
int32_t walk_directory();
