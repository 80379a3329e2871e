// The central directory walk, which drives the extraction.
//
// The directory is read twice through a reader of its own (its own buffer
// and positioned reads, so the member input can go elsewhere in between).
// The survey reads every central header between the directory's start and
// the end record, counts them against the end record, and lays out where
// each entry's data lies, so that an entry whose data overlaps another's is
// known before anything is written. The walk then takes the entries one by
// one: the central header names the entry (its name, method, flags, sizes,
// CRC and time); the local header is read only to find the data, and must
// agree on the method and on the encryption flags.
#include "codec/crc32.h"
#include "engine/archive.h"
#include "engine/entry_name.h"
#include "engine/extra_field.h"
#include "engine/extract_context.h"
#include "engine/input.h"
#include "engine/member_writer.h"
#include "engine/output_path.h"
#include "engine/password.h"
#include "engine/signature.h"
#include "engine/ui_seam.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t CENTRAL_HEADER_SIZE = 42;   // after the signature
constexpr uint32_t LOCAL_HEADER_SIZE = 26;     // likewise
// The directory is read in blocks of this size.
constexpr uint32_t DIRECTORY_BLOCK = 8192;

constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_DESCRIPTOR = 0x0008;
constexpr uint16_t FLAG_STRONG_ENCRYPTION = 0x0040;
constexpr uint16_t FLAG_UTF8_NAME = 0x0800;
// The flags whose meaning for the data the two headers must agree on. The
// descriptor flag may differ: sizes and CRC come from the central header,
// and a descriptor behind the data (the local header's flag alone, from a
// writer that streamed) is never read.
constexpr uint16_t FLAGS_THAT_MUST_AGREE = FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION;

constexpr uint32_t HOST_CAP = 18;
// Highest format version (10 x major + minor) this engine reads, whatever
// the host: 6.3, which LZMA and XZ writers state. The method and the flags
// decide what can be read; a version above this is refused all the same.
constexpr uint8_t NEWEST_VERSION = 63;
// The Unicode path extra field: a UTF-8 name for a header whose own name is
// in a code page, valid while the CRC-32 of that name matches.
constexpr uint16_t UNICODE_PATH_FIELD = 0x7075;
constexpr uint8_t UNICODE_PATH_VERSION = 1;

constexpr char LINE_FEED = '\n';

void report_bad_archive() { report_error(MESSAGE_BAD_ARCHIVE, nullptr); }

// ---- The directory reader ---------------------------------------------------

// Reads the directory front to back from its own buffer; never past `end`.
struct DirectoryReader {
  uint8_t* buffer;       // DIRECTORY_BLOCK bytes
  int64_t buffer_at;     // file offset of buffer[0]
  uint32_t filled;       // bytes in the buffer
  int64_t position;      // file offset of the next byte
  int64_t end;           // where the directory ends: the end record
};

// Copies n bytes from the reader's position on, or false when fewer lie
// before its end or the file has fewer.
bool directory_read(DirectoryReader& r, void* out, uint32_t n) {
  uint8_t* to = static_cast<uint8_t*>(out);
  if (r.position + n > r.end) return false;
  while (n > 0) {
    const int64_t in_buffer = r.position - r.buffer_at;
    if (in_buffer < 0 || in_buffer >= r.filled) {
      const int64_t left = r.end - r.position;
      const uint32_t wanted = left < DIRECTORY_BLOCK ? static_cast<uint32_t>(left) : DIRECTORY_BLOCK;
      r.buffer_at = r.position;
      r.filled = file_read_at(ctx.archive_file, static_cast<uint64_t>(r.position), r.buffer, wanted);
      if (r.filled == 0) return false;
      continue;
    }
    uint32_t piece = r.filled - static_cast<uint32_t>(in_buffer);
    if (piece > n) piece = n;
    mem_copy(to, r.buffer + in_buffer, piece);
    to += piece;
    r.position += piece;
    n -= piece;
  }
  return true;
}

