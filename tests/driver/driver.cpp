// End-to-end test driver for Win32 dialog programs.
//
// The driver starts a program under test, then works through a list of steps
// the way a user would: it waits for dialogs and message boxes, reads and
// fills in controls, presses buttons, takes screenshots and waits for the
// program to end. Everything it observes is printed to stdout, one fact per
// line, so that a test script can run it (natively or under Wine) and assert
// on the lines. All window access goes through messages that the system
// marshals between processes, so the driver may be built for either bitness
// and still drive a program of the other one.
//
// The driver is a Unicode program: it takes its command line and the step
// file in UTF-8 (the command line as the system gives it, in UTF-16), starts
// the program through the wide API by its real name, reads and writes every
// text through the wide API and prints UTF-8. No code page comes between, so
// a test can use any character in names, captions, lines and typed text.
//
// Usage:
//   driver.exe [--cwd DIR] [--timeout MS] [--start-timeout MS]
//              [--steps FILE] [--step "STEP"]... -- PROGRAM [ARGS...]
//
// The time limit of the steps (--timeout) counts from the moment the program
// is ready for input, that is when it first waits for a message, or has
// ended. The start up to then has a limit of its own (--start-timeout, by
// default the steps' limit but at least a minute). So a short limit in a test
// bounds what the steps wait for, and a slow start (an emulated 32-bit loader
// on a busy machine) cannot use it up before the first window is there. A
// program that never waits for input (one that shows no window) runs all
// its time within the start's limit.
//
// Exit codes: 0 all steps ran, 1 bad usage, 2 a step failed, 3 timeout.

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitStepFailed = 2;
constexpr int kExitTimeout = 3;

constexpr ULONGLONG kDefaultTimeoutMs = 30000;
// The least time a start gets unless --start-timeout says otherwise: a
// 32-bit program started through an emulated loader on a busy machine takes
// seconds to get ready; one that takes a minute hangs.
constexpr ULONGLONG kMinDefaultStartTimeoutMs = 60000;
// Short enough to catch a window that is shown only briefly, long enough
// not to keep a CPU core busy while the program under test works.
constexpr DWORD kPollIntervalMs = 5;
// Time for the window system to bring a window to the front and repaint it
// before the screen is copied.
constexpr DWORD kShotSettleMs = 300;
// Exit code given to a program the driver has to stop.
constexpr UINT kTerminatedExitCode = 0xDEAD;
// How long to let a terminated program wind down before the driver exits.
constexpr DWORD kTerminateWaitMs = 5000;

constexpr char kDialogClass[] = "#32770";
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
// The system message box keeps its message text in a static control with
// this id; ordinary dialogs practically never use it.
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr int kMaxControlId = 0xFFFF;

constexpr char kUsage[] =
    "usage: driver.exe [--cwd DIR] [--timeout MS] [--start-timeout MS]\n"
    "                  [--steps FILE] [--step \"STEP\"]... -- PROGRAM [ARGS...]\n"
    "steps:\n"
    "  wait-dialog CAPTION   list ID   text ID   enabled ID\n"
    "  set-text ID TEXT      click ID  wait-msgbox [ID]   wait-exit\n"
    "  type ID TEXT          key-escape          wait-gone\n"
    "  sleep MS              shot FILE windows\n"
    "  wait-dialog-ending TEXT   caption   progress ID   controls\n"
    "  move FROM -> TO\n"
    "Arguments and the step file are UTF-8; so is everything printed.\n"
    "--timeout (default 30000) counts from when the program is ready for\n"
    "input; --start-timeout (default: --timeout, at least 60000) limits the\n"
    "start up to then.\n";

// ---------------------------------------------------------------------------
// Errors

// Bad command line or step list; detected before the program is started.
struct UsageError {
    std::string what;
};

// A step could not be carried out.
struct StepError {
    std::string what;
};

// The overall time limit ran out.
struct TimeoutReached {};

// ---------------------------------------------------------------------------
// Text: UTF-8 inside the driver, UTF-16 at the system's interface

std::string toUtf8(const wchar_t* text, size_t length) {
    if (length == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0],
                            n, nullptr, nullptr);
    return out;
}

std::string toUtf8(const wchar_t* text) { return toUtf8(text, wcslen(text)); }

// The strings converted here came from the wide command line or from a step
// file checked with isUtf8(), so the conversion cannot meet a bad sequence.
std::wstring toWide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                            &out[0], n);
    return out;
}

bool isUtf8(const std::string& bytes) {
    return bytes.empty() ||
           MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                               static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

// ---------------------------------------------------------------------------
// Output

void writeStdout(const std::string& bytes) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(out, p, static_cast<DWORD>(left), &written, nullptr) ||
            written == 0)
            return;
        p += written;
        left -= written;
    }
}

