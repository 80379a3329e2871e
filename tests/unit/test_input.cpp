// The engine's input layer over its one 8 KiB buffer, and the start and end
// of a run. Files are written to a fresh folder; the layer reads them through
// the platform primitives exactly as it reads the program's own file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/extract.h"
#include "engine/input.h"
#include "platform/platform.h"
#include "tests/support/extraction_run.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FileRef f = file_open(path.c_str(), "wb");
  ASSERT_NE(0u, f);
  if (!bytes.empty()) {
    ASSERT_EQ(bytes.size(), file_write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), f));
  }
  ASSERT_EQ(0, file_close(f));
}

// A context with its buffer and an open archive, as a run has them.
class InputLayer : public ::testing::Test {
 protected:
  void open(const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(dir.ok());
    data = bytes;
    path = dir.path("archive.bin");
    write_file(path, data);
    reset_context();
    ctx.archive_path = path.c_str();
    ctx.archive_size = static_cast<int32_t>(bytes.size());   // the archive's data: the whole file
    ctx.input_buffer = static_cast<uint8_t*>(mem_alloc(INPUT_BLOCK + INPUT_SPARE));
    ASSERT_EQ(0, open_archive());
  }
  void TearDown() override {
    if (ctx.archive_file != 0) file_close(ctx.archive_file);
    release_engine();
  }
  // File offset of the next unread byte.
  int64_t offset() const { return ctx.buffer_offset + (ctx.input_pos - ctx.input_buffer); }

  TempDir dir;
  std::string path;
  std::vector<uint8_t> data;
};

TEST_F(InputLayer, PositionsInsideTheBufferedBlockWithoutReading) {
  open(pattern(20000));
  ASSERT_EQ(0, position_input(8192 + 10));
  EXPECT_EQ(8192, ctx.buffer_offset);
  EXPECT_EQ(8192 - 10, ctx.input_count);
  // With the file closed, only a move inside the block in memory can succeed.
  file_close(ctx.archive_file);
  ctx.archive_file = 0;
  ASSERT_EQ(0, position_input(8192 + 5000));
  uint8_t b[4];
  ASSERT_EQ(4u, read_block(b, 4));
  EXPECT_EQ(0, memcmp(b, &data[8192 + 5000], 4));
  EXPECT_EQ(RESULT_NO_DATA, position_input(100));
}

TEST_F(InputLayer, PositionBeyondTheEndOrBeforeTheStart) {
  open(pattern(20000));
  EXPECT_EQ(RESULT_NO_DATA, position_input(24576));        // block starts at the end
  EXPECT_EQ(RESULT_NO_DATA, position_input(24576 + 5));    // ... and a failed read is not remembered
  EXPECT_EQ(RESULT_NO_DATA, position_input(40000));
  ctx.prefix_length = 100;
  EXPECT_EQ(RESULT_SEVERE, position_input(-101));          // file offset -1
  EXPECT_EQ(RESULT_NO_DATA, position_input(INT32_MAX));   // far past the end
  EXPECT_EQ(RESULT_NO_DATA, position_input(INT64_MAX / 2));
  // Past the end but inside the last block: succeeds with nothing to read.
  ctx.prefix_length = 0;
  ASSERT_EQ(0, position_input(20010));
  EXPECT_LE(ctx.input_count, 0);
  uint8_t b;
  EXPECT_EQ(0u, read_block(&b, 1));
}

TEST_F(InputLayer, ReadBlockCrossesBlocksAndStopsAtTheEnd) {
  open(pattern(20000));
  ASSERT_EQ(0, position_input(8000));
  std::vector<uint8_t> out(1000);
  ASSERT_EQ(1000u, read_block(out.data(), 1000));
  EXPECT_EQ(8192, ctx.buffer_offset);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 8000));
  ASSERT_EQ(0, position_input(19990));
  EXPECT_EQ(10u, read_block(out.data(), 50));               // the count copied
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 10, data.begin() + 19990));
  EXPECT_EQ(0u, read_block(out.data(), 0));
}

TEST_F(InputLayer, MemberEndingInsideTheBuffer) {
  open(pattern(20000));
  ASSERT_EQ(0, position_input(100));
  ctx.member_remaining = 3;
  limit_to_member();
  EXPECT_EQ(data[100], next_byte());
  EXPECT_EQ(data[101], next_byte());
  EXPECT_EQ(data[102], next_byte());
  lift_member_limit();
  EXPECT_EQ(103, offset());                 // consumer stopped at the last byte
  EXPECT_EQ(data[103], *ctx.input_pos);

  ASSERT_EQ(0, position_input(100));
  ctx.member_remaining = 3;
  limit_to_member();
  for (int i = 0; i < 3; ++i) next_byte();
  EXPECT_EQ(-1, next_byte());               // one more asked for: the end
  lift_member_limit();
  EXPECT_EQ(104, offset());                 // one further than the member's end
}

