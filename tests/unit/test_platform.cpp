// Unit tests of the platform primitives. The same source builds natively
// (posix implementation) and as a Windows program run under Wine (Win32
// implementation), so both implementations answer to the same expectations;
// the few differences between the systems are marked where they are skipped.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/common/tree_removal.h"
#include "platform/platform.h"
#include "tests/support/native_files.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The value file_tell gives when it has no file to report on, the largest uint32_t;
// NoFileFailsEverywhere expects it for handle 0.
const uint32_t kTellFailed = 0xFFFFFFFFu;
// Fills destination buffers so that any byte written past the expected end
// shows up.
const unsigned char kUntouched = 0x7E;

// ASSERT_TRUE in a void helper returns only from the helper, so every caller wraps it in
// ASSERT_NO_FATAL_FAILURE to stop the test itself when the write fails.
void write_whole_file(const std::string& path, const std::string& content) {
  ASSERT_TRUE(native_files::write(path, content)) << path;
}

// The file's content, or false when it cannot be opened.
bool read_whole_file(const std::string& path, std::string* content) { return native_files::read(path, content); }

// Existence is judged by opening for reading, so anything that cannot be read this way counts as
// absent.
bool file_exists(const std::string& path) {
  std::string ignored;
  return read_whole_file(path, &ignored);
}

// On Windows the attribute set becomes read-only alone; on posix mode 0444 takes write permission
// from owner, group and others. Tests that make a file read-only set its attributes back to 0 when
// they are done with it.
void make_read_only(const std::string& path) {
#ifdef _WIN32
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
#else
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
#endif
}

// False where the system lets this user write a read-only file anyway: root
// on posix, and Wine run by root, which keeps the attribute only in the
// permission bits. There the refusal cannot be shown.
bool read_only_is_enforced(const std::string& path) {
  // Opening for update succeeds only if this user may write the file, which is what the read-only
  // tests must not allow.
  FILE* probe = fopen(path.c_str(), "r+b");
  // The open was refused, so the read-only state holds and the test can show the refusal.
  if (probe == nullptr) return true;
  fclose(probe);
  return false;
}

// Bytes that differ from each position's neighbours, so an offset error
// changes what is read.
std::string numbered_bytes(size_t n) {
  // A modulus of 251 keeps every value within a byte and repeats only every 251 positions, so two
  // offsets that differ by less than 251 read different bytes: position 256 holds 5, not the 0 of
  // position 0.
  const unsigned kPrime = 251;
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % kPrime);
  return bytes;
}

// Each test gets its own TempDir; SetUp stops the test before any file work when the folder could
// not be made.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp.ok()) << "no temporary folder"; }
  TempDir temp;
};

// ---- Opening: the mode table -----------------------------------------------

struct OpenCase {
  // The text handed to file_open; the table includes "a" and the empty mode, which it expects to
  // act like "r+".
  const char* mode;
  bool opens_missing;     // creates the file when it does not exist
  bool readable;          // reading works, writing fails
  const char* after_one;  // content of "hello" after writing "X" at the start
};

// Worked through "hello": "wb" and "w" truncate, so writing "X" leaves "X"; the read-only modes
// refuse the write and keep "hello"; "r+", "r+b", "a" and "" neither create nor read, and a write
// after seeking to the start overwrites the first byte, giving "Xello".
const OpenCase kOpenCases[] = {
    {"rb", false, true, "hello"},  {"r", false, true, "hello"},  {"r+", false, false, "Xello"},
    {"r+b", false, false, "Xello"}, {"wb", true, false, "X"},    {"w", true, false, "X"},
    {"a", false, false, "Xello"},  {"", false, false, "Xello"},
};

// Each mode is tried on a path that does not exist; only the two "w" modes may create the file,
// and it must be empty.
TEST_F(FileTest, OpenModesOnMissingFile) {
  for (const OpenCase& c : kOpenCases) {
    SCOPED_TRACE(std::string("mode \"") + c.mode + "\"");
    const std::string path = temp.path("missing.bin");
    const FileRef f = file_open(path.c_str(), c.mode);
    // A non-zero FileRef means the open succeeded, which must match the table's creation column.
    EXPECT_EQ(f != 0, c.opens_missing);
    if (f != 0) {
      EXPECT_EQ(file_close(f), 0);
    }
    std::string content;
    // Reading back is the existence check: it succeeds only for the creating modes, and the
    // content stays empty in both outcomes.
    EXPECT_EQ(read_whole_file(path, &content), c.opens_missing);
    EXPECT_EQ(content, "");
    // Removing the file restores the missing state; otherwise a file left by "wb" would let the
    // next modes open it.
    remove(path.c_str());
  }
}

// The file is rewritten as "hello" for every mode, so no case sees an earlier case's write.
TEST_F(FileTest, OpenModesOnExistingFile) {
  for (const OpenCase& c : kOpenCases) {
    SCOPED_TRACE(std::string("mode \"") + c.mode + "\"");
    const std::string path = temp.path("existing.bin");
    ASSERT_NO_FATAL_FAILURE(write_whole_file(path, "hello"));
    const FileRef f = file_open(path.c_str(), c.mode);
    ASSERT_NE(f, 0u);
    char first = 0;
    // One one-byte item comes back only in the modes the table marks readable; the table marks
    // "r+" as not readable, so its read must return 0.
    EXPECT_EQ(file_read(&first, 1, 1, f), c.readable ? 1u : 0u);
    if (c.readable) {
      EXPECT_EQ(first, 'h');
    }
    // A successful read moved the position to 1; without seeking back, "r+" would give "hXllo"
    // instead of "Xello".
    EXPECT_EQ(file_seek(f, 0, SEEK_FROM_START), 0);
    // Read-only modes must refuse the write (0 items) and leave "hello"; every other mode writes
    // the one item.
    EXPECT_EQ(file_write("X", 1, 1, f), c.readable ? 0u : 1u);
    EXPECT_EQ(file_close(f), 0);
    std::string content;
    ASSERT_TRUE(read_whole_file(path, &content));
    EXPECT_EQ(content, c.after_one);
  }
}