bool directory_skip(DirectoryReader& r, uint32_t n) {
  if (r.position + n > r.end) return false;
  r.position += n;
  return true;
}

// The run of fields that central and local headers share, in the same order,
// from "version needed" up to the length of the extra field.
template <class Header>
void read_shared_fields(const uint8_t* h, Header& out) {
  out.version_needed[0] = h[0];
  out.version_needed[1] = h[1];
  out.flags = static_cast<uint16_t>(read_le16(h + 2));
  out.method = static_cast<uint16_t>(read_le16(h + 4));
  out.mod_time = static_cast<uint16_t>(read_le16(h + 6));
  out.mod_date = static_cast<uint16_t>(read_le16(h + 8));
  out.crc32 = read_le32(h + 10);
  out.compressed_size = read_le32(h + 14);
  out.uncompressed_size = read_le32(h + 18);
  out.file_name_length = static_cast<uint16_t>(read_le16(h + 22));
  out.extra_field_length = static_cast<uint16_t>(read_le16(h + 24));
}

// Reads a central header, signature first, into ctx.central. False when no
// central header stands at the reader's position.
bool read_central_header(DirectoryReader& r) {
  uint8_t h[SIGNATURE_SIZE + CENTRAL_HEADER_SIZE];
  if (!directory_read(r, h, SIGNATURE_SIZE)) return false;
  if (!signature_at(h, ctx.central_signature)) return false;
  if (!directory_read(r, h + SIGNATURE_SIZE, CENTRAL_HEADER_SIZE)) return false;
  const uint8_t* fields = h + SIGNATURE_SIZE;
  CentralHeader& c = ctx.central;
  c.version_made_by[0] = fields[0];
  c.version_made_by[1] = fields[1];
  read_shared_fields(fields + 2, c);
  c.file_comment_length = static_cast<uint16_t>(read_le16(fields + 28));
  c.disk_number_start = static_cast<uint16_t>(read_le16(fields + 30));
  c.internal_attributes = static_cast<uint16_t>(read_le16(fields + 32));
  c.external_attributes = read_le32(fields + 34);
  c.local_header_offset = read_le32(fields + 38);
  return true;
}

// Reads a whole central header from the reader's position: its fixed
// fields, then its name into raw_name and its extra field into
// central_extra (the comment is passed over), and widens its sizes and
// offset by a ZIP64 field. False when no central header stands there, it
// runs past the directory, or a number marked for the ZIP64 field is missing
// from it.
bool read_central_entry(DirectoryReader& r) {
  if (!read_central_header(r)) return false;
  CentralHeader& c = ctx.central;
  if (!directory_read(r, ctx.raw_name, c.file_name_length) ||
      !directory_read(r, ctx.central_extra, c.extra_field_length) || !directory_skip(r, c.file_comment_length)) {
    return false;
  }
  Zip64Numbers numbers = {c.uncompressed_size, c.compressed_size, c.local_header_offset, c.disk_number_start};
  if (!take_zip64_numbers(ctx.central_extra, c.extra_field_length, &numbers)) return false;
  c.uncompressed_size64 = numbers.uncompressed_size;
  c.compressed_size64 = numbers.compressed_size;
  c.local_offset64 = numbers.local_offset;
  return true;
}

// ---- The survey ---------------------------------------------------------------

// Where the walk looks for local headers: at each offset counted with the
// prefix in use, else with the other one (an archive whose offsets count
// from another start than its directory's). The first entry found only the
// other way sets the prefix for the rest, as it is the common case.
struct PrefixChoice {
  int64_t in_use;
  int64_t other;
  bool first;
};

// Reads a local header through the input buffer: the headers of small
// members lie many to a block, which is then read once for all of them.
bool local_header_at(int64_t at, uint8_t* h, uint32_t size) {
  return at >= 0 && at + static_cast<int64_t>(size) <= ctx.archive_size && position_input_at_file(at) == RESULT_OK &&
         read_block(h, size) == size && signature_at(h, ctx.local_signature);
}