// Keeps every fact on one line, and keeps the escaping reversible.
std::string escapeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

void printFact(const std::string& line) { writeStdout(line + "\n"); }

// ---------------------------------------------------------------------------
// Steps

enum class StepKind {
    WaitDialog,
    WaitDialogEnding,
    Caption,
    Progress,
    Controls,
    List,
    Text,
    Enabled,
    SetText,
    Type,
    KeyEscape,
    WaitGone,
    Click,
    WaitMsgbox,
    WaitExit,
    Sleep,
    Shot,
    Windows,
    Move,
};

struct Step {
    StepKind kind;
    std::string source;  // the step as written, for error messages
    std::string text;    // caption, text to set, or file name (move: the source)
    std::string target;  // move: the new name
    int id = 0;          // control id
    DWORD ms = 0;        // sleep time
};

bool parseUnsigned(const std::string& s, unsigned long long limit,
                   unsigned long long& value) {
    if (s.empty()) return false;
    int base = 10;
    size_t start = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        start = 2;
    }
    value = 0;
    for (size_t i = start; i < s.size(); ++i) {
        char c = s[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * base + digit;
        if (value > limit) return false;
    }
    return true;
}

int parseControlId(const std::string& s, const std::string& step) {
    unsigned long long v;
    if (!parseUnsigned(s, kMaxControlId, v))
        throw UsageError{"bad control id '" + s + "' in step '" + step + "'"};
    return static_cast<int>(v);
}

// Splits "WORD REST" at the first blank; REST is taken as is.
void splitFirstWord(const std::string& s, std::string& word, std::string& rest) {
    size_t blank = s.find(' ');
    if (blank == std::string::npos) {
        word = s;
        rest.clear();
    } else {
        word = s.substr(0, blank);
        rest = s.substr(blank + 1);
    }
}

Step parseStep(const std::string& line) {
    Step step{};
    step.source = line;
    std::string verb, rest;
    splitFirstWord(line, verb, rest);

    auto needArgument = [&](const char* what) {
        if (rest.empty())
            throw UsageError{"step '" + line + "' needs " + what};
    };
    auto noArgument = [&]() {
        if (!rest.empty())
            throw UsageError{"step '" + verb + "' takes no argument: '" +
                             line + "'"};
    };

    if (verb == "wait-dialog" || verb == "wait-dialog-ending") {
        needArgument("a caption");
        step.kind = verb == "wait-dialog" ? StepKind::WaitDialog
                                          : StepKind::WaitDialogEnding;
        step.text = rest;
    } else if (verb == "list" || verb == "text" || verb == "enabled" ||
               verb == "click" || verb == "progress") {
        needArgument("a control id");
        step.kind = verb == "list"       ? StepKind::List
                    : verb == "text"     ? StepKind::Text
                    : verb == "enabled"  ? StepKind::Enabled
                    : verb == "progress" ? StepKind::Progress
                                         : StepKind::Click;
        step.id = parseControlId(rest, line);
    } else if (verb == "set-text" || verb == "type") {
        needArgument("a control id and a text");
        std::string idText;
        splitFirstWord(rest, idText, step.text);
        step.kind = verb == "type" ? StepKind::Type : StepKind::SetText;
        step.id = parseControlId(idText, line);
    } else if (verb == "key-escape" || verb == "wait-gone") {
        noArgument();
        step.kind = verb == "key-escape" ? StepKind::KeyEscape : StepKind::WaitGone;
    } else if (verb == "caption" || verb == "controls") {
        noArgument();
        step.kind = verb == "caption" ? StepKind::Caption : StepKind::Controls;
    } else if (verb == "wait-msgbox") {
        // Optionally the id of the button to press (IDNO is 7).
        step.kind = StepKind::WaitMsgbox;
        if (!rest.empty()) step.id = parseControlId(rest, line);
    } else if (verb == "wait-exit") {
        noArgument();
        step.kind = StepKind::WaitExit;
    } else if (verb == "windows") {
        noArgument();
        step.kind = StepKind::Windows;
    } else if (verb == "sleep") {
        needArgument("a time in ms");
        unsigned long long ms;
        if (!parseUnsigned(rest, MAXDWORD - 1, ms))
            throw UsageError{"bad time '" + rest + "' in step '" + line + "'"};
        step.kind = StepKind::Sleep;
        step.ms = static_cast<DWORD>(ms);
    } else if (verb == "shot") {
        needArgument("a file name");
        step.kind = StepKind::Shot;
        step.text = rest;
    } else if (verb == "move") {
        const std::string arrow = " -> ";
        const size_t at = rest.find(arrow);
        if (at == std::string::npos || at == 0 || at + arrow.size() >= rest.size())
            throw UsageError{"step '" + line + "' needs FROM -> TO"};
        step.kind = StepKind::Move;
        step.text = rest.substr(0, at);
        step.target = rest.substr(at + arrow.size());
    } else {
        throw UsageError{"unknown step '" + line + "'"};
    }
    return step;
}

