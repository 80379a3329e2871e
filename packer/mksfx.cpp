// mksfx: packs folders and files into a self-extracting archive: the stub,
// a ZIP archive of the inputs, and the script as the archive comment.
//
// Exit codes: 0 done; 1 an input cannot be read or cannot be packed (a name
// the stub would refuse, a size the format cannot hold); 2 bad options;
// 3 the output cannot be written. On any failure nothing is left at -o.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "packer/host_files.h"
#include "packer/names.h"
#include "packer/password_input.h"
#include "packer/script.h"
#include "packer/sfx_list.h"
#include "packer/sfx_writer.h"
#include "packer/stubs.h"

namespace {

enum ExitCode { EXIT_DONE = 0, EXIT_INPUT = 1, EXIT_USAGE = 2, EXIT_OUTPUT = 3 };

// Inputs larger than this show a progress line on a terminal.
constexpr uint64_t PROGRESS_FROM_BYTES = 16u << 20;

const char USAGE[] =
    "usage: mksfx [options] -o SETUP.EXE FOLDER|FILE...\n"
    "       mksfx --list SETUP.EXE\n"
    "\n"
    "Packs the inputs into a self-extracting archive: a folder's contents under\n"
    "names relative to it, a file under its own name.\n"
    "\n"
    "  -o, --output FILE     the SFX to write\n"
    "  -l, --level N         deflate level, 1 (fast) to 12 (small); default 9\n"
    "      --method M        deflate (the default), lzma or xz (with the x86 branch\n"
    "                        filter for Windows programs): smaller, slower to pack\n"
    "      --best            per file the smaller of deflate and LZMA (XZ with the\n"
    "                        x86 filter for Windows programs), or stored\n"
    "      --store           no compression\n"
    "      --arch x86|x64    the built-in stub for x86 (default: runs on every Windows,\n"
    "                        Arm64 included) or for x64\n"
    "      --admin           the built-in stub whose manifest asks for administrator rights\n"
    "      --stub FILE       another stub instead of a built-in one\n"
    "      --password        encrypt (AES-256) with a password read from standard input\n"
    "      --password-file F encrypt (AES-256) with the password in the first line of F\n"
    "      --zipcrypto       the traditional ZIP cipher instead of AES (weak)\n"
    "  script (the archive comment the stub runs; in this order after --script):\n"
    "      --script FILE     lines Key=Value, UTF-8\n"
    "      --path DIR        preset destination\n"
    "      --language de|en|auto   language of the dialogs (auto: the user's)\n"
    "      --title TEXT      caption of the dialog\n"
    "      --text TEXT       a line in the dialog's list (repeatable)\n"
    "      --silent          extract without waiting for the user\n"
    "      --overwrite 0|1|2 existing files: ask, replace, keep\n"
    "      --setup COMMAND   program to start after extraction\n"
    "      --tempmode QUESTION@TITLE   extract to a temporary folder, run Setup, remove it\n"
    "      --delete FILE     file to delete in the destination first (repeatable)\n"
    "  -h, --help            this text\n"
    "\n"
    "SOURCE_DATE_EPOCH, when set, clamps later file times to it and makes the\n"
    "encryption reproducible: each member's salt is derived from the epoch, its\n"
    "name and its content instead of drawn at random.\n";

// Filled in by parse. A non-empty list selects the listing mode. method holds the text of the
// option that chose the method, so a conflicting option can be named in the message; while it is
// empty, settings.method keeps its default.
struct Options {
  std::string output;
  std::vector<std::string> inputs;
  std::string list;
  std::string stub;
  std::string arch;   // empty: x86
  bool admin = false;
  PackSettings settings;
  ScriptOptions script;
  bool password_from_input = false;
  std::string password_file;
  bool zipcrypto = false;
  // Set only so that --level can be refused together with --method lzma or xz. The level itself
  // goes into settings.
  bool level_given = false;
  std::string method;   // the option that chose it: "--method xz", "--store"
};

int usage_error(const std::string& message) {
  fprintf(stderr, "mksfx: %s\n(mksfx --help shows the options)\n", message.c_str());
  return EXIT_USAGE;
}

int fail(int code, const std::string& message) {
  fprintf(stderr, "mksfx: %s\n", message.c_str());
  return code;
}

void warn(const std::string& message) { fprintf(stderr, "mksfx: warning: %s\n", message.c_str()); }

// Parses the arguments; returns -1 to go on, else the exit code.
int parse(const std::vector<std::string>& args, Options& o) {
  // Options that take a value, and the script key each one writes.
  static const std::map<std::string, std::string> key_options = {
      {"--path", "Path"}, {"--title", "Title"}, {"--text", "Text"}, {"--setup", "Setup"},
      {"--tempmode", "TempMode"}, {"--delete", "Delete"}, {"--overwrite", "Overwrite"}, {"--language", "Language"}};
  // Starts at 1 to skip the program name. value() moves i past the value it takes, so "-o out.exe"
  // uses up two arguments. At the end of the list value() returns false and leaves i unchanged.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    // Help ends parsing at once with exit code 0. Arguments after it are not looked at.
    if (a == "-h" || a == "--help") {
      fputs(USAGE, stdout);
      return EXIT_DONE;
    } else if (a == "-o" || a == "--output") {
      if (!value(o.output)) return usage_error(a + " needs a file");
    } else if (a == "--list") {
      if (!value(o.list)) return usage_error(a + " needs a file");
    } else if (a == "-l" || a == "--level") {
      if (!value(v)) return usage_error(a + " needs a number");
      char* end = nullptr;
      const long level = strtol(v.c_str(), &end, 10);
      // The checks on v.empty() and *end refuse "", "9x" and the like, and the range check refuses
      // "0" and "13".
      if (v.empty() || *end != '\0' || level < 1 || level > 12) return usage_error("bad level '" + v + "' (1 to 12)");
      o.settings.level = static_cast<int>(level);
      o.level_given = true;
    } else if (a == "--method") {
      if (!value(v)) return usage_error(a + " needs deflate, lzma or xz");
      // Repeating the same choice ("--method xz --method xz") is accepted, because it matches the
      // text recorded the first time. A different choice is refused.
      if (!o.method.empty() && o.method != a + " " + v) return usage_error("one method only (--method, --store)");
      if (v == "deflate") {
        o.settings.method = Method::DEFLATE;
      } else if (v == "lzma") {
        o.settings.method = Method::LZMA;
      } else if (v == "xz") {
        o.settings.method = Method::XZ;
      } else {
        return usage_error("--method takes deflate, lzma or xz, not '" + v + "'");
      }
      o.method = "--method " + v;
    } else if (a == "--store") {
      if (!o.method.empty() && o.method != a) return usage_error("one method only (--method, --store)");
      o.settings.method = Method::STORE;
      o.method = "--store";
    } else if (a == "--best") {
      o.settings.best = true;
    } else if (a == "--stub") {
      if (!value(o.stub)) return usage_error(a + " needs a file");
    } else if (a == "--arch") {
      if (!value(o.arch)) return usage_error(a + " needs x86 or x64");
      // The lookup doubles as validation: any name without a built-in stub is refused here.
      if (find_stub(o.arch, false) == nullptr) return usage_error("--arch takes x86 or x64, not '" + o.arch + "'");
    } else if (a == "--admin") {
      o.admin = true;
    } else if (a == "--password") {
      o.password_from_input = true;
    } else if (a == "--password-file") {
      if (!value(o.password_file)) return usage_error(a + " needs a file");
    } else if (a == "--zipcrypto") {
      o.zipcrypto = true;
    } else if (a == "--script") {
      if (!value(o.script.file)) return usage_error(a + " needs a file");
    } else if (a == "--silent") {
      // Script lines are kept in the order they appear on the command line. For example, "--title
      // Setup" becomes the line "Title=Setup".
      o.script.lines.push_back("Silent=1");
    } else if (key_options.count(a) != 0) {
      if (!value(v)) return usage_error(a + " needs a value");
      if (a == "--overwrite" && v != "0" && v != "1" && v != "2") return usage_error("--overwrite takes 0, 1 or 2");
      if (a == "--language" && v != "de" && v != "en" && v != "auto") return usage_error("--language takes de, en or auto");
      if (a == "--tempmode" && v.find('@') == std::string::npos) return usage_error("--tempmode takes QUESTION@TITLE");
      o.script.lines.push_back(key_options.at(a) + "=" + v);
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option '" + a + "'");
    } else {
      o.inputs.push_back(a);
    }
  }
  if (!o.list.empty()) {
    // In listing mode -o and inputs are refused. Any other options are parsed but have no effect.
    if (!o.output.empty() || !o.inputs.empty()) return usage_error("--list takes no other arguments");
    return -1;
  }
  if (o.output.empty()) return usage_error("no output file (-o)");
  if (o.inputs.empty()) return usage_error("nothing to pack");
  if (!o.stub.empty() && (!o.arch.empty() || o.admin)) return usage_error("--stub or --arch/--admin, not both");
  if (o.settings.best && !o.method.empty()) return usage_error("--best chooses the method itself: not with " + o.method);
  // --level is still accepted with --best, because best also tries deflate.
  if (o.level_given && !o.settings.best && (o.settings.method == Method::LZMA || o.settings.method == Method::XZ)) {
    return usage_error("--level is deflate's: not with " + o.method);
  }
  if (o.password_from_input && !o.password_file.empty()) return usage_error("--password or --password-file, not both");
  // --zipcrypto only chooses the cipher, so without a password it has nothing to act on.
  if (o.zipcrypto && !o.password_from_input && o.password_file.empty()) {
    return usage_error("--zipcrypto needs --password or --password-file");
  }
  return -1;
}

