// Writes an SFX: the stub, then a ZIP archive of the packed items with
// absolute offsets (counted from the start of the file, so that ZIP readers
// see the stub as a prefix), then the archive comment. Members are
// compressed as member_compressor.h describes, and encrypted with WinZip
// AES-256 (AE-2) or, asked for, the traditional cipher. ZIP64 records are written where a count, size or offset does not
// fit the classic fields: more than 65534 entries, a file of 4 GiB or more.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "packer/host_files.h"
#include "packer/member_compressor.h"
#include "packer/names.h"

// The largest SFX: the stub reads its own file with 32-bit offsets.
constexpr uint64_t SFX_SIZE_MAX = 0xFFFFFFFF;

enum class Cipher {
  AES256,      // WinZip AES-256, AE-2
  ZIPCRYPTO,   // the traditional cipher: weak
};

struct PackSettings {
  Method method = Method::DEFLATE;
  bool best = false;           // per member the smallest of deflate, LZMA and XZ (see member_compressor.h)
  int level = 9;               // libdeflate's levels 1 to 12
  std::string password;        // encryption when not empty
  Cipher cipher = Cipher::AES256;
  int64_t source_date = -1;    // SOURCE_DATE_EPOCH: later times are clamped to it, and
                               // the encryption's random bytes derived from the inputs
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
  // Before a file is read: false with a message when even its smallest
  // member (stored, when compression is off) would make the SFX too large,
  // so that a file of gigabytes is refused without reading it.
  bool check_room(const InputItem& item, const StoredName& name, std::string& error) const;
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
  // How many files went in with each method, as "12 LZMA, 3 stored".
  std::string method_counts() const;

 private:
  bool put(const std::vector<uint8_t>& bytes, std::string& error);
  bool fits(uint64_t bytes, std::string& error) const;
  // member encrypted in place behind its salt and verifier, code last.
  bool encrypt_aes(const StoredName& name, uint16_t method, std::vector<uint8_t>& member, std::string& error);
  // Salt of a member: random, or derived from the inputs for a reproducible build.
  bool make_salt(const StoredName& name, uint16_t method, const std::vector<uint8_t>& member, uint8_t* salt,
                 std::string& error);

  OutputFile& out_;
  PackSettings settings_;
  MemberCompressor compressor_;
  uint64_t position_ = 0;
  uint64_t input_bytes_ = 0;
  uint64_t packed_bytes_ = 0;
  std::vector<uint8_t> directory_;
  size_t entry_count_ = 0;
  size_t stored_ = 0, deflated_ = 0, lzma_ = 0, xz_ = 0, xz_x86_ = 0;   // files by method
  uint32_t header_seed_ = 0;
  bool write_failed_ = false;
};