// Reads the local header of the central header in ctx.central and places
// the entry in the file.
void place_entry(EntryPlace& place, PrefixChoice& prefix) {
  const CentralHeader& c = ctx.central;
  uint8_t h[SIGNATURE_SIZE + LOCAL_HEADER_SIZE];
  const bool first = prefix.first;
  prefix.first = false;
  place.state = PLACE_FOUND;
  // Offsets past the file place nothing (and cannot overflow the sum).
  const int64_t offset = c.local_offset64 < static_cast<uint64_t>(ctx.archive_size)
                             ? static_cast<int64_t>(c.local_offset64) : ctx.archive_size;
  place.local_start = offset + prefix.in_use;
  bool found = local_header_at(place.local_start, h, sizeof h);
  if (!found && prefix.other != prefix.in_use) {
    place.state = PLACE_RETRIED;
    place.local_start = offset + prefix.other;
    found = local_header_at(place.local_start, h, sizeof h);
    if (found && first) {
      const int64_t swap = prefix.in_use;
      prefix.in_use = prefix.other;
      prefix.other = swap;
      ctx.prefix_length = prefix.in_use;
    }
  }
  if (!found) {
    place.state = place.state == PLACE_RETRIED ? PLACE_LOST : PLACE_MISSING;
    return;
  }
  LocalHeader local;
  read_shared_fields(h + SIGNATURE_SIZE, local);
  place.data_start = place.local_start + sizeof h + local.file_name_length + local.extra_field_length;
  // A size past the file ends past the file (and cannot overflow the sum).
  const int64_t size = c.compressed_size64 < static_cast<uint64_t>(ctx.archive_size)
                           ? static_cast<int64_t>(c.compressed_size64) : ctx.archive_size;
  place.data_end = place.data_start + size;
  place.local_time = local.mod_time;
  place.local_descriptor = (local.flags & FLAG_DESCRIPTOR) != 0 ? 1 : 0;
  const bool agree = local.method == c.method && (local.flags & FLAGS_THAT_MUST_AGREE) == (c.flags & FLAGS_THAT_MUST_AGREE);
  if (!agree) place.state = PLACE_DISAGREES;
}

// Whether entry a comes after entry b in the file: by their places, and at
// the same place by their order in the directory.
bool comes_after(const EntryPlace* places, uint32_t a, uint32_t b) {
  const int64_t at_a = places[a].local_start;
  const int64_t at_b = places[b].local_start;
  return at_a != at_b ? at_a > at_b : a > b;
}

void sift_down(const EntryPlace* places, uint32_t* order, uint32_t at, uint32_t count) {
  for (;;) {
    uint32_t larger = at;
    const uint32_t left = 2 * at + 1;
    const uint32_t right = left + 1;
    if (left < count && comes_after(places, order[left], order[larger])) larger = left;
    if (right < count && comes_after(places, order[right], order[larger])) larger = right;
    if (larger == at) return;
    const uint32_t swap = order[at];
    order[at] = order[larger];
    order[larger] = swap;
    at = larger;
  }
}

// The entries' indexes in the order of their places in the file (see
// comes_after): heap sort, no memory beyond the array.
void sort_by_place(const EntryPlace* places, uint32_t* order, uint32_t count) {
  for (uint32_t at = count / 2; at-- > 0;) sift_down(places, order, at, count);
  for (uint32_t end = count; end-- > 1;) {
    const uint32_t swap = order[0];
    order[0] = order[end];
    order[end] = swap;
    sift_down(places, order, 0, end);
  }
}

