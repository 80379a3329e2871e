// A whole engine run as the main dialog starts it, for tests: the archive is
// written to setup.exe in a fresh folder, the destination is the folder dest
// beside it (made the current folder for the run), and the lines the run
// wrote are in recording_ui afterwards.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/zip_writer.h"

class ExtractionRun {
 public:
  ExtractionRun();
  bool ok() const { return ok_; }

  // Writes the archive and runs the engine on it. The recording UI is reset
  // first unless keep_ui is set (to keep answers or latches set up before).
  int32_t run(const zip_writer::Bytes& archive, bool keep_ui = false);
  // The two halves of run.
  void write(const zip_writer::Bytes& archive);
  int32_t extract(bool keep_ui = false);
  // A run on the file at any path, with dest as the current folder.
  int32_t extract_path(const std::string& archive, bool keep_ui = false);

  // A path inside the destination, in native form ('/' separates parts).
  std::string dest(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  // The file's bytes, or "<missing>".
  std::string read(const std::string& relative) const;
  // Writes a file into the destination before a run.
  void put(const std::string& relative, const std::string& bytes) const;
  // Every file and folder under the test folder, relative, '/'-separated,
  // sorted; folders end in '/'.
  std::vector<std::string> listing() const;

  TempDir dir;

 private:
  bool ok_ = false;
};

// Makes a folder the current folder for its lifetime.
class InFolder {
 public:
  explicit InFolder(const std::string& folder);
  ~InFolder();
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string before_;
  bool ok_;
};

// The CRC-32 of a text, by the engine's own routine.
uint32_t crc_of(const std::string& data);
// A stored entry with a correct CRC.
zip_writer::Entry entry(const std::string& name, const std::string& data);
// An archive of the entries, offsets counting from the start of the ZIP data.
zip_writer::Bytes archive_of(const std::vector<zip_writer::Entry>& entries);
// The list lines a text of the string table gives with one argument:
// an error line ("! " ...) and a plain one.
std::string error_line(int id, const std::string& argument = std::string());
std::string plain_line(int id, const std::string& argument);