TEST_F(FileTest, CreatingOverReadOnlyFileFails) {
  const std::string path = temp.path("locked.bin");
  ASSERT_NO_FATAL_FAILURE(write_whole_file(path, "keep"));
  ASSERT_NO_FATAL_FAILURE(make_read_only(path));
  // The probe opened the file for writing, so this system would not refuse "wb" and the test has
  // nothing to show.
  if (!read_only_is_enforced(path)) {
#if defined(_WIN32) && !defined(_WIN64)
    // GTEST_SKIP brings down the 32-bit test program where 32-bit Windows
    // programs run emulated; say it plainly instead.
    printf("[  SKIPPED ] this user may write read-only files (Wine run by root)\n");
    return;
#else
    GTEST_SKIP() << "this user may write read-only files (root on posix, or Wine run by root)";
#endif
  }
  // "wb" on a read-only file must fail outright rather than truncate it; the content check below
  // proves "keep" survives.
  const FileRef f = file_open(path.c_str(), "wb");
  EXPECT_EQ(f, 0u);
  if (f != 0) file_close(f);  // an open file would keep the folder on Windows
  std::string content;
  ASSERT_TRUE(read_whole_file(path, &content));
  EXPECT_EQ(content, "keep");
}

// Handle 0 stands for no file: close and seek report 1, read and write move no items, tell gives
// the failure value.
TEST(FileRefTest, NoFileFailsEverywhere) {
  char byte = 0;
  EXPECT_EQ(file_close(0), 1);
  EXPECT_EQ(file_read(&byte, 1, 1, 0), 0u);
  EXPECT_EQ(file_write(&byte, 1, 1, 0), 0u);
  EXPECT_EQ(file_seek(0, 0, SEEK_FROM_START), 1);
  EXPECT_EQ(file_tell(0), kTellFailed);
}

// ---- Reading, writing, positions --------------------------------------------

class FileContentTest : public FileTest {
 protected:
  // 1000 bytes of the numbered pattern, so the last bytes differ from their neighbours and
  // misplaced reads show.
  static constexpr size_t kFileSize = 1000;
  // The base SetUp runs first so the temporary folder is checked before writing; the file then
  // stays open read-only for the whole test.
  void SetUp() override {
    FileTest::SetUp();
    content = numbered_bytes(kFileSize);
    path = temp.path("content.bin");
    ASSERT_NO_FATAL_FAILURE(write_whole_file(path, content));
    f = file_open(path.c_str(), "rb");
    ASSERT_NE(f, 0u);
  }
  // f is 0 when the open in SetUp failed, and then there is nothing to close.
  void TearDown() override {
    if (f != 0) file_close(f);
  }
  std::string content;
  std::string path;
  FileRef f = 0;
};

struct ReadCase {
  // Negative counts back from the end: -7 starts at byte 993 of the 1000.
  int32_t from_end;  // where the read starts, relative to the end
  uint32_t size;
  uint32_t count;
  // Only complete items count; a trailing partial item is not reported.
  uint32_t items;  // expected whole items
};

TEST_F(FileContentTest, ReadCountsWholeItemsOnly) {
  const uint32_t kManyItems = 8192;  // far more than the file holds
  // Traced: from -7, two 4-byte items ask for 8 bytes but 7 remain, so one whole item comes back;
  // from -3 one 4-byte item cannot be whole, giving 0; at the end, or with a count or size of 0,
  // nothing is read.
  const ReadCase cases[] = {
      {-100, 1, kManyItems, 100}, {0, 1, kManyItems, 0}, {-3, 4, 1, 0},  {-7, 4, 2, 1},
      {-8, 4, 2, 2},              {-10, 1, 0, 0},        {-10, 0, 5, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "from end " << c.from_end << ", " << c.count << " x " << c.size);
    // Every case seeks from the end, so the position left by the previous case's read never
    // matters.
    ASSERT_EQ(file_seek(f, c.from_end, SEEK_FROM_END), 0);
    // 8192 bytes hold the largest request, 8192 items of one byte, even though far fewer are read.
    std::vector<char> buffer(kManyItems);
    const uint32_t items = file_read(buffer.data(), c.size, c.count, f);
    EXPECT_EQ(items, c.items);
    const size_t start = kFileSize + c.from_end;
    // Only the bytes of whole items are compared; whatever a partial item left in the buffer is
    // not checked.
    const size_t bytes = items * c.size;
    EXPECT_EQ(std::string(buffer.data(), bytes), content.substr(start, bytes));
  }
}

TEST_F(FileContentTest, SeekMovesAndRefusesPositionsBeforeTheStart) {
  EXPECT_EQ(file_seek(f, 10, SEEK_FROM_START), 0);
  EXPECT_EQ(file_tell(f), 10u);
  EXPECT_EQ(file_seek(f, -4, SEEK_FROM_CURRENT), 0);
  EXPECT_EQ(file_tell(f), 6u);
  char byte = 0;
  ASSERT_EQ(file_read(&byte, 1, 1, f), 1u);
  EXPECT_EQ(byte, content[6]);

  // 32768 bytes back from the end of a 1000-byte file lies before the start, so the seek is
  // refused with 1.
  EXPECT_EQ(file_seek(f, -32768, SEEK_FROM_END), 1);
  // After reading byte 6 the position is 7; moving back 8 would give -1, so this is refused too
  // and the position must stay 7.
  EXPECT_EQ(file_seek(f, -8, SEEK_FROM_CURRENT), 1);
  EXPECT_EQ(file_tell(f), 7u) << "a refused seek leaves the position";
  // 7 is passed as an origin the function does not know, which it must refuse rather than guess.
  EXPECT_EQ(file_seek(f, 3, 7), 1) << "unknown origin";

  EXPECT_EQ(file_seek(f, 0, SEEK_FROM_END), 0);
  EXPECT_EQ(file_tell(f), kFileSize);
  // Positions past the end are accepted and reported as set; nothing is read or written here to
  // check the gap.
  EXPECT_EQ(file_seek(f, 5000, SEEK_FROM_START), 0) << "past the end is allowed";
  EXPECT_EQ(file_tell(f), 5000u);
}

