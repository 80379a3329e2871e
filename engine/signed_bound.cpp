// The signed part of the program file (see signed_bound.h). Every number is
// checked against the bytes at hand before it places anything.
#include "engine/signed_bound.h"

#include "engine/little_endian.h"

namespace {

constexpr uint32_t DOS_MAGIC = 0x5A4D;             // "MZ"
constexpr uint32_t PE_OFFSET_AT = 0x3C;            // e_lfanew in the DOS header
constexpr uint32_t PE_MAGIC = 0x00004550;          // "PE\0\0"
constexpr uint32_t COFF_HEADER_SIZE = 20;
constexpr uint32_t OPTIONAL_SIZE_AT = 16;          // in the COFF header
constexpr uint32_t PE32_MAGIC = 0x10B;
constexpr uint32_t PE32_PLUS_MAGIC = 0x20B;
// In the optional header: the count of data directories and the first one.
constexpr uint32_t PE32_DIRECTORY_COUNT_AT = 92;
constexpr uint32_t PE32_PLUS_DIRECTORY_COUNT_AT = 108;
constexpr uint32_t DIRECTORY_SIZE = 8;             // offset (an RVA; for this one a file offset) and size
constexpr uint32_t SECURITY_DIRECTORY = 4;

}  // namespace

uint64_t signed_data_end(const uint8_t* headers, uint32_t length, uint64_t file_size) {
  if (length < PE_OFFSET_AT + 4 || read_le16(headers) != DOS_MAGIC) return file_size;
  const uint64_t pe_at = read_le32(headers + PE_OFFSET_AT);
  const uint64_t optional_at = pe_at + 4 + COFF_HEADER_SIZE;
  if (optional_at + 2 > length || read_le32(headers + pe_at) != PE_MAGIC) return file_size;
  const uint64_t optional_size = read_le16(headers + pe_at + 4 + OPTIONAL_SIZE_AT);

  const uint32_t magic = read_le16(headers + optional_at);
  uint64_t count_at;
  if (magic == PE32_MAGIC) {
    count_at = PE32_DIRECTORY_COUNT_AT;
  } else if (magic == PE32_PLUS_MAGIC) {
    count_at = PE32_PLUS_DIRECTORY_COUNT_AT;
  } else {
    return file_size;
  }
  const uint64_t directories_at = count_at + 4;
  const uint64_t entry_at = directories_at + SECURITY_DIRECTORY * DIRECTORY_SIZE;
  // The entry must lie inside the optional header, the optional header
  // inside the bytes read, and the directory count must include it.
  if (entry_at + DIRECTORY_SIZE > optional_size || optional_at + optional_size > length) return file_size;
  if (read_le32(headers + optional_at + count_at) <= SECURITY_DIRECTORY) return file_size;

  const uint64_t table_at = read_le32(headers + optional_at + entry_at);
  const uint64_t table_size = read_le32(headers + optional_at + entry_at + 4);
  if (table_at == 0 || table_size == 0) return file_size;   // not signed
  if (table_at < optional_at + optional_size || table_at + table_size > file_size) return file_size;
  return table_at;
}
