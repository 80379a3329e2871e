// Self-test fixture for the end-to-end test driver (driver.cpp).
//
// A minimal dialog program with the kinds of controls the driver reads and
// operates: a list box, an edit, a progress bar, a disabled button and a
// button that opens a message box. Three statics show the arguments, the current folder and
// the file the fixture was started with, so a test can check how the driver
// starts a program. A Unicode program like the stub: every text is set and
// read through the wide API, and some of them lie outside code page 1252.
//
// The whole argument string chooses a variant:
//   -q  show nothing and end at once, for tests of a run without a dialog;
//   -r  the dialog and its message box with Cyrillic captions;
//   -d  a slow start: three seconds before the dialog, without a message
//       loop, as a program that takes long to load.

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "fixture_dialog.h"

namespace {

constexpr int kExitAfterButton = 7;  // the test expects this exact code
constexpr int kExitCancelled = 8;
constexpr int kExitQuiet = 5;
constexpr int kExitDisabledPressed = 9;  // must never happen
constexpr wchar_t kQuietArgument[] = L"-q";
constexpr wchar_t kCyrillicArgument[] = L"-r";
constexpr wchar_t kSlowStartArgument[] = L"-d";
constexpr DWORD kSlowStartMs = 3000;
// Where the progress bar stands, out of how much.
constexpr int kProgressPosition = 50;
constexpr int kProgressTop = 200;

// Second line: a backslash; third: umlaut and sharp s ("Groesse" spelled
// the German way), in code page 1252; fourth: Japanese, outside it. The
// driver must pass every one through unchanged.
const wchar_t* const kListLines[] = {
    L"erste.txt",
    L"Ordner\\zweite.txt",
    L"Größe.txt",
    L"日本.txt",
};

// The variant -r: caption "Proba", message box "Oshibka" in Cyrillic, the
// message with Japanese text and a line feed.
constexpr wchar_t kCyrillicCaption[] = L"Проба";
constexpr wchar_t kCyrillicBoxCaption[] = L"Ошибка";
constexpr wchar_t kCyrillicBoxText[] = L"Файл «日本.txt»\nfehlt";

// What the dialog is started with; it keeps a pointer for its lifetime.
struct Launch {
    const wchar_t* args;
    bool cyrillic;
};

// The arguments as WinMain's lpCmdLine holds them, but in UTF-16: the
// command line after the program name (quoted or not) and the blanks behind it.
const wchar_t* argumentsOf(const wchar_t* commandLine) {
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        for (++p; *p && *p != L'"'; ++p) {
        }
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

// A value of a call that takes a buffer and returns the length it needs.
template <class Call>
std::wstring grownText(Call call) {
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = call(&text[0], static_cast<DWORD>(text.size()));
        if (n < text.size()) {
            text.resize(n);
            return text;
        }
        text.resize(text.size() * 2);
    }
}

void fillDialog(HWND dlg, const Launch& launch) {
    if (launch.cyrillic) SetWindowTextW(dlg, kCyrillicCaption);
    SetDlgItemTextW(dlg, IDC_ARGS, launch.args);
    SetDlgItemTextW(dlg, IDC_FOLDER, grownText([](wchar_t* buf, DWORD size) {
                        return GetCurrentDirectoryW(size, buf);
                    }).c_str());
    SetDlgItemTextW(dlg, IDC_MODULE, grownText([](wchar_t* buf, DWORD size) {
                        return GetModuleFileNameW(nullptr, buf, size);
                    }).c_str());
    for (const wchar_t* line : kListLines)
        SendDlgItemMessageW(dlg, IDC_FILES, LB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(line));
    SendDlgItemMessageW(dlg, IDC_PROGRESS, PBM_SETRANGE32, 0, kProgressTop);
    SendDlgItemMessageW(dlg, IDC_PROGRESS, PBM_SETPOS, kProgressPosition, 0);
}

INT_PTR CALLBACK probeProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dlg, DWLP_USER, lp);
            fillDialog(dlg, *reinterpret_cast<const Launch*>(lp));
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wp)) {
                case IDOK:
                    if (reinterpret_cast<const Launch*>(
                            GetWindowLongPtrW(dlg, DWLP_USER))->cyrillic)
                        MessageBoxW(dlg, kCyrillicBoxText, kCyrillicBoxCaption,
                                    MB_ICONWARNING);
                    else
                        MessageBoxW(dlg, L"Zeile eins\nZeile zwei", L"Fehler",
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

// The progress bar's class comes from comctl32, loaded here rather than
// imported: Wine counts a process that loads it as ready for input, and the
// slow start (-d) must not be ready before its dialog.
void registerProgressBar() {
    typedef BOOL(WINAPI * InitFn)(const INITCOMMONCONTROLSEX*);
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    auto init = controls ? reinterpret_cast<InitFn>(reinterpret_cast<void*>(
                               GetProcAddress(controls, "InitCommonControlsEx")))
                         : nullptr;
    const INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_PROGRESS_CLASS};
    if (init) init(&classes);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const wchar_t* args = argumentsOf(GetCommandLineW());
    if (lstrcmpW(args, kQuietArgument) == 0) return kExitQuiet;
    if (lstrcmpW(args, kSlowStartArgument) == 0) Sleep(kSlowStartMs);
    const Launch launch{args, lstrcmpW(args, kCyrillicArgument) == 0};
    registerProgressBar();
    return static_cast<int>(DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_PROBE),
                                            nullptr, probeProc,
                                            reinterpret_cast<LPARAM>(&launch)));
}