// Marks every placed entry whose bytes are not its own alone. An entry's
// range runs from its local header to the end of the data its central
// header claims. Taking the entries in the order of their places in the
// file: an entry whose range reaches into the next entry's local header,
// or past the data area (into the directory), is the damaged one and is
// refused; an entry that starts inside the range of an entry already
// accepted is refused too; every other entry is accepted. So no byte of the
// file is part of two accepted entries, while the intact entry behind one
// that claims too much is accepted: of entries sharing one local header
// only the last can be, and of a chain of members each holding the next
// one only the last, unquoted one.
//
// The second rule follows from the first in this order: an accepted entry
// ends where the next one starts at the latest, and every later entry
// starts there or after it. Only the first is checked.
void mark_overlaps(EntryPlace* places, uint32_t* order, uint32_t count, int64_t directory_start) {
  uint32_t placed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const EntryPlace& p = places[i];
    if (p.state != PLACE_MISSING && p.state != PLACE_LOST) order[placed++] = i;
  }
  sort_by_place(places, order, placed);
  for (uint32_t i = 0; i < placed; ++i) {
    EntryPlace& p = places[order[i]];
    const bool into_next = i + 1 < placed && p.data_end > places[order[i + 1]].local_start;
    const bool past_the_data = p.data_end > directory_start;
    if (into_next || past_the_data) p.state = PLACE_OVERLAPS;
  }
}

// Reads every central header once: counts them against the end record and
// places every entry in the file (see place_entry, mark_overlaps), so that
// an entry whose data is not its own alone is known before anything is
// written. RESULT_OK; RESULT_ERROR (with a line) when the end record's count
// or size disagrees with the directory found; RESULT_SEVERE (with a line)
// when the directory is damaged before the end record; RESULT_NO_BUFFER
// without memory for the places.
int32_t survey_directory(DirectoryReader& r, uint32_t* found) {
  // The count the end record gives decides the first allocation; a larger
  // directory grows it.
  // Never more than the directory's bytes could hold: a count from the file
  // must not size an allocation by itself.
  // (The directory lies inside the archive's data, below 4 GiB: 32-bit
  // arithmetic, which 32-bit builds do without a helper.)
  constexpr uint32_t SMALLEST_CENTRAL_HEADER = SIGNATURE_SIZE + CENTRAL_HEADER_SIZE;
  uint64_t wanted = ctx.end.total_entries;
  const uint32_t could_hold =
      r.end > r.position ? static_cast<uint32_t>(r.end - r.position) / SMALLEST_CENTRAL_HEADER : 0;
  if (wanted > could_hold) wanted = could_hold;
  uint32_t capacity = wanted > 16 ? static_cast<uint32_t>(wanted) : 16;
  ctx.places = static_cast<EntryPlace*>(mem_alloc(capacity * sizeof(EntryPlace)));
  if (ctx.places == nullptr) return RESULT_NO_BUFFER;
  uint32_t count = 0;
  const int64_t start = r.position;
  int64_t found_end = start;
  int32_t result = RESULT_OK;
  PrefixChoice prefix = {ctx.prefix_length, 0, true};
  // Central headers one after the other, until something else stands there
  // (the end record, or a ZIP64 record in front of it).
  while (r.position < r.end) {
    uint8_t signature[SIGNATURE_SIZE];
    if (!directory_read(r, signature, SIGNATURE_SIZE) || !signature_at(signature, ctx.central_signature)) break;
    r.position -= SIGNATURE_SIZE;
    if (!read_central_entry(r)) {
      report_bad_archive();
      result = RESULT_SEVERE;
      break;
    }
    if (count == capacity) {
      if (capacity > UINT32_MAX / 2 / sizeof(EntryPlace)) return RESULT_NO_BUFFER;
      EntryPlace* grown = static_cast<EntryPlace*>(mem_alloc(2 * capacity * sizeof(EntryPlace)));
      if (grown == nullptr) return RESULT_NO_BUFFER;
      mem_copy(grown, ctx.places, count * sizeof(EntryPlace));
      mem_free(ctx.places);
      ctx.places = grown;
      capacity *= 2;
    }
    place_entry(ctx.places[count], prefix);
    ++count;
    found_end = r.position;
  }
  *found = count;
  ctx.place_count = count;
  uint32_t* order = static_cast<uint32_t*>(mem_alloc((count > 0 ? count : 1) * sizeof(uint32_t)));
  if (order == nullptr) return RESULT_NO_BUFFER;
  mark_overlaps(ctx.places, order, count, start);
  mem_free(order);

  // Damage is never silent: an end record that counts other entries, or
  // another size, than the directory holds.
  const bool count_differs = count != ctx.end.total_entries;
  const bool size_differs = static_cast<uint64_t>(found_end - start) != ctx.end.directory_size;
  if (result == RESULT_OK && (count_differs || size_differs)) {
    report_error(MESSAGE_LOCAL_HEADER_BAD, ctx.archive_path);
    result = RESULT_ERROR;
  }
  return result;
}

