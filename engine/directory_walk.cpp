// The central directory walk, which drives the extraction. The directory is
// read in batches of up to 64 extractable entries; each entry of a batch is
// then reached through its local header, mapped to an output path, settled
// with the user when its file exists, checked for its password and written.
// After a batch the input goes back to where the directory reading stopped,
// with one seek and one block read.
#include "engine/ui_seam.h"
#include "engine/archive.h"
#include "engine/extract_context.h"
#include "engine/input.h"
#include "engine/member_writer.h"
#include "engine/output_path.h"
#include "engine/password.h"
#include "engine/signature.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t CENTRAL_HEADER_SIZE = 42;   // after the signature
constexpr uint32_t LOCAL_HEADER_SIZE = 26;     // likewise

constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_DESCRIPTOR = 0x0008;
constexpr uint16_t FLAG_UTF8_NAME = 0x0800;

constexpr uint32_t HOST_CAP = 18;
// Highest format version (10 x major + minor) this engine reads.
constexpr uint8_t NEWEST_VERSION = 20;
constexpr uint8_t NEWEST_VMS_VERSION = 42;

constexpr char LINE_FEED = '\n';

bool signature_is(const char* expected) { return signature_at(ctx.signature, expected); }

void report_bad_archive() { report_error(MESSAGE_BAD_ARCHIVE, nullptr); }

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

int read_central_header() {
  uint8_t h[CENTRAL_HEADER_SIZE];
  if (read_block(h, CENTRAL_HEADER_SIZE) == 0) return RESULT_NO_DATA;
  CentralHeader& c = ctx.central;
  c.version_made_by[0] = h[0];
  c.version_made_by[1] = h[1];
  read_shared_fields(h + 2, c);
  c.file_comment_length = static_cast<uint16_t>(read_le16(h + 28));
  c.disk_number_start = static_cast<uint16_t>(read_le16(h + 30));
  c.internal_attributes = static_cast<uint16_t>(read_le16(h + 32));
  c.external_attributes = read_le32(h + 34);
  c.local_header_offset = read_le32(h + 38);
  return RESULT_OK;
}

// Reads the central header and takes what the name reading needs from it.
int process_central_header() {
  const int e = read_central_header();
  if (e != RESULT_OK) return e;
  EntryInfo* entry = ctx.current_entry;
  const uint8_t host = ctx.central.version_made_by[1];
  entry->host_system = host >= HOST_CAP ? HOST_CAP : host;
  const bool label_host = host == HOST_MSDOS || host == HOST_ATARI || host == HOST_HPFS || host == HOST_NTFS;
  entry->volume_label = (ctx.central.external_attributes & ATTRIBUTE_VOLUME_LABEL) != 0 && label_host ? 1 : 0;
  entry->utf8_name = (ctx.central.flags & FLAG_UTF8_NAME) != 0 ? 1 : 0;
  return RESULT_OK;
}

void map_entry_attributes() {
  ctx.current_entry->attributes = (ctx.central.external_attributes | ATTRIBUTE_ARCHIVE) & 0xFF;
}

// Fills the entry in work from the central header. 1 when it can be
// extracted; 0 when it is refused (with a line naming it).
int store_entry_info() {
  EntryInfo* entry = ctx.current_entry;
  const CentralHeader& c = ctx.central;
  entry->encrypted = (c.flags & FLAG_ENCRYPTED) != 0 ? 1 : 0;
  entry->has_descriptor = (c.flags & FLAG_DESCRIPTOR) != 0 ? 1 : 0;
  entry->crc = c.crc32;
  entry->compressed_size = c.compressed_size;
  const uint8_t newest = c.version_needed[1] == HOST_OPENVMS ? NEWEST_VMS_VERSION : NEWEST_VERSION;
  if (c.version_needed[0] > newest || (c.method != METHOD_STORED && c.method != METHOD_DEFLATED)) {
    report_error(MESSAGE_UNKNOWN_METHOD, ctx.entry_name);
    return 0;
  }
  map_entry_attributes();
  entry->offset = static_cast<int32_t>(c.local_header_offset);
  return 1;
}

int read_local_header() {
  uint8_t h[LOCAL_HEADER_SIZE];
  if (read_block(h, LOCAL_HEADER_SIZE) == 0) return RESULT_NO_DATA;
  LocalHeader& l = ctx.local;
  read_shared_fields(h, l);
  ctx.member_remaining = static_cast<int32_t>(l.compressed_size);
  ctx.member_size = l.uncompressed_size;
  if (l.flags & FLAG_DESCRIPTOR) {
    // The sizes and the CRC follow the data: the central header has them.
    l.crc32 = ctx.current_entry->crc;
    l.compressed_size = ctx.current_entry->compressed_size;
    ctx.member_remaining = static_cast<int32_t>(l.compressed_size);
  }
  return RESULT_OK;
}

bool path_exists(const char* path) { return path_attributes(path) != -1; }

