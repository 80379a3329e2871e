// Recording implementation of the engine's seam (see recording_ui.h).
#include "tests/support/recording_ui.h"

#include <stdio.h>

#include "app/ui_state.h"
#include "engine/extract_context.h"
#include "engine/ui_seam.h"
#include "res/resource.h"

namespace {

struct Text {
  int id;
  const char* text;
};
// Filled from the same generated list as the program's string table; text() searches it in order,
// so the first entry with an id wins.
const Text string_table[] = {
#include "string_table.inc"
};

// The state the program keeps in UiState.
struct State {
  int errors = 0;
  bool cancel = false;
  bool overwrite_all = false;
  bool overwrite_none = false;
  int drain_count = 0;
};
// All recording state is file-wide and lasts across runs until reset.
State state;
std::vector<std::string> recorded;
std::function<void()> drain_action;
std::vector<std::string> answers;
// Index of the next unused replace answer; the answers themselves are not consumed.
size_t next_answer;
std::vector<std::string> questions;
std::vector<std::string> passwords;
size_t next_password;
std::vector<std::string> password_prompts;
std::vector<recording_ui::Position> positions_seen;

// A line with the argument, as shown, put in for the text's %s; never a
// format itself.
std::string with_argument(const std::string& text, const char* argument) {
  // The argument goes through shown_text first and is then put into the text by snprintf; both
  // buffers cut lines at LIST_LINE_SIZE - 1 characters.
  char shown[LIST_LINE_SIZE];
  shown_text(argument, shown, sizeof shown);
  char line[LIST_LINE_SIZE];
  snprintf(line, sizeof line, text.c_str(), shown);
  return line;
}

void record_error(const std::string& message) {
  // The "! " counts toward the same limit, so an error's message is cut two characters sooner than
  // a plain line.
  recorded.push_back(("! " + message).substr(0, LIST_LINE_SIZE - 1));
  ++state.errors;
}

}  // namespace

namespace recording_ui {

const std::vector<std::string>& lines() { return recorded; }
int error_count() { return state.errors; }
int drained() { return state.drain_count; }
const std::vector<Position>& positions() { return positions_seen; }
void on_drain(std::function<void()> action) { drain_action = std::move(action); }
void request_cancel() { state.cancel = true; }
bool cancelled() { return state.cancel; }
// ask_replace checks all before none, so with both set every file is replaced.
void set_latches(bool all, bool none) {
  state.overwrite_all = all;
  state.overwrite_none = none;
}

void replace_answers(std::vector<std::string> given) {
  answers = std::move(given);
  next_answer = 0;
}
const std::vector<std::string>& replace_questions() { return questions; }

const char* const CANCEL_PROMPT = "\x1b<cancel>";
const char* const NO_PASSWORD_PROMPT = "\x1b<none>";
const char* const UNATTENDED_PROMPT = "\x1b<unattended>";
void password_answers(std::vector<std::string> given) {
  passwords = std::move(given);
  next_password = 0;
}
const std::vector<std::string>& password_questions() { return password_prompts; }

void reset() {
  recorded.clear();
  answers.clear();
  next_answer = 0;
  questions.clear();
  passwords.clear();
  next_password = 0;
  password_prompts.clear();
  positions_seen.clear();
  drain_action = nullptr;
  // State{} clears the error and drain counters, cancel and both latches in one step.
  state = State{};
}

std::string text(int id) {
  for (const Text& entry : string_table) {
    if (entry.id == id) return entry.text;
  }
  // An unknown id gives an empty text, which then formats as an empty line.
  return std::string();
}

}  // namespace recording_ui

void report_error(EngineMessage message, const char* argument) {
  // An id of 0 means the message has no text of its own; the argument alone becomes the line.
  const int id = message_text_id(message);
  record_error(with_argument(id == 0 ? "%s" : recording_ui::text(id), argument));
}

int progress_line(const char* name, int skipping) {
  recorded.push_back(with_argument(recording_ui::text(skipping ? IDS_SKIPPING : IDS_EXTRACTING), name));
  // Each progress line lets one message through and runs the on_drain action, so a Cancel pressed
  // there shows in this very call's return of 0.
  drain_one_message();
  return state.cancel ? 0 : 1;
}

void drain_one_message() {
  ++state.drain_count;
  if (drain_action) drain_action();
}

void progress_position(uint64_t reached, uint64_t total) { positions_seen.push_back({reached, total}); }

int cancel_requested() { return state.cancel ? 1 : 0; }

ReplaceReply ask_replace(char* name, uint64_t /*new_size*/, uint32_t /*new_time*/) {
  // Recorded before the latches are checked, so questions the latches answer are listed too.
  questions.push_back(name);
  if (state.overwrite_all) return REPLY_REPLACE;
  if (state.overwrite_none || next_answer >= answers.size()) return REPLY_KEEP;
  const std::string& answer = answers[next_answer++];
  // The first character is the reply itself; a cancel also sets the cancel flag, and with
  // "Rneu.txt" the name becomes "neu.txt", cut to PATH_SIZE.
  if (answer[0] == REPLY_CANCEL) state.cancel = true;
  if (answer[0] == REPLY_RENAMED) snprintf(name, PATH_SIZE, "%s", answer.c_str() + 1);
  return static_cast<ReplaceReply>(answer[0]);
}

int32_t engine_password_prompt(ExtractContext*, int32_t* retry_counter, char* buffer, uint32_t buffer_size,
                               const char*, const char* entry_name) {
  *retry_counter = *retry_counter == 0 ? 2 : *retry_counter - 1;
  password_prompts.push_back(entry_name);
  std::string answer;
  if (next_password < passwords.size()) answer = passwords[next_password++];
  // A used-up script leaves answer empty, which falls through all three markers to PROMPT_EMPTY.
  if (answer == recording_ui::NO_PASSWORD_PROMPT) return RESULT_NO_PASSWORD;
  if (answer == recording_ui::UNATTENDED_PROMPT) return PROMPT_UNATTENDED;
  if (answer == recording_ui::CANCEL_PROMPT) {
    answer.clear();
    state.cancel = true;
  }
  snprintf(buffer, buffer_size, "%s", answer.c_str());
  // A cancel lands here with a cleared answer, so it is reported as PROMPT_EMPTY as well.
  return buffer[0] == '\0' ? PROMPT_EMPTY : 0;
}