// ---- One entry ------------------------------------------------------------------

// Outcome of an entry's steps: go on with it, go to the next entry, or end
// the walk (a cancel, or a write failure: the disk is full).
enum Step { GO_ON, NEXT_ENTRY, END_WALK };

// One walk's state between its entries.
struct Walk {
  uint32_t reached;            // entries that got as far as their local header
  uint32_t skipped_count;      // refused for their method or version
  uint32_t bad_password_count;
  int32_t result;
};

// The name the central header gives, in UTF-8. A name not flagged UTF-8 is
// taken from the first Unicode path field of version 1 whose CRC-32 matches
// the name's bytes (fields cut short, of another version or for another
// name are passed over); without one, from the name's bytes: as UTF-8 when
// they are valid UTF-8 with a sequence of more than one byte (what macOS and
// Linux writers store without the flag), else in their code page.
// name_too_long is set when it does not fit.
void decode_central_name(uint32_t length) {
  const EntryInfo& entry = ctx.entry;
  if (!entry.utf8_name) {
    const uint8_t* field;
    uint16_t field_size;
    uint32_t at = 0;
    const uint32_t name_crc = crc32_update(0, ctx.raw_name, length);
    while (next_extra_field(ctx.central_extra, ctx.central.extra_field_length, UNICODE_PATH_FIELD, &at, &field,
                            &field_size)) {
      if (field_size <= 5 || field[0] != UNICODE_PATH_VERSION || read_le32(field + 1) != name_crc) continue;
      ctx.name_too_long =
          decode_name(field + 5, field_size - 5u, NAME_UTF8, ctx.entry_name, sizeof ctx.entry_name) ? 0 : 1;
      return;
    }
  }
  const bool utf8 = entry.utf8_name || reads_as_utf8(ctx.raw_name, length);
  const NameEncoding encoding = name_encoding(utf8, static_cast<uint8_t>(entry.host_system),
                                              ctx.central.version_made_by[0]);
  ctx.name_too_long = decode_name(ctx.raw_name, length, encoding, ctx.entry_name, sizeof ctx.entry_name) ? 0 : 1;
}

// Fills ctx.entry from the central header just read.
void take_central_entry(uint32_t index) {
  const CentralHeader& c = ctx.central;
  EntryInfo& entry = ctx.entry;
  mem_fill(&entry, 0, sizeof entry);
  entry.index = index;
  const uint8_t host = c.version_made_by[1];
  entry.host_system = host >= HOST_CAP ? HOST_CAP : host;
  const bool label_host = host == HOST_MSDOS || host == HOST_ATARI || host == HOST_HPFS || host == HOST_NTFS;
  entry.volume_label = (c.external_attributes & ATTRIBUTE_VOLUME_LABEL) != 0 && label_host ? 1 : 0;
  entry.utf8_name = (c.flags & FLAG_UTF8_NAME) != 0 ? 1 : 0;
  entry.encrypted = (c.flags & FLAG_ENCRYPTED) != 0 ? 1 : 0;
  entry.flags = c.flags;
  entry.method = c.method;
  entry.crc = c.crc32;
  entry.compressed_size = c.compressed_size64;
  entry.uncompressed_size = c.uncompressed_size64;
  entry.mod_time = c.mod_time;
  entry.mod_date = c.mod_date;
  entry.attributes = (c.external_attributes | ATTRIBUTE_ARCHIVE) & 0xFF;
  entry.offset = static_cast<int64_t>(c.local_offset64);
  // WinZip AES: the extra field names the strength and the real method. An
  // entry without a readable one keeps method 99, which is refused.
  const uint8_t* field;
  uint16_t field_size;
  if (c.method == WINZIP_AES_METHOD && entry.encrypted &&
      find_extra_field(ctx.central_extra, c.extra_field_length, WINZIP_AES_EXTRA_ID, &field, &field_size) &&
      winzip_aes_read_field(field, field_size, &entry.aes_field) == WINZIP_AES_OK) {
    entry.aes = 1;
    entry.method = entry.aes_field.method;
  }
  decode_central_name(c.file_name_length);
}