// Three 4-byte items advance to 12, five single bytes to 17; items of size 0 write nothing;
// seeking to 2 and writing "C" overwrites the 'c', so the file reads "abCdefghijklmnopq" and the
// position is 3.
TEST_F(FileTest, WritesAdvanceThePosition) {
  const std::string path = temp.path("written.bin");
  const FileRef f = file_open(path.c_str(), "wb");
  ASSERT_NE(f, 0u);
  EXPECT_EQ(file_tell(f), 0u);
  EXPECT_EQ(file_write("abcdefghijkl", 4, 3, f), 3u);
  EXPECT_EQ(file_tell(f), 12u);
  EXPECT_EQ(file_write("mnopq", 1, 5, f), 5u);
  EXPECT_EQ(file_tell(f), 17u);
  EXPECT_EQ(file_write("zz", 0, 2, f), 0u) << "items of no size";
  EXPECT_EQ(file_seek(f, 2, SEEK_FROM_START), 0);
  EXPECT_EQ(file_write("C", 1, 1, f), 1u);
  EXPECT_EQ(file_tell(f), 3u);
  EXPECT_EQ(file_close(f), 0);
  std::string content;
  ASSERT_TRUE(read_whole_file(path, &content));
  EXPECT_EQ(content, "abCdefghijklmnopq");
}

// ---- Folders and names ------------------------------------------------------

TEST_F(FileTest, MakeDirAndRemoveFileResults) {
  // make_dir has three results: made, already there, and failed; the parent must exist, as the
  // "absent/child" case shows.
  const std::string folder = temp.path("sub");
  EXPECT_EQ(make_dir(folder.c_str()), DIR_MADE);
  EXPECT_EQ(make_dir(folder.c_str()), DIR_EXISTS) << "exists already";
  EXPECT_EQ(make_dir(temp.path("absent/child").c_str()), DIR_FAILED) << "parent missing";

  const std::string file = temp.path("sub/file.txt");
  ASSERT_NO_FATAL_FAILURE(write_whole_file(file, "x"));
  // A file at the path also reports DIR_EXISTS, so that result does not promise a folder.
  EXPECT_EQ(make_dir(file.c_str()), DIR_EXISTS) << "a file stands there";
  EXPECT_EQ(remove_file(file.c_str()), 0);
  EXPECT_FALSE(file_exists(file));
  // remove_file gives 0 on success and -1 both for a missing name and for a folder.
  EXPECT_EQ(remove_file(file.c_str()), -1) << "already gone";
  EXPECT_EQ(remove_file(folder.c_str()), -1) << "a folder is no file";
}

// Backslashes separate names on both builds: the file made with them is read back through a
// forward-slash path.
TEST_F(FileTest, BackslashesSeparateNames) {
  const std::string base = temp.root();
  EXPECT_EQ(make_dir((base + "\\deep").c_str()), DIR_MADE);
  const std::string name = base + "\\deep\\note.txt";
  const FileRef f = file_open(name.c_str(), "wb");
  ASSERT_NE(f, 0u);
  EXPECT_EQ(file_write("hi", 1, 2, f), 2u);
  EXPECT_EQ(file_close(f), 0);

  std::string content;
  ASSERT_TRUE(read_whole_file(temp.path("deep/note.txt"), &content));
  EXPECT_EQ(content, "hi");
  EXPECT_EQ(remove_file(name.c_str()), 0);
  EXPECT_FALSE(file_exists(temp.path("deep/note.txt")));
}

// Paths far beyond the old 260-character limit work on every build: folders
// nested past 400 characters are made, a file in them written, read back and
// removed. A name longer than any path the system takes fails without
// touching anything.
TEST_F(FileTest, LongPathsWork) {
  // Eight levels of a separator and 50 letters add 408 characters to the root, so the final folder
  // is past 400 whatever the root's length.
  std::string path = temp.root();
  for (int level = 0; level < 8; ++level) {
    path += "/" + std::string(50, static_cast<char>('a' + level));
    ASSERT_EQ(make_dir(path.c_str()), DIR_MADE) << path.size();
  }
  ASSERT_GT(path.size(), 400u);
  // The file name starts with a two-byte UTF-8 character, so the long path also carries non-ASCII
  // text.
  const std::string file = path + "/\xC3\xBC" "ber.txt";
  const FileRef f = file_open(file.c_str(), "wb");
  ASSERT_NE(f, 0u);
  EXPECT_EQ(file_write("lang", 1, 4, f), 4u);
  EXPECT_EQ(file_close(f), 0);
  PathInfo info;
  // path_lookup returns 0 when the name exists and fills the size; after removal it returns 1.
  ASSERT_EQ(path_lookup(file.c_str(), &info), 0);
  EXPECT_EQ(info.size, 4u);
  // path_attributes returns flags; the folder bit must be set for the deepest folder.
  EXPECT_EQ(path_attributes(path.c_str()) & static_cast<int32_t>(ATTRIBUTE_FOLDER),
            static_cast<int32_t>(ATTRIBUTE_FOLDER));
  EXPECT_EQ(remove_file(file.c_str()), 0);
  EXPECT_EQ(path_lookup(file.c_str(), &info), 1);

  // Root, separator and PATH_CHARS_MAX more characters exceed the limit, so opening, making a
  // folder and removing must all fail.
  const std::string too_long = temp.root() + "/" + std::string(PATH_CHARS_MAX, 'x');
  EXPECT_EQ(file_open(too_long.c_str(), "wb"), 0u);
  EXPECT_EQ(make_dir(too_long.c_str()), DIR_FAILED);
  EXPECT_EQ(remove_file(too_long.c_str()), -1);
}

