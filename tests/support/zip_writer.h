// Builds ZIP data for tests, one record at a time. Each writer appends a
// record with exactly the field values it is given and derives nothing it is
// not asked to, so that damaged and unusual archives are as easy to make as
// good ones: a test takes the parts of a good archive, changes a field, and
// joins them again.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "codec/winzip_aes.h"

namespace zip_writer {

using Bytes = std::vector<uint8_t>;

// Little-endian numbers, as every number of the format is stored.
void put_le16(Bytes& out, uint32_t value);
void put_le32(Bytes& out, uint32_t value);
void put_text(Bytes& out, const std::string& text);

// Local file header: signature 50 4B 03 04, then these fields in this order,
// then the name and the extra field; the member's data follows it.
struct LocalHeader {
  uint16_t version_needed = 20;   // 2.0: what deflate needs
  uint16_t flags = 0;             // bit 0 encrypted, bit 3 sizes in a trailing descriptor
  uint16_t method = 0;            // 0 stored, 8 deflated
  uint16_t time = 0;              // MS-DOS time: 00:00:00
  uint16_t date = 0x21;           // MS-DOS date: 1980-01-01
  uint32_t crc = 0;               // CRC-32 of the uncompressed data
  uint32_t compressed_size = 0;
  uint32_t size = 0;              // uncompressed
  std::string name;               // its length is written from name.size()
  Bytes extra;                    // likewise
};
void put_local(Bytes& out, const LocalHeader& header);

// Central file header: signature 50 4B 01 02, then these fields.
struct CentralHeader {
  uint8_t version_made = 20;      // format version of the writer
  uint8_t host = 0;               // 0 MS-DOS, 3 Unix, 11 NTFS
  uint16_t version_needed = 20;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t time = 0;
  uint16_t date = 0x21;
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t size = 0;
  uint16_t disk_start = 0;
  uint16_t internal_attributes = 0;
  uint32_t external_attributes = 0;
  uint32_t local_offset = 0;      // archive offset of the local header
  std::string name;
  Bytes extra;
  std::string comment;
};
void put_central(Bytes& out, const CentralHeader& header);

// End of central directory record: signature 50 4B 05 06, then these fields,
// then the comment.
struct EndRecord {
  uint16_t disk_number = 0;
  uint16_t directory_disk = 0;
  uint16_t entries_on_disk = 0;
  uint16_t total_entries = 0;
  uint32_t directory_size = 0;
  uint32_t directory_offset = 0;  // archive offset of the first central header
  std::string comment;
  // Written as the comment's length when not negative, in place of
  // comment.size(): a record can claim a comment it does not carry.
  int32_t claimed_comment_length = -1;
};
void put_end(Bytes& out, const EndRecord& record);

// An archive in its three parts (see parts_of).
struct Parts {
  Bytes members;                  // local headers, each followed by its data
  Bytes directory;                // the central headers
  EndRecord end;                  // counts, directory size and offset filled in
  // members + directory + end record.
  Bytes join() const;
};

// One entry with both its headers open to change, and its member data.
struct Entry {
  LocalHeader local;
  CentralHeader central;
  Bytes data;
};
// A stored entry whose two headers agree: name, sizes and the given CRC.
Entry stored_entry(const std::string& name, const std::string& data, uint32_t crc);
// The entries as archive parts: each central header's local offset and the
// directory offset count from `base` (0 when offsets count from the start of
// the ZIP data, the stub's length when they count from the file's start);
// the end record's counts and sizes are filled in; everything else is
// written as the entries hold it.
Parts parts_of(const std::vector<Entry>& entries, uint32_t base = 0);

// Traditional encryption of an entry's data with password: a 12-byte header
// (random-looking bytes from seed, the last one the check byte) in front of
// the data, both enciphered. The check byte is the high byte of the time
// when flag bit 3 is set in the local header, else of the CRC. Sets flag bit 0
// in both headers and adds the header to both compressed sizes. The cipher
// is the packer's, written independently of the engine's decryption.
void encrypt_entry(Entry& entry, const std::string& password, uint32_t seed = 7);
// WinZip AES encryption of an entry's data with password, as writers of
// such members do: method 99 with the 0x9901 field (the real method in it)
// in both headers, version needed 5.1, flag bit 0; the data becomes salt
// (bytes from seed), verifier, encrypted data and authentication code; for
// AE-2 both CRCs become 0. Encrypts through the codec.
void aes_encrypt_entry(Entry& entry, const std::string& password, WinZipAesStrength strength,
                       WinZipAesVersion version, uint8_t seed = 5);

// The cipher alone: data enciphered under password, the first byte first.
Bytes encipher(const Bytes& plain, const std::string& password);

// n bytes that hold no 0x50 at all, for stubs and padding: no signature can
// start inside them.
Bytes filler(size_t n, uint8_t seed = 1);

Bytes operator+(Bytes a, const Bytes& b);

}  // namespace zip_writer
