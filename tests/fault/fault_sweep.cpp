// Every call the engine makes to the platform that can fail is made to fail,
// one at a time, over a whole run on a small archive that replaces existing
// files: a stored member, a deflated one, an encrypted one, a file in a
// folder that does not exist yet, a Deflate64 member (for which the engine
// takes a larger buffer), and an LZMA and an XZ one (whose dictionaries come
// from mem_alloc). Whatever fails, the run must report it
// with a line, close every file and free every block it took, leave each
// existing file either as it was or wholly new, and leave no unfinished file
// behind.
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/fault/fault_platform.h"
#include "tests/support/extraction_run.h"
#include "tests/support/native_files.h"
#include "tests/support/recording_ui.h"
#include "tests/support/zip_writer.h"

namespace zw = zip_writer;

namespace {

const std::string PASSWORD = "Kennwort";

// Text that deflate shrinks, but not to nothing.
std::string sample_text(size_t size, uint32_t seed) {
  std::string out;
  uint32_t state = seed;
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    out += "Zeile " + std::to_string(state >> 20) + (state & 0x100 ? " mit Inhalt\n" : " und mehr\n");
  }
  out.resize(size);
  return out;
}

// A raw deflate stream of data, by zlib.
std::string deflate_raw(const std::string& data) {
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

zw::Entry deflated_entry(const std::string& name, const std::string& data) {
  zw::Entry e = entry(name, data);
  const std::string stream = deflate_raw(data);
  e.data.assign(stream.begin(), stream.end());
  e.local.method = e.central.method = 8;
  e.local.compressed_size = e.central.compressed_size = static_cast<uint32_t>(stream.size());
  return e;
}

// A Deflate64 member of data in stored blocks: the blocks both formats
// share, enough for the engine to take a Deflate64 member's buffer.
zw::Entry deflate64_entry(const std::string& name, const std::string& data) {
  zw::Entry e = entry(name, data);
  std::string stream;
  size_t at = 0;
  do {
    const size_t n = data.size() - at < 65535 ? data.size() - at : 65535;
    stream += static_cast<char>(at + n == data.size() ? 1 : 0);   // final bit, type 0, then byte aligned
    for (uint32_t field : {static_cast<uint32_t>(n), static_cast<uint32_t>(~n & 0xFFFF)}) {
      stream += static_cast<char>(field & 0xFF);
      stream += static_cast<char>(field >> 8);
    }
    stream += data.substr(at, n);
    at += n;
  } while (at < data.size());
  e.data.assign(stream.begin(), stream.end());
  e.local.method = e.central.method = 9;
  e.local.compressed_size = e.central.compressed_size = static_cast<uint32_t>(stream.size());
  return e;
}

// A member of method 14 (LZMA, liblzma's stream with the end marker, flag
// bit 1) or 95 (XZ, with the SHA-256 check, which takes a hash object too).
zw::Entry lzma_entry(const std::string& name, const std::string& data, bool xz) {
  zw::Entry e = entry(name, data);
  std::vector<uint8_t> packed(data.size() + 1024);
  size_t written = 0;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(data.data());
  if (xz) {
    EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_SHA256, nullptr, in, data.size(), packed.data(), &written,
                                      packed.size()),
              LZMA_OK);
  } else {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const uint8_t header[] = {9, 20, 5, 0};
    uint32_t properties_size = 0;
    lzma_filter first = filters[0];
    EXPECT_EQ(lzma_properties_size(&properties_size, &first), LZMA_OK);
    EXPECT_EQ(properties_size, 5u);
    std::copy(header, header + 4, packed.begin());
    EXPECT_EQ(lzma_properties_encode(&first, packed.data() + 4), LZMA_OK);
    written = 9;
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, in, data.size(), packed.data(), &written, packed.size()),
              LZMA_OK);
    e.local.flags = e.central.flags = 0x0002;
  }
  e.data.assign(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(written));
  e.local.method = e.central.method = xz ? 95 : 14;
  e.local.compressed_size = e.central.compressed_size = static_cast<uint32_t>(written);
  return e;
}

struct Member {
  std::string name;
  std::string old_bytes;   // empty: no file of this name before the run
  std::string new_bytes;
};

