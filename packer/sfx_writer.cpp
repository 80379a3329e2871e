// The SFX writer (see sfx_writer.h).
#include "packer/sfx_writer.h"

#include <libdeflate.h>

#include <random>

#include "packer/zip_crypto.h"

namespace {

constexpr uint32_t LOCAL_SIGNATURE = 0x04034B50;
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014B50;
constexpr uint32_t END_SIGNATURE = 0x06054B50;
constexpr uint16_t VERSION = 20;            // 2.0: deflate, folders, encryption
constexpr uint8_t HOST_MSDOS = 0;
constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_UTF8 = 0x0800;
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATED = 8;
constexpr uint8_t ATTRIBUTE_READ_ONLY = 0x01;
constexpr uint8_t ATTRIBUTE_HIDDEN = 0x02;
constexpr uint8_t ATTRIBUTE_FOLDER = 0x10;
constexpr uint8_t ATTRIBUTE_ARCHIVE = 0x20;

void le16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void le32(std::vector<uint8_t>& out, uint32_t v) {
  le16(out, v & 0xFFFF);
  le16(out, v >> 16);
}

}  // namespace

uint32_t dos_stamp(int64_t seconds) {
  const LocalTime t = local_time_of(seconds);
  if (t.year < 1980) return (0u << 9 | 1u << 5 | 1u) << 16;   // 1980-01-01 00:00:00
  if (t.year > 2107) return (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
  const uint32_t date = static_cast<uint32_t>((t.year - 1980) << 9 | t.month << 5 | t.day);
  const uint32_t time = static_cast<uint32_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
  return date << 16 | time;
}

SfxWriter::SfxWriter(OutputFile& out, const PackSettings& settings) : out_(out), settings_(settings) {
  if (!settings_.store) compressor_ = libdeflate_alloc_compressor(settings_.level);
  // The encryption headers' random bytes: from the system, or, for a
  // reproducible build, from the build's date.
  header_seed_ = settings_.source_date >= 0 ? static_cast<uint32_t>(settings_.source_date) : std::random_device{}();
}

SfxWriter::~SfxWriter() {
  settings_.password.assign(settings_.password.size(), '\0');
  if (compressor_ != nullptr) libdeflate_free_compressor(static_cast<libdeflate_compressor*>(compressor_));
}

bool SfxWriter::put(const std::vector<uint8_t>& bytes, std::string& error) {
  if (position_ + bytes.size() > SFX_SIZE_MAX) {
    error = "the SFX would be larger than 2 GiB, which the stub cannot read";
    return false;
  }
  if (!out_.write(bytes.data(), bytes.size(), error)) {
    write_failed_ = true;
    return false;
  }
  position_ += bytes.size();
  return true;
}

bool SfxWriter::write_stub(const std::vector<uint8_t>& stub, std::string& error) { return put(stub, error); }

bool SfxWriter::add(const InputItem& item, const StoredName& name, const std::vector<uint8_t>& data,
                    std::string& error) {
  if (!settings_.store && compressor_ == nullptr) {
    error = "cannot set up the compressor";
    return false;
  }
  if (++entry_count_ > ENTRIES_MAX) {
    error = "more than 65535 entries";
    return false;
  }
  const uint64_t size = data.size();   // more than 32 bits can hold on 64-bit hosts
  if (size > 0xFFFFFFFFull) {
    error = item.path + ": 4 GiB or more, too large for the archive format";
    return false;
  }
  const int64_t mtime =
      settings_.source_date >= 0 && item.mtime > settings_.source_date ? settings_.source_date : item.mtime;
  const uint32_t stamp = dos_stamp(mtime);
  const uint32_t crc = data.empty() ? 0 : libdeflate_crc32(0, data.data(), data.size());

  // Deflated when that makes the member smaller, else stored.
  uint16_t method = METHOD_STORED;
  std::vector<uint8_t> member;
  if (compressor_ != nullptr && !data.empty()) {
    auto* c = static_cast<libdeflate_compressor*>(compressor_);
    member.resize(libdeflate_deflate_compress_bound(c, data.size()));
    const size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), member.data(), member.size());
    if (n > 0 && n < data.size()) {
      member.resize(n);
      method = METHOD_DEFLATED;
    }
  }
  if (method == METHOD_STORED) member = data;

  uint16_t flags = name.utf8 ? FLAG_UTF8 : 0;
  if (!settings_.password.empty() && !item.folder) {
    flags |= FLAG_ENCRYPTED;
    member = zip_encrypt(member, settings_.password, static_cast<uint8_t>(crc >> 24),
                         header_seed_ ^ (static_cast<uint32_t>(entry_count_) * 0x9E3779B9u));
  }
  uint8_t attributes = item.folder ? ATTRIBUTE_FOLDER : ATTRIBUTE_ARCHIVE;
  if (item.read_only) attributes |= ATTRIBUTE_READ_ONLY;
  if (item.hidden) attributes |= ATTRIBUTE_HIDDEN;

  const uint64_t offset = position_;
  auto shared = [&](std::vector<uint8_t>& out) {
    le16(out, VERSION);
    le16(out, flags);
    le16(out, method);
    le32(out, stamp);   // time, then date
    le32(out, crc);
    le32(out, static_cast<uint32_t>(member.size()));
    le32(out, static_cast<uint32_t>(data.size()));
    le16(out, static_cast<uint32_t>(name.bytes.size()));
    le16(out, 0);   // no extra field
  };
  std::vector<uint8_t> local;
  le32(local, LOCAL_SIGNATURE);
  shared(local);
  local.insert(local.end(), name.bytes.begin(), name.bytes.end());
  if (!put(local, error) || !put(member, error)) return false;

  le32(directory_, CENTRAL_SIGNATURE);
  directory_.push_back(VERSION);
  directory_.push_back(HOST_MSDOS);
  shared(directory_);
  le16(directory_, 0);   // comment
  le16(directory_, 0);   // disk
  le16(directory_, 0);   // internal attributes
  le32(directory_, attributes);
  le32(directory_, static_cast<uint32_t>(offset));
  directory_.insert(directory_.end(), name.bytes.begin(), name.bytes.end());

  input_bytes_ += data.size();
  packed_bytes_ += member.size();
  return true;
}

bool SfxWriter::finish(const std::string& comment, std::string& error) {
  const uint64_t directory_offset = position_;
  if (!put(directory_, error)) return false;
  std::vector<uint8_t> end;
  le32(end, END_SIGNATURE);
  le16(end, 0);
  le16(end, 0);
  le16(end, static_cast<uint32_t>(entry_count_));
  le16(end, static_cast<uint32_t>(entry_count_));
  le32(end, static_cast<uint32_t>(directory_.size()));
  le32(end, static_cast<uint32_t>(directory_offset));
  le16(end, static_cast<uint32_t>(comment.size()));
  end.insert(end.end(), comment.begin(), comment.end());
  return put(end, error);
}
