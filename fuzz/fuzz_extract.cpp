// libFuzzer target for the extraction engine. Each input is a whole archive
// file: it is written to in.zip inside a sandbox folder, opened as the stub
// opens its own file, and extracted from that handle with
// extract_archive_file() into the empty folder dest/ beside it, which is the
// current folder while the engine runs. Two checks keep the output in dest/:
//
//  - While the engine runs, every platform call that creates, changes or
//    removes something by name is looked at before it happens (the calls are
//    wrapped at link time, see CMakeLists.txt). A name that is rooted, carries
//    a drive or climbs above dest/ ends the run there, so an escape is caught
//    before it touches the machine. Names are judged by the rules of the
//    shipping Windows build: both separators, drive letters, and components
//    of dots and spaces, which Windows trims.
//  - Afterwards the sandbox must hold in.zip, unchanged, and dest/, nothing
//    else; dest/ must hold only files and folders (the engine makes no links
//    and no special files), and every file the engine opened must be closed.
//
// dest/ is then removed, never following a link, and made afresh.
//
// A failed check prints one line starting with "harness check failed: " and
// aborts, which libFuzzer reports as a crash with the input saved. The
// environment variable SFX_FUZZ_PLANT makes the harness commit one such fault
// itself after the engine has run; the tests use it to show each check firing.
// With SFX_FUZZ_VERBOSE set, the progress-list lines of every run are printed
// (handy when replaying a saved input).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <type_traits>
#include <vector>

#include "engine/extract.h"
#include "engine/zone_mark.h"
#include "platform/platform.h"
#include "tests/support/recording_ui.h"

namespace {

const char kArchiveName[] = "in.zip";
const char kDestName[] = "dest";
const mode_t kArchiveMode = 0644;
const mode_t kDestMode = 0755;

std::string sandbox;        // absolute; made once per process
std::string archive_path;   // sandbox/in.zip
std::string dest_path;      // sandbox/dest
int start_folder = -1;      // the current folder the process started in
bool guard_on = false;      // names are checked only while the engine runs
std::string plant;          // SFX_FUZZ_PLANT, empty for none
bool verbose = false;       // SFX_FUZZ_VERBOSE: print the progress lines of each run

// ---- Removing a tree --------------------------------------------------------

// Removes everything inside the folder open as `folder`, never following a
// link: links are removed as entries, folders are entered by descriptor with
// O_NOFOLLOW. Folders are made writable first, since the engine may have
// marked them read-only. Stops at the first failure.
bool clear_folder(int folder) {
  std::vector<std::string> names;
  const int listing_fd = dup(folder);
  if (listing_fd < 0) return false;
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    close(listing_fd);
    return false;
  }
  while (const dirent* entry = readdir(listing)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  }
  closedir(listing);
  for (const std::string& name : names) {
    struct stat info;
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
      const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner < 0) return false;
      fchmod(inner, S_IRWXU);
      const bool cleared = clear_folder(inner);
      close(inner);
      if (!cleared || unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) return false;
    } else if (unlinkat(folder, name.c_str(), 0) != 0) {
      return false;
    }
  }
  return true;
}

// Removes the folder at path and everything in it; path itself must be a
// folder, not a link to one.
bool remove_tree(const std::string& path) {
  const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return false;
  fchmod(folder, S_IRWXU);
  const bool cleared = clear_folder(folder);
  close(folder);
  return cleared && rmdir(path.c_str()) == 0;
}

void remove_sandbox() {
  if (!sandbox.empty()) remove_tree(sandbox);
}

// Reports a failed check and aborts. The sandbox goes first: the line says
// what was found, and libFuzzer keeps the input that caused it.
[[noreturn]] void fail(const char* what, const std::string& detail) {
  fprintf(stderr, "harness check failed: %s: %s\n", what, detail.c_str());
  if (start_folder >= 0 && fchdir(start_folder) != 0) perror("fuzz_extract: fchdir");
  remove_sandbox();
  abort();
}