// One walk's state between its steps.
struct Walk {
  uint16_t entries_left;
  int32_t batch_count;
  int32_t batch_number;
  int32_t last_index;
  uint16_t skipped_count;
  uint16_t bad_password_count;
  int32_t saved_prefix;
  int32_t result;
};

// Collects up to a batch of extractable entries from the directory.
void collect_batch(Walk& w) {
  w.batch_count = 0;
  while (w.entries_left != 0 && w.batch_count < ENTRY_BATCH) {
    --w.entries_left;
    ctx.current_entry = &ctx.entries[w.batch_count];
    if (read_block(ctx.signature, SIGNATURE_SIZE) == 0) {
      w.result = RESULT_NO_DATA;
      w.entries_left = 0;
      return;
    }
    if (!signature_is(ctx.central_signature)) {
      report_bad_archive();
      w.result = RESULT_SEVERE;
      w.entries_left = 0;
      return;
    }
    const int e = process_central_header();
    if (e != RESULT_OK) {
      w.result = e;
      w.entries_left = 0;
      return;
    }
    const struct {
      uint32_t length;
      int kind;
    } fields[3] = {{ctx.central.file_name_length, FIELD_NAME},
                   {ctx.central.extra_field_length, FIELD_EXTRA},
                   {ctx.central.file_comment_length, FIELD_ENTRY_COMMENT}};
    for (const auto& field : fields) {
      const int fe = skip_or_read_field(field.length, field.kind);
      if (fe == RESULT_OK) continue;
      w.result = graver(w.result, fe);
      if (is_error(fe)) {
        report_error(MESSAGE_LOCAL_HEADER_BAD, ctx.entry_name);
        w.entries_left = 0;
        return;
      }
    }
    if (store_entry_info()) {
      ++w.batch_count;
    } else {
      ++w.skipped_count;
    }
  }
}

// Outcome of an entry's steps: go on with it, go to the next entry, end the
// batch, or end the walk at once with w.result.
enum Step { GO_ON, NEXT_ENTRY, END_BATCH, END_WALK };

// Places the input on the entry's local header signature and checks it,
// retrying once without the stub prefix (or with it again) for archives
// whose offsets count from another start.
Step reach_local_header(Walk& w) {
  const int32_t offset = ctx.current_entry->offset;
  int64_t target = static_cast<int64_t>(offset) + ctx.prefix_length;
  if (target < 0) {
    report_bad_archive();
    w.result = RESULT_ERROR;
    if (w.last_index == 0 && ctx.prefix_length != 0) {
      w.saved_prefix = ctx.prefix_length;
      ctx.prefix_length = 0;
      target = offset;
    } else {
      w.result = RESULT_SEVERE;
      return NEXT_ENTRY;
    }
    if (target < 0) {
      report_bad_archive();
      w.result = RESULT_SEVERE;
      return NEXT_ENTRY;
    }
  }
  if (position_input(offset) != RESULT_OK) {
    report_bad_archive();
    w.result = RESULT_SEVERE;
    return NEXT_ENTRY;
  }
  if (read_block(ctx.signature, SIGNATURE_SIZE) == 0) {
    report_bad_archive();
    w.result = RESULT_SEVERE;
    return NEXT_ENTRY;
  }
  if (signature_is(ctx.local_signature)) return GO_ON;

  report_bad_archive();
  w.result = RESULT_ERROR;
  const bool first_with_prefix = w.last_index == 0 && ctx.prefix_length != 0;
  const bool earlier_retry = ctx.prefix_length == 0 && w.saved_prefix != 0;
  if (!first_with_prefix && !earlier_retry) return NEXT_ENTRY;
  if (ctx.prefix_length != 0) {
    w.saved_prefix = ctx.prefix_length;
    ctx.prefix_length = 0;
  } else {
    ctx.prefix_length = w.saved_prefix;
  }
  const int positioned = position_input(offset);
  if (positioned == RESULT_SEVERE || positioned == RESULT_NO_DATA) {
    w.result = positioned;
    return END_WALK;
  }
  if (read_block(ctx.signature, SIGNATURE_SIZE) == 0 || !signature_is(ctx.local_signature)) {
    report_bad_archive();
    w.result = RESULT_SEVERE;
    return NEXT_ENTRY;
  }
  return GO_ON;
}

// Reads the name or the extra field behind the local header.
Step read_local_field(Walk& w, uint32_t length, int kind) {
  const int e = skip_or_read_field(length, kind);
  if (e == RESULT_OK) return GO_ON;
  w.result = graver(w.result, e);
  if (!is_error(e)) return GO_ON;
  report_error(MESSAGE_LOCAL_HEADER_BAD, ctx.entry_name);
  return NEXT_ENTRY;
}