// Mode "x" creates only where no name exists: a file or a folder already there makes the open
// return 0.
TEST_F(FileTest, CreateNewFailsWhereAnythingIs) {
  const std::string name = temp.path("neu.txt");
  const FileRef f = file_open(name.c_str(), "x");
  ASSERT_NE(f, 0u);
  EXPECT_EQ(file_write("ab", 1, 2, f), 2u);
  EXPECT_EQ(file_close(f), 0);
  EXPECT_EQ(file_open(name.c_str(), "x"), 0u) << "a file is there";
  EXPECT_EQ(make_dir(temp.path("ordner").c_str()), DIR_MADE);
  EXPECT_EQ(file_open(temp.path("ordner").c_str(), "x"), 0u) << "a folder is there";
  std::string content;
  ASSERT_TRUE(read_whole_file(name, &content));
  EXPECT_EQ(content, "ab") << "the file there is untouched";
}

// file_read_at reads at the given offset and returns the bytes read; the offsets are visited out
// of order to show no position carries over.
TEST_F(FileTest, ReadAtTakesAnyOffsetWhateverThePosition) {
  const std::string name = temp.path("daten.bin");
  const std::string bytes = numbered_bytes(100000);
  ASSERT_NO_FATAL_FAILURE(write_whole_file(name, bytes));
  const FileRef f = file_open(name.c_str(), "rb");
  ASSERT_NE(f, 0u);
  uint64_t size = 0;
  // file_size returns 0 on success and stores the size through the pointer.
  EXPECT_EQ(file_size(f, &size), 0);
  EXPECT_EQ(size, 100000u);
  char buffer[300];
  for (uint64_t at : {uint64_t{0}, uint64_t{70001}, uint64_t{8191}, uint64_t{99900}}) {
    const uint32_t got = file_read_at(f, at, buffer, sizeof buffer);
    // At 99900 only 100 bytes remain, so the expected count is min(300, 100) = 100; elsewhere the
    // full 300.
    const size_t expected = std::min<size_t>(sizeof buffer, bytes.size() - at);
    ASSERT_EQ(got, expected) << at;
    EXPECT_EQ(std::string(buffer, got), bytes.substr(at, got)) << at;
  }
  EXPECT_EQ(file_read_at(f, 100000, buffer, 1), 0u) << "at the end";
  // 2^40 lies far past the 100000 bytes and beyond any 32-bit offset; it must give 0 bytes, not
  // wrap to a valid position.
  EXPECT_EQ(file_read_at(f, uint64_t{1} << 40, buffer, 1), 0u) << "far past the end";
  EXPECT_EQ(file_close(f), 0);
}

// move_replace returns 0 when it moved, whether the target was free or taken, and 1 when the
// source is gone.
TEST_F(FileTest, MoveReplaceLeavesTheOldOrTheWholeNewFile) {
  const std::string from = temp.path("neu.tmp");
  const std::string to = temp.path("ziel.txt");
  ASSERT_NO_FATAL_FAILURE(write_whole_file(from, "neu"));
  EXPECT_EQ(move_replace(from.c_str(), to.c_str()), 0) << "to a free name";
  ASSERT_NO_FATAL_FAILURE(write_whole_file(from, "neuer"));
  EXPECT_EQ(move_replace(from.c_str(), to.c_str()), 0) << "over a file";
  std::string content;
  ASSERT_TRUE(read_whole_file(to, &content));
  EXPECT_EQ(content, "neuer");
  EXPECT_FALSE(file_exists(from));
  EXPECT_EQ(move_replace(from.c_str(), to.c_str()), 1) << "nothing to move";

  ASSERT_NO_FATAL_FAILURE(write_whole_file(from, "dritter"));
  ASSERT_NO_FATAL_FAILURE(make_read_only(to));
  // Over a read-only target either outcome is accepted, so the result decides which content is
  // expected; the file must never hold a mix of both.
  const int moved = move_replace(from.c_str(), to.c_str());
  ASSERT_TRUE(read_whole_file(to, &content));
  EXPECT_EQ(content, moved == 0 ? "dritter" : "neuer") << "one or the other, never a mix";
  // Clears the read-only attribute again so the target is left writable.
  set_path_attributes(to.c_str(), 0);
}

