// A hostile bcrypt.dll, as an attacker would leave it in a downloads folder
// beside an SFX: loaded, it writes a marker file beside itself (its own
// name and ".geladen"), and every cryptographic call it exports fails. The
// end-to-end cases put it beside the stub and check that the stub never
// loads it and still decrypts with the system's CNG.
//
// The exports carry the names and parameter lists of the CNG calls the stub
// uses, so that a stub that imports bcrypt.dll statically gets them all
// from here (with stdcall on 32-bit, the callee pops its parameters: the
// lists must be right). Linked with --kill-at, without the @N suffixes.
// Lean: the full header declares the CNG calls with the real types.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// What every export answers: STATUS_NOT_SUPPORTED.
constexpr LONG REFUSED = static_cast<LONG>(0xC00000BBu);

void write_marker(HINSTANCE self) {
  WCHAR path[MAX_PATH + 16];
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  const WCHAR suffix[] = L".geladen";
  for (DWORD i = 0; i < sizeof suffix / sizeof suffix[0]; ++i) path[length + i] = suffix[i];
  HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(marker, "geladen", 7, &written, nullptr);
  CloseHandle(marker);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) write_marker(self);
  return TRUE;
}

__declspec(dllexport) LONG WINAPI BCryptOpenAlgorithmProvider(void*, const WCHAR*, const WCHAR*, ULONG) {
  return REFUSED;
}
__declspec(dllexport) LONG WINAPI BCryptCloseAlgorithmProvider(void*, ULONG) { return REFUSED; }
__declspec(dllexport) LONG WINAPI BCryptGetProperty(void*, const WCHAR*, UCHAR*, ULONG, ULONG*, ULONG) {
  return REFUSED;
}
__declspec(dllexport) LONG WINAPI BCryptSetProperty(void*, const WCHAR*, UCHAR*, ULONG, ULONG) { return REFUSED; }
__declspec(dllexport) LONG WINAPI BCryptGenerateSymmetricKey(void*, void*, UCHAR*, ULONG, UCHAR*, ULONG, ULONG) {
  return REFUSED;
}
__declspec(dllexport) LONG WINAPI BCryptEncrypt(void*, UCHAR*, ULONG, void*, UCHAR*, ULONG, UCHAR*, ULONG, ULONG*,
                                                ULONG) {
  return REFUSED;
}
__declspec(dllexport) LONG WINAPI BCryptDestroyKey(void*) { return REFUSED; }
__declspec(dllexport) LONG WINAPI BCryptCreateHash(void*, void*, UCHAR*, ULONG, UCHAR*, ULONG, ULONG) {
  return REFUSED;
}
__declspec(dllexport) LONG WINAPI BCryptHashData(void*, UCHAR*, ULONG, ULONG) { return REFUSED; }
__declspec(dllexport) LONG WINAPI BCryptFinishHash(void*, UCHAR*, ULONG, ULONG) { return REFUSED; }
__declspec(dllexport) LONG WINAPI BCryptDestroyHash(void*) { return REFUSED; }
__declspec(dllexport) LONG WINAPI BCryptGenRandom(void*, UCHAR*, ULONG, ULONG) { return REFUSED; }
__declspec(dllexport) LONG WINAPI BCryptDeriveKeyPBKDF2(void*, UCHAR*, ULONG, UCHAR*, ULONG, ULONGLONG, UCHAR*, ULONG,
                                                        ULONG) {
  return REFUSED;
}

}  // extern "C"