// The items of all inputs in one sorted list. Returns -1 to go on, else the
// exit code (an input cannot be read, or two inputs give the same name).
int collect(const Options& o, std::vector<InputItem>& items) {
  for (const std::string& input : o.inputs) {
    std::string error;
    if (!collect_input(input, items, error)) return fail(EXIT_INPUT, error);
  }
  // Inputs are gathered first and sorted once. stable_sort keeps equal names in input order, so a
  // duplicate is reported with the earlier input's path first. In byte order '.' sorts before '/',
  // so "a", "a.txt", "a/b" is the result: a folder's contents need not directly follow it.
  std::stable_sort(items.begin(), items.end(), [](const InputItem& a, const InputItem& b) { return a.name < b.name; });
  // After sorting, equal names are neighbours, so one pass finds every duplicate. For example,
  // D:\x\readme and E:\readme both give "readme".
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i].name == items[i - 1].name) {
      return fail(EXIT_INPUT, "'" + items[i].name + "' comes from two inputs (" + items[i - 1].path + ", " +
                                  items[i].path + ")");
    }
  }
  return -1;
}

// Every name checked before anything is written; -1 to go on, else the exit code.
int check_names(const std::vector<InputItem>& items, std::vector<StoredName>& names) {
  int refused = 0;
  // Only ASCII A to Z are folded; other letters are compared as bytes. Names that differ only in
  // case produce a warning, not a refusal.
  std::map<std::string, std::string> folded;   // Windows names ignore case
  for (const InputItem& item : items) {
    std::string key = item.name;
    for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const auto seen = folded.emplace(key, item.name);
    if (!seen.second) {
      warn("'" + seen.first->second + "' and '" + item.name + "' differ only in case; on Windows they are one file");
    }
    // Checking goes on after a refusal, so every bad name is reported in one run. names gets no
    // entry for a refused name, which is why any refusal must end the run: pack uses names[i]
    // together with items[i].
    const std::string problem = name_problem(item.name);
    if (!problem.empty()) {
      fprintf(stderr, "mksfx: %s: the name %s\n", item.path.c_str(), problem.c_str());
      ++refused;
      continue;
    }
    names.push_back(store_name(item.name, item.folder));
    if (names.back().bytes.size() > STORED_NAME_MAX) {
      fprintf(stderr, "mksfx: %s: the name takes more than %zu bytes, more than a header holds\n",
              item.path.c_str(), STORED_NAME_MAX);
      ++refused;
    }
  }
  if (refused > 0) return fail(EXIT_INPUT, std::to_string(refused) + " name(s) refused; nothing written");
  return -1;
}

