// Recording implementation of the user-interface seam (see recording_ui.h).
#include "tests/support/recording_ui.h"

#include <stdarg.h>
#include <stdio.h>

#include "app/ui_state.h"
#include "engine/extract_context.h"
#include "script/program_values.h"

UiState ui_state;
int32_t list_started;

namespace {

struct Text {
  int id;
  const char* text;
};
const Text string_table[] = {
#include "string_table.inc"
};

std::vector<std::string> recorded;
int drain_count;
std::function<void()> drain_action;
std::vector<std::string> answers;
size_t next_answer;
std::vector<std::string> questions;
std::vector<std::string> passwords;
size_t next_password;
std::vector<std::string> password_prompts;

void append(const char* line) {
  if (list_started == 0) {
    recorded.clear();
    list_started = 1;
  }
  recorded.push_back(line);
}

}  // namespace

namespace recording_ui {

const std::vector<std::string>& lines() { return recorded; }
int drained() { return drain_count; }
void on_drain(std::function<void()> action) { drain_action = std::move(action); }

void replace_answers(std::vector<std::string> given) {
  answers = std::move(given);
  next_answer = 0;
}
const std::vector<std::string>& replace_questions() { return questions; }

const char* const CANCEL_PROMPT = "\x1b<cancel>";
const char* const NO_PASSWORD_PROMPT = "\x1b<none>";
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
  drain_count = 0;
  drain_action = nullptr;
  ui_state = UiState{};
  list_started = 1;   // tests start after the introduction stage
}

std::string text(int id) { return text_by_id(id); }

}  // namespace recording_ui

void list_print(const char* format, ...) {
  char line[LIST_LINE_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  append(line);
}

void list_error(const char* format, ...) {
  char message[LIST_LINE_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  list_print("! %s", message);
  ++ui_state.ErrorCount;
}

int progress_line(const char* name, int skipping) {
  list_print(text_by_id(skipping ? 102 : 101), name);
  drain_one_message();
  return ui_state.CancelState == 0 ? 1 : 0;
}

void drain_one_message() {
  ++drain_count;
  if (drain_action) drain_action();
}

void ask_replace(char* reply, char* name, uint32_t /*new_size*/, uint32_t /*new_time*/) {
  questions.push_back(name);
  if (ui_state.OverwriteAll != 0) {
    *reply = 'Y';
    return;
  }
  if (ui_state.OverwriteNone != 0 || next_answer >= answers.size()) {
    *reply = 'N';
    return;
  }
  const std::string& answer = answers[next_answer++];
  *reply = answer[0];
  if (*reply == 'C') ui_state.CancelState = 1;
  if (*reply == 'R') snprintf(name, PATH_SIZE, "%s", answer.c_str() + 1);
}

int32_t engine_password_prompt(ExtractContext*, int32_t* retry_counter, char* buffer, uint32_t buffer_size,
                               const char*, const char* entry_name) {
  *retry_counter = *retry_counter == 0 ? 2 : *retry_counter - 1;
  password_prompts.push_back(entry_name);
  std::string answer;
  if (next_password < passwords.size()) answer = passwords[next_password++];
  if (answer == recording_ui::NO_PASSWORD_PROMPT) return RESULT_NO_PASSWORD;
  if (answer == recording_ui::CANCEL_PROMPT) {
    answer.clear();
    ui_state.CancelState = 1;
  }
  snprintf(buffer, buffer_size, "%s", answer.c_str());
  return buffer[0] == '\0' ? -2 : 0;
}

const char* text_by_id(int id) {
  static char ring[8][TEXT_SIZE];
  static int index;
  index = (index + 1) % 8;
  char* out = ring[index];
  out[0] = '\0';
  for (const Text& entry : string_table) {
    if (entry.id == id) snprintf(out, TEXT_SIZE, "%s", entry.text);
  }
  return out;
}
