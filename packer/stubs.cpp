// The carried stubs (see stubs.h): the table over the arrays that
// tools/embed_file.py writes at build time, and a reading of a PE file's
// headers that is just enough to tell them apart.
#include "packer/stubs.h"

#include <stdio.h>
#include <string.h>

extern const unsigned char STUB_X86[], STUB_X86_ADMIN[], STUB_X64[], STUB_X64_ADMIN[];
extern const size_t STUB_X86_SIZE, STUB_X86_ADMIN_SIZE, STUB_X64_SIZE, STUB_X64_ADMIN_SIZE;

namespace {

// PE header fields, as offsets.
constexpr size_t DOS_PE_OFFSET = 0x3C;        // e_lfanew: where the PE signature stands
constexpr size_t COFF_MACHINE = 4;            // from the PE signature
constexpr size_t COFF_SECTION_COUNT = 6;
constexpr size_t COFF_OPTIONAL_SIZE = 20;
constexpr size_t OPTIONAL_HEADER = 24;        // the optional header, from the PE signature
constexpr size_t OPTIONAL_CHECKSUM = 64;      // in the optional header, both kinds
constexpr size_t OPTIONAL_MAGIC_PE32 = 0x10B;
constexpr size_t DIRECTORIES_PE32 = 96;       // the data directories, in the optional header
constexpr size_t DIRECTORIES_PE32_PLUS = 112;
constexpr size_t CERTIFICATE_DIRECTORY = 4;   // the fifth directory: the signature's place
constexpr size_t SECTION_HEADER_SIZE = 40;
constexpr size_t SECTION_RAW_SIZE = 16;       // in a section header
constexpr size_t SECTION_RAW_POINTER = 20;

const char LEVEL_TEXT[] = "requestedExecutionLevel level=\"";

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// The byte ranges signing rewrites in a PE file's headers.
struct SignedFields {
  size_t checksum;
  size_t certificate;   // 8 bytes: the table's offset and size
};

bool masked(size_t at, const SignedFields& fields) {
  return (at >= fields.checksum && at < fields.checksum + 4) ||
         (at >= fields.certificate && at < fields.certificate + 8);
}

// Where the PE signature stands behind an MZ header, or 0 when there is none.
size_t pe_signature(const uint8_t* data, size_t n) {
  if (n < DOS_PE_OFFSET + 4 || data[0] != 'M' || data[1] != 'Z') return 0;
  const size_t pe = le32(data + DOS_PE_OFFSET);
  if (pe == 0 || pe > n || n - pe < OPTIONAL_HEADER || memcmp(data + pe, "PE\0\0", 4) != 0) return 0;
  return pe;
}

}  // namespace

const EmbeddedStub* find_stub(const std::string& arch, bool admin) {
  static const EmbeddedStub stubs[] = {
      {"x86", false, STUB_X86, STUB_X86_SIZE},
      {"x86", true, STUB_X86_ADMIN, STUB_X86_ADMIN_SIZE},
      {"x64", false, STUB_X64, STUB_X64_SIZE},
      {"x64", true, STUB_X64_ADMIN, STUB_X64_ADMIN_SIZE},
  };
  for (const EmbeddedStub& stub : stubs) {
    if (arch == stub.arch && admin == stub.admin) return &stub;
  }
  return nullptr;
}

uint32_t program_machine(const uint8_t* data, size_t size) {
  const size_t pe = pe_signature(data, size);
  return pe == 0 ? 0 : le16(data + pe + COFF_MACHINE);
}

StubFacts read_stub_facts(const std::vector<uint8_t>& file) {
  StubFacts facts = {false, "", "", 0, nullptr};
  const size_t n = file.size();
  const size_t pe = pe_signature(file.data(), n);
  if (pe == 0) return facts;
  const size_t optional = pe + OPTIONAL_HEADER;
  const size_t optional_size = le16(&file[pe + COFF_OPTIONAL_SIZE]);
  const size_t sections = optional + optional_size;
  const size_t section_count = le16(&file[pe + COFF_SECTION_COUNT]);
  if (optional_size < DIRECTORIES_PE32_PLUS + 8 * (CERTIFICATE_DIRECTORY + 1) ||
      sections + section_count * SECTION_HEADER_SIZE > n) {
    return facts;
  }
  facts.windows_program = true;

  const uint32_t machine = le16(&file[pe + COFF_MACHINE]);
  if (machine == PE_MACHINE_I386) {
    facts.machine = "x86";
  } else if (machine == PE_MACHINE_AMD64) {
    facts.machine = "x64";
  } else {
    char number[16];
    snprintf(number, sizeof number, "0x%04X", machine);
    facts.machine = number;
  }

  // The program's own bytes end where its last section's raw data ends.
  uint64_t end = sections + section_count * SECTION_HEADER_SIZE;
  for (size_t i = 0; i < section_count; ++i) {
    const uint8_t* header = &file[sections + i * SECTION_HEADER_SIZE];
    const uint64_t raw_end = static_cast<uint64_t>(le32(header + SECTION_RAW_POINTER)) + le32(header + SECTION_RAW_SIZE);
    if (raw_end > end) end = raw_end;
  }
  facts.size = end < n ? end : n;

  const std::string own(reinterpret_cast<const char*>(file.data()), static_cast<size_t>(facts.size));
  const size_t level = own.find(LEVEL_TEXT);
  if (level != std::string::npos) {
    const size_t from = level + sizeof LEVEL_TEXT - 1;
    const size_t quote = own.find('"', from);
    if (quote != std::string::npos) facts.level = own.substr(from, quote - from);
  }

  const bool pe32 = le16(&file[optional]) == OPTIONAL_MAGIC_PE32;
  const SignedFields fields = {
      optional + OPTIONAL_CHECKSUM,
      optional + (pe32 ? DIRECTORIES_PE32 : DIRECTORIES_PE32_PLUS) + 8 * CERTIFICATE_DIRECTORY};
  for (const char* arch : {"x86", "x64"}) {
    for (bool admin : {false, true}) {
      const EmbeddedStub* stub = find_stub(arch, admin);
      if (stub->size != facts.size) continue;
      size_t at = 0;
      while (at < stub->size && (file[at] == stub->bytes[at] || masked(at, fields))) ++at;
      if (at == stub->size) facts.built_in = stub;
    }
  }
  return facts;
}
