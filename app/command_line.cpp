// The command line: "program" [tail]. Only the blank and the slash start the
// tail (a tab does not), and the silent switch may stand anywhere in the tail,
// even inside a word or path: a tail of "/d=C:/src" switches silent mode on.
// The switch stays in the tail, so the setup program sees it too.
#include "app/command_line.h"

static const char* skip_quoted_name(const char* p) {
  if (*p != '"') return p;           // an unquoted name is not skipped at all
  ++p;
  while (*p != '\0' && *p != '"') ++p;
  return p;                          // on the closing quote, or on the terminator
}

static int holds_silent_switch(const char* tail) {
  for (const char* p = tail; p[0] != '\0' && p[1] != '\0'; ++p) {
    if ((p[0] == '-' || p[0] == '/') && (p[1] == 's' || p[1] == 'S')) return 1;
  }
  return 0;
}

int split_command_line(const char* raw, char* tail, uint32_t tail_size) {
  if (tail_size == 0) return 0;
  tail[0] = '\0';
  if (raw == nullptr) return 0;

  const char* p = skip_quoted_name(raw);
  while (*p != '\0' && *p != ' ' && *p != '/') ++p;

  uint32_t n = 0;
  while (p[n] != '\0' && n + 1 < tail_size) {
    tail[n] = p[n];
    ++n;
  }
  tail[n] = '\0';
  return holds_silent_switch(tail);
}
