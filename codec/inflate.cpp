// The deflate decoder arrives with deflated-member support; until then there
// are no cached tables to release.
#include "codec/inflate.h"

int inflate_member() {
  return 1;   // PLACEHOLDER: deflated data is not decoded yet
}

void free_fixed_tables() {}