bool isBlankOrComment(const std::string& line) {
    size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

bool readWholeFile(const std::string& path, std::string& content) {
    HANDLE file = CreateFileW(toWide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    content.clear();
    char buf[4096];
    DWORD got = 0;
    bool ok;
    while ((ok = ReadFile(file, buf, sizeof buf, &got, nullptr) != FALSE) &&
           got > 0)
        content.append(buf, got);
    CloseHandle(file);
    return ok;
}

// The step file is UTF-8; a byte order mark in front, as some Windows
// editors write it, is skipped. Any other encoding is refused as a whole,
// rather than a caption in it silently never matching.
void readStepFile(const std::string& path, std::vector<Step>& steps) {
    std::string content;
    if (!readWholeFile(path, content))
        throw UsageError{"cannot read step file '" + path + "'"};
    if (content.compare(0, 3, kUtf8Bom) == 0) content.erase(0, 3);
    if (!isUtf8(content))
        throw UsageError{"step file '" + path + "' is not UTF-8"};
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        // Step files written on Windows end their lines with CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!isBlankOrComment(line)) steps.push_back(parseStep(line));
    }
}

// ---------------------------------------------------------------------------
// Command line

struct Options {
    std::string cwd;
    ULONGLONG timeoutMs = kDefaultTimeoutMs;
    ULONGLONG startTimeoutMs = 0;  // 0: not given, see startLimitMs()
    std::vector<Step> steps;
    std::string program;
    std::vector<std::string> args;
};

// The command line as the system holds it, in UTF-16, split by the rules
// the C runtime uses; argv[0] is the driver itself.
std::vector<std::string> commandLineArguments() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    if (!argv) return args;
    for (int i = 0; i < argc; ++i) args.push_back(toUtf8(argv[i]));
    LocalFree(argv);
    return args;
}

Options parseCommandLine(const std::vector<std::string>& argv) {
    Options opt;
    const size_t argc = argv.size();
    size_t i = 1;
    auto value = [&](const std::string& option) -> std::string {
        if (i + 1 >= argc) throw UsageError{option + " needs a value"};
        return argv[++i];
    };
    bool sawSeparator = false;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            sawSeparator = true;
            ++i;
            break;
        } else if (a == "--cwd") {
            opt.cwd = value(a);
        } else if (a == "--timeout" || a == "--start-timeout") {
            std::string v = value(a);
            unsigned long long ms;
            if (!parseUnsigned(v, 0xFFFFFFFFull, ms) || ms == 0)
                throw UsageError{"bad " + a + " '" + v + "'"};
            (a == "--timeout" ? opt.timeoutMs : opt.startTimeoutMs) = ms;
        } else if (a == "--steps") {
            readStepFile(value(a), opt.steps);
        } else if (a == "--step") {
            opt.steps.push_back(parseStep(value(a)));
        } else {
            throw UsageError{"unknown option '" + a + "'"};
        }
    }
    if (!sawSeparator) throw UsageError{"missing '--' before the program"};
    if (i >= argc) throw UsageError{"missing program after '--'"};
    opt.program = argv[i++];
    for (; i < argc; ++i) opt.args.push_back(argv[i]);
    return opt;
}

ULONGLONG startLimitMs(const Options& opt) {
    if (opt.startTimeoutMs != 0) return opt.startTimeoutMs;
    return opt.timeoutMs > kMinDefaultStartTimeoutMs ? opt.timeoutMs
                                                      : kMinDefaultStartTimeoutMs;
}

// The program is quoted so that a path with blanks works (a Windows file
// name cannot hold a quote, so quoting it is enough); the arguments are
// passed exactly as given so that a test controls their quoting itself.
std::string buildCommandLine(const Options& opt) {
    std::string cmd = "\"" + opt.program + "\"";
    for (const std::string& a : opt.args) cmd += " " + a;
    return cmd;
}

// ---------------------------------------------------------------------------
// Window helpers (safe for windows of other processes)

std::string windowClass(HWND w) {
    wchar_t buf[256] = {};
    int n = GetClassNameW(w, buf, 256);
    return toUtf8(buf, n > 0 ? n : 0);
}

