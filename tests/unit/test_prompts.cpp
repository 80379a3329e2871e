// The prompts as the engine calls them, with their real dialog templates,
// each answered the way a user would. The dialogs' whole
// flow inside a run is covered end to end; here are the password prompt's
// contract, the replace question's latches, how a name is shown and the
// size format.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <utility>

#include "app/prompts.h"
#include "app/wide_text.h"
#include "app/ui_state.h"
#include "engine/extract_context.h"
#include "res/resource.h"
#include "script/program_values.h"

namespace {

// Answers the dialog with the caption the way a user would, from a timer on
// this thread that the dialog's own message loop runs: reads the control
// `read` (when given), fills the field given, then posts the command. (The
// test programs keep to one thread: the 32-bit ones run under an emulator
// that does not carry a second one.)
class Answer {
 public:
  Answer(const char* caption, int field, std::string typed, int command, int read = 0)
      : caption_(caption), field_(field), typed_(std::move(typed)), command_(command), read_(read) {
    current = this;
    timer_ = SetTimer(nullptr, 0, 10, &Answer::tick);
  }
  ~Answer() {
    KillTimer(nullptr, timer_);
    current = nullptr;
  }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  // Whether the dialog was shown (and answered).
  bool seen() const { return seen_; }
  // The text of the control `read`, in UTF-8.
  const std::string& read_text() const { return read_text_; }

 private:
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    Answer* a = current;
    if (a == nullptr || a->seen_) return;
    HWND dialog = FindWindowA("#32770", a->caption_);
    if (dialog == nullptr || !IsWindowVisible(dialog)) return;
    a->seen_ = true;
    if (a->read_ != 0) {
      char text[512];
      if (get_item_text(dialog, a->read_, text, sizeof text)) a->read_text_ = text;
    }
    if (a->field_ != 0) set_item_text(dialog, a->field_, a->typed_.c_str());   // typed_ in UTF-8
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(a->command_, BN_CLICKED), 0);
  }

  static Answer* current;
  const char* caption_;
  int field_;
  std::string typed_;
  int command_;
  int read_;
  std::string read_text_;
  UINT_PTR timer_;
  bool seen_ = false;
};
Answer* Answer::current;

class Prompts : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_state = UiState{};
    ui_state.Instance = GetModuleHandleA(nullptr);
  }
};

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += piece;
  return out;
}

TEST_F(Prompts, PasswordPromptContract) {
  struct Case {
    std::string typed;
    int command;
    std::string password;
    int32_t result;
    int32_t cancel_state;
  };
  const Case cases[] = {
      {"geheim", IDOK, "geheim", 0, 0},
      {"", IDOK, "", PROMPT_EMPTY, 0},                        // an empty field confirmed
      {"geheim", IDCANCEL, "", PROMPT_EMPTY, 1},              // cancelled: empty, and the run ends
      {std::string(300, 'p'), IDOK, std::string(240, 'p'), 0, 0},   // cut to the engine's buffer
      // Any character, handed on in UTF-8: Cyrillic and an emoji (two UTF-16 units).
      {"\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C \xF0\x9F\x94\x91", IDOK,
       "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C \xF0\x9F\x94\x91", 0, 0},
      // Cut after a whole character: "p" and 120 two-byte characters of 241
      // bytes keep 119 of them.
      {"p" + repeated("\xC3\xBC", 120), IDOK, "p" + repeated("\xC3\xBC", 119), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed + " " + std::to_string(c.command));
    ui_state.CancelState = 0;
    char buffer[PASSWORD_SIZE];
    memset(buffer, 'x', sizeof buffer);
    int32_t counter = 0;
    Answer answer("Passwort eingeben", IDC_PASSWORD, c.typed, c.command);
    const int32_t result = engine_password_prompt(nullptr, &counter, buffer, sizeof buffer, "archiv", "a.txt");
    EXPECT_TRUE(answer.seen());
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.password, std::string(buffer));
    EXPECT_EQ(c.cancel_state, ui_state.CancelState);
    EXPECT_EQ(2, counter);
  }
}

// Nobody to type a password in an unattended run: no dialog, and the engine
// hears that nobody was asked.
TEST_F(Prompts, AnUnattendedRunShowsNoPasswordPrompt) {
  program.unattended = 1;
  char buffer[PASSWORD_SIZE] = "alt";
  int32_t counter = 0;
  const int32_t result = engine_password_prompt(nullptr, &counter, buffer, sizeof buffer, "archiv", "a.txt");
  program.unattended = 0;
  EXPECT_EQ(PROMPT_UNATTENDED, result);
}

// A name's control characters show as '_' in a prompt.
TEST_F(Prompts, ControlCharactersOfANameShowAsUnderscores) {
  char buffer[PASSWORD_SIZE];
  int32_t counter = 0;
  Answer password("Passwort eingeben", IDC_PASSWORD, "x", IDOK, IDC_PASSWORD_ENTRY);
  engine_password_prompt(nullptr, &counter, buffer, sizeof buffer, "archiv", "a\x01" "b\x1f" "c.txt");
  EXPECT_TRUE(password.seen());
  EXPECT_EQ("a_b_c.txt", password.read_text());

  char name[PATH_SIZE] = "d\te.txt";
  Answer replace("Ersetzung best\xE4tigen", 0, "", IDC_REPLACE_NO, IDC_REPLACE_NAME);
  EXPECT_EQ(REPLY_KEEP, ask_replace(name, 1, 0));
  EXPECT_TRUE(replace.seen());
  EXPECT_EQ("d_e.txt", replace.read_text());
  EXPECT_STREQ("d\te.txt", name);   // the name itself is the engine's
}

TEST_F(Prompts, LatchesAnswerWithoutADialog) {
  struct Case {
    int32_t all, none;
    char reply;
  };
  for (const Case& c : {Case{1, 0, 'Y'}, Case{0, 1, 'N'}, Case{1, 1, 'Y'}}) {
    ui_state.OverwriteAll = c.all;
    ui_state.OverwriteNone = c.none;
    char name[PATH_SIZE] = "a.txt";
    Answer answer("Ersetzung best\xE4tigen", 0, "", IDC_REPLACE_NO);
    EXPECT_EQ(c.reply, ask_replace(name, 1, 0));
    EXPECT_FALSE(answer.seen());
    EXPECT_EQ(c.all, ui_state.OverwriteAll);   // "&Alle" is the engine's to remember
  }
}

TEST_F(Prompts, SizesGroupedByThreesWithTheLocalesSeparator) {
  // The test programs run in a German locale: a full stop between groups.
  struct Case {
    uint64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1.000"},
      {1234567, "1.234.567"},
      {2147483648u, "2.147.483.648"},   // 2 GiB: no sign
      {4294967295u, "4.294.967.295"},
      {5368709120ull, "5.368.709.120"},   // an existing file beyond 4 GiB
      {UINT64_MAX, "18.446.744.073.709.551.615"},
  };
  for (const Case& c : cases) {
    char out[SIZE_TEXT_SIZE];
    format_size(c.value, out);
    EXPECT_STREQ(c.text, out);
  }
}

}  // namespace