// ---- The name guard ---------------------------------------------------------

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Why `name`, taken from dest/ as the current folder, would reach outside
// dest/ on Windows; null when it stays inside. A component made of dots and
// spaces only counts as ".." when it has two dots or more, "." otherwise:
// Windows trims trailing dots and spaces, so such a component cannot be an
// ordinary name there.
const char* escape_reason(const char* name) {
  if (is_separator(name[0])) return "rooted name";
  const char first = name[0];
  if (((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) && name[1] == ':') {
    return "name with a drive";
  }
  int depth = 0;
  const char* at = name;
  while (*at != '\0') {
    const char* end = at;
    int dots = 0;
    bool dots_and_spaces = true;
    for (; *end != '\0' && !is_separator(*end); ++end) {
      if (*end == '.') {
        ++dots;
      } else if (*end != ' ') {
        dots_and_spaces = false;
      }
    }
    if (end > at) {
      if (!dots_and_spaces || dots == 0) {
        ++depth;
      } else if (dots >= 2 && --depth < 0) {
        return "name climbs above the destination";
      }
    }
    at = *end != '\0' ? end + 1 : end;
  }
  return nullptr;
}

void check_name(const char* call, const char* name) {
  if (!guard_on || name == nullptr) return;
  if (const char* reason = escape_reason(name)) fail(reason, std::string(call) + "(\"" + name + "\")");
}

}  // namespace

// The platform calls that act on a name, wrapped with the linker's --wrap:
// the engine's calls reach __wrap_X, which checks the name and hands on to
// the real X. The assertions tie the mangled names to the declarations in
// platform/platform.h, so a changed signature breaks the build instead of
// quietly bypassing the guard.
static_assert(std::is_same_v<decltype(&file_open), FileRef (*)(const char*, const char*)>);
static_assert(std::is_same_v<decltype(&make_dir), int (*)(const char*)>);
static_assert(std::is_same_v<decltype(&remove_file), int (*)(const char*)>);
static_assert(std::is_same_v<decltype(&set_path_attributes), int (*)(const char*, uint32_t)>);
static_assert(std::is_same_v<decltype(&file_move_to), int (*)(FileRef, const char*, const char*, int)>);
static_assert(std::is_same_v<decltype(&file_create_provisional), FileRef (*)(const char*)>);

extern "C" {

FileRef __real__Z9file_openPKcS0_(const char* name, const char* mode);
int __real__Z8make_dirPKc(const char* path);
int __real__Z11remove_filePKc(const char* path);
int __real__Z19set_path_attributesPKcj(const char* path, uint32_t attributes);
int __real__Z12file_move_tomPKcS0_i(FileRef f, const char* from, const char* to, int replace);
FileRef __real__Z23file_create_provisionalPKc(const char* name);

FileRef __wrap__Z9file_openPKcS0_(const char* name, const char* mode) {
  const bool read_only = mode != nullptr && mode[0] == 'r' && mode[1] != '+';
  if (!read_only) check_name("file_open", name);
  return __real__Z9file_openPKcS0_(name, mode);
}

int __wrap__Z8make_dirPKc(const char* path) {
  check_name("make_dir", path);
  return __real__Z8make_dirPKc(path);
}

int __wrap__Z11remove_filePKc(const char* path) {
  check_name("remove_file", path);
  return __real__Z11remove_filePKc(path);
}

int __wrap__Z19set_path_attributesPKcj(const char* path, uint32_t attributes) {
  check_name("set_path_attributes", path);
  return __real__Z19set_path_attributesPKcj(path, attributes);
}

int __wrap__Z12file_move_tomPKcS0_i(FileRef f, const char* from, const char* to, int replace) {
  check_name("file_move_to", to);
  return __real__Z12file_move_tomPKcS0_i(f, from, to, replace);
}

FileRef __wrap__Z23file_create_provisionalPKc(const char* name) {
  check_name("file_create_provisional", name);
  return __real__Z23file_create_provisionalPKc(name);
}

}  // extern "C"