int load_stub(const Options& o, std::vector<uint8_t>& stub) {
  if (o.stub.empty()) {
    // An empty arch means x86, matching the default that the usage text gives.
    const EmbeddedStub* chosen = find_stub(o.arch.empty() ? "x86" : o.arch, o.admin);
    stub.assign(chosen->bytes, chosen->bytes + chosen->size);
    return -1;
  }
  std::string error;
  if (!read_file(o.stub, stub, error)) return fail(EXIT_INPUT, error);
  // An own stub must begin with "MZ". Nothing else about it is checked.
  if (stub.size() < 2 || stub[0] != 'M' || stub[1] != 'Z') return fail(EXIT_INPUT, o.stub + ": not a Windows program");
  return -1;
}

class Progress {
 public:
  Progress(uint64_t total, size_t files)
      : total_(total), files_(files), shown_(stderr_is_terminal() && total >= PROGRESS_FROM_BYTES) {}
  void step(size_t done_files, uint64_t done_bytes) {
    if (!shown_) return;
    // A line is printed only when the whole percentage changes: 50 MiB done of 200 MiB prints 25
    // %. The "\r" rewrites the same line each time.
    const int percent = static_cast<int>(done_bytes * 100 / total_);
    if (percent == last_) return;
    last_ = percent;
    fprintf(stderr, "\rmksfx: %zu of %zu files, %d %%", done_files, files_, percent);
  }
  void end() {
    if (shown_) fputc('\n', stderr);
  }

 private:
  uint64_t total_;
  size_t files_;
  bool shown_;
  // Starting at -1 makes the first step print even at 0 %.
  int last_ = -1;
};

