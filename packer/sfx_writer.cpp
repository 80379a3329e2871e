// The SFX writer (see sfx_writer.h).
#include "packer/sfx_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <random>

#include "codec/winzip_aes.h"
#include "packer/zip_crypto.h"
#include "platform/crypto.h"
#include "platform/platform.h"

namespace {

// Signatures of the local header, central header, end record, ZIP64 end record and ZIP64 locator,
// each written by le32 at the start of its record.
constexpr uint32_t LOCAL_SIGNATURE = 0x04034B50;
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014B50;
constexpr uint32_t END_SIGNATURE = 0x06054B50;
constexpr uint32_t END64_SIGNATURE = 0x06064B50;
constexpr uint32_t LOCATOR64_SIGNATURE = 0x07064B50;
constexpr size_t LOCAL_SIZE = 30;
// The whole ZIP64 end record. Its size field holds 56 - 12 = 44, leaving out the signature and the
// size field itself.
constexpr size_t END64_SIZE = 56;
constexpr uint16_t VERSION = 20;            // 2.0: folders, traditional encryption
constexpr uint16_t VERSION_ZIP64 = 45;      // 4.5: ZIP64 records
// The host byte of "made by"; with it, the external attributes written in add are read as DOS
// attributes.
constexpr uint8_t HOST_MSDOS = 0;
constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_UTF8 = 0x0800;
constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;
// A classic field at this value (or above) moves to the ZIP64 records.
constexpr uint64_t FULL32 = 0xFFFFFFFF;
// The end record's 16-bit entry counts; 0xFFFF entries or more move the count to the ZIP64 end
// record.
constexpr uint64_t FULL16 = 0xFFFF;
// Bytes the traditional cipher puts in front of a member.
constexpr size_t ZIPCRYPTO_HEADER = 12;
// The cipher's pieces are at most this long (the codec takes 32-bit lengths).
constexpr size_t CIPHER_PIECE = 1u << 24;

// Low byte first; bits of v above 16 are dropped.
void le16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void le32(std::vector<uint8_t>& out, uint32_t v) {
  le16(out, v & 0xFFFF);
  le16(out, v >> 16);
}
void le64(std::vector<uint8_t>& out, uint64_t v) {
  le32(out, static_cast<uint32_t>(v));
  le32(out, static_cast<uint32_t>(v >> 32));
}
// A classic 32-bit field: the value, or all bits set when ZIP64 holds it.
uint32_t field32(uint64_t v) { return v >= FULL32 ? static_cast<uint32_t>(FULL32) : static_cast<uint32_t>(v); }

std::string too_large(uint64_t size) {
  return "the SFX would be " + std::to_string(size) +
         " bytes, 4 GiB or more, which the stub cannot read; nothing written";
}

}  // namespace

