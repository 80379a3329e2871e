// Traditional encryption arrives with the password prompt; until then an
// encrypted entry is reported as one whose password could not be obtained.
#include "engine/password.h"

#include "engine/extract_context.h"

int32_t check_encryption_header() {
  return RESULT_NO_PASSWORD;   // PLACEHOLDER: no cipher yet
}