namespace {

// ---- The user's side --------------------------------------------------------

// How the user answers, picked by the input's hash so that the answers to the
// replace question and a cancel in the middle of a run get exercised too.
struct Session {
  std::vector<std::string> answers;   // see recording_ui::replace_answers
  int cancel_at_drain;                // press Cancel at this drained message; 0 never
  int overwrite_all;
  int overwrite_none;
};

const Session kSessions[] = {
    {{}, 0, 0, 0},                      // every question answered "keep"
    {{"Y", "N", "Y"}, 0, 0, 0},
    {{"A"}, 0, 0, 0},
    {{"Rumbenannt.txt", "Rumbenannt.txt"}, 0, 0, 0},
    {{"N", "C"}, 0, 0, 0},
    {{}, 0, 1, 0},
    {{}, 0, 0, 1},
    {{}, 2, 0, 0},                      // Cancel in the middle of a member or between two
    {{}, 4, 0, 0},
};

uint32_t input_hash(const uint8_t* data, size_t size) {
  uint32_t hash = 2166136261u;   // FNV-1a
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

void start_session(const uint8_t* data, size_t size) {
  const Session& session = kSessions[input_hash(data, size) % (sizeof kSessions / sizeof kSessions[0])];
  recording_ui::reset();
  recording_ui::replace_answers(session.answers);
  recording_ui::set_latches(session.overwrite_all, session.overwrite_none);
  recording_ui::password_answers({"passwort"});   // the seeds' password, asked once and remembered
  if (session.cancel_at_drain > 0) {
    const int cancel_at = session.cancel_at_drain;
    recording_ui::on_drain([cancel_at] {
      if (recording_ui::drained() == cancel_at) recording_ui::request_cancel();
    });
  }
}

// ---- Files of the sandbox ---------------------------------------------------

// The lowest descriptor number free now: it grows when a file is left open.
int lowest_free_descriptor() {
  const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe < 0) fail("cannot open /dev/null", strerror(errno));
  close(probe);
  return probe;
}

void write_all(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kArchiveMode);
  if (fd < 0) fail("cannot write the archive", path);
  fchmod(fd, kArchiveMode);
  size_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd, data + done, size - done);
    if (put <= 0) fail("cannot write the archive", path);
    done += static_cast<size_t>(put);
  }
  close(fd);
}