// Asks what happens to the existing file entry_name, with a copy of the name
// the prompt may rename in. REPLY_RENAMED leaves the new name in entry_name.
ReplaceReply settle_existing_file() {
  char* const name_copy = static_cast<char*>(mem_alloc(PATH_SIZE));
  if (name_copy == nullptr) return REPLY_KEEP;
  const uint32_t stamp = static_cast<uint32_t>(ctx.local.mod_date) << 16 | ctx.local.mod_time;
  ReplaceReply reply;
  for (;;) {
    text_copy(name_copy, ctx.entry_name);
    reply = ask_replace(name_copy, ctx.member_size, stamp);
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

// Maps the name and settles an existing file with the user, who may rename.
Step settle_output(Walk& w) {
  int typed = 0;
  for (;;) {
    const int32_t m = map_name(typed);
    if (m != MAP_READY) {
      if (m != MAP_NOTHING_TO_WRITE && m != RESULT_FOLDER_ENTRY && m != RESULT_VOLUME_LABEL) {
        w.result = graver(w.result, RESULT_ERROR);
      }
      return NEXT_ENTRY;
    }
    if (!path_exists(ctx.entry_name) || ctx.replace_all != 0) return GO_ON;
    switch (settle_existing_file()) {
      case REPLY_REPLACE: return GO_ON;
      case REPLY_REPLACE_ALL: ctx.replace_all = 1; return GO_ON;
      case REPLY_CANCEL: return END_BATCH;
      case REPLY_RENAMED: typed = 1; break;
      case REPLY_KEEP:
      default: return NEXT_ENTRY;
    }
  }
}

// Every step of one entry, from its local header to its written member.
Step extract_entry(Walk& w) {
  Step s = reach_local_header(w);
  if (s != GO_ON) return s;
  const int e = read_local_header();
  if (e != RESULT_OK) {
    report_bad_archive();
    w.result = e;
    return NEXT_ENTRY;
  }
  s = read_local_field(w, ctx.local.file_name_length, FIELD_NAME);
  if (s != GO_ON) return s;
  if (ctx.name_too_long) {
    // Longer than any path Windows takes: never written under a cut name.
    report_error(MESSAGE_CANNOT_CREATE, ctx.entry_name);
    w.result = graver(w.result, RESULT_ERROR);
    return NEXT_ENTRY;
  }
  mem_free(ctx.extra_field);
  ctx.extra_field = nullptr;
  s = read_local_field(w, ctx.local.extra_field_length, FIELD_EXTRA);
  if (s != GO_ON) return s;
  if (progress_line(ctx.entry_name, 0) == 0) return END_BATCH;

  s = settle_output(w);
  if (s != GO_ON) return s;

  if (ctx.current_entry->encrypted) {
    const int32_t checked = check_encryption_header();
    if (checked == 1) {
      report_error(MESSAGE_WRONG_PASSWORD, ctx.entry_name);
      ++w.bad_password_count;
      return NEXT_ENTRY;
    }
    if (checked != RESULT_OK) {
      w.result = graver(w.result, checked);
      report_error(MESSAGE_WRONG_PASSWORD, ctx.entry_name);
      return NEXT_ENTRY;
    }
  }

  ctx.disk_full_state = 0;
  const int32_t written = extract_member();
  if (written != RESULT_OK) {
    w.result = graver(w.result, written);
    if (ctx.disk_full_state > 1) return END_WALK;
  }
  return NEXT_ENTRY;
}

int32_t settle_result(const Walk& w) {
  const int32_t reached = w.last_index + 1;
  int32_t result = w.result;
  if (reached == 0 && !is_error(result)) return w.skipped_count > 0 ? RESULT_UNSUPPORTED : RESULT_NOTHING_FOUND;
  if (w.bad_password_count == reached && !is_error(result)) return RESULT_ALL_WRONG_PASSWORD;
  if (w.skipped_count > 0 && !is_error(result)) return RESULT_UNSUPPORTED;
  if (w.bad_password_count > 0 && result == RESULT_OK) result = RESULT_WARNING;
  return result;
}

}  // namespace

int32_t walk_directory() {
  Walk w = {};
  w.last_index = -1;
  w.entries_left = ctx.end.total_entries;
  ctx.current_entry = &ctx.entries[0];
  ctx.new_archive = 1;

  while (w.entries_left != 0 && !cancel_requested()) {
    collect_batch(w);

    const int32_t saved_offset = ctx.buffer_offset;
    uint8_t* const saved_pos = ctx.input_pos;
    const int32_t saved_count = ctx.input_count;

    for (int32_t i = 0; i < w.batch_count; ++i) {
      w.last_index = ENTRY_BATCH * w.batch_number + i;
      ctx.current_entry = &ctx.entries[i];
      const Step s = extract_entry(w);
      if (s == END_WALK) return w.result;
      if (s == END_BATCH) break;
    }

    // Back into the directory where the collecting stopped.
    file_seek(ctx.archive_file, saved_offset, SEEK_FROM_START);
    ctx.buffer_offset = static_cast<int32_t>(file_tell(ctx.archive_file));
    refill_block_at(ctx.buffer_offset);
    ctx.input_pos = saved_pos;
    ctx.input_count = saved_count;
    ++w.batch_number;
  }
  return settle_result(w);
}
