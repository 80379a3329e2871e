// The run's progress as the user sees it: the bar under the progress list,
// the percentage in front of the caption ("37 % - Title") and the progress
// of the taskbar button, all following progress_position (engine/ui_seam.h).
#pragma once

#include <windows.h>

// The bar's range: tenths of a percent.
constexpr int PROGRESS_BAR_STEPS = 1000;

// The bar is a common control: its class is registered before a dialog
// that holds it is made.
void register_progress_bar();

// The dialog is made: the bar counts in PROGRESS_BAR_STEPS from the start,
// before any run.
void init_progress_bar(HWND dialog);
// A run starts: the bar at 0, and, when the user sees the dialog, the
// percentage in the caption and the taskbar button's progress. A run the
// user does not see (silent, before the dialog is first shown) shows
// nothing more.
void begin_run_progress(HWND dialog);
// Shows where the run stands now, however recently the bar was drawn: a
// prompt is about to wait for the user.
void show_run_progress();
// The run has ended: the bar at its end, the caption its title again, the
// taskbar button without progress.
void end_run_progress(HWND dialog);