// 1 when the engine reads the entry's method, encryption and format
// version; else a line naming it, and 0. Strong encryption is a method of
// its own.
bool entry_is_supported() {
  const uint16_t method = ctx.entry.method;
  const bool known = method == METHOD_STORED || method == METHOD_DEFLATED || method == METHOD_DEFLATE64 ||
                     method == METHOD_LZMA || method == METHOD_XZ;
  if (ctx.central.version_needed[0] > NEWEST_VERSION || !known || (ctx.entry.flags & FLAG_STRONG_ENCRYPTION) != 0) {
    report_error(MESSAGE_UNKNOWN_METHOD, ctx.entry_name);
    return false;
  }
  return true;
}

// Places the input on the member's data, by what the survey found; the
// lines for an entry that is not where it should be, or not its own. GO_ON
// or NEXT_ENTRY.
Step reach_member_data(Walk& w) {
  const EntryPlace& place = ctx.places[ctx.entry.index];
  switch (place.state) {
    case PLACE_RETRIED:
      // Found only counting the offset the other way: an archive whose
      // offsets count from another start than its directory's.
      report_bad_archive();
      w.result = graver(w.result, RESULT_ERROR);
      break;
    case PLACE_MISSING:
    case PLACE_LOST:
      report_error(MESSAGE_LOCAL_HEADER_BAD, ctx.entry_name);
      w.result = graver(w.result, place.state == PLACE_LOST ? RESULT_SEVERE : RESULT_ERROR);
      return NEXT_ENTRY;
    case PLACE_DISAGREES:
    case PLACE_OVERLAPS:
      report_error(MESSAGE_LOCAL_HEADER_BAD, ctx.entry_name);
      w.result = graver(w.result, RESULT_ERROR);
      return NEXT_ENTRY;
    default: break;
  }
  if (position_input_at_file(place.data_start) != RESULT_OK && ctx.entry.compressed_size > 0) {
    report_error(MESSAGE_LOCAL_HEADER_BAD, ctx.entry_name);
    w.result = graver(w.result, RESULT_ERROR);
    return NEXT_ENTRY;
  }
  ctx.member_remaining = static_cast<int64_t>(ctx.entry.compressed_size);
  ctx.entry.local_time = place.local_time;
  ctx.entry.has_descriptor = place.local_descriptor;
  return GO_ON;
}

bool path_exists(const char* path) { return path_attributes(path) != -1; }

// Asks what happens to the existing file entry_name, with a copy of the name
// the prompt may rename in. REPLY_RENAMED leaves the new name in entry_name.
// Without memory for the copy the file is kept, with a line.
ReplaceReply settle_existing_file(Walk& w) {
  char* const name_copy = static_cast<char*>(mem_alloc(PATH_SIZE));
  if (name_copy == nullptr) {
    report_error(MESSAGE_NO_MEMORY, nullptr);
    w.result = graver(w.result, RESULT_ERROR);
    return REPLY_KEEP;
  }
  const uint32_t stamp = static_cast<uint32_t>(ctx.entry.mod_date) << 16 | ctx.entry.mod_time;
  ReplaceReply reply;
  for (;;) {
    text_copy(name_copy, ctx.entry_name);
    reply = ask_replace(name_copy, ctx.entry.uncompressed_size, stamp);
    const bool answer = reply == REPLY_REPLACE || reply == REPLY_REPLACE_ALL || reply == REPLY_KEEP ||
                        reply == REPLY_CANCEL || reply == REPLY_RENAMED;
    if (answer) break;   // anything else is no answer: ask again
  }
  if (reply == REPLY_RENAMED) {
    name_copy[PATH_SIZE - 1] = '\0';
    const uint32_t length = text_length(name_copy);
    if (length > 0 && name_copy[length - 1] == LINE_FEED) name_copy[length - 1] = '\0';
    text_copy(ctx.entry_name, name_copy);
  }
  mem_free(name_copy);
  return reply;
}

