// How the packer compresses a member's bytes: deflate through libdeflate,
// LZMA and XZ through liblzma, or, asked for the smallest, every candidate
// that suits the file, keeping the smallest. Output that is not smaller than
// the data itself is never kept: such a member is stored.
//
// The member forms, as ZIP readers take them:
//
//   deflate (method 8)   a raw deflate stream
//   LZMA (method 14)     2 bytes: the version of the encoder (major, minor);
//                        2 bytes: the size of the properties (5);
//                        the properties: lc/lp/pb in one byte, then the
//                        dictionary size, 32 bits little-endian;
//                        the raw LZMA stream, ending with its end marker,
//                        which general-purpose bit 1 announces
//   XZ (method 95)       one whole .xz stream: one block, no integrity check
//                        of its own (the ZIP headers' CRC-32, or WinZip AES's
//                        authentication code, covers the data); for a
//                        Windows program for x86 or x64 the x86 branch
//                        filter in front of LZMA2
//
// The LZMA encoder runs at liblzma's level 9 (binary-tree match finder,
// the normal mode) with a dictionary that is as large as the member, in the
// steps 2^n and 3 * 2^(n-1), from 4 KiB up to DICTIONARY_MAX: a reader never
// has to set aside more memory than the member needs, and never more than
// DICTIONARY_MAX.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum class Method {
  STORE,     // no compression
  DEFLATE,   // libdeflate at the level given
  LZMA,
  XZ,
};

// ZIP's numbers of the methods the packer writes.
constexpr uint16_t ZIP_METHOD_STORED = 0;
constexpr uint16_t ZIP_METHOD_DEFLATED = 8;
constexpr uint16_t ZIP_METHOD_DEFLATE64 = 9;   // read by the stub, never written
constexpr uint16_t ZIP_METHOD_LZMA = 14;
constexpr uint16_t ZIP_METHOD_XZ = 95;
// General-purpose bit 1 of an LZMA member: the stream ends with its end marker.
constexpr uint16_t ZIP_FLAG_LZMA_END_MARKER = 0x0002;

// The largest dictionary a member names: 32 MiB. Beyond it a larger one
// gains a few tenths of a per cent on members of 64 MiB and more, while a
// reader needs that much more memory and the encoder ten times as much.
constexpr uint32_t DICTIONARY_MAX = 32u << 20;

// The dictionary for a member of `size` bytes (see above).
uint32_t dictionary_for(uint64_t size);

// A Windows program (an MZ header whose PE header follows) for x86 or x64:
// the code the x86 branch filter is made for.
bool is_x86_program(const uint8_t* data, size_t size);

struct CompressedMember {
  uint16_t method = ZIP_METHOD_STORED;
  uint16_t flags = 0;            // the general-purpose bits the method sets
  uint16_t version_needed = 0;   // what the method asks of a reader: 1.0, 2.0 or 6.3
  bool x86_filter = false;       // XZ with the x86 branch filter
  std::vector<uint8_t> bytes;    // the member's data, before any encryption
};

class MemberCompressor {
 public:
  // level: deflate's, 1 to 12. best: try deflate and, for a program for
  // x86 or x64, XZ with the branch filter, for any other file LZMA, and
  // keep the smallest (`method` is then not used).
  MemberCompressor(Method method, bool best, int level);
  ~MemberCompressor();
  MemberCompressor(const MemberCompressor&) = delete;
  MemberCompressor& operator=(const MemberCompressor&) = delete;

  // Compresses data into out; stored when no candidate is smaller. False
  // with a message only when a compressor cannot run (memory).
  bool compress(const std::vector<uint8_t>& data, CompressedMember& out, std::string& error);

 private:
  Method method_;
  bool best_;
  void* deflater_ = nullptr;
};