// Everything that can be refused is checked before the output file is opened: inputs, names,
// script, stub, password and SOURCE_DATE_EPOCH. A refusal at that stage leaves no file behind.
int pack(const Options& o) {
  std::vector<InputItem> items;
  int code = collect(o, items);
  if (code >= 0) return code;
  std::vector<StoredName> names;
  if ((code = check_names(items, names)) >= 0) return code;
  std::string comment, error;
  if (!build_comment(o.script, comment, error)) return fail(EXIT_INPUT, error);
  std::vector<uint8_t> stub;
  if ((code = load_stub(o, stub)) >= 0) return code;

  PackSettings settings = o.settings;
  // The password is overwritten however the run ends (the writer clears its own copy).
  struct ClearPassword {
    std::string& password;
    // The destructor runs on every return after this point and overwrites the password's
    // characters in place.
    ~ClearPassword() { password.assign(password.size(), '\0'); }
  } clear_password{settings.password};
  if (o.password_from_input || !o.password_file.empty()) {
    if (!read_password(o.password_file, settings.password, error)) return fail(EXIT_INPUT, error);
    if (o.zipcrypto) {
      settings.cipher = Cipher::ZIPCRYPTO;
      warn("the ZIP format's traditional encryption is weak: it keeps out the casual reader, not an attacker");
    }
  }
  if (const char* epoch = getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    const long long value = strtoll(epoch, &end, 10);
    // The value must be non-negative decimal digits with nothing after them: "" and "12abc" are
    // refused with the usage exit code.
    if (*epoch == '\0' || *end != '\0' || value < 0) return usage_error("SOURCE_DATE_EPOCH is not a number of seconds");
    settings.source_date = value;
  }

  uint64_t total = 0;
  for (const InputItem& item : items) total += item.size;
  Progress progress(total, items.size());

  // From here on, every early return destroys out before commit, and its destructor deletes the
  // temporary file, so nothing appears at -o.
  OutputFile out(o.output);
  if (!out.open(error)) return fail(EXIT_OUTPUT, error);
  SfxWriter writer(out, settings);
  if (!writer.write_stub(stub, error)) return fail(EXIT_OUTPUT, error);
  uint64_t done = 0;
  std::vector<uint8_t> data;
  for (size_t i = 0; i < items.size(); ++i) {
    // Runs before the file is read, so an entry the format cannot hold is refused without loading
    // it.
    if (!writer.check_room(items[i], names[i], error)) return fail(EXIT_INPUT, items[i].path + ": " + error);
    // A file is packed from memory whole: one the process cannot hold (a
    // file of gigabytes for the 32-bit mksfx.exe) is refused, not a crash.
    try {
      data.clear();
      if (!items[i].folder) {
        // max_size is smallest in the 32-bit build, where a file of gigabytes cannot fit in one
        // vector.
        if (items[i].size > data.max_size()) {
          return fail(EXIT_INPUT, items[i].path + ": " + std::to_string(items[i].size) +
                                      " bytes, more than this program can hold in memory");
        }
        data.reserve(static_cast<size_t>(items[i].size));
        if (!read_file(items[i].path, data, error)) return fail(EXIT_INPUT, error);
      }
      if (!writer.add(items[i], names[i], data, error)) {
        // write_failed separates a failed write of the output (exit code 3) from an input that
        // cannot be packed (exit code 1).
        return fail(writer.write_failed() ? EXIT_OUTPUT : EXIT_INPUT, error);
      }
    } catch (const std::bad_alloc&) {
      return fail(EXIT_INPUT, items[i].path + ": not enough memory to pack it (" + std::to_string(items[i].size) +
                                  " bytes)");
    } catch (const std::length_error&) {
      return fail(EXIT_INPUT, items[i].path + ": not enough memory to pack it (" + std::to_string(items[i].size) +
                                  " bytes)");
    }
    // Folders add nothing: their data stays empty.
    done += data.size();
    progress.step(i + 1, done);
  }
  progress.end();
  if (!writer.finish(comment, error)) return fail(writer.write_failed() ? EXIT_OUTPUT : EXIT_INPUT, error);
  // The target is replaced only after finish has written the comment and the end of the archive.
  if (!out.commit(error)) return fail(EXIT_OUTPUT, error);

  const uint64_t in = writer.input_bytes(), packed = writer.packed_bytes();
  printf("mksfx: %s: %zu entries, %llu bytes packed into %llu (%.1f %%), %llu bytes in all\n", o.output.c_str(),
         items.size(), static_cast<unsigned long long>(in), static_cast<unsigned long long>(packed),
         in == 0 ? 100.0 : 100.0 * static_cast<double>(packed) / static_cast<double>(in),
         static_cast<unsigned long long>(writer.size()));
  const std::string counts = writer.method_counts();
  if (!counts.empty()) printf("mksfx: files: %s\n", counts.c_str());
  return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // -1 from parse means go on, either to a listing or to packing. Any other value is already the
  // exit code.
  const int code = parse(utf8_arguments(argc, argv), o);
  if (code >= 0) return code;
  if (!o.list.empty()) {
    std::string error;
    return list_sfx(o.list, error) ? EXIT_DONE : fail(EXIT_INPUT, error);
  }
  return pack(o);
}
