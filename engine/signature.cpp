// Record signatures (see signature.h).
#include "engine/signature.h"

#include "platform/platform.h"

namespace {

constexpr char SIGNATURE_LEAD_1 = 0x50;
constexpr char SIGNATURE_LEAD_2 = 0x4B;

}  // namespace

void assemble_signature(char* out, SignatureTail tail) {
  // volatile: the compiler must not fold the four bytes into one constant.
  volatile char lead_2 = SIGNATURE_LEAD_2;
  out[0] = SIGNATURE_LEAD_1;
  out[1] = lead_2;
  out[2] = tail.first;
  out[3] = tail.second;
  out[4] = '\0';
}

bool signature_at(const uint8_t* bytes, const char* signature) {
  return text_compare_max(reinterpret_cast<const char*>(bytes), signature, SIGNATURE_SIZE) == 0;
}
