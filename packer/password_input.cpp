// Reading the password (see password_input.h).
#include "packer/password_input.h"

#include <stdint.h>
#include <stdio.h>

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include "packer/host_files.h"
#include "packer/names.h"

namespace {

// A line from standard input; on a terminal asked for without echo.
std::string line_from_input() {
#ifdef _WIN32
  // GetConsoleMode succeeds only on a console handle, so input that is piped or redirected is read
  // as it is, with no prompt and no change to echo.
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = GetConsoleMode(in, &mode) != 0;
  if (console) {
    fputs("Password: ", stderr);
    SetConsoleMode(in, mode & ~ENABLE_ECHO_INPUT);
  }
#else
  termios saved;
  // Both calls must succeed; `saved` is read later only when console is true, which means
  // tcgetattr has filled it.
  const bool console = isatty(0) && tcgetattr(0, &saved) == 0;
  if (console) {
    fputs("Password: ", stderr);
    termios quiet = saved;
    // Only ECHO is cleared and canonical mode stays on, so getchar still receives the whole line
    // once Enter is pressed.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(0, TCSANOW, &quiet);
  }
#endif
  std::string line;
  // With room reserved first, a line of up to 4096 bytes grows in one buffer and leaves no earlier
  // copy in freed memory.
  line.reserve(4096);
  int c;
  while ((c = getchar()) != EOF && c != '\n') line += static_cast<char>(c);
  // Echo is restored on both platforms before returning. The newline on stderr stands in for the
  // Enter that was not echoed.
  if (console) {
#ifdef _WIN32
    SetConsoleMode(in, mode);
#else
    tcsetattr(0, TCSANOW, &saved);
#endif
    fputc('\n', stderr);
  }
  return line;
}

}  // namespace

// Overwrites what a container holds before it goes (its last buffer only:
// the reads below reserve room first, so that no earlier one is left over).
template <typename Container>
struct Wiped {
  // Held by reference, so each Wiped is declared after its container and is destroyed before it,
  // on every return path.
  Container& c;
  ~Wiped() {
    for (auto& x : c) x = 0;
  }
};

bool read_password(const std::string& file, std::string& password, std::string& error) {
  std::string line;
  std::vector<uint32_t> chars;
  // Reserved before decode_utf8 fills it, so that a password up to one past the limit stays in the
  // single buffer that wipe_chars clears.
  chars.reserve(PASSWORD_MAX + 1);
  const Wiped<std::string> wipe_line{line};
  const Wiped<std::vector<uint32_t>> wipe_chars{chars};
  if (file.empty()) {
    line = line_from_input();
  } else {
    std::vector<uint8_t> bytes;
    const Wiped<std::vector<uint8_t>> wipe_bytes{bytes};
    if (!read_file(file, bytes, error)) return false;
    size_t end = 0;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    line.assign(bytes.begin(), bytes.begin() + static_cast<long>(end));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty() || !decode_utf8(line, chars)) {
    error = "no password, or one that is not UTF-8 text";
    return false;
  }
  // The limit is in characters, not bytes: "é" takes two UTF-8 bytes but one 1252 byte.
  if (chars.size() > PASSWORD_MAX) {
    error = "the password is longer than the " + std::to_string(PASSWORD_MAX) + " characters the stub takes";
    return false;
  }
  password.clear();
  password.reserve(PASSWORD_MAX);
  for (uint32_t c : chars) {
    const int byte = ansi_byte(c);
    if (byte < 0) {
      error = "the password has characters that code page 1252 lacks, which the stub's prompt cannot take";
      // The bytes converted so far are overwritten before failing.
      password.assign(password.size(), '\0');
      return false;
    }
    password += static_cast<char>(byte);
  }
  return true;
}
