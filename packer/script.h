// The archive comment: the script the stub runs, from a file or from one
// option per key, in code page 850 as the stub reads it.
#pragma once

#include <string>
#include <vector>

// Room the stub leaves for the comment: it reads the last 32 KiB of its
// file, which must hold the 22-byte end record and the comment behind it.
constexpr size_t COMMENT_MAX = 32768 - 22;
// Characters of one script line the stub takes whole.
constexpr size_t SCRIPT_LINE_MAX = 4096;

struct ScriptOptions {
  std::string file;                  // --script: UTF-8 text, one key=value per line
  std::vector<std::string> lines;    // from the key options, "Key=Value", in order
};

// The comment bytes: the file's lines, then the options' lines, joined by
// CR LF and converted to code page 850. False with a message for a line too
// long, a character 850 lacks, or a script longer than the stub reads.
bool build_comment(const ScriptOptions& script, std::string& comment, std::string& error);