// For top-level windows of another process GetWindowTextW reads the caption
// the system keeps and never waits for that process. GetWindowTextLength
// would send a message, so the buffer grows until the caption fits instead.
std::string windowCaption(HWND w) {
    std::vector<wchar_t> buf(256);
    for (;;) {
        const int capacity = static_cast<int>(buf.size());
        const int n = GetWindowTextW(w, buf.data(), capacity);
        if (n < capacity - 1) return toUtf8(buf.data(), n > 0 ? n : 0);
        buf.resize(buf.size() * 2);
    }
}

struct WindowSearch {
    DWORD pid;
    std::vector<HWND> found;
};

// A named CALLBACK function: a lambda would not get the stdcall convention
// that 32-bit Windows needs here.
BOOL CALLBACK collectWindowOfProcess(HWND w, LPARAM lp) {
    auto* search = reinterpret_cast<WindowSearch*>(lp);
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == search->pid) search->found.push_back(w);
    return TRUE;
}

std::vector<HWND> topLevelWindowsOf(DWORD pid) {
    WindowSearch search{pid, {}};
    EnumWindows(collectWindowOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct ChildSearch {
    HWND parent;
    std::vector<HWND> found;
};

BOOL CALLBACK collectChild(HWND w, LPARAM lp) {
    auto* search = reinterpret_cast<ChildSearch*>(lp);
    // Only the dialog's own controls, not the parts some controls are made of.
    if (GetParent(w) == search->parent) search->found.push_back(w);
    return TRUE;
}

// The controls of a dialog, in the order the system keeps them: the
// template's order.
std::vector<HWND> controlsOf(HWND dialog) {
    ChildSearch search{dialog, {}};
    EnumChildWindows(dialog, collectChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool captionEndsWith(const std::string& caption, const std::string& ending) {
    return caption.size() >= ending.size() &&
           caption.compare(caption.size() - ending.size(), ending.size(), ending) == 0;
}

bool isVisibleDialog(HWND w) {
    return IsWindowVisible(w) && windowClass(w) == kDialogClass;
}

// ---------------------------------------------------------------------------
// BMP output

std::vector<uint8_t> bitmapPixels24(HDC dc, HBITMAP bmp, int width, int height,
                                    BITMAPINFOHEADER& header) {
    header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;  // positive: rows bottom-up, as BMP files store them
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> pixels(stride * height);
    header.biSizeImage = static_cast<DWORD>(pixels.size());
    if (!GetDIBits(dc, bmp, 0, height, pixels.data(),
                   reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS))
        pixels.clear();
    return pixels;
}

// Runs paint() on a memory DC holding a fresh bitmap and returns the
// bitmap's pixels (empty when paint() fails).
template <class Paint>
std::vector<uint8_t> captureInto(HDC screen, int width, int height,
                                 BITMAPINFOHEADER& header, Paint paint) {
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(mem, bmp);
    const bool painted = paint(mem);
    // GetDIBits needs the bitmap out of the DC.
    SelectObject(mem, old);
    std::vector<uint8_t> pixels;
    if (painted) pixels = bitmapPixels24(screen, bmp, width, height, header);
    DeleteObject(bmp);
    DeleteDC(mem);
    return pixels;
}

// A capture that failed leaves the bitmap in one colour; a real window
// always has at least a frame and a caption in other colours.
bool isUniform(const std::vector<uint8_t>& pixels, int width, int height) {
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels.data() + stride * y;
        for (int x = 0; x < width * 3; ++x)
            if (row[x] != pixels[x % 3]) return false;
    }
    return true;
}

void writeBmpFile(const std::string& path, const BITMAPINFOHEADER& header,
                  const std::vector<uint8_t>& pixels) {
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* f = _wfopen(toWide(path).c_str(), L"wb");
    if (!f) throw StepError{"shot: cannot create '" + path + "'"};
    bool ok = std::fwrite(&file, sizeof file, 1, f) == 1 &&
              std::fwrite(&header, sizeof header, 1, f) == 1 &&
              std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) throw StepError{"shot: cannot write '" + path + "'"};
}

// ---------------------------------------------------------------------------
// The driver

class Driver {
public:
    explicit Driver(const Options& opt) : opt_(opt) {}

    ~Driver() {
        if (process_.hProcess) CloseHandle(process_.hProcess);
        if (process_.hThread) CloseHandle(process_.hThread);
    }

    int run() {
        try {
            start();
            for (const Step& s : opt_.steps) runStep(s);
            finish();
            return kExitOk;
        } catch (const StepError& e) {
            printFact("error " + escapeText(e.what));
            stopProgram();
            return kExitStepFailed;
        } catch (const TimeoutReached&) {
            printFact("timeout");
            stopProgram();
            return kExitTimeout;
        }
    }

private:
    const Options& opt_;
    PROCESS_INFORMATION process_ = {};
    ULONGLONG deadline_ = 0;
    HWND dialog_ = nullptr;
    std::set<HWND> dialogs_;  // every dialog a wait-dialog step found
    std::string dialogCaption_;
    std::set<HWND> seen_;  // window handles carry a reuse counter, so a
                           // handle never stands for two different windows

    // --- process ---------------------------------------------------------

    void start() {
        const std::string cmd = buildCommandLine(opt_);
        std::wstring cmdBuf = toWide(cmd);  // CreateProcessW may write to it

        // CreateProcess wants a full path for the new current folder.
        std::wstring cwd;
        if (!opt_.cwd.empty()) {
            const std::wstring given = toWide(opt_.cwd);
            DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
            if (n > 0) {
                cwd.resize(n);
                n = GetFullPathNameW(given.c_str(), n, &cwd[0], nullptr);
            }
            if (n == 0 || n >= cwd.size())
                throw StepError{"start: bad --cwd '" + opt_.cwd + "'"};
            cwd.resize(n);
        }

        STARTUPINFOW si = {};
        si.cb = sizeof si;
        // Under load, Wine's process creation now and then fails with
        // ERROR_INTERNAL_ERROR before the program has run at all: tried
        // again, a few times.
        for (int attempt = 1;; ++attempt) {
            if (CreateProcessW(nullptr, &cmdBuf[0], nullptr, nullptr, FALSE, 0,
                               nullptr, cwd.empty() ? nullptr : cwd.c_str(), &si,
                               &process_))
                break;
            const DWORD error = GetLastError();
            if (error != ERROR_INTERNAL_ERROR || attempt == 3)
                throw StepError{"start: cannot run " + cmd + " (error " +
                                std::to_string(error) + ")"};
            Sleep(500);
            cmdBuf = toWide(cmd);
        }
        awaitReady();
    }

    // A program is ready for input once it first waits for a message; the
    // system notes that moment for every process with a user interface, and
    // a dialog box's message loop shows the box right then. Up to then the
    // driver reports windows as always, within the start's own limit; the
    // steps' limit counts from there. Loading a program can take seconds (an
    // emulated 32-bit loader on a busy machine), and a limit counted from the
    // start would let that delay decide whether a short limit runs out
    // before the first window.
    void awaitReady() {
        deadline_ = GetTickCount64() + startLimitMs(opt_);
        // 0: waits for input or has ended; WAIT_FAILED: a program without a
        // user interface, which is as ready as it gets.
        pollUntil([&] {
            return WaitForInputIdle(process_.hProcess, 0) != WAIT_TIMEOUT;
        });
        deadline_ = GetTickCount64() + opt_.timeoutMs;
    }

    bool hasExited() const {
        return WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0;
    }

    DWORD exitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

    void stopProgram() {
        if (!process_.hProcess || hasExited()) return;
        TerminateProcess(process_.hProcess, kTerminatedExitCode);
        WaitForSingleObject(process_.hProcess, kTerminateWaitMs);
    }

    void finish() {
        if (hasExited()) return;
        printFact("still-running");
        stopProgram();
    }

    // --- waiting ---------------------------------------------------------

    void noteNewWindows() {
        for (HWND w : topLevelWindowsOf(process_.dwProcessId)) {
            if (!IsWindowVisible(w) || !seen_.insert(w).second) continue;
            printFact("seen " + escapeText(windowClass(w)) + "|" +
                      escapeText(windowCaption(w)));
        }
    }

    // Polls until done() holds; every round also reports new windows.
    template <class Done>
    void pollUntil(Done done) {
        for (;;) {
            noteNewWindows();
            if (done()) {
                // The window done() found may have become visible after the
                // scan above; report it before the step prints its result.
                noteNewWindows();
                return;
            }
            if (GetTickCount64() >= deadline_) throw TimeoutReached{};
            Sleep(kPollIntervalMs);
        }
    }

    void pause(DWORD ms) {
        const ULONGLONG until = GetTickCount64() + ms;
        pollUntil([&] { return GetTickCount64() >= until; });
    }

    // Waiting for a window of a program that has ended can only run into
    // the time limit; saying so at once gives a clearer failure.
    void failIfExited(const Step& step) {
        if (hasExited())
            throw StepError{step.source + ": program ended with code " +
                            std::to_string(exitCode())};
    }

    DWORD remainingMs() const {
        ULONGLONG now = GetTickCount64();
        return now >= deadline_ ? 1 : static_cast<DWORD>(deadline_ - now);
    }

    // SendMessage that gives up when the overall time limit runs out, so a
    // hanging program cannot hang the driver. Always the wide message: the
    // system converts texts of messages between processes only that way
    // reliably (Wine 8 hands LB_GETTEXT sent with the ANSI API to another
    // process back as UTF-16 unconverted).
    LRESULT sendTo(HWND w, UINT msg, WPARAM wp, LPARAM lp, const Step& step) {
        DWORD_PTR result = 0;
        SetLastError(0);
        if (!SendMessageTimeoutW(w, msg, wp, lp, SMTO_NORMAL, remainingMs(),
                                 &result)) {
            DWORD err = GetLastError();
            if (GetTickCount64() >= deadline_) throw TimeoutReached{};
            throw StepError{step.source + ": window does not answer (error " +
                            std::to_string(err) + ")"};
        }
        return static_cast<LRESULT>(result);
    }

    std::string controlText(HWND control, const Step& step) {
        LRESULT len = sendTo(control, WM_GETTEXTLENGTH, 0, 0, step);
        std::vector<wchar_t> buf(static_cast<size_t>(len) + 1);
        LRESULT got = sendTo(control, WM_GETTEXT, buf.size(),
                             reinterpret_cast<LPARAM>(buf.data()), step);
        return toUtf8(buf.data(), got > 0 ? static_cast<size_t>(got) : 0);
    }

    // --- current dialog --------------------------------------------------

    HWND currentDialog(const Step& step) const {
        if (!dialog_)
            throw StepError{step.source + ": no current dialog (wait-dialog first)"};
        if (!IsWindow(dialog_))
            throw StepError{step.source + ": dialog '" + dialogCaption_ +
                            "' is gone"};
        return dialog_;
    }

    HWND control(const Step& step) const {
        HWND c = GetDlgItem(currentDialog(step), step.id);
        if (!c)
            throw StepError{step.source + ": dialog '" + dialogCaption_ +
                            "' has no control " + std::to_string(step.id)};
        return c;
    }

    // A visible dialog whose caption is `caption`, or ends with it.
    HWND findDialog(const std::string& caption, bool ending = false) const {
        for (HWND w : topLevelWindowsOf(process_.dwProcessId)) {
            if (!isVisibleDialog(w)) continue;
            const std::string shown = windowCaption(w);
            if (ending ? captionEndsWith(shown, caption) : shown == caption) return w;
        }
        return nullptr;
    }

    // A dialog with the message box's text control that no wait-dialog
    // step has found: a dialog of the program with an unnamed static (id
    // -1 is that control's id too) is never taken for a box.
    HWND findMessageBox() const {
        for (HWND w : topLevelWindowsOf(process_.dwProcessId))
            if (!dialogs_.count(w) && isVisibleDialog(w) &&
                GetDlgItem(w, kMessageBoxTextId))
                return w;
        return nullptr;
    }

    // --- steps -----------------------------------------------------------

    void runStep(const Step& s) {
        switch (s.kind) {
            case StepKind::WaitDialog: waitDialog(s); break;
            case StepKind::WaitDialogEnding: waitDialog(s); break;
            case StepKind::Caption: printCaption(s); break;
            case StepKind::Progress: printProgress(s); break;
            case StepKind::Controls: listControls(s); break;
            case StepKind::List: listLines(s); break;
            case StepKind::Text: printText(s); break;
            case StepKind::Enabled: printEnabled(s); break;
            case StepKind::SetText: setText(s); break;
            case StepKind::Type: typeText(s); break;
            case StepKind::KeyEscape: pressEscape(s); break;
            case StepKind::WaitGone: waitGone(s); break;
            case StepKind::Click: click(s); break;
            case StepKind::WaitMsgbox: waitMessageBox(s); break;
            case StepKind::WaitExit: waitExit(); break;
            case StepKind::Sleep: pause(s.ms); break;
            case StepKind::Shot: shot(s); break;
            case StepKind::Windows: listWindows(); break;
            case StepKind::Move: moveFile(s); break;
        }
    }

    // wait-dialog-ending finds a dialog by the end of its caption, which
    // may carry a changing beginning (a percentage in front of a title);
    // it reports the whole caption it found.
    void waitDialog(const Step& s) {
        const bool ending = s.kind == StepKind::WaitDialogEnding;
        HWND found = nullptr;
        pollUntil([&] {
            found = findDialog(s.text, ending);
            if (!found) failIfExited(s);
            return found != nullptr;
        });
        dialog_ = found;
        dialogs_.insert(found);
        dialogCaption_ = ending ? windowCaption(found) : s.text;
        printFact("dialog " + escapeText(dialogCaption_));
    }

    // The current dialog's caption as it stands now.
    void printCaption(const Step& s) {
        printFact("caption " + escapeText(windowCaption(currentDialog(s))));
    }

    // A progress bar's position and the top of its range.
    void printProgress(const Step& s) {
        HWND bar = control(s);
        const LRESULT position = sendTo(bar, PBM_GETPOS, 0, 0, s);
        const LRESULT top = sendTo(bar, PBM_GETRANGE, FALSE, 0, s);
        printFact("progress " + std::to_string(s.id) + " " +
                  std::to_string(position) + " " + std::to_string(top));
    }

    // Every control of the current dialog: its id, class, place in the
    // dialog's client area (pixels: x,y,width,height) and text.
    void listControls(const Step& s) {
        HWND dialog = currentDialog(s);
        for (HWND c : controlsOf(dialog)) {
            RECT r;
            GetWindowRect(c, &r);
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
            const int id = GetDlgCtrlID(c) & kMaxControlId;
            printFact("control " + std::to_string(id == kMaxControlId ? -1 : id) + " " +
                      escapeText(windowClass(c)) + " " + std::to_string(r.left) + "," +
                      std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "," +
                      std::to_string(r.bottom - r.top) + " " +
                      escapeText(controlText(c, s)));
        }
    }

    std::string listLine(HWND box, LRESULT index, const Step& s) {
        LRESULT len = sendTo(box, LB_GETTEXTLEN, index, 0, s);
        if (len < 0)
            throw StepError{s.source + ": cannot read line " +
                            std::to_string(index)};
        std::vector<wchar_t> wide(static_cast<size_t>(len) + 1);
        LRESULT got = sendTo(box, LB_GETTEXT, index,
                             reinterpret_cast<LPARAM>(wide.data()), s);
        if (got < 0)
            throw StepError{s.source + ": cannot read line " +
                            std::to_string(index)};
        return toUtf8(wide.data(), static_cast<size_t>(got));
    }

    void listLines(const Step& s) {
        HWND box = control(s);
        LRESULT count = sendTo(box, LB_GETCOUNT, 0, 0, s);
        if (count < 0)
            throw StepError{s.source + ": control is not a list box"};
        printFact("list-count " + std::to_string(count));
        for (LRESULT i = 0; i < count; ++i)
            printFact("list " + std::to_string(i) + " " +
                      escapeText(listLine(box, i, s)));
    }

    // Renames a file as another process of the user could while the
    // program runs (MoveFileExW, never replacing): prints "move ok", or
    // "move failed" and the system's error code. A refusal is a fact to
    // report, not a failed step.
    void moveFile(const Step& s) {
        if (MoveFileExW(toWide(s.text).c_str(), toWide(s.target).c_str(), 0))
            printFact("move ok");
        else
            printFact("move failed " + std::to_string(GetLastError()));
    }

    void printText(const Step& s) {
        printFact("text " + std::to_string(s.id) + " " +
                  escapeText(controlText(control(s), s)));
    }

    void printEnabled(const Step& s) {
        printFact("enabled " + std::to_string(s.id) + " " +
                  (IsWindowEnabled(control(s)) ? "1" : "0"));
    }

    void setText(const Step& s) {
        const std::wstring text = toWide(s.text);
        if (!sendTo(control(s), WM_SETTEXT, 0,
                    reinterpret_cast<LPARAM>(text.c_str()), s))
            throw StepError{s.source + ": control refused the text"};
    }

    // Typed key by key: each character is sent to the field as the keyboard
    // delivers it, and handled before the next. Sent as UTF-16, so that no
    // keyboard code page comes between; a character beyond the first 64K
    // arrives as its two surrogates, one WM_CHAR each, as from a keyboard.
    void typeText(const Step& s) {
        HWND field = control(s);
        for (wchar_t unit : toWide(s.text)) sendTo(field, WM_CHAR, unit, 1, s);
    }

    // Escape as the keyboard gives it to the dialog's focused control; the
    // dialog's message loop turns it into its cancel command.
    void pressEscape(const Step& s) {
        HWND dialog = currentDialog(s);
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        HWND target = dialog;
        if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) &&
            info.hwndFocus != nullptr)
            target = info.hwndFocus;
        if (!PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 1) ||
            !PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0000001))
            throw StepError{s.source + ": cannot post the key"};
    }

    // Waits until the current dialog has closed, e.g. after a button that
    // ends it, so that a later wait-dialog cannot find it once more.
    void waitGone(const Step& s) {
        HWND dialog = currentDialog(s);
        pollUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
        printFact("gone " + escapeText(dialogCaption_));
    }

    // Posted, not sent: the click handler may run for a long time or open a
    // modal box, and the driver must stay free to watch for that.
    void click(const Step& s) {
        HWND button = control(s);
        // A user cannot press a button that is hidden or greyed out, so a
        // test that tries to is wrong about the program's state.
        if (!IsWindowVisible(button))
            throw StepError{s.source + ": button is not visible"};
        if (!IsWindowEnabled(button))
            throw StepError{s.source + ": button is disabled"};
        if (!PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(s.id, BN_CLICKED),
                          reinterpret_cast<LPARAM>(button)))
            throw StepError{s.source + ": cannot post the click (error " +
                            std::to_string(GetLastError()) + ")"};
    }

    // The button a user would press with Enter: OK, else Cancel, else the
    // dialog's default button (e.g. "Ja" in a yes/no box).
    int defaultButtonId(HWND box, const Step& s) {
        if (GetDlgItem(box, IDOK)) return IDOK;
        if (GetDlgItem(box, IDCANCEL)) return IDCANCEL;
        LRESULT def = sendTo(box, DM_GETDEFID, 0, 0, s);
        if (HIWORD(def) == DC_HASDEFID) return LOWORD(def);
        throw StepError{s.source + ": message box has no button to press"};
    }

    void waitMessageBox(const Step& s) {
        HWND box = nullptr;
        pollUntil([&] {
            box = findMessageBox();
            if (!box) failIfExited(s);
            return box != nullptr;
        });
        std::string caption = windowCaption(box);
        std::string text = controlText(GetDlgItem(box, kMessageBoxTextId), s);
        printFact("msgbox " + escapeText(caption) + "|" + escapeText(text));

        int id = s.id != 0 ? s.id : defaultButtonId(box, s);
        if (!PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                          reinterpret_cast<LPARAM>(GetDlgItem(box, id))))
            throw StepError{s.source + ": cannot press the button (error " +
                            std::to_string(GetLastError()) + ")"};
        pollUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); });
    }

    void waitExit() {
        pollUntil([&] { return hasExited(); });
        printFact("exit " + std::to_string(exitCode()));
    }

    void listWindows() {
        for (HWND w : topLevelWindowsOf(process_.dwProcessId))
            printFact("window " + escapeText(windowClass(w)) + "|" +
                      escapeText(windowCaption(w)) + "|" +
                      (IsWindowVisible(w) ? "1" : "0"));
    }

    // --- screenshots -----------------------------------------------------

    void shot(const Step& s) {
        HWND w = currentDialog(s);
        RECT r;
        if (!GetWindowRect(w, &r))
            throw StepError{s.source + ": cannot get the window rectangle"};
        const int width = r.right - r.left;
        const int height = r.bottom - r.top;
        if (width <= 0 || height <= 0)
            throw StepError{s.source + ": window has no area"};

        // PrintWindow makes the program paint into our bitmap; ask first
        // whether it answers messages at all, because PrintWindow waits
        // without a time limit.
        sendTo(w, WM_NULL, 0, 0, s);
        HDC screen = GetDC(nullptr);
        BITMAPINFOHEADER header;
        std::vector<uint8_t> pixels = captureInto(
            screen, width, height, header,
            [&](HDC mem) { return PrintWindow(w, mem, 0) != FALSE; });
        if (pixels.empty() || isUniform(pixels, width, height)) {
            // Fallback: bring the window to the front and copy the screen.
            SetForegroundWindow(w);
            pause(kShotSettleMs);
            pixels = captureInto(screen, width, height, header, [&](HDC mem) {
                return BitBlt(mem, 0, 0, width, height, screen, r.left, r.top,
                              SRCCOPY | CAPTUREBLT) != FALSE;
            });
        }
        ReleaseDC(nullptr, screen);

        if (pixels.empty())
            throw StepError{s.source + ": cannot read the captured picture"};
        writeBmpFile(s.text, header, pixels);
        printFact("shot " + escapeText(s.text));
    }
};

}  // namespace

// main, not wmain: the arguments are taken from the wide command line
// (commandLineArguments), so the C runtime's ANSI argv is never used.
int main() {
    Options opt;
    try {
        opt = parseCommandLine(commandLineArguments());
    } catch (const UsageError& e) {
        std::fprintf(stderr, "driver: %s\n%s", e.what.c_str(), kUsage);
        return kExitUsage;
    }
    return Driver(opt).run();
}
