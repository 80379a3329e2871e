// The stubs mksfx carries, and what it can tell of the stub at the front of
// an SFX file.
//
// Four stubs are built with the packer and written into it: for x86, the
// 32-bit one that runs on every Windows (x64 and Arm64 too), and for x64,
// each with the manifest's execution level asInvoker and with
// requireAdministrator (Windows then asks for an administrator's consent
// before the stub starts). The two of an architecture differ only in that
// level.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct EmbeddedStub {
  const char* arch;              // "x86" or "x64", as --arch names it
  bool admin;                    // the requireAdministrator manifest (--admin)
  const unsigned char* bytes;
  size_t size;
};

// The stub for --arch `arch` and --admin, or null for an unknown arch.
const EmbeddedStub* find_stub(const std::string& arch, bool admin);

// What the front of an SFX file says about its stub.
struct StubFacts {
  bool windows_program;          // an MZ header leading to a PE header
  std::string machine;           // "x86", "x64", or the COFF machine number in hex
  std::string level;             // the manifest's requestedExecutionLevel; empty without one
  uint64_t size;                 // the program's own bytes: its headers and sections
  const EmbeddedStub* built_in;  // the carried stub it is, or null
};

// The COFF machine of a Windows program (an MZ header whose e_lfanew leads
// to a PE signature with a file header behind it), or 0 when `data` does
// not start with one.
constexpr uint32_t PE_MACHINE_I386 = 0x14C;
constexpr uint32_t PE_MACHINE_AMD64 = 0x8664;
uint32_t program_machine(const uint8_t* data, size_t size);

// Reads the PE headers at the front of `file`; the manifest's level is
// found as text in the program's own bytes. A stub counts as one of the
// carried ones when its bytes equal that stub's, but for the two header
// fields that signing changes (the checksum and the certificate table's
// place).
StubFacts read_stub_facts(const std::vector<uint8_t>& file);
