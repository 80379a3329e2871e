// Storage of the program-wide values: zero at start, like all static data.
#include "script/program_values.h"

ProgramValues program;
