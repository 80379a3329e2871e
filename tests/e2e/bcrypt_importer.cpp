// A program that imports bcrypt.dll, as the stub once did: the stub check
// (tools/check_stub.sh) must refuse such a file.
#include <windows.h>
#include <bcrypt.h>

int main() {
  UCHAR byte = 0;
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, &byte, 1, BCRYPT_USE_SYSTEM_PREFERRED_RNG)) ? 0 : 1;
}
