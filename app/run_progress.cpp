// The progress half of the engine's seam (see run_progress.h). The engine
// reports its position after every 32 KiB it writes and after every entry;
// the bar, the caption and the taskbar follow at most every
// PROGRESS_DRAW_MS, so that a run of many small entries is not paced by
// drawing, and always at the end of the data and before a prompt.
//
// The taskbar button is reached through the shell's ITaskbarList3. It is
// made when a run the user sees starts, from ole32, which is loaded then and
// not at start-up: a silent run never pays for it. Where any of it is
// missing, the taskbar simply shows nothing.
#include "app/run_progress.h"

#include <commctrl.h>
#include <shobjidl.h>

#include "app/ui_state.h"
#include "app/wide_text.h"
#include "platform/platform.h"
#include "res/resource.h"

namespace {

constexpr DWORD PROGRESS_DRAW_MS = 50;
// wsprintfW writes at most this many characters and a terminator.
constexpr int CAPTION_CHARS = 1024;

// The shell's taskbar object and its interface, by number.
constexpr CLSID CLSID_TASKBAR_LIST = {0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
constexpr IID IID_TASKBAR_LIST3 = {0xEA1AFB91, 0x9E28, 0x4B86, {0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF}};

typedef HRESULT(WINAPI* CoInitializeExFn)(void*, DWORD);
typedef HRESULT(WINAPI* CoCreateInstanceFn)(REFCLSID, IUnknown*, DWORD, REFIID, void**);

// One run's display.
struct RunProgress {
  HWND dialog;              // the main dialog, while a run the user sees is under way
  WCHAR* title;             // its caption before the run, a heap block
  int steps;                // what the bar shows, 0..PROGRESS_BAR_STEPS
  int reached;              // where the run stands, shown or not yet
  int percent;              // what the caption shows; -1: not yet
  DWORD last_shown;
  ITaskbarList3* taskbar;   // null where the shell has none
};
RunProgress run;

HWND progress_bar(HWND dialog) { return GetDlgItem(dialog, IDC_PROGRESS_BAR); }

ITaskbarList3* make_taskbar() {
  HMODULE ole = LoadLibraryW(L"ole32.dll");
  if (ole == nullptr) return nullptr;
  auto initialize = reinterpret_cast<CoInitializeExFn>(reinterpret_cast<void*>(GetProcAddress(ole, "CoInitializeEx")));
  auto create = reinterpret_cast<CoCreateInstanceFn>(reinterpret_cast<void*>(GetProcAddress(ole, "CoCreateInstance")));
  if (initialize == nullptr || create == nullptr || FAILED(initialize(nullptr, COINIT_APARTMENTTHREADED))) {
    return nullptr;
  }
  ITaskbarList3* taskbar = nullptr;
  if (FAILED(create(CLSID_TASKBAR_LIST, nullptr, CLSCTX_INPROC_SERVER, IID_TASKBAR_LIST3,
                    reinterpret_cast<void**>(&taskbar))) ||
      taskbar == nullptr) {
    return nullptr;
  }
  if (FAILED(taskbar->HrInit())) {
    taskbar->Release();
    return nullptr;
  }
  return taskbar;
}

// The caption's title as it stands, in a heap block of its own length.
WCHAR* read_title(HWND dialog) {
  const int length = GetWindowTextLengthW(dialog);
  WCHAR* title = static_cast<WCHAR*>(mem_alloc((static_cast<uint32_t>(length > 0 ? length : 0) + 1) * sizeof(WCHAR)));
  if (title == nullptr) return nullptr;
  title[0] = L'\0';
  GetWindowTextW(dialog, title, length + 1);
  return title;
}

// Shows `steps` of PROGRESS_BAR_STEPS: the bar, the taskbar, and, when the
// whole percent changed, the caption.
void show_steps(int steps) {
  run.last_shown = GetTickCount();
  if (steps != run.steps) {
    run.steps = steps;
    SendMessageW(progress_bar(run.dialog), PBM_SETPOS, static_cast<WPARAM>(steps), 0);
    if (run.taskbar != nullptr) run.taskbar->SetProgressValue(run.dialog, static_cast<ULONGLONG>(steps), PROGRESS_BAR_STEPS);
  }
  const int percent = steps * 100 / PROGRESS_BAR_STEPS;
  if (percent == run.percent || run.title == nullptr) return;
  run.percent = percent;
  WCHAR caption[CAPTION_CHARS + 1];
  wsprintfW(caption, WideText(text_by_id(IDS_PROGRESS_CAPTION)).get(), percent, run.title);
  SetWindowTextW(run.dialog, caption);
}

}  // namespace

void register_progress_bar() {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
}

void init_progress_bar(HWND dialog) {
  SendMessageW(progress_bar(dialog), PBM_SETRANGE32, 0, PROGRESS_BAR_STEPS);
}

void begin_run_progress(HWND dialog) {
  init_progress_bar(dialog);
  SendMessageW(progress_bar(dialog), PBM_SETPOS, 0, 0);
  if (!IsWindowVisible(dialog)) return;
  run.dialog = dialog;
  run.title = read_title(dialog);
  run.steps = 0;
  run.reached = 0;
  run.percent = -1;
  run.taskbar = make_taskbar();
  if (run.taskbar != nullptr) run.taskbar->SetProgressState(dialog, TBPF_NORMAL);
  show_steps(0);
}

void progress_position(uint64_t reached, uint64_t total) {
  if (run.dialog == nullptr) return;
  const bool whole = reached >= total;
  if (whole) {
    run.reached = PROGRESS_BAR_STEPS;
  } else {
    // Both scaled down until the product fits 32 bits: 32-bit builds then
    // need no 64-bit division helper, and a bar of 1000 steps loses nothing.
    while (total >> 22 != 0) {
      total >>= 1;
      reached >>= 1;
    }
    run.reached = static_cast<int>(static_cast<uint32_t>(reached) * PROGRESS_BAR_STEPS / static_cast<uint32_t>(total));
  }
  if (!whole && GetTickCount() - run.last_shown < PROGRESS_DRAW_MS) return;
  show_steps(run.reached);
}

void show_run_progress() {
  if (run.dialog != nullptr) show_steps(run.reached);
}

void end_run_progress(HWND dialog) {
  SendMessageW(progress_bar(dialog), PBM_SETPOS, PROGRESS_BAR_STEPS, 0);
  if (run.dialog == nullptr) return;
  if (run.title != nullptr) SetWindowTextW(run.dialog, run.title);
  if (run.taskbar != nullptr) {
    run.taskbar->SetProgressState(run.dialog, TBPF_NOPROGRESS);
    run.taskbar->Release();
    run.taskbar = nullptr;
  }
  mem_free(run.title);
  run.title = nullptr;
  run.dialog = nullptr;
}
