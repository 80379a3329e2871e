// The engine's one state record (see extract_context.h), on its own so that
// a program that only locates an archive (mksfx --list) takes it without
// the rest of a run.
#include "engine/extract_context.h"

ExtractContext ctx;
