// Placeholders for the comment script and the setup launch: no comment is
// read, so the script never runs and there is never a program to start.
#include "script/comment_script.h"

void read_comment(const char*, char** text, int32_t* length) {
  *text = nullptr;
  *length = 0;
}

void run_script(void*, const char*, int) {}

void start_setup() {}
