// What the packer needs of the host's file system, for Linux and Windows
// alike. Paths and names are UTF-8 on both.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct InputItem {
  std::string name;     // relative, '/'-separated; a folder without its slash
  std::string path;     // where to read it
  bool folder = false;
  uint64_t size = 0;
  int64_t mtime = 0;    // seconds since 1970 UTC
  bool read_only = false;
  bool hidden = false;
};

// Adds what one input names: the contents of a folder (every file and
// folder below it, named relative to it), or a file under its own name.
// False with a message when the input or something below it cannot be read.
bool collect_input(const std::string& input, std::vector<InputItem>& items, std::string& error);

bool read_file(const std::string& path, std::vector<uint8_t>& data, std::string& error);

// Broken-down local time of a moment, as the host's time zone has it.
struct LocalTime {
  int year, month, day, hour, minute, second;
};
LocalTime local_time_of(int64_t seconds);

// An output file written beside its target under a temporary name and put
// in place by commit(); a file not committed is removed.
class OutputFile {
 public:
  explicit OutputFile(const std::string& target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  bool open(std::string& error);
  bool write(const void* data, size_t n, std::string& error);
  bool commit(std::string& error);

 private:
  std::string target_;
  std::string temporary_;
  void* handle_ = nullptr;
};

bool stderr_is_terminal();
// The program's arguments as UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv);