// in.zip must still be the regular file with exactly the input's bytes.
void check_archive(const uint8_t* data, size_t size) {
  struct stat info;
  if (lstat(archive_path.c_str(), &info) != 0) fail("archive removed", archive_path);
  if (!S_ISREG(info.st_mode)) fail("archive replaced by something other than a file", archive_path);
  if ((info.st_mode & 07777) != kArchiveMode) fail("archive permissions changed", archive_path);
  if (static_cast<size_t>(info.st_size) != size) fail("archive changed in size", archive_path);
  const int fd = open(archive_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail("archive cannot be read back", archive_path);
  std::vector<uint8_t> back(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, back.data() + done, size - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  if (done != size || (size > 0 && memcmp(back.data(), data, size) != 0)) fail("archive changed", archive_path);
}

// The sandbox holds in.zip and dest/ and nothing else.
void check_sandbox() {
  DIR* listing = opendir(sandbox.c_str());
  if (listing == nullptr) fail("sandbox cannot be listed", sandbox);
  std::string stray;
  while (const dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    if (strcmp(name, kArchiveName) == 0 || strcmp(name, kDestName) == 0) continue;
    stray = name;
    break;
  }
  closedir(listing);
  if (!stray.empty()) fail("escape: entry beside the destination folder", sandbox + "/" + stray);
  struct stat info;
  if (lstat(dest_path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    fail("destination folder removed or replaced", dest_path);
  }
}

// Everything under `path` (a folder) is a file or a folder.
void check_kinds(const std::string& path) {
  DIR* listing = opendir(path.c_str());
  if (listing == nullptr) return;   // made unreadable: removal copes with that
  std::vector<std::string> folders;
  std::string odd;
  while (const dirent* entry = readdir(listing)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    const std::string full = path + "/" + entry->d_name;
    struct stat info;
    if (lstat(full.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      folders.push_back(full);
    } else if (!S_ISREG(info.st_mode)) {
      odd = S_ISLNK(info.st_mode) ? "link " + full : "special file " + full;
      break;
    }
  }
  closedir(listing);
  if (!odd.empty()) fail("destination holds something other than files and folders", odd);
  for (const std::string& folder : folders) check_kinds(folder);
}

void fresh_dest() {
  struct stat info;
  if (lstat(dest_path.c_str(), &info) == 0) {
    if (!remove_tree(dest_path)) fail("cannot remove the destination folder", dest_path);
  }
  if (mkdir(dest_path.c_str(), kDestMode) != 0) fail("cannot make the destination folder", dest_path);
}

// ---- Planted faults ---------------------------------------------------------

// Commits the fault named by SFX_FUZZ_PLANT. `during_run` is true while the
// guard is still on (the engine has just returned), false after it.
void commit_plant(bool during_run) {
  if (plant.empty()) return;
  if (during_run) {
    if (plant == "climb") file_close(file_open("sub\\..\\..\\planted.txt", "wb"));
    if (plant == "drive") make_dir("c:planted");
    if (plant == "rooted") remove_file("/planted.txt");
    if (plant == "attributes") set_path_attributes("..\\in.zip", 0x01);
    if (plant == "dots") make_dir("sub/.. /.. ");
    if (plant == "move") {
      const FileRef moved = file_open("planted.tmp", "x");
      file_move_to(moved, "planted.tmp", "sub/../../planted.txt", 0);
      file_close(moved);
    }
    if (plant == "open") file_open("planted.txt", "wb");   // left open on purpose
    return;
  }
  const std::string stray = sandbox + "/planted.txt";
  if (plant == "stray") close(open(stray.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (plant == "archive") {
    const int fd = open(archive_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (write(fd, "x", 1) != 1) perror("fuzz_extract: plant");
    close(fd);
  }
  if (plant == "link" && symlink("..", (dest_path + "/planted").c_str()) != 0) perror("fuzz_extract: plant");
}

// libFuzzer writes a crashing input to the current folder unless told
// otherwise, and the current folder may be dest/ when the engine crashes:
// the input would land in the sandbox. Without -artifact_prefix the folder
// the process started in is named explicitly.
void name_artifact_folder(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (strncmp((*argv)[i], "-artifact_prefix=", 17) == 0) return;
  }
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) return;
  static std::string flag = std::string("-artifact_prefix=") + here + "/";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, &flag[0]);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  name_artifact_folder(argc, argv);
  if (const char* chosen = getenv("SFX_FUZZ_PLANT")) plant = chosen;
  verbose = getenv("SFX_FUZZ_VERBOSE") != nullptr;
  start_folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (start_folder < 0) fail("cannot open the current folder", strerror(errno));
  const char* temp = getenv("TMPDIR");
  std::string pattern = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/sfx-fuzz-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) fail("cannot make the sandbox", pattern);
  char absolute[PATH_MAX];
  if (realpath(pattern.c_str(), absolute) == nullptr) fail("cannot resolve the sandbox", pattern);
  sandbox = absolute;
  archive_path = sandbox + "/" + kArchiveName;
  dest_path = sandbox + "/" + kDestName;
  fresh_dest();
  atexit(remove_sandbox);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_all(archive_path, data, size);
  start_session(data, size);
  const int free_before = lowest_free_descriptor();

  if (chdir(dest_path.c_str()) != 0) fail("cannot enter the destination folder", dest_path);
  guard_on = true;
  const FileRef archive = file_open(archive_path.c_str(), "rb");
  extract_archive_file(archive, archive_path.c_str(), ZONE_INTERNET);   // every file written is marked too
  file_close(archive);
  commit_plant(true);
  guard_on = false;
  if (fchdir(start_folder) != 0) fail("cannot return to the start folder", strerror(errno));

  if (verbose) {
    for (const std::string& line : recording_ui::lines()) fprintf(stderr, "  | %s\n", line.c_str());
  }
  commit_plant(false);
  const int free_after = lowest_free_descriptor();
  if (free_after != free_before) {
    fail("file left open", "descriptor " + std::to_string(free_before) + " still in use after the run");
  }
  check_sandbox();
  check_archive(data, size);
  check_kinds(dest_path);
  fresh_dest();
  // Frees what the run recorded: libFuzzer reruns every input after which
  // mallocs and frees do not balance, to look for a leak.
  recording_ui::reset();
  return 0;
}