// file_move_to renames the file behind an open handle; the last argument allows replacing an
// existing target.
TEST_F(FileTest, AnOpenNewFileMovesOverItsFinalNameAndStaysOpen) {
  const std::string from = temp.path("neu.tmp");
  const std::string to = temp.path("ziel.txt");
  ASSERT_NO_FATAL_FAILURE(write_whole_file(to, "alt"));
  FileRef f = file_open(from.c_str(), "x");
  ASSERT_NE(f, 0u);
  ASSERT_EQ(file_write("neu", 1, 3, f), 3u);
  EXPECT_EQ(file_move_to(f, from.c_str(), to.c_str(), 1), 0) << "over a file";
  // Writing after the move lands in the moved file: "neu" then "er" reads "neuer" under the new
  // name.
  EXPECT_EQ(file_write("er", 1, 2, f), 2u) << "still open";
  EXPECT_EQ(file_close(f), 0);
  std::string content;
  ASSERT_TRUE(read_whole_file(to, &content));
  EXPECT_EQ(content, "neuer");
  EXPECT_FALSE(file_exists(from));

  // Windows does not replace a read-only file (Wine does): one file or the
  // other, never a mix, and the new one still where it was when not moved.
  ASSERT_NO_FATAL_FAILURE(make_read_only(to));
  f = file_open(from.c_str(), "x");
  ASSERT_NE(f, 0u);
  ASSERT_EQ(file_write("dritter", 1, 7, f), 7u);
  const int moved = file_move_to(f, from.c_str(), to.c_str(), 1);
  EXPECT_EQ(file_close(f), 0);
  ASSERT_TRUE(read_whole_file(to, &content));
  EXPECT_EQ(content, moved == 0 ? "dritter" : "neuer") << "over a read-only file";
  // When the move is refused the source must still exist; when it succeeds it must be gone.
  EXPECT_EQ(file_exists(from), moved != 0);
  set_path_attributes(to.c_str(), 0);
  // Handle 0 fails with 1 even though both names are valid.
  EXPECT_EQ(file_move_to(0, from.c_str(), to.c_str(), 1), 1) << "no file";

  // Without replace, only to a free name.
  remove_file(from.c_str());
  // The target is restored to "neuer" so the refused move below can be seen to leave it alone.
  ASSERT_NO_FATAL_FAILURE(write_whole_file(to, "neuer"));
  f = file_open(from.c_str(), "x");
  ASSERT_NE(f, 0u);
  ASSERT_EQ(file_write("dritter", 1, 7, f), 7u);
  // Without replace, a taken target name is refused with 1, and the handle stays usable for the
  // next move.
  EXPECT_EQ(file_move_to(f, from.c_str(), to.c_str(), 0), 1) << "to a taken name";
  EXPECT_NE(path_attributes(from.c_str()), -1) << "still there (and open)";
  const std::string free_name = temp.path("frei.txt");
  // The same handle then moves to a free name, so a refused move leaves nothing half done.
  EXPECT_EQ(file_move_to(f, from.c_str(), free_name.c_str(), 0), 0) << "to a free name";
  EXPECT_EQ(file_close(f), 0);
  EXPECT_FALSE(file_exists(from));
  ASSERT_TRUE(read_whole_file(to, &content));
  EXPECT_EQ(content, "neuer");
  ASSERT_TRUE(read_whole_file(free_name, &content));
  EXPECT_EQ(content, "dritter");
}

// A provisional file exists while open but disappears on close unless file_keep was called before
// closing.
TEST_F(FileTest, AProvisionalFileStaysOnlyWhenKept) {
  const std::string name = temp.path("neu.txt");
  FileRef f = file_create_provisional(name.c_str());
  ASSERT_NE(f, 0u);
  EXPECT_EQ(file_write("ab", 1, 2, f), 2u);
  EXPECT_NE(path_attributes(name.c_str()), -1) << "there while it is open";
  EXPECT_EQ(file_close(f), 0);
  EXPECT_FALSE(file_exists(name)) << "closed unkept";

  f = file_create_provisional(name.c_str());
  ASSERT_NE(f, 0u);
  EXPECT_EQ(file_write("abc", 1, 3, f), 3u);
  EXPECT_EQ(file_keep(f), 0);
  EXPECT_EQ(file_close(f), 0);
  std::string content;
  ASSERT_TRUE(read_whole_file(name, &content));
  EXPECT_EQ(content, "abc") << "kept";

  // Like mode "x", creation fails where a file already stands, and that file keeps its content.
  EXPECT_EQ(file_create_provisional(name.c_str()), 0u) << "a file is there";
  ASSERT_TRUE(read_whole_file(name, &content));
  EXPECT_EQ(content, "abc") << "the file there is untouched";
  // file_keep also follows the convention of returning 1 for handle 0.
  EXPECT_EQ(file_keep(0), 1) << "no file";
}