class FaultSweep : public ::testing::TestWithParam<fault::Kind> {
 protected:
  void SetUp() override {
    members_ = {
        {"daten/klein.txt", "alt: klein\n", sample_text(70000, 1)},
        {"gross.txt", "alt: gross\n", sample_text(150000, 2)},
        {"geheim.txt", "alt: geheim\n", sample_text(40000, 3)},
        {"neu/ordner/datei.txt", "", "neu angelegt\n"},
        {"weit.txt", "alt: weit\n", sample_text(100000, 4)},
        {"lzma.txt", "alt: lzma\n", sample_text(120000, 6)},
        {"daten/xz.txt", "alt: xz\n", sample_text(110000, 5)},
    };
    zw::Entry secret = deflated_entry(members_[2].name, members_[2].new_bytes);
    zw::encrypt_entry(secret, PASSWORD);
    zw::Entry small = entry(members_[0].name, members_[0].new_bytes);
    small.central.external_attributes = 0x01;   // read-only: the attributes are set too
    archive_ = archive_of({small,
                           deflated_entry(members_[1].name, members_[1].new_bytes), secret,
                           entry(members_[3].name, members_[3].new_bytes),
                           deflate64_entry(members_[4].name, members_[4].new_bytes),
                           lzma_entry(members_[5].name, members_[5].new_bytes, false),
                           lzma_entry(members_[6].name, members_[6].new_bytes, true)});
    ASSERT_TRUE(run_.ok());
    run_.write(archive_);
  }

  // The destination as it was before every run: the old files, nothing else.
  void restore_destination() {
    native_files::remove_tree(run_.dest(""));
    fault::count_calls();
    ASSERT_EQ(make_dir(run_.dest("").c_str()), DIR_MADE);
    ASSERT_EQ(make_dir(run_.dest("daten").c_str()), DIR_MADE);
    for (const Member& m : members_) {
      if (!m.old_bytes.empty()) run_.put(m.name, m.old_bytes);
    }
  }

  // One run with replace-all and the password given.
  int32_t run_once() {
    recording_ui::reset();
    recording_ui::set_latches(true, false);
    recording_ui::password_answers({PASSWORD, PASSWORD, PASSWORD});
    return run_.extract(true);
  }

  // What a run must leave, whatever failed in it; `what` names the run.
  void expect_sound(const std::string& what) {
    EXPECT_EQ(fault::open_files(), 0u) << what;
    EXPECT_EQ(fault::live_blocks(), 0u) << what;
    for (const Member& m : members_) {
      const std::string now = run_.read(m.name);
      const std::string before = m.old_bytes.empty() ? "<missing>" : m.old_bytes;
      EXPECT_TRUE(now == before || now == m.new_bytes)
          << what << ": " << m.name << " is neither as it was nor new (" << now.size() << " bytes)";
    }
    for (const std::string& path : run_.listing()) {
      EXPECT_EQ(path.find("unvollst"), std::string::npos) << what << ": left behind " << path;
    }
    std::string archive_now;
    ASSERT_TRUE(native_files::read(run_.dir.path("setup.exe"), &archive_now));
    EXPECT_TRUE(archive_now == std::string(archive_.begin(), archive_.end())) << what << ": the archive changed";
  }

  std::vector<Member> members_;
  zw::Bytes archive_;
  ExtractionRun run_;
};

TEST_P(FaultSweep, EveryFailingCallIsReportedAndHarmsNothing) {
  const fault::Kind kind = GetParam();
  restore_destination();
  fault::count_calls();
  run_once();
  ASSERT_EQ(recording_ui::error_count(), 0) << "the run without faults";
  for (const Member& m : members_) ASSERT_EQ(run_.read(m.name), m.new_bytes);
  const uint64_t calls = fault::calls(kind);
  ASSERT_GT(calls, 0u) << "the run makes no call of this kind";

  // A failure either shows in a line or did no harm at all: the run came
  // to the same end as without it (a folder that could not be made but was
  // there, say).
  uint64_t reported = 0;
  uint64_t absorbed = 0;
  for (uint64_t n = 1; n <= calls; ++n) {
    restore_destination();
    fault::fail_call(kind, n);
    run_once();
    const std::string what = std::string(fault::kind_name(kind)) + " call " + std::to_string(n);
    ASSERT_TRUE(fault::failed()) << what << " was never made";
    expect_sound(what);
    if (recording_ui::error_count() > 0) {
      ++reported;
      continue;
    }
    ++absorbed;
    for (const Member& m : members_) EXPECT_EQ(run_.read(m.name), m.new_bytes) << what << " failed without a line";
  }
  std::cout << "fault sweep, " << fault::kind_name(kind) << ": " << calls << " calls failed one at a time, "
            << reported << " reported with a line, " << absorbed << " without harm\n";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, FaultSweep,
                         // No SEEK: the engine reads by position and never seeks.
                         ::testing::Values(fault::OPEN, fault::READ, fault::WRITE, fault::MOVE, fault::ALLOCATE,
                                           fault::MAKE_FOLDER, fault::SET_TIMES),
                         [](const ::testing::TestParamInfo<fault::Kind>& info) {
                           std::string name = fault::kind_name(info.param);
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
