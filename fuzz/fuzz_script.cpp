// libFuzzer target for what the stub parses from the end of its own file
// before it extracts anything: the PE headers that bound the signed part, the
// end record whose comment is the script, and the script itself: its
// Language line, the presets as the dialogs of either language read them,
// and the Delete lines. The setup program is never launched here.
//
// Each input is a whole program file, written to in.exe in a sandbox. The
// comment is read as the stub reads it, converted and interpreted; a
// TempMode line makes its folder inside the sandbox's temp/ (TMPDIR), and
// the Delete lines run with the sandbox's dest/ as the current folder. Every
// name handed to remove_file is checked before it acts (wrapped at link
// time): it must stay inside dest/. Afterwards a file beside dest/ must
// still be there. A failed check prints "harness check failed: " and aborts.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <type_traits>

#include "engine/entry_name.h"
#include "engine/extract.h"
#include "engine/signed_bound.h"
#include "platform/platform.h"
#include "script/comment_reader.h"
#include "script/script_interpreter.h"
#include "tests/support/recording_ui.h"

namespace {

std::string sandbox;
std::string program_path;   // sandbox/in.exe
std::string dest_path;      // sandbox/dest: the current folder of the Delete pass
std::string canary_path;    // sandbox/keep.txt: beside dest, never deleted
std::string temp_path;      // sandbox/temp: TMPDIR, where TempMode makes its folders
bool guard_on = false;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  fprintf(stderr, "harness check failed: %s: %s\n", what, detail.c_str());
  abort();
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot write", path);
  size_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd, data + done, size - done);
    if (put <= 0) fail("cannot write", path);
    done += static_cast<size_t>(put);
  }
  close(fd);
}

void make_sandbox() {
  char pattern[] = "/tmp/sfx-script-XXXXXX";
  const char* base = getenv("TMPDIR");
  std::string folder = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/sfx-script-XXXXXX";
  if (mkdtemp(&folder[0]) == nullptr && mkdtemp(pattern) == nullptr) fail("no sandbox", folder);
  sandbox = folder;
  program_path = sandbox + "/in.exe";
  dest_path = sandbox + "/dest";
  canary_path = sandbox + "/keep.txt";
  temp_path = sandbox + "/temp";
  mkdir(dest_path.c_str(), 0755);
  mkdir(temp_path.c_str(), 0755);
  write_file(canary_path, reinterpret_cast<const uint8_t*>("x"), 1);
  setenv("TMPDIR", temp_path.c_str(), 1);
  if (chdir(dest_path.c_str()) != 0) fail("cannot enter", dest_path);
}

}  // namespace

// remove_file wrapped with the linker's --wrap: a name that would leave the
// current folder, dest/, ends the run before anything is removed.
static_assert(std::is_same_v<decltype(&remove_file), int (*)(const char*)>);
extern "C" {
int __real__Z11remove_filePKc(const char* path);
int __wrap__Z11remove_filePKc(const char* path) {
  if (guard_on && !name_stays_inside(path)) fail("a Delete line reaches outside the destination", path);
  return __real__Z11remove_filePKc(path);
}
}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (sandbox.empty()) make_sandbox();
  write_file(program_path, data, size);

  // The bound alone, on the bytes as they are: never past the file.
  const uint32_t headers = size < PE_HEADERS_READ ? static_cast<uint32_t>(size) : PE_HEADERS_READ;
  if (signed_data_end(data, headers, size) > size) fail("bound past the file", std::to_string(size));

  recording_ui::reset();
  // The comment exactly as the stub reads it (OEM, or UTF-8 behind the mark).
  char* comment = nullptr;
  int32_t length = 0;
  const FileRef program_file = file_open(program_path.c_str(), "rb");
  read_comment(program_file, &comment, &length);
  file_close(program_file);
  if (comment != nullptr) {
    if (length < 0 || static_cast<size_t>(length) > 3 * size) fail("comment length", std::to_string(length));
    const std::string text(comment, static_cast<size_t>(length));
    mem_free(comment);

    const LanguageChoice choice = script_language(text.c_str());
    if (choice != CHOOSE_GERMAN && choice != CHOOSE_ENGLISH && choice != CHOOSE_AUTO) fail("language", "");
    // The presets as the dialogs of either language read them.
    ScriptStep* step = static_cast<ScriptStep*>(mem_alloc(sizeof(ScriptStep)));
    for (ScriptLanguage shown : {LANGUAGE_GERMAN, LANGUAGE_ENGLISH}) {
      ScriptCursor cursor = presets_cursor(text.c_str(), shown);
      while (next_script_step(&cursor, step)) {
        if (text_length(step->value) >= SCRIPT_VALUE_SIZE) fail("value too long", "");
        if (step->effect == EFFECT_TEMP_MODE) {
          const std::string folder = step->folder;
          if (folder.compare(0, temp_path.size(), temp_path) != 0) fail("temporary folder outside TMPDIR", folder);
          if (remove_empty_folder(step->folder) != 0) fail("temporary folder not made", folder);
        }
      }
    }
    mem_free(step);
    guard_on = true;
    run_delete_lines(text.c_str());
    guard_on = false;
  }
  struct stat info;
  if (stat(canary_path.c_str(), &info) != 0) fail("the file beside the destination is gone", canary_path);
  return 0;
}