// The temporary folder's removal must never reach through a link to what
// lies outside the folder.
TEST_F(FileTest, RemoveTreeRemovesLinksNeverWhatTheyNameAndReadOnlyFilesToo) {
  const std::string outside = temp.path("draussen");
  ASSERT_EQ(make_dir(outside.c_str()), DIR_MADE);
  ASSERT_NO_FATAL_FAILURE(write_whole_file(outside + "/bleibt.txt", "x"));
  const std::string tree = temp.path("baum");
  ASSERT_EQ(make_dir(tree.c_str()), DIR_MADE);
  ASSERT_EQ(make_dir((tree + "/unter").c_str()), DIR_MADE);
  ASSERT_NO_FATAL_FAILURE(write_whole_file(tree + "/unter/nur-lesen.txt", "x"));
  ASSERT_NO_FATAL_FAILURE(make_read_only(tree + "/unter/nur-lesen.txt"));
#ifdef _WIN32
  // Making a link can fail, on Windows often for lack of rights; the checks below still run and
  // the message tells which case applied.
  const bool linked = CreateSymbolicLinkW(native_files::wide_path(tree + "/verweis").c_str(),
                                          native_files::wide_path(outside).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;
#else
  const bool linked = symlink(outside.c_str(), (tree + "/verweis").c_str()) == 0;
#endif
  // remove_tree returns 0 after removing everything, the read-only file included, and -1 once the
  // tree is gone.
  EXPECT_EQ(remove_tree(tree.c_str()), 0);
  EXPECT_EQ(path_attributes(tree.c_str()), -1);
  EXPECT_TRUE(file_exists(outside + "/bleibt.txt")) << (linked ? "the link was followed" : "no link could be made");
  EXPECT_EQ(remove_tree(tree.c_str()), -1) << "already gone";
  // The outside folder must still hold its file, so removing it as empty is refused with -1.
  EXPECT_EQ(remove_empty_folder(outside.c_str()), -1) << "not empty";
}

// ---- The tree removal's walk -------------------------------------------------

// A tree of names in memory, as the system's calls would show it, and every
// call the walk makes on it.
struct FakeTree {
  // Full paths with '/' map to TreeEntry values; as the expected calls bear out, the three flags
  // mark a folder, a link and a read-only name, in that order.
  std::map<std::string, TreeEntry> entries;
  // Every call in order, as a verb and a path, for comparison with the expected walk.
  std::vector<std::string> calls;
};
// The callbacks are plain function pointers with no context, so they reach the tree through this
// pointer; the test sets it and resets it to nullptr.
FakeTree* fake_tree;

// An unknown path returns false, the way a missing name would look to the walk.
bool fake_inspect(const char* path, TreeEntry* entry) {
  fake_tree->calls.push_back(std::string("inspect ") + path);
  const auto found = fake_tree->entries.find(path);
  if (found == fake_tree->entries.end()) return false;
  *entry = found->second;
  return true;
}
// Only records the call; clearing always succeeds here.
bool fake_clear_read_only(const char* path) {
  fake_tree->calls.push_back(std::string("clear ") + path);
  return true;
}
// Succeeds only if the name was present, so removing the same name twice would show as a failure.
bool fake_remove(const char* kind, const char* path) {
  fake_tree->calls.push_back(std::string(kind) + " " + path);
  return fake_tree->entries.erase(path) == 1;
}
bool fake_remove_file(const char* path) { return fake_remove("file", path); }
bool fake_remove_folder(const char* path) { return fake_remove("folder", path); }
// Children are names with the folder's prefix and no further '/': under "t", "t/datei" is listed
// but "t/verweis/draussen" is not.
bool fake_list(char* path, uint32_t length, void (*found)(void*, uint32_t), void* context) {
  fake_tree->calls.push_back(std::string("list ") + path);
  const std::string folder = std::string(path) + "/";
  std::vector<std::string> names;
  for (const auto& entry : fake_tree->entries) {
    const std::string& name = entry.first;
    if (name.compare(0, folder.size(), folder) == 0 && name.find('/', folder.size()) == std::string::npos) {
      names.push_back(name.substr(folder.size()));
    }
  }
  // Names are gathered before any callback runs, because the callback may remove entries and the
  // map must not change during iteration.
  for (const std::string& name : names) {
    const std::string part = "/" + name;
    // The child name is written into the caller's buffer after the folder: for "t" with length 1,
    // "t/datei" is passed with length 7, terminator included in the copy.
    memcpy(path + length, part.c_str(), part.size() + 1);
    found(context, length + static_cast<uint32_t>(part.size()));
    // Restores the terminator so the buffer names the folder again before the next child.
    path[length] = '\0';
  }
  return true;
}

// A link is removed as it is and nothing else is done to it: clearing its
// read-only attribute would reach through it (Windows reports a link's own
// attributes, Wine those of what a link to a folder names), and entering it
// would remove what lies outside. Plain read-only names are cleared first.
TEST(TreeRemoval, ALinkIsOnlyEverRemovedItself) {
  FakeTree tree;
  fake_tree = &tree;
  // The map orders children as datei, dateiverweis, verweis, which fixes the order of the expected
  // calls.
  tree.entries = {{"t", {true, false, false}},
                  {"t/datei", {false, false, true}},
                  {"t/dateiverweis", {false, true, true}},
                  {"t/verweis", {true, true, true}},
                  {"t/verweis/draussen", {false, false, true}}};
  const TreeCalls calls = {fake_inspect, fake_clear_read_only, fake_remove_file, fake_remove_folder, fake_list};
  // The walk and fake_list append child names into this buffer, so it needs room for the longest
  // path.
  std::vector<char> path(PATH_SIZE);
  // Two bytes copy "t" and its terminator; the length passed below is 1.
  memcpy(path.data(), "t", 2);
  EXPECT_TRUE(remove_tree_with(calls, path.data(), 1));
  // Only the plain read-only file is cleared; both links are removed at once without being cleared
  // or listed, and "t" goes last after its children.
  const std::vector<std::string> expected = {
      "inspect t",      "list t",
      "inspect t/datei", "clear t/datei", "file t/datei",
      "inspect t/dateiverweis", "file t/dateiverweis",
      "inspect t/verweis", "folder t/verweis",
      "folder t"};
  EXPECT_EQ(expected, tree.calls);
  EXPECT_EQ(1u, tree.entries.count("t/verweis/draussen")) << "what the link names stays";
  fake_tree = nullptr;
}

TEST_F(FileTest, NamesAreUtf8) {
  // The name mixes three-byte and four-byte UTF-8 characters.
  const std::string name = temp.path("\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.txt");   // Japanese and an emoji
  ASSERT_NO_FATAL_FAILURE(write_whole_file(name, "x"));
  EXPECT_NE(path_attributes(name.c_str()), -1);
#ifdef _WIN32
  // The system stores the name in UTF-16: the emoji as a surrogate pair.
  const wchar_t wide[] = L"\u65E5\u672C-\U0001F600.txt";
  WIN32_FIND_DATAW found;
  const std::string pattern = temp.root() + "\\*.txt";
  wchar_t wide_pattern[MAX_PATH];
  MultiByteToWideChar(CP_UTF8, 0, pattern.c_str(), -1, wide_pattern, MAX_PATH);
  HANDLE search = FindFirstFileW(wide_pattern, &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  // The fresh temporary folder holds only this .txt file, so the first match is the one just
  // written.
  EXPECT_EQ(std::wstring(found.cFileName), std::wstring(wide));
  // Bytes that are no UTF-8 name nothing here.
  EXPECT_EQ(file_open(temp.path("\xFF.txt").c_str(), "wb"), 0u);
#endif
}

// ---- Code pages -------------------------------------------------------------

class CodePageTest : public ::testing::Test {
 protected:
  // The expected bytes below assume these two code pages; the posix build has no such check and
  // always runs.
  void SetUp() override {
#ifdef _WIN32
    // Wine takes the code pages from the locale; de_DE gives these two.
    if (GetOEMCP() != 850 || GetACP() != 1252) {
      GTEST_SKIP() << "needs OEM code page 850 and ANSI 1252, have " << GetOEMCP() << " and " << GetACP();
    }
#endif
  }
};

TEST_F(CodePageTest, OemAndAnsiTextBecomeUtf8) {
  char out[64];
  // The length 18 is passed explicitly; the conversion uses exactly those bytes.
  EXPECT_TRUE(oem_to_utf8("\x9A" "bersicht f\x81r K\x94ln", 18, out, sizeof out));
  EXPECT_STREQ(out, "\xC3\x9C" "bersicht f\xC3\xBCr K\xC3\xB6ln");
  EXPECT_TRUE(ansi_to_utf8("\xDC" "ber \x80", 6, out, sizeof out));
  EXPECT_STREQ(out, "\xC3\x9C" "ber \xE2\x82\xAC");   // the euro sign takes three bytes
  EXPECT_TRUE(oem_to_utf8("\xB3\xC9", 2, out, sizeof out));
  EXPECT_STREQ(out, "\xE2\x94\x82\xE2\x95\x94");      // box drawing
  // Only the given bytes, and a text that does not fit is cut between characters.
  EXPECT_TRUE(oem_to_utf8("ab", 1, out, sizeof out));
  EXPECT_STREQ(out, "a");
  // Four bytes hold "a", one two-byte character and the terminator; the second does not fit, so
  // the call returns false with the text cut after the whole character.
  EXPECT_FALSE(oem_to_utf8("a\x81\x81", 3, out, 4));
  EXPECT_STREQ(out, "a\xC3\xBC");
}

TEST_F(CodePageTest, Utf8BecomesAnsi) {
  char out[16];
  EXPECT_TRUE(utf8_to_ansi("\xC3\x9C" "ber \xE2\x82\xAC", out, sizeof out));
  EXPECT_STREQ(out, "\xDC" "ber \x80");
  // A character the code page lacks becomes a byte of it all the same (a
  // look-alike on Windows, '?' here), never nothing; no room: false.
  EXPECT_TRUE(utf8_to_ansi("a\xD0\x96" "b", out, sizeof out));
  EXPECT_EQ(3u, strlen(out));
  EXPECT_EQ('a', out[0]);
  EXPECT_EQ('b', out[2]);
  // "abcdef" needs seven bytes with its terminator but only four are given, so the call reports
  // false.
  EXPECT_FALSE(utf8_to_ansi("abcdef", out, 4));
}

TEST_F(CodePageTest, OemToAnsiConvertsInPlace) {
  char text[] = "\x9A" "bersicht f\x81r K\x94ln";
  // Each byte maps to one byte, so the conversion works in place without changing the length.
  oem_to_ansi(text);
  EXPECT_STREQ(text, "\xDC" "bersicht f\xFCr K\xF6ln");
}

#ifndef _WIN32
// Windows picks look-alikes for some of these; the posix build does not.
TEST_F(CodePageTest, CharactersMissingFromAnsiBecomeQuestionMarksOnPosix) {
  // Neither of the first two bytes exists in the ANSI code page here, so each becomes '?'.
  char text[] = "\xB3\xC9x";  // box drawing characters, then a letter
  oem_to_ansi(text);
  EXPECT_STREQ(text, "??x");
}
#endif

// ---- Folders and the environment ---------------------------------------------

TEST(EnvironmentTest, CurrentAndTemporaryFolders) {
  char folder[PATH_SIZE];
  ASSERT_TRUE(current_folder(folder, sizeof folder));
  EXPECT_NE(path_attributes(folder) & static_cast<int32_t>(ATTRIBUTE_FOLDER), 0);
  // A two-byte buffer cannot hold the folder path, so the call returns false.
  EXPECT_FALSE(current_folder(folder, 2)) << "does not fit";
  ASSERT_TRUE(temp_folder(folder, sizeof folder));
  // The temporary folder is returned with a trailing separator on both systems.
  const char last = folder[strlen(folder) - 1];
  EXPECT_TRUE(last == '/' || last == '\\') << folder;
}

TEST(EnvironmentTest, ReferencesToExistingVariablesAreExpanded) {
#ifdef _WIN32
  SetEnvironmentVariableA("QUARVO_PROBE", "wert");
#else
  // The probe variable is set for this process only, before any expansion is tried.
  setenv("QUARVO_PROBE", "wert", 1);
#endif
  struct Case {
    const char* raw;
    const char* expanded;
  } cases[] = {
      {"%QUARVO_PROBE%", "wert"},
      {"a%QUARVO_PROBE%b%QUARVO_PROBE%", "awertbwert"},
      {"%QUARVO_FEHLT%|100%|%s%n", "%QUARVO_FEHLT%|100%|%s%n"},
      {"%", "%"},
      {"kein Verweis", "kein Verweis"},
  };
  for (const Case& c : cases) {
    char out[64];
    ASSERT_TRUE(expand_environment(c.raw, out, sizeof out)) << c.raw;
    EXPECT_STREQ(out, c.expanded);
  }
  // "wert" plus its terminator needs five bytes, one more than the four given, so the expansion
  // reports false.
  char small[4];
  EXPECT_FALSE(expand_environment("%QUARVO_PROBE%", small, sizeof small)) << "does not fit";
}

// ---- Memory -----------------------------------------------------------------

TEST(MemoryTest, AllocatedBlocksHoldTheirBytes) {
  const uint32_t kBytes = 100000;
  unsigned char* block = static_cast<unsigned char*>(mem_alloc(kBytes));
  ASSERT_NE(block, nullptr);
  // mem_fill returns its destination; the first and last bytes show the whole block was filled.
  EXPECT_EQ(mem_fill(block, 0x5A, kBytes), block);
  EXPECT_EQ(block[0], 0x5A);
  EXPECT_EQ(block[kBytes - 1], 0x5A);
  mem_free(block);
  // mem_free is expected to accept a null pointer without effect.
  mem_free(nullptr);
}

TEST(MemoryTest, FillTouchesOnlyItsRange) {
  unsigned char buffer[8];
  for (unsigned char& b : buffer) b = kUntouched;
  // Only the low byte of 0x1A5 is stored, so each of the three bytes becomes 0xA5.
  EXPECT_EQ(mem_fill(buffer + 2, 0x1A5, 3), buffer + 2) << "value is used as a byte";
  const unsigned char expected[8] = {kUntouched, kUntouched, 0xA5, 0xA5, 0xA5, kUntouched, kUntouched, kUntouched};
  EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 8), std::vector<unsigned char>(expected, expected + 8));
  // A count of 0 writes nothing, leaving the first byte untouched.
  mem_fill(buffer, 0, 0);
  EXPECT_EQ(buffer[0], kUntouched);
}

