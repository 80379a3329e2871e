// The command-line split: which part goes to the setup program, and when the
// silent switch is on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

struct Case {
  const char* raw;
  const char* tail;
  int silent;
};

const Case cases[] = {
    {"\"C:\\Program Files\\Tools\\x.exe\" -s", " -s", 1},       // leading blank kept
    {"\"C:\\tools\\x.exe\"/S", "/S", 1},                        // slash right after the quote
    {"C:\\tools\\x.exe", "", 0},                                // nothing after the name
    {"x.exe /q -S", " /q -S", 1},                               // the search goes past /q
    {"x.exe /d=C:/src", " /d=C:/src", 1},                       // "/s" inside a path counts
    {"x.exe -x", " -x", 0},
    {"\"C:\\tools\\x.exe", "", 0},                              // no closing quote
    {"C:/tools/x.exe", "/tools/x.exe", 0},                      // unquoted name: first slash
    {"C:/tools/x.exe -s", "/tools/x.exe -s", 1},
    {"x.exe\t-s", "", 0},                                       // a tab does not separate
    {"\"a b.exe\" \"-s\"", " \"-s\"", 1},
    {"", "", 0},
    {"\"\"", "", 0},
    {"x.exe -", " -", 0},                                       // switch cut at the end
};

TEST(CommandLine, SplitsTailAndFindsSilentSwitch) {
  for (const Case& c : cases) {
    char tail[COMMAND_TAIL_SIZE] = "garbage";
    const int silent = split_command_line(c.raw, tail, sizeof tail);
    EXPECT_EQ(std::string(c.tail), tail) << "command line: " << c.raw;
    EXPECT_EQ(c.silent, silent) << "command line: " << c.raw;
  }
}

TEST(CommandLine, NullLeavesTailEmpty) {
  char tail[COMMAND_TAIL_SIZE] = "garbage";
  EXPECT_EQ(0, split_command_line(nullptr, tail, sizeof tail));
  EXPECT_STREQ("", tail);
}

TEST(CommandLine, LongTailIsCutAndTerminated) {
  std::string raw = "x.exe " + std::string(400, 'a') + " -s";
  char tail[260];
  // The switch lies beyond the cut: only what is kept is searched.
  EXPECT_EQ(0, split_command_line(raw.c_str(), tail, sizeof tail));
  EXPECT_EQ(sizeof tail - 1, std::string(tail).size());
  EXPECT_EQ(' ', tail[0]);
}

TEST(CommandLine, TheTailTakesTheLongestCommandLine) {
  std::string raw = "x.exe " + std::string(PATH_CHARS_MAX - 10, 'a') + " -s";
  std::vector<char> tail(COMMAND_TAIL_SIZE);
  EXPECT_EQ(1, split_command_line(raw.c_str(), tail.data(), COMMAND_TAIL_SIZE));
  EXPECT_EQ(raw.substr(5), tail.data());
}

}  // namespace
