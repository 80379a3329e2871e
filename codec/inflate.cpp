// The deflate decoder arrives with deflated-member support; until then there
// are no cached tables to release.
#include "codec/inflate.h"

void free_fixed_tables() {}