TEST(MemoryTest, CopyMovesExactlyNBytes) {
  const char source[] = "0123456789";
  char target[12];
  for (char& b : target) b = kUntouched;
  // mem_copy returns the destination and copies exactly four bytes; the byte after them keeps its
  // marker.
  EXPECT_EQ(mem_copy(target, source, 4), target);
  EXPECT_EQ(std::string(target, 4), "0123");
  EXPECT_EQ(target[4], static_cast<char>(kUntouched));
  // A count of 0 copies nothing, so the first byte remains '0'.
  mem_copy(target, "zz", 0);
  EXPECT_EQ(target[0], '0');
}

// ---- Texts ------------------------------------------------------------------

TEST(TextTest, LengthCountsBytesBeforeTheTerminator) {
  EXPECT_EQ(text_length(""), 0u);
  EXPECT_EQ(text_length("abc"), 3u);
  // Bytes above 0x7F count like any other; the length is in bytes, not characters.
  EXPECT_EQ(text_length("\xDC\xFF" "x"), 3u);
}

// text_copy returns the terminator it wrote, so the next copy starts there; "ab", "" and "cde" end
// at offset 5, and byte 6 keeps its marker.
TEST(TextTest, CopyReturnsTheTerminatorSoCopiesChain) {
  char buffer[16];
  for (char& b : buffer) b = kUntouched;
  char* end = text_copy(buffer, "ab");
  EXPECT_EQ(end, buffer + 2);
  EXPECT_EQ(*end, '\0');
  end = text_copy(end, "");
  EXPECT_EQ(end, buffer + 2);
  end = text_copy(end, "cde");
  EXPECT_EQ(end, buffer + 5);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(buffer[6], static_cast<char>(kUntouched));
}

