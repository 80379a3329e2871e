// Writes an SFX: the stub, then a ZIP archive of the packed items with
// absolute offsets (counted from the start of the file, so that ZIP readers
// see the stub as a prefix), then the archive comment.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "packer/host_files.h"
#include "packer/names.h"

// The stub reads archive offsets as signed 32-bit numbers.
constexpr uint64_t SFX_SIZE_MAX = 0x7FFFFFFF;
constexpr size_t ENTRIES_MAX = 0xFFFF;

struct PackSettings {
  int level = 9;               // libdeflate's levels 1 to 12
  bool store = false;          // no compression at all
  std::string password;        // traditional encryption when not empty
  int64_t source_date = -1;    // SOURCE_DATE_EPOCH: later times are clamped to it
};

// The MS-DOS form of a moment in the host's local time: date in the high 16
// bits, time in the low 16, clamped to the range the form holds.
uint32_t dos_stamp(int64_t seconds);

class SfxWriter {
 public:
  SfxWriter(OutputFile& out, const PackSettings& settings);
  ~SfxWriter();
  SfxWriter(const SfxWriter&) = delete;
  SfxWriter& operator=(const SfxWriter&) = delete;

  bool write_stub(const std::vector<uint8_t>& stub, std::string& error);
  // Adds one item; data holds a file's bytes.
  bool add(const InputItem& item, const StoredName& name, const std::vector<uint8_t>& data, std::string& error);
  // Writes the central directory and the end record with the comment.
  bool finish(const std::string& comment, std::string& error);

  // After a failure: true when writing failed, false when the input broke
  // a limit of the format or of the stub.
  bool write_failed() const { return write_failed_; }
  uint64_t size() const { return position_; }
  uint64_t input_bytes() const { return input_bytes_; }
  uint64_t packed_bytes() const { return packed_bytes_; }

 private:
  bool put(const std::vector<uint8_t>& bytes, std::string& error);

  OutputFile& out_;
  PackSettings settings_;
  void* compressor_ = nullptr;
  uint64_t position_ = 0;
  uint64_t input_bytes_ = 0;
  uint64_t packed_bytes_ = 0;
  std::vector<uint8_t> directory_;
  size_t entry_count_ = 0;
  uint32_t header_seed_ = 0;
  bool write_failed_ = false;
};
