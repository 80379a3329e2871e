// Storage of the program-wide values: zero at start, like all static data.
#include "script/program_values.h"

#include <windows.h>

ProgramValues program;

void release_program_values() {
  if (program.own_file != 0) file_close(program.own_file);
  program.own_file = 0;
  if (program.comment_length > 0) mem_free(program.comment_text);
  if (program.main_icon != nullptr) DeleteObject(static_cast<HGDIOBJ>(program.main_icon));
}