TEST(TextTest, AppendReturnsTheStartOfTheText) {
  char buffer[16] = "";
  // text_append returns the start of the destination and adds to its end; an empty addition
  // changes nothing.
  EXPECT_EQ(text_append(buffer, "C:\\dir"), buffer);
  EXPECT_EQ(text_append(buffer, "\\file.txt"), buffer);
  EXPECT_STREQ(buffer, "C:\\dir\\file.txt");
  EXPECT_EQ(text_append(buffer, ""), buffer);
  EXPECT_STREQ(buffer, "C:\\dir\\file.txt");
}

TEST(TextTest, CopyMaxStopsAtTheLimitOrAfterTheTerminator) {
  struct Case {
    const char* src;
    uint32_t n;
    size_t written;  // bytes written, equal to the returned offset
  };
  // Traced: with limit 5, "abc" writes three letters and the terminator, 4 bytes, then stops; with
  // limit 3 no terminator is written; the empty text writes only its terminator; limit 0 writes
  // nothing.
  const Case cases[] = {
      {"abc", 2, 2}, {"abc", 3, 3}, {"abc", 4, 4}, {"abc", 5, 4}, {"", 3, 1}, {"abc", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.src << "\" limit " << c.n);
    char buffer[8];
    for (char& b : buffer) b = kUntouched;
    char* end = text_copy_max(buffer, c.src, c.n);
    EXPECT_EQ(end - buffer, static_cast<ptrdiff_t>(c.written));
    EXPECT_EQ(std::string(buffer, c.written), std::string(c.src, c.written));
    // Bytes beyond those written keep their marker: the copy does not pad with zeros up to the
    // limit.
    for (size_t i = c.written; i < sizeof buffer; ++i) {
      EXPECT_EQ(buffer[i], static_cast<char>(kUntouched)) << "byte " << i;
    }
  }
}

TEST(TextTest, CompareMaxTellsEqualFromDifferent) {
  struct Case {
    const char* a;
    const char* b;
    uint32_t n;
    int result;
  };
  // The result is 0 for equal and -1 for different in either order, high bytes included; with a
  // limit of 0 any texts compare equal.
  const Case cases[] = {
      {"ab", "abc", 2, 0},   {"ab", "abc", 3, -1},  {"b", "a", 1, -1},   {"a", "b", 1, -1},
      {"abc", "abc", 10, 0}, {"abc", "abd", 2, 0},  {"abc", "abd", 3, -1}, {"", "", 5, 0},
      {"", "a", 5, -1},      {"x", "y", 0, 0},      {"\xFC", "\x7C", 1, -1}, {"\x7C", "\xFC", 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_compare_max(c.a, c.b, c.n), c.result) << "\"" << c.a << "\" vs \"" << c.b << "\" limit " << c.n;
  }
}

TEST(TextTest, CompareMaxReadsNoFurtherThanTheLimit) {
  // Four-byte signatures carry no terminator; reading a fifth byte would
  // leave these arrays.
  const char found[4] = {'P', 'K', 5, 6};
  const char wanted[4] = {'P', 'K', 5, 6};
  const char other[4] = {'P', 'K', 3, 4};
  // Exactly four bytes are compared, so arrays without a terminator can be matched.
  EXPECT_EQ(text_compare_max(found, wanted, sizeof wanted), 0);
  EXPECT_EQ(text_compare_max(found, other, sizeof other), -1);
}

}  // namespace
