// A user interface for tests: the seam functions of app/ui_state.h, keeping
// the progress-list lines in memory instead of showing them. Texts come from
// the same resource script as the program's string table.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace recording_ui {

// Every line written since the last reset, in order ("! " for errors).
const std::vector<std::string>& lines();
// Window messages the engine let through since the last reset.
int drained();
// Called on every drain_one_message, e.g. to press Cancel in the middle of a run.
void on_drain(std::function<void()> action);
// Clears the lines, the counters, UiState and list_started.
void reset();
// The string-table text for an identifier, as a std::string.
std::string text(int id);

}  // namespace recording_ui