TEST_F(InputLayer, MemberSpanningBlocksIsConfinedAfterEachRefill) {
  open(pattern(20000));
  ASSERT_EQ(0, position_input(8000));
  ctx.member_remaining = 500;               // 192 bytes here, 308 in the next block
  limit_to_member();
  std::vector<int> got;
  for (int b = next_byte(); b >= 0; b = next_byte()) got.push_back(b);
  ASSERT_EQ(500u, got.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(data[8000 + i], got[i]) << i;
  lift_member_limit();
  EXPECT_EQ(8501, offset());
}

TEST_F(InputLayer, EmptyMemberAndEndOfFile) {
  open(pattern(300));
  ASSERT_EQ(0, position_input(10));
  ctx.member_remaining = 0;
  limit_to_member();
  EXPECT_EQ(-1, next_byte());
  lift_member_limit();

  ASSERT_EQ(0, position_input(200));
  ctx.member_remaining = 1000;              // claims more than the file holds
  limit_to_member();
  int n = 0;
  while (next_byte() >= 0) ++n;
  EXPECT_EQ(100, n);
}

TEST_F(InputLayer, NothingPastTheArchivesDataIsRead) {
  open(pattern(3 * INPUT_BLOCK));
  ctx.archive_size = INPUT_BLOCK + 100;
  ASSERT_EQ(0, position_input(INPUT_BLOCK + 90));
  uint8_t bytes[20];
  EXPECT_EQ(10u, read_block(bytes, sizeof bytes));
  EXPECT_EQ(RESULT_NO_DATA, position_input(2 * INPUT_BLOCK));   // a block wholly behind the data
  ASSERT_EQ(0, position_input(INPUT_BLOCK - 10));
  ctx.member_remaining = 1000;
  limit_to_member();
  int n = 0;
  while (next_byte() >= 0) ++n;
  EXPECT_EQ(110, n);
}

TEST_F(InputLayer, BytesArePassedOver) {
  open(pattern(20000));
  ASSERT_EQ(0, position_input(0));
  EXPECT_EQ(0, skip_bytes(0));
  EXPECT_EQ(0, offset());
  ASSERT_EQ(0, skip_bytes(9000));
  EXPECT_EQ(9000, offset());
  ASSERT_EQ(0, skip_bytes(16));
  EXPECT_EQ(9016, offset());
  EXPECT_EQ(RESULT_NO_DATA, skip_bytes(30000));
}

TEST(LittleEndian, ReadsNumbers) {
  const uint8_t bytes[] = {0x50, 0x4B, 0x05, 0xFF};
  EXPECT_EQ(0x4B50u, read_le16(bytes));
  EXPECT_EQ(0xFF054B50u, read_le32(bytes));
}

TEST(ExtractArchive, MissingArchiveGivesOneLine) {
  recording_ui::reset();
  TempDir dir;
  const std::string missing = dir.path("missing.exe");
  extract_archive(missing.c_str(), -1);
  ASSERT_EQ(1u, recording_ui::lines().size());
  EXPECT_EQ("! Konnte " + missing + " nicht " + std::string("\xF6") + "ffnen", recording_ui::lines()[0]);
  EXPECT_EQ(1, recording_ui::error_count());
  EXPECT_EQ(nullptr, ctx.input_buffer);     // released again
}

// The file was opened: its one line says it holds no archive.
TEST(ExtractArchive, FileWithoutArchiveGivesOneLine) {
  recording_ui::reset();
  TempDir dir;
  const std::string file = dir.path("stub.exe");
  write_file(file, pattern(100));
  extract_archive(file.c_str(), -1);
  EXPECT_EQ(std::vector<std::string>{"! " + recording_ui::text(120)}, recording_ui::lines());
  EXPECT_EQ(1, recording_ui::error_count());
  EXPECT_EQ(0u, ctx.archive_file);
}

// The stub opens its own file once and hands the engine that handle: the
// name is only for the lines, and the file now under that name (another
// one, put there meanwhile) is never read; without a handle nothing is.
TEST(ExtractArchive, AHandedInFileIsReadNeverTheFileOfItsName) {
  ExtractionRun run;
  ASSERT_TRUE(run.ok());
  run.write(archive_of({entry("erste.txt", "erste")}));
  const std::string other = run.dir.path("anders.exe");
  const zip_writer::Bytes other_archive = archive_of({entry("zweite.txt", "zweite")});
  write_file(other, std::vector<uint8_t>(other_archive.begin(), other_archive.end()));
  const FileRef own = file_open(run.dir.path("setup.exe").c_str(), "rb");
  ASSERT_NE(0u, own);
  {
    InFolder inside(run.dir.path("dest"));
    ASSERT_TRUE(inside.ok());
    recording_ui::reset();
    extract_archive_file(own, other.c_str(), -1);
    EXPECT_TRUE(recording_ui::lines().size() == 1 && recording_ui::error_count() == 0);
    uint8_t first[2];
    EXPECT_EQ(2u, file_read_at(own, 0, first, 2)) << "still open";

    recording_ui::reset();
    extract_archive_file(0, other.c_str(), -1);
    EXPECT_EQ(std::vector<std::string>{"! Konnte " + other + " nicht \xF6" "ffnen"}, recording_ui::lines());
  }
  EXPECT_EQ(0, file_close(own));
  EXPECT_EQ("erste", run.read("erste.txt"));
  EXPECT_FALSE(run.exists("zweite.txt"));
}

TEST(ExtractArchive, SignaturesAreAssembledAtRunTime) {
  recording_ui::reset();
  reset_context();
  ctx.archive_path = "";
  run_extraction();
  EXPECT_EQ(0, memcmp(ctx.local_signature, "\x50\x4b\x03\x04", 5));
  EXPECT_EQ(0, memcmp(ctx.central_signature, "\x50\x4b\x01\x02", 5));
  EXPECT_EQ(0, memcmp(ctx.end_signature, "\x50\x4b\x05\x06", 5));
}

}  // namespace
