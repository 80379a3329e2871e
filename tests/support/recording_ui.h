// A user interface for tests: the engine's seam (engine/ui_seam.h) with the
// progress-list lines kept in memory instead of shown and the prompts
// answered from a script. Texts come from the same resource script as the
// program's string table, through the same message-to-text table as the
// program's (app/engine_messages.cpp).
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace recording_ui {

// Every line written since the last reset, in order ("! " for errors).
const std::vector<std::string>& lines();
// Error lines written since the last reset.
int error_count();
// Window messages the engine let through since the last reset.
int drained();
// Every progress_position the run reported, in order.
struct Position {
  uint64_t reached;
  uint64_t total;
};
const std::vector<Position>& positions();
// Called on every drain_one_message, e.g. to press Cancel in the middle of a run.
void on_drain(std::function<void()> action);
// Presses Cancel: cancel_requested answers 1 from now until the next reset.
void request_cancel();
bool cancelled();
// The overwrite latches the script or an earlier answer set: every existing
// file replaced (all), or kept (none) without asking.
void set_latches(bool all, bool none);
// Answers for the replace question, used in order: "Y", "N", "A", "C", or
// "R" followed by the new name ("Rneu.txt"). Once they are used up the
// question is answered by the latches, else with "N". Every question asked
// is recorded with the name it was asked for.
void replace_answers(std::vector<std::string> answers);
const std::vector<std::string>& replace_questions();
// Answers for the password prompt, used in order: a password (the empty one
// included), CANCEL_PROMPT, which cancels the prompt as the user would,
// NO_PASSWORD_PROMPT, a prompt that could obtain no password at all, or
// UNATTENDED_PROMPT, the prompt of an unattended run, which has nobody to ask.
// Once they are used up the prompt answers as one that could not be shown:
// with an empty password. Every prompt is recorded with its entry's name.
extern const char* const CANCEL_PROMPT;
extern const char* const NO_PASSWORD_PROMPT;
extern const char* const UNATTENDED_PROMPT;
void password_answers(std::vector<std::string> answers);
const std::vector<std::string>& password_questions();
// Clears the lines, the counters, the cancel and the latches.
void reset();
// The string-table text for an identifier.
std::string text(int id);

}  // namespace recording_ui