// Maps the name (a typed one too) to the path to write. GO_ON, or
// NEXT_ENTRY with the lines the name calls for.
Step map_output(Walk& w, int typed) {
  const int32_t m = map_name(typed);
  if (m == MAP_EMPTY_NAME) {
    // Damage is never silent: a name that comes to nothing.
    report_error(MESSAGE_LOCAL_HEADER_BAD, ctx.entry_name);
    w.result = graver(w.result, RESULT_ERROR);
    return NEXT_ENTRY;
  }
  if (m != MAP_READY) {
    if (m != MAP_NOTHING_TO_WRITE && m != RESULT_FOLDER_ENTRY && m != RESULT_VOLUME_LABEL) {
      w.result = graver(w.result, RESULT_ERROR);
    }
    return NEXT_ENTRY;
  }
  return GO_ON;
}

// Maps the name and settles an existing file with the user, who may rename,
// and sets may_replace. The target is looked up once, or not at all: once
// every file is to be replaced, and for an archive's own name in a folder
// this run made, where only what this run wrote can stand. There the member
// goes only to a free name, and the move finds out whether an earlier entry
// took it (see extract_entry). `again`: the name is mapped already and must
// be looked up, as an earlier entry took it.
Step settle_output(Walk& w, bool again) {
  int typed = 0;
  for (;;) {
    ctx.may_replace = 1;
    if (!again) {
      const Step mapped = map_output(w, typed);
      if (mapped != GO_ON) return mapped;
      if (ctx.replace_all != 0) return GO_ON;
      if (typed == 0 && ctx.known_folder_new != 0) {
        ctx.may_replace = 0;
        return GO_ON;
      }
    }
    again = false;
    if (!path_exists(ctx.entry_name)) return GO_ON;
    switch (settle_existing_file(w)) {
      case REPLY_REPLACE: return GO_ON;
      case REPLY_REPLACE_ALL: ctx.replace_all = 1; return GO_ON;
      case REPLY_CANCEL: return END_WALK;
      case REPLY_RENAMED: typed = 1; break;
      case REPLY_KEEP:
      default: return NEXT_ENTRY;
    }
  }
}

// Checks an encrypted member's password and writes the member. The result of
// extract_member (RESULT_CANCELLED, RESULT_NAME_TAKEN), or RESULT_OK when
// the entry is done with, its lines given and w.result updated.
int32_t write_member(Walk& w) {
  ctx.disk_full_state = 0;
  if (ctx.entry.aes && ctx.entry.compressed_size < winzip_aes_overhead(ctx.entry.aes_field.strength)) {
    // Too short for salt, verifier and code.
    report_error(MESSAGE_NAME_ONLY, ctx.entry_name);
    report_bad_archive();
    w.result = graver(w.result, RESULT_ERROR);
    return RESULT_OK;
  }
  if (ctx.entry.encrypted) {
    const int32_t checked = check_encryption_header();
    if (checked == PASSWORD_WRONG || checked == PASSWORD_NOT_ASKED) {
      report_error(checked == PASSWORD_WRONG ? MESSAGE_WRONG_PASSWORD : MESSAGE_PASSWORD_NOT_ASKED, ctx.entry_name);
      ++w.bad_password_count;
      return RESULT_OK;
    }
    if (checked != RESULT_OK) {
      w.result = graver(w.result, checked);
      report_error(MESSAGE_WRONG_PASSWORD, ctx.entry_name);
      return RESULT_OK;
    }
  }
  const int32_t written = extract_member();
  winzip_aes_end(&ctx.aes);   // whatever became of the member, its keys go
  if (written == RESULT_CANCELLED || written == RESULT_NAME_TAKEN) return written;
  if (written != RESULT_OK) w.result = graver(w.result, written);
  return RESULT_OK;
}