// Packs a local time as the DOS date (high 16 bits: years since 1980, month, day) and time (low 16
// bits: hour, minute, seconds halved). A time at 31 seconds is stored as 15 and reads back as 30.
uint32_t dos_stamp(int64_t seconds) {
  const LocalTime t = local_time_of(seconds);
  // Times before 1980 clamp to the earliest stamp: day 1 of month 1 of 1980, at midnight.
  if (t.year < 1980) return (0u << 9 | 1u << 5 | 1u) << 16;   // 1980-01-01 00:00:00
  // The 7-bit year field ends at 1980 + 127, so later times clamp to the last stamp that fits.
  if (t.year > 2107) return (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
  const uint32_t date = static_cast<uint32_t>((t.year - 1980) << 9 | t.month << 5 | t.day);
  const uint32_t time = static_cast<uint32_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
  return date << 16 | time;
}

// A source_date of 0 or more marks a reproducible build; it is truncated to 32 bits to seed the
// traditional cipher's header bytes.
SfxWriter::SfxWriter(OutputFile& out, const PackSettings& settings)
    : out_(out), settings_(settings), compressor_(settings.method, settings.best, settings.level) {
  // The traditional cipher's header bytes: from the system, or, for a
  // reproducible build, from the build's date.
  header_seed_ = settings_.source_date >= 0 ? static_cast<uint32_t>(settings_.source_date) : std::random_device{}();
}

// Overwrites the password's bytes held in settings_ when the writer is destroyed.
SfxWriter::~SfxWriter() {
  settings_.password.assign(settings_.password.size(), '\0');
}

// position_ counts the bytes written so far. Nothing is written here; this only answers whether
// `bytes` more stay within SFX_SIZE_MAX.
bool SfxWriter::fits(uint64_t bytes, std::string& error) const {
  if (position_ + bytes <= SFX_SIZE_MAX) return true;
  error = too_large(position_ + bytes);
  return false;
}

// The size is checked first, so nothing past the limit reaches the file. position_ grows only
// after a successful write, and write_failed_ records only failures of the output.
bool SfxWriter::put(const std::vector<uint8_t>& bytes, std::string& error) {
  if (!fits(bytes.size(), error)) return false;
  if (!out_.write(bytes.data(), bytes.size(), error)) {
    write_failed_ = true;
    return false;
  }
  position_ += bytes.size();
  return true;
}

bool SfxWriter::write_stub(const std::vector<uint8_t>& stub, std::string& error) { return put(stub, error); }

// The size can be known before compressing only for STORE without best. Then the member is the
// input plus the cipher's overhead; a 1000-byte file named in 8 bytes under ZipCrypto needs 30 + 8
// + 1012 = 1050 bytes. Every other case passes here and is checked in add after compressing.
bool SfxWriter::check_room(const InputItem& item, const StoredName& name, std::string& error) const {
  if (item.folder || settings_.best || settings_.method != Method::STORE) return true;
  uint64_t member = item.size;
  if (!settings_.password.empty()) {
    member += settings_.cipher == Cipher::AES256 ? winzip_aes_overhead(WINZIP_AES_256) : ZIPCRYPTO_HEADER;
  }
  return fits(LOCAL_SIZE + name.bytes.size() + member, error);
}

// Fills the WinZip AES-256 salt with system random bytes. In a reproducible build it is taken
// instead from the first bytes of a SHA-256 over a label, the build date, the stored name, the
// method and the compressed member.
bool SfxWriter::make_salt(const StoredName& name, uint16_t method, const std::vector<uint8_t>& member, uint8_t* salt,
                          std::string& error) {
  const uint32_t size = winzip_aes_salt_size(WINZIP_AES_256);
  if (settings_.source_date < 0) {
    if (random_bytes(salt, size) == CRYPTO_OK) return true;
    error = "the system's random source failed";
    return false;
  }
  // Reproducible: the same inputs give the same salt, and so the same key
  // stream; the bytes that go into the cipher are part of what is hashed,
  // so that two different plaintexts never share one.
  std::vector<uint8_t> head;
  const char label[] = "mksfx salt, WinZip AES-256";
  // sizeof counts the label's terminating NUL, so that byte is hashed as well.
  head.insert(head.end(), label, label + sizeof label);
  le64(head, static_cast<uint64_t>(settings_.source_date));
  // Lengths go in ahead of the name and the member, so a name and member split differently cannot
  // give the same hashed bytes.
  le32(head, static_cast<uint32_t>(name.bytes.size()));
  head.insert(head.end(), name.bytes.begin(), name.bytes.end());
  le16(head, method);
  le64(head, member.size());
  Hash* hash = hash_create(HASH_SHA256, nullptr, 0);
  bool ok = hash != nullptr && hash_update(hash, head.data(), static_cast<uint32_t>(head.size())) == CRYPTO_OK;
  // Hashed in pieces of CIPHER_PIECE because hash_update takes a 32-bit length.
  for (size_t at = 0; ok && at < member.size(); at += CIPHER_PIECE) {
    const size_t n = std::min(CIPHER_PIECE, member.size() - at);
    ok = hash_update(hash, member.data() + at, static_cast<uint32_t>(n)) == CRYPTO_OK;
  }
  uint8_t digest[SHA256_SIZE];
  ok = ok && hash_finish(hash, digest) == CRYPTO_OK;
  hash_destroy(hash);
  if (!ok) {
    error = "cannot hash the inputs for the salt";
    return false;
  }
  for (uint32_t i = 0; i < size; ++i) salt[i] = digest[i];
  return true;
}

// Encrypts the compressed member in place in pieces, then frames it as salt, then verifier, then
// ciphertext, then authentication code, which is the layout the AES extra field announces.
bool SfxWriter::encrypt_aes(const StoredName& name, uint16_t method, std::vector<uint8_t>& member,
                            std::string& error) {
  const uint32_t salt_size = winzip_aes_salt_size(WINZIP_AES_256);
  uint8_t salt[WINZIP_AES_SALT_MAX];
  if (!make_salt(name, method, member, salt, error)) return false;
  WinZipAes* aes = new WinZipAes;
  // The context is zeroed before winzip_aes_begin_encrypt sets it up.
  mem_fill(aes, 0, sizeof(WinZipAes));
  uint8_t verifier[WINZIP_AES_VERIFIER_SIZE], code[WINZIP_AES_CODE_SIZE];
  const std::string& password = settings_.password;
  bool ok = winzip_aes_begin_encrypt(aes, WINZIP_AES_256, reinterpret_cast<const uint8_t*>(password.data()),
                                     static_cast<uint32_t>(password.size()), salt, verifier) == WINZIP_AES_OK;
  for (size_t at = 0; ok && at < member.size(); at += CIPHER_PIECE) {
    const size_t n = std::min(CIPHER_PIECE, member.size() - at);
    ok = winzip_aes_encrypt(aes, member.data() + at, static_cast<uint32_t>(n)) == WINZIP_AES_OK;
  }
  ok = ok && winzip_aes_finish_encrypt(aes, code) == WINZIP_AES_OK;
  winzip_aes_end(aes);
  delete aes;
  if (!ok) {
    error = "AES encryption failed";
    return false;
  }
  // Both inserts go at the front, so the verifier is inserted first and the salt then lands ahead
  // of it.
  member.insert(member.begin(), verifier, verifier + WINZIP_AES_VERIFIER_SIZE);
  member.insert(member.begin(), salt, salt + salt_size);
  member.insert(member.end(), code, code + WINZIP_AES_CODE_SIZE);
  return true;
}

bool SfxWriter::add(const InputItem& item, const StoredName& name, const std::vector<uint8_t>& data,
                    std::string& error) {
  // Incremented before anything can fail, so the count includes an entry whose add returned false,
  // and the first entry's cipher seed uses 1.
  ++entry_count_;
  // In a reproducible build, modification times later than the build date are lowered to it.
  const int64_t mtime =
      settings_.source_date >= 0 && item.mtime > settings_.source_date ? settings_.source_date : item.mtime;
  const uint32_t stamp = dos_stamp(mtime);
  uint32_t crc = 0;
  // The CRC is always taken over the uncompressed data; under AES it is used only to decide
  // nothing, since the header field is written as 0.
  for (size_t at = 0; at < data.size(); at += CIPHER_PIECE) {
    crc = libdeflate_crc32(crc, data.data() + at, std::min(CIPHER_PIECE, data.size() - at));
  }

  CompressedMember compressed;
  if (!compressor_.compress(data, compressed, error)) return false;
  const uint16_t method = compressed.method;
  std::vector<uint8_t>& member = compressed.bytes;

  uint16_t flags = compressed.flags | (name.utf8 ? FLAG_UTF8 : 0);
  uint16_t version = std::max(VERSION, compressed.version_needed);
  uint16_t header_method = method;
  uint32_t header_crc = crc;
  std::vector<uint8_t> aes_field;
  // Folders are never encrypted, even when a password is set.
  if (!settings_.password.empty() && !item.folder) {
    flags |= FLAG_ENCRYPTED;
    if (settings_.cipher == Cipher::AES256) {
      if (!encrypt_aes(name, method, member, error)) return false;
      // AE-2: the code alone guards the data; the CRC field stays 0, so
      // that it tells nothing about the plaintext.
      aes_field.resize(WINZIP_AES_EXTRA_SIZE);
      winzip_aes_write_field({WINZIP_AES_AE2, WINZIP_AES_256, method}, aes_field.data());
      header_method = WINZIP_AES_METHOD;
      header_crc = 0;
      version = std::max(version, WINZIP_AES_VERSION_NEEDED);
    } else {
      // The CRC's high byte is the check byte in the cipher header. The seed is combined with the
      // entry count, so each entry gets its own header bytes.
      member = zip_encrypt(member, settings_.password, static_cast<uint8_t>(crc >> 24),
                           header_seed_ ^ (static_cast<uint32_t>(entry_count_) * 0x9E3779B9u));
    }
  }
  uint32_t attributes = item.folder ? ATTRIBUTE_FOLDER : ATTRIBUTE_ARCHIVE;   // (platform.h)
  if (item.read_only) attributes |= ATTRIBUTE_READ_ONLY;
  if (item.hidden) attributes |= ATTRIBUTE_HIDDEN;

  const uint64_t offset = position_;
  const uint64_t packed = member.size(), size = data.size();
  // The local header's ZIP64 field holds both sizes when either needs it;
  // the central header's only the values that do not fit, in this order.
  std::vector<uint8_t> local_zip64, central_zip64;
  // 16 bytes: the uncompressed size, then the packed size. The local header's classic fields both
  // become all ones when either size needs this field.
  if (size >= FULL32 || packed >= FULL32) {
    le16(local_zip64, ZIP64_EXTRA_ID);
    le16(local_zip64, 16);
    le64(local_zip64, size);
    le64(local_zip64, packed);
  }
  // Only the overflowing values, in the order size, packed, offset. A member under 4 GiB whose
  // header starts at 5 GiB gets an 8-byte field holding just the offset.
  std::vector<uint8_t> values;
  if (size >= FULL32) le64(values, size);
  if (packed >= FULL32) le64(values, packed);
  if (offset >= FULL32) le64(values, offset);
  if (!values.empty()) {
    le16(central_zip64, ZIP64_EXTRA_ID);
    le16(central_zip64, static_cast<uint32_t>(values.size()));
    central_zip64.insert(central_zip64.end(), values.begin(), values.end());
    if (version < VERSION_ZIP64) version = VERSION_ZIP64;
  }
  if (!local_zip64.empty() && version < VERSION_ZIP64) version = VERSION_ZIP64;

  // Writes the fields that local and central headers share, from "version needed" through the
  // extra length; each header's own fields go before and after it.
  auto shared = [&](std::vector<uint8_t>& out, uint32_t packed32, uint32_t size32, size_t extra) {
    le16(out, version);
    le16(out, flags);
    le16(out, header_method);
    le32(out, stamp);   // time, then date
    le32(out, header_crc);
    le32(out, packed32);
    le32(out, size32);
    le16(out, static_cast<uint32_t>(name.bytes.size()));
    le16(out, static_cast<uint32_t>(extra));
  };
  std::vector<uint8_t> local;
  le32(local, LOCAL_SIGNATURE);
  const bool local64 = !local_zip64.empty();
  shared(local, local64 ? static_cast<uint32_t>(FULL32) : static_cast<uint32_t>(packed),
         local64 ? static_cast<uint32_t>(FULL32) : static_cast<uint32_t>(size), local_zip64.size() + aes_field.size());
  local.insert(local.end(), name.bytes.begin(), name.bytes.end());
  local.insert(local.end(), local_zip64.begin(), local_zip64.end());
  local.insert(local.end(), aes_field.begin(), aes_field.end());
  // The header and member are checked together, so no local header is written when its data would
  // not fit.
  if (!fits(local.size() + member.size(), error) || !put(local, error) || !put(member, error)) return false;

  // The central directory builds up in memory and is written only by finish.
  le32(directory_, CENTRAL_SIGNATURE);
  directory_.push_back(static_cast<uint8_t>(version));   // made by: the version it needs
  directory_.push_back(HOST_MSDOS);
  shared(directory_, field32(packed), field32(size), central_zip64.size() + aes_field.size());
  le16(directory_, 0);   // comment
  le16(directory_, 0);   // disk
  le16(directory_, 0);   // internal attributes
  le32(directory_, attributes);
  // The local header's position, captured before put advanced position_.
  le32(directory_, field32(offset));
  directory_.insert(directory_.end(), name.bytes.begin(), name.bytes.end());
  directory_.insert(directory_.end(), central_zip64.begin(), central_zip64.end());
  directory_.insert(directory_.end(), aes_field.begin(), aes_field.end());

  input_bytes_ += data.size();
  packed_bytes_ += member.size();
  // Only files are counted per method, and any method that is not deflated, LZMA or XZ counts as
  // stored.
  if (!item.folder) {
    ++(method == ZIP_METHOD_DEFLATED ? deflated_
       : method == ZIP_METHOD_LZMA   ? lzma_
       : method == ZIP_METHOD_XZ     ? (compressed.x86_filter ? xz_x86_ : xz_)
                                     : stored_);
  }
  return true;
}

// Lists the nonzero counts in a fixed order, joined by ", ", such as "3 LZMA, 1 stored"; gives ""
// when no files were added.
std::string SfxWriter::method_counts() const {
  const std::pair<size_t, const char*> counts[] = {
      {lzma_, "LZMA"}, {xz_x86_, "XZ with the x86 filter"}, {xz_, "XZ"}, {deflated_, "deflated"}, {stored_, "stored"}};
  std::string text;
  for (const auto& count : counts) {
    if (count.first == 0) continue;
    text += (text.empty() ? "" : ", ") + std::to_string(count.first) + " " + count.second;
  }
  return text;
}

// Call this once, after the last add. It writes the directory, then the ZIP64 end record and
// locator when needed, then the classic end record followed by the comment.
bool SfxWriter::finish(const std::string& comment, std::string& error) {
  const uint64_t directory_offset = position_;
  const uint64_t count = entry_count_, directory_size = directory_.size();
  if (!put(directory_, error)) return false;
  std::vector<uint8_t> end;
  // Any field that overflows its classic width forces the ZIP64 records. The classic end record
  // still follows, with those fields set to all ones.
  if (count >= FULL16 || directory_size >= FULL32 || directory_offset >= FULL32) {
    const uint64_t end64_offset = position_;
    le32(end, END64_SIGNATURE);
    le64(end, END64_SIZE - 12);   // the record's size after this field
    le16(end, VERSION_ZIP64);     // made by
    le16(end, VERSION_ZIP64);     // needed
    le32(end, 0);                 // this disk
    le32(end, 0);                 // the directory's disk
    le64(end, count);             // entries on this disk
    le64(end, count);             // entries
    le64(end, directory_size);
    le64(end, directory_offset);
    le32(end, LOCATOR64_SIGNATURE);
    le32(end, 0);                 // the disk of the ZIP64 end record
    // The locator gives the ZIP64 end record's position, which was taken before that record was
    // appended to `end`.
    le64(end, end64_offset);
    le32(end, 1);                 // disks
  }
  const uint32_t count16 = count >= FULL16 ? static_cast<uint32_t>(FULL16) : static_cast<uint32_t>(count);
  le32(end, END_SIGNATURE);
  le16(end, 0);
  le16(end, 0);
  le16(end, count16);
  le16(end, count16);
  le32(end, field32(directory_size));
  le32(end, field32(directory_offset));
  // The length field is 16 bits; the comment's bytes follow the record directly.
  le16(end, static_cast<uint32_t>(comment.size()));
  end.insert(end.end(), comment.begin(), comment.end());
  return put(end, error);
}
