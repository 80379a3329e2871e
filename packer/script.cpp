// Builds the archive comment (see script.h).
#include "packer/script.h"

#include "packer/host_files.h"
#include "packer/names.h"

namespace {

// The lines of a text; CR LF, CR and LF all end a line, a last line
// without an end counts, empty lines are kept out.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace

bool build_comment(const ScriptOptions& script, std::string& comment, std::string& error) {
  std::vector<std::string> lines;
  if (!script.file.empty()) {
    std::vector<uint8_t> bytes;
    if (!read_file(script.file, bytes, error)) return false;
    std::string text(bytes.begin(), bytes.end());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);   // a byte-order mark
    lines = lines_of(text);
  }
  for (const std::string& line : script.lines) {
    if (line.find_first_of("\r\n") != std::string::npos) {
      error = "script line '" + line + "' holds a line break";
      return false;
    }
    lines.push_back(line);
  }
  // In code page 850, as every reader of ZIP comments expects, when it holds
  // every character; else in UTF-8 behind the byte-order mark, which the stub
  // reads as such.
  bool all_oem = true;
  std::vector<uint32_t> chars;
  for (const std::string& line : lines) {
    if (!decode_utf8(line, chars)) {
      error = "script line '" + line + "' is not UTF-8";
      return false;
    }
    std::string oem;
    all_oem = all_oem && to_oem(line, oem);
  }
  comment = all_oem ? "" : "\xEF\xBB\xBF";
  const size_t mark = comment.size();
  for (const std::string& line : lines) {
    std::string encoded = line;
    if (all_oem) to_oem(line, encoded);
    if (encoded.size() > SCRIPT_LINE_MAX) {
      error = "script line '" + line.substr(0, 40) + "...' is longer than 4096 bytes";
      return false;
    }
    if (comment.size() > mark) comment += "\r\n";
    comment += encoded;
  }
  if (comment.size() > COMMENT_MAX) {
    error = "the script has " + std::to_string(comment.size()) + " bytes; the stub reads at most " +
            std::to_string(COMMENT_MAX);
    return false;
  }
  return true;
}