// Every step of one entry, from its central header to its written member.
Step extract_entry(Walk& w) {
  if (!entry_is_supported()) {
    ++w.skipped_count;
    return NEXT_ENTRY;
  }
  if (ctx.name_too_long) {
    // Longer than any path Windows takes: never written under a cut name.
    report_error(MESSAGE_CANNOT_CREATE, ctx.entry_name);
    w.result = graver(w.result, RESULT_ERROR);
    return NEXT_ENTRY;
  }
  ++w.reached;
  Step s = reach_member_data(w);
  if (s != GO_ON) return s;
  // bsdtar's "./": the destination itself, with nothing to make and no line.
  if (names_the_destination(ctx.entry_name)) return NEXT_ENTRY;
  if (progress_line(ctx.entry_name, 0) == 0) return END_WALK;

  for (bool again = false;; again = true) {
    s = settle_output(w, again);
    if (s != GO_ON) return s;
    const int32_t written = write_member(w);
    if (written == RESULT_CANCELLED || ctx.disk_full_state > 1) return END_WALK;
    if (written != RESULT_NAME_TAKEN) return NEXT_ENTRY;
    // An earlier entry of this run took the name: the member again from
    // its start, read afresh, once the user has said what becomes of that
    // file.
    drop_input_block();
    s = reach_member_data(w);
    if (s != GO_ON) return s;
  }
}

int32_t settle_result(const Walk& w) {
  int32_t result = w.result;
  if (w.reached == 0 && !is_error(result)) return w.skipped_count > 0 ? RESULT_UNSUPPORTED : RESULT_NOTHING_FOUND;
  if (w.bad_password_count == w.reached && !is_error(result)) return RESULT_ALL_WRONG_PASSWORD;
  if (w.skipped_count > 0 && !is_error(result)) return RESULT_UNSUPPORTED;
  if (w.bad_password_count > 0 && result == RESULT_OK) result = RESULT_WARNING;
  return result;
}

}  // namespace

int32_t walk_directory() {
  DirectoryReader reader = {};
  reader.buffer = static_cast<uint8_t*>(mem_alloc(DIRECTORY_BLOCK));
  ctx.central_extra = static_cast<uint8_t*>(mem_alloc(RAW_NAME_MAX));
  if (reader.buffer == nullptr || ctx.central_extra == nullptr) {
    mem_free(reader.buffer);
    report_error(MESSAGE_NO_MEMORY, nullptr);
    return RESULT_NO_BUFFER;
  }
  const int64_t directory_start = static_cast<int64_t>(ctx.end.directory_offset) + ctx.prefix_length;
  reader.position = directory_start;
  reader.end = ctx.directory_end;

  uint32_t found = 0;
  Walk w = {};
  w.result = survey_directory(reader, &found);
  if (w.result == RESULT_NO_BUFFER) {
    mem_free(reader.buffer);
    report_error(MESSAGE_NO_MEMORY, nullptr);
    return RESULT_NO_BUFFER;
  }
  ctx.current_entry = &ctx.entry;
  ctx.new_archive = 1;

  reader.position = directory_start;
  for (uint32_t index = 0; index < found && !cancel_requested(); ++index) {
    // The survey read these headers whole; failing now, the file failed.
    if (!read_central_entry(reader)) {
      report_bad_archive();
      w.result = graver(w.result, RESULT_SEVERE);
      break;
    }
    take_central_entry(index);
    const Step step = extract_entry(w);
    // The entry's bytes lie behind the run now, whatever became of them.
    const EntryPlace& place = ctx.places[index];
    if (place.state != PLACE_MISSING && place.state != PLACE_LOST) report_progress(place.data_end);
    if (step == END_WALK) break;
  }
  report_progress(directory_start);   // the whole of the data: the walk is over
  mem_free(reader.buffer);
  return settle_result(w);
}
