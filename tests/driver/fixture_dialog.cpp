// Self-test fixture for the end-to-end test driver (driver.cpp).
//
// A minimal dialog program with the kinds of controls the driver reads and
// operates: a list box, an edit, a disabled button and a button that opens
// a message box. Two statics show the arguments and current folder the
// fixture was started with, so a test can check how the driver starts a
// program. Started with the single argument "-q" it shows nothing and ends
// at once, for tests of a run without a dialog.

#include <windows.h>

#include <cstring>

#include "fixture_dialog.h"

namespace {

constexpr int kExitAfterButton = 7;  // the test expects this exact code
constexpr int kExitCancelled = 8;
constexpr int kExitQuiet = 5;
constexpr int kExitDisabledPressed = 9;  // must never happen
constexpr char kQuietArgument[] = "-q";

// Second line: a backslash; third: cp1252 umlaut and sharp s
// ("Groesse" spelled the German way), which the driver must pass through.
const char* const kListLines[] = {
    "erste.txt",
    "Ordner\\zweite.txt",
    "Gr\xF6\xDF" "e.txt",
};

void fillDialog(HWND dlg, const char* args) {
    SetDlgItemTextA(dlg, IDC_ARGS, args);
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    SetDlgItemTextA(dlg, IDC_FOLDER, folder);
    for (const char* line : kListLines)
        SendDlgItemMessageA(dlg, IDC_FILES, LB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(line));
}

INT_PTR CALLBACK probeProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG:
            fillDialog(dlg, reinterpret_cast<const char*>(lp));
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wp)) {
                case IDOK:
                    MessageBoxA(dlg, "Zeile eins\nZeile zwei", "Fehler",
                                MB_ICONWARNING);
                    EndDialog(dlg, kExitAfterButton);
                    return TRUE;
                case IDC_DISABLED:
                    // Only reachable if someone "clicks" the greyed-out button.
                    EndDialog(dlg, kExitDisabledPressed);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dlg, kExitCancelled);
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int) {
    if (std::strcmp(cmdLine, kQuietArgument) == 0) return kExitQuiet;
    return static_cast<int>(DialogBoxParamA(instance,
                                            MAKEINTRESOURCEA(IDD_PROBE), nullptr,
                                            probeProc,
                                            reinterpret_cast<LPARAM>(cmdLine)));
}
