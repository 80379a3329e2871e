// The comment reader and the script interpreter under Wine: comments read
// from files, scripts run on a real main dialog, Path against the real
// registry, TempMode against a temporary folder of the test's own, Delete in
// a current folder of the test's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/language.h"
#include "app/run_progress.h"
#include "app/script_presets.h"
#include "app/ui_state.h"
#include "res/resource.h"
#include "script/comment_reader.h"
#include "script/program_values.h"
#include "script/script_interpreter.h"
#include "script/setup_launch.h"
#include "tests/support/native_files.h"
#include "tests/support/temp_dir.h"

namespace {

// The caption the STARTDLG template gives the dialog; tests expect it wherever no Title line
// applies.
const char MAIN_CAPTION[] = "Quarvo SFX-Archiv";
// SetUp presets this into the destination field, so a script without a Path line leaves exactly
// this text.
const char START_FOLDER[] = "C:\\start";
// The list's only line before a script runs; the first Text line of a script replaces it.
const char INTRODUCTION[] = "Einleitung";

// Writes the bytes as a new file. CREATE_ALWAYS truncates an existing file, so a table can rewrite
// the same path row after row. A failed ASSERT here ends only this helper, not the calling test.
void write_file(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // Checked after CloseHandle so the handle is closed even when fewer bytes were written.
  ASSERT_EQ(bytes.size(), written);
}

// True for folders as well as files, which the TempMode and Delete tests rely on.
bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// ---- read_comment --------------------------------------------------------------

// An end record (no entries) whose comment-length field says `field`,
// followed by `comment`.
std::string end_record(uint16_t field, const std::string& comment) {
  // The 22-byte ZIP end record: a 4-byte signature, 16 zero bytes for the disk numbers, entry
  // counts, directory size and offset, then the 2-byte comment length.
  std::string record = std::string("P") + "K\x05\x06";
  record += std::string(16, '\0');
  // The comment length is little-endian, so 500 gives the bytes 0xF4 then 0x01. The field need not
  // match the bytes that follow, and several rows test exactly that mismatch.
  record += static_cast<char>(field & 0xFF);
  record += static_cast<char>(field >> 8);
  return record + comment;
}

// What read_comment handed back: whether it produced a buffer at all, and the text copied out of
// it.
struct CommentRead {
  bool found;
  std::string text;
};

// Opens the file, lets read_comment fill the pointer and length, then copies the text before
// freeing it with GlobalFree, so read_comment's buffer is treated as global memory.
CommentRead read_back(const std::string& path) {
  char* text = nullptr;
  int32_t length = 0;
  const FileRef file = file_open(path.c_str(), "rb");
  read_comment(file, &text, &length);
  file_close(file);
  // A comment counts as found only by a non-null pointer; the length alone decides nothing.
  CommentRead result{text != nullptr, std::string()};
  if (text != nullptr) {
    // The length must equal the NUL-terminated length. This means the buffer ends in a NUL and
    // holds none inside the text.
    EXPECT_EQ(static_cast<int32_t>(lstrlenA(text)), length);
    result.text.assign(text, static_cast<size_t>(length));
    GlobalFree(text);
  }
  return result;
}

// Each row writes a whole file and checks two things: whether a comment is found, and its text
// after conversion. The rows cover a length field that overruns the file, and a later record
// without a comment hiding an earlier one. They also cover bytes trailing the comment, records
// near and far from the end, the longest script, and code-page and UTF-8 conversion.
TEST(ReadComment, TakesTheCommentOfTheLastEndRecordOnly) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  // 5000 bytes standing for the program in front of the record in most rows.
  const std::string stub(5000, 'S');
  // 32746 characters, the longest script the packer writes; its row must come back whole.
  const std::string longest(32746, 'L');
  struct Row {
    const char* what;
    std::string file;
    bool found;
    std::string comment;
  } rows[] = {
      {"a short file is searched whole", stub + end_record(9, "Silent=1\n"), true, "Silent=1\n"},
      {"a length past the end is no comment", stub + end_record(500, "Title=x"), false, ""},
      {"a last record without comment hands over to no earlier one",
       stub + end_record(4, "abcd") + end_record(0, ""), false, ""},
      {"bytes behind the comment of an unsigned file", stub + end_record(6, "Text=a") + std::string(1800, '\x30'),
       true, "Text=a"},
      {"a record 32 KiB from the end of a longer file",
       std::string(100000, 'S') + end_record(3, "abc") + std::string(32000, 'z'), true, "abc"},
      {"a record farther back than the longest comment is not found",
       std::string(100000, 'S') + end_record(3, "abc") + std::string(80000, 'z'), false, ""},
      {"the longest script the packer writes", stub + end_record(32746, longest), true, longest},
      {"a record with nothing behind it is not taken", stub + end_record(3, ""), false, ""},
      {"no record", stub, false, ""},
      {"OEM text: code page 850", stub + end_record(8, "Title=\x84\x94"), true, "Title=\xC3\xA4\xC3\xB6"},
      {"UTF-8 after the byte-order mark, the mark dropped",
       stub + end_record(15, "\xEF\xBB\xBFTitle=\xE6\x97\xA5\xE6\x9C\xAC"), true,
       "Title=\xE6\x97\xA5\xE6\x9C\xAC"},
      {"malformed UTF-8 after the mark becomes '_'", stub + end_record(8, "\xEF\xBB\xBFx=\xC0\xAF\xFF"), true,
       "x=___"},
  };
  // Every row reuses the same path, and write_file replaces the previous row's file.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = dir.path("sfx.exe");
    write_file(path, row.file);
    const CommentRead read = read_back(path);
    EXPECT_EQ(row.found, read.found);
    EXPECT_EQ(row.comment, read.text);
  }
}

// With a null file handle, read_comment must leave both outputs as they were.
TEST(ReadComment, LeavesTheOutputsAloneWithoutAFile) {
  // Sentinels that any write would change; the pointer is only compared, never dereferenced.
  char* text = reinterpret_cast<char*>(1);
  int32_t length = 7;
  read_comment(0, &text, &length);
  EXPECT_EQ(reinterpret_cast<char*>(1), text);
  EXPECT_EQ(7, length);
}

// ---- Small functions -----------------------------------------------------------

TEST(AppendBackslash, AddsOneUnlessThereIsOneOrNoRoom) {
  // append_backslash returns 1 when the string ends in a backslash afterwards, whether it added
  // one or one was already there. It returns 0 when a backslash plus the NUL would not fit. An
  // empty string becomes a lone backslash.
  char path[8] = "";
  EXPECT_EQ(1, append_backslash(path, sizeof path));
  EXPECT_STREQ("\\", path);
  lstrcpyA(path, "C:\\x");
  EXPECT_EQ(1, append_backslash(path, sizeof path));
  EXPECT_STREQ("C:\\x\\", path);
  // A second call on a string already ending in a backslash adds nothing and still returns 1.
  EXPECT_EQ(1, append_backslash(path, sizeof path));
  EXPECT_STREQ("C:\\x\\", path);
  lstrcpyA(path, "C:\\abcd");   // 7 characters fill the 8 bytes
  // No room for the backslash: the call returns 0 and leaves the string untouched.
  EXPECT_EQ(0, append_backslash(path, sizeof path));
  EXPECT_STREQ("C:\\abcd", path);
}

// split_question cuts the value in place at its first '@' and copies the rest into the title, at
// most QUESTION_TITLE_SIZE - 1 characters. Without an '@' the title becomes empty; "a@b@c" gives
// "a" and "b@c".
TEST(SplitQuestion, TitleAfterTheFirstAtCutToItsBuffer) {
  struct Row {
    std::string value, question, title;
  } rows[] = {
      {"Installieren?@Mein Programm", "Installieren?", "Mein Programm"},
      {"Ohne Titel?", "Ohne Titel?", ""},
      {"a@b@c", "a", "b@c"},
      {"Frage@" + std::string(600, 't'), "Frage", std::string(QUESTION_TITLE_SIZE - 1, 't')},
  };
  for (const Row& row : rows) {
    std::vector<char> value(row.value.begin(), row.value.end());
    value.push_back('\0');
    // The 64 spare bytes let a copy running past QUESTION_TITLE_SIZE stay inside this buffer,
    // where it shows up as a longer title in the check.
    char title[QUESTION_TITLE_SIZE + 64];
    // "alt" must be overwritten even when the value has no '@'.
    lstrcpyA(title, "alt");
    split_question(value.data(), title);
    EXPECT_EQ(row.question, value.data());
    EXPECT_EQ(row.title, title);
  }
}

// launch_command joins the command and the tail into out. The program is everything before the
// first blank; the parameters are what follows that single blank, or null if there is none. As the
// rows show, the tail is joined with a blank unless it starts with one. So "setup.exe /q" and "/x"
// give "/q /x", while "setup.exe  /q" keeps one blank in " /q". An unquoted path with a blank
// splits inside the path.
TEST(LaunchCommand, TailAppendedAndSplitAtTheFirstBlank) {
  // The command and the tail are PATH_SIZE - 1 characters each, so LAUNCH_SIZE must hold both plus
  // the joining blank without cutting either.
  const std::string longest(PATH_SIZE - 1, 'c');
  const std::string longest_tail = "/" + std::string(PATH_SIZE - 2, 't');
  struct Row {
    std::string command, tail, program;
    bool split;
    std::string parameters;
  } rows[] = {
      {"setup.exe", " -s", "setup.exe", true, "-s"},
      {"setup.exe /q", "/x", "setup.exe", true, "/q /x"},
      {"setup.exe  /q", "", "setup.exe", true, " /q"},
      {"setup.exe", "", "setup.exe", false, ""},
      {"C:\\Program Files\\Tool\\setup.exe", "", "C:\\Program", true, "Files\\Tool\\setup.exe"},
      {"setup.exe/q", "", "setup.exe/q", false, ""},
      {longest, longest_tail, longest, true, longest_tail},   // both whole
  };
  for (const Row& row : rows) {
    char out[LAUNCH_SIZE];
    const char* parameters = launch_command(out, row.command.c_str(), row.tail.c_str());
    EXPECT_EQ(row.program, out) << row.command;
    ASSERT_EQ(row.split, parameters != nullptr) << row.command;
    if (parameters != nullptr) {
      EXPECT_EQ(row.parameters, parameters) << row.command;
    }
  }
}

// ---- run_script on the real main dialog ----------------------------------------

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  // The old value is kept only if it fits the 4096-byte buffer. GetEnvironmentVariableA returns 0
  // for an unset variable and the needed size, larger than the buffer, for a value too long to
  // fit.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    char old[4096];
    const DWORD length = GetEnvironmentVariableA(name, old, sizeof old);
    had_ = length > 0 && length < sizeof old;
    if (had_) old_ = old;
    SetEnvironmentVariableA(name, value);
  }
  // Passing nullptr removes the variable, restoring an unset one.
  ~ScopedVariable() { SetEnvironmentVariableA(name_, had_ ? old_.c_str() : nullptr); }

 private:
  // Kept as a pointer, not copied: the name must outlive the object, as the string literals passed
  // here do.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// The main dialog as the script finds it: the destination field preset, the
// introduction in the list, list_started 0.
class ScriptTest : public ::testing::Test {
 protected:
  // Resets the shared globals ui_state and program. It then builds the main dialog from its
  // STARTDLG template, with the preset destination and the introduction line.
  void SetUp() override {
    ui_state = UiState{};
    ui_state.Instance = GetModuleHandleA(nullptr);
    program = ProgramValues{};
    register_progress_bar();
    // ignore_all answers FALSE to every message, so the dialog gets only default handling and none
    // of the program's own dialog code runs.
    dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialog_template(L"STARTDLG"), nullptr,
                                        &ignore_all, 0);
    ASSERT_NE(nullptr, dialog);
    ui_state.MainWindow = dialog;
    SetDlgItemTextA(dialog, IDC_DESTINATION, START_FOLDER);
    // With list_started at 0, list_print starts a fresh list for the introduction. The flag is set
    // back to 0 afterwards, so the script's first Text line clears the introduction, as the first
    // row expects.
    list_started = 0;
    list_print(INTRODUCTION);
    list_started = 0;
  }
  void TearDown() override { DestroyWindow(dialog); }
  // A fresh dialog and fresh values for the next row of a table.
  void fresh() {
    // The calls are qualified so that a subclass's own SetUp and TearDown do not run again. The
    // temporary folder and the current folder of TempModeTest and DeleteTest therefore stay as
    // they are.
    ScriptTest::TearDown();
    ScriptTest::SetUp();
  }

  static INT_PTR CALLBACK ignore_all(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

  // The presets while the dialog starts (pass 0), or the Delete lines.
  void run(const std::string& script, int pass = 0) {
    // Pass 0 applies the presets; any other value runs only the Delete lines.
    if (pass == 0) {
      apply_script_presets(dialog, script.c_str());
    } else {
      run_delete_lines(script.c_str());
    }
  }

  // The dialog's texts, read through the wide API and given as UTF-8.
  static std::string text_of(HWND window) {
    // One extra character for the NUL that GetWindowTextW writes; utf8_of stops at that NUL.
    std::wstring wide(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    GetWindowTextW(window, &wide[0], static_cast<int>(wide.size()));
    return native_files::utf8_of(wide.c_str());
  }
  std::string destination() const { return text_of(GetDlgItem(dialog, IDC_DESTINATION)); }
  std::string caption() const { return text_of(dialog); }
  // Every list line in order, read as wide text so characters outside the ANSI code page survive.
  std::vector<std::string> lines() const {
    HWND list = GetDlgItem(dialog, IDC_PROGRESS_LIST);
    std::vector<std::string> out;
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      std::wstring wide(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
      SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&wide[0]));
      out.push_back(native_files::utf8_of(wide.c_str()));
    }
    return out;
  }

  HWND dialog = nullptr;
};

// What a script leaves behind, everything the dialog and the later stages read.
struct Effects {
  // The defaults equal what SetUp leaves, so a row names only what its script changes.
  std::string destination = START_FOLDER;
  std::string caption = MAIN_CAPTION;
  std::vector<std::string> lines = {INTRODUCTION};
  // OverwriteAll and OverwriteNone, as the Overwrite key sets them.
  int overwrite_all = 0;
  int overwrite_none = 0;
  std::string setup;
  int silent = 0;

  // Builders for the rows of a table: the defaults but for what they name.
  Effects& folder(std::string d) { destination = std::move(d); return *this; }
  // Each builder sets one field and returns the object, so rows chain them, as in
  // Effects().title("T").list({"a"}).
  Effects& title(std::string c) { caption = std::move(c); return *this; }
  Effects& list(std::vector<std::string> l) { lines = std::move(l); return *this; }
  Effects& latches(int all, int none) { overwrite_all = all; overwrite_none = none; return *this; }
  Effects& command(std::string c) { setup = std::move(c); return *this; }
  Effects& silent_is(int s) { silent = s; return *this; }
};

struct ScriptRow {
  const char* what;
  std::string script;
  Effects expected;
};

TEST_F(ScriptTest, LinesAndKeysOfTheFirstPass) {
  // QUARVO_WERT expands inside a Text line, while the unset QUARVO_FEHLT stays as written.
  ScopedVariable word("QUARVO_WERT", "wert");
  // One reference, 3000 characters, fits in a value. Two references make 6000, which passes the
  // 4096-character limit and empties the value.
  ScopedVariable wide("QUARVO_LANG", std::string(3000, 'w').c_str());
  // "Text=" plus SCRIPT_LINE_CHARS - 5 characters fills a whole script line, so text right behind
  // it is read as a new line. The listed text itself is cut to LIST_LINE_SIZE - 1 characters.
  const std::string long_line = "Text=" + std::string(SCRIPT_LINE_CHARS - 5, 'x');
  // " Title" and "Title " are unknown keys, so the caption stays, while " c " keeps its blanks.
  // Silent and Overwrite look only at the first character of the value: "01" counts as 0 and "10"
  // as 1.
  const ScriptRow rows[] = {
      {"the first Text line replaces the introduction", "Text=eins\r\nText=zwei",
       Effects().list({"eins", "zwei"})},
      {"LF line ends", "Title=T\nText=a\nText=b\n\nSetup=s.exe\n",
       Effects().title("T").list({"a", "b"}).command("s.exe")},
      {"CR line ends", "Title=T\rText=a\r\rText=b\rSetup=s.exe",
       Effects().title("T").list({"a", "b"}).command("s.exe")},
      {"mixed runs of line ends", "\r\nTitle=T\n\rText=a\r\n\r\n\nText=b\r\rSetup=s.exe\r\n",
       Effects().title("T").list({"a", "b"}).command("s.exe")},
      {"a NUL ends the script", std::string("Text=a\0Text=b", 13), Effects().list({"a"})},
      {"keys in any case", "title=klein\nTEXT=gross\nsEtUp=x.exe",
       Effects().title("klein").list({"gross"}).command("x.exe")},
      {"blanks belong to key and value", " Title=a\nTitle =b\nText= c ", Effects().list({" c "})},
      {"unknown keys are ignored", "Pfad=C:\\x\nUnbekannt", Effects()},
      {"the value runs on past a second =", "Setup=a.exe /d=1", Effects().command("a.exe /d=1")},
      {"the last Setup wins", "Setup=a.exe\nSetup=b.exe /q", Effects().command("b.exe /q")},
      {"an empty Setup empties the command", "Setup=a.exe\nSetup=", Effects().command("")},
      {"a Setup of 3000 characters fits", "Setup=%QUARVO_LANG%", Effects().command(std::string(3000, 'w'))},
      {"Silent without =", "Silent", Effects().silent_is(1)},
      {"Silent with an empty value", "Silent=", Effects().silent_is(1)},
      {"Silent with any value but 0", "Silent=ja", Effects().silent_is(1)},
      {"Silent=0", "Silent=0", Effects().silent_is(0)},
      {"Silent=01 counts its first character", "Silent=01", Effects().silent_is(0)},
      {"Overwrite without =", "Overwrite", Effects().latches(1, 0)},
      {"Overwrite empty", "Overwrite=", Effects().latches(1, 0)},
      {"Overwrite=10 counts its first character", "Overwrite=10", Effects().latches(1, 0)},
      {"Overwrite=2 keeps existing files", "Overwrite=2", Effects().latches(0, 1)},
      {"Overwrite=0 asks again", "Overwrite=2\nOverwrite=0", Effects().latches(0, 0)},
      {"another Overwrite value changes nothing", "Overwrite=2\nOverwrite=x", Effects().latches(0, 1)},
      {"environment references", "Text=%QUARVO_WERT%|%QUARVO_FEHLT%|100%|%s%n",
       Effects().list({"wert|%QUARVO_FEHLT%|100%|%s%n"})},
      {"an expansion past 4096 characters is an empty value",
       "Setup=a.exe\nSetup=%QUARVO_LANG%%QUARVO_LANG%\nText=%QUARVO_LANG%%QUARVO_LANG%",
       Effects().list({""})},
      {"a line past 4096 characters goes on as the next line", long_line + "Title=Rest",
       Effects().title("Rest").list({std::string(LIST_LINE_SIZE - 1, 'x')})},
      {"a break right after the cut gives no empty line", long_line + "\r\nTitle=Rest",
       Effects().title("Rest").list({std::string(LIST_LINE_SIZE - 1, 'x')})},
      {"Delete does nothing in the first pass", "Delete=x.txt", Effects()},
  };
  // Each row gets a fresh dialog and fresh values, so no row sees another's effects.
  for (const ScriptRow& row : rows) {
    SCOPED_TRACE(row.what);
    fresh();
    run(row.script);
    const Effects& e = row.expected;
    EXPECT_EQ(e.destination, destination());
    EXPECT_EQ(e.caption, caption());
    EXPECT_EQ(e.lines, lines());
    EXPECT_EQ(e.overwrite_all, ui_state.OverwriteAll);
    EXPECT_EQ(e.overwrite_none, ui_state.OverwriteNone);
    EXPECT_EQ(e.setup, program.setup_command);
    EXPECT_EQ(e.silent, program.silent_mode);
    // No row has a TempMode line, so temp_mode must stay 0.
    EXPECT_EQ(0, program.temp_mode);
    EXPECT_EQ(0, list_started);   // the next stage's first line clears the list
  }
}

// In the second pass only Delete lines act. Every preset key, Path and TempMode included, leaves
// the dialog and values as SetUp made them.
TEST_F(ScriptTest, SecondPassIgnoresEveryPreset) {
  run("Text=a\nTitle=b\nSilent\nSetup=x.exe\nOverwrite=2\nPath=\\p\nTempMode", 1);
  EXPECT_EQ(START_FOLDER, destination());
  EXPECT_EQ(MAIN_CAPTION, caption());
  EXPECT_EQ(std::vector<std::string>{INTRODUCTION}, lines());
  EXPECT_EQ(0, ui_state.OverwriteNone);
  EXPECT_STREQ("", program.setup_command);
  EXPECT_EQ(0, program.silent_mode);
  EXPECT_EQ(0, program.temp_mode);
}

// ---- Languages -------------------------------------------------------------------

TEST(ScriptLanguage, TheLastLineWithAKnownValueDecides) {
  // Set so the row with %QUARVO_SPRACHE% expands to "en".
  ScopedVariable language("QUARVO_SPRACHE", "en");
  const struct {
    const char* script;
    LanguageChoice choice;
  } rows[] = {
      {"", CHOOSE_GERMAN},
      {"Title=Titel", CHOOSE_GERMAN},
      {"Language=en", CHOOSE_ENGLISH},
      {"language=EN", CHOOSE_ENGLISH},
      {"Language=auto", CHOOSE_AUTO},
      {"Language=Auto\r\nLanguage=de", CHOOSE_GERMAN},
      {"Language=en\nLanguage=fr", CHOOSE_ENGLISH},   // another value is ignored
      {"Language=en\nLanguage", CHOOSE_ENGLISH},      // and so is no value
      {"Language= en", CHOOSE_GERMAN},                // nothing is trimmed
      {"Language=%QUARVO_SPRACHE%", CHOOSE_ENGLISH},   // expanded as every value is
      {"Language.en=en", CHOOSE_GERMAN},              // the key takes no suffix
  };
  // script_language reads the raw script. With no known Language value the answer is
  // CHOOSE_GERMAN, and a later known value overrides an earlier one.
  for (const auto& row : rows) EXPECT_EQ(row.choice, script_language(row.script)) << row.script;
}

// Title and Text with a language's suffix: the shown language's lines win
// over the bare ones wherever they stand; another language's are passed over.
TEST_F(ScriptTest, LanguageSuffixes) {
  const struct {
    const char* what;
    const char* script;
    ScriptLanguage shown;
    std::string caption;
    std::vector<std::string> lines;
  } rows[] = {
      {"German: the English lines are passed over", "Title=Deutsch\nTitle.en=English\nText=Zeile\nText.en=Line",
       LANGUAGE_GERMAN, "Deutsch", {"Zeile"}},
      {"English: its lines win, before or after the bare ones",
       "Title.en=English\nTitle=Deutsch\nText=Zeile\nText.en=Line\nText=Zweite\nText.en=Second", LANGUAGE_ENGLISH,
       "English", {"Line", "Second"}},
      {"a key without lines in the shown language keeps its bare lines", "Title=Deutsch\nText.en=Line",
       LANGUAGE_ENGLISH, "Deutsch", {"Line"}},
      {".de in any case, for German", "TITLE.DE=Deutsch\nTitle=Ohne\ntext.De=Zeile\nText=Ohne", LANGUAGE_GERMAN,
       "Deutsch", {"Zeile"}},
      {"the last line of the shown language wins", "Title.en=One\nTitle.en=Two", LANGUAGE_ENGLISH, "Two",
       {INTRODUCTION}},
      {"an unknown suffix makes an unknown key", "Title.fr=Titre\nText.fr=Ligne\nTitle=Deutsch", LANGUAGE_ENGLISH,
       "Deutsch", {INTRODUCTION}},
      {"the Language line presets nothing", "Language=en", LANGUAGE_ENGLISH, MAIN_CAPTION, {INTRODUCTION}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fresh();
    // Set after fresh(), since SetUp resets ui_state and the language with it.
    ui_state.Language = row.shown;
    run(row.script);
    EXPECT_EQ(row.caption, caption());
    EXPECT_EQ(row.lines, lines());
  }
}

TEST_F(ScriptTest, OnlyTitleTextAndTempModeTakeASuffix) {
  // Every suffixed key in this script is unknown, so none of its presets takes effect.
  ui_state.Language = LANGUAGE_ENGLISH;
  run("Setup.en=x.exe\nPath.en=\\p\nSilent.en\nOverwrite.en=2\nDelete.en=a.txt");
  EXPECT_EQ(START_FOLDER, destination());
  EXPECT_STREQ("", program.setup_command);
  EXPECT_EQ(0, program.silent_mode);
  EXPECT_EQ(0, ui_state.OverwriteNone);
}

// Silent=0 does not clear a silent_mode that was already 1 before the script ran.
TEST_F(ScriptTest, SilentZeroKeepsTheCommandLineSwitch) {
  program.silent_mode = 1;
  run("Silent=0");
  EXPECT_EQ(1, program.silent_mode);
}

// Reads ProgramFilesDir from the machine registry; a Path value without a drive, backslash or ".\"
// is placed under this folder. Returns "" when the key cannot be opened, and a failed query also
// leaves the value "".
std::string program_files_from_registry() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return std::string();
  char value[MAX_PATH] = "";
  // One byte less than the buffer, so a stored value without a terminator still ends in the
  // buffer's zero fill.
  DWORD size = sizeof value - 1;
  RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return value;
}

TEST_F(ScriptTest, PathResolution) {
  const std::string program_files = program_files_from_registry();
  // The rows that join the program files folder need a real value that starts with a drive.
  ASSERT_EQ(0, program_files.compare(0, 3, "C:\\")) << program_files;
  // 259 characters; the row adds one more to pass that length.
  const std::string fits = std::string(259, 'p');
  // A leading ".\" is dropped and the rest stays relative. A leading backslash or a drive stands
  // as written. Anything else is joined under the program files folder with a backslash, so an
  // empty value gives that folder plus "\".
  const ScriptRow rows[] = {
      {"dot-backslash: relative to the start folder", "Path=.\\Neu\\Ordner", Effects().folder("Neu\\Ordner")},
      {"a leading backslash stands as written", "Path=\\Daten\\x", Effects().folder("\\Daten\\x")},
      {"a drive stands as written", "Path=D:\\Ziel", Effects().folder("D:\\Ziel")},
      {"a bare drive too", "Path=D:", Effects().folder("D:")},
      {"anything else lies below the program files", "Path=Firma\\Produkt",
       Effects().folder(program_files + "\\Firma\\Produkt")},
      {"an empty value names the program files", "Path=", Effects().folder(program_files + "\\")},
      {"the last Path wins", "Path=\\a\nPath=\\b", Effects().folder("\\b")},
      {"environment references", "Path=.\\%QUARVO_ORDNER%", Effects().folder("ordner")},
      {"a path longer than 259 characters", "Path=.\\" + fits + "p", Effects().folder(fits + "p")},
      {"a long joined path", "Path=%QUARVO_LANG%", Effects().folder(program_files + "\\" + std::string(3000, 'w'))},
      {"characters outside the ANSI code page", "Path=\\\xE6\x97\xA5\xE6\x9C\xAC",
       Effects().folder("\\\xE6\x97\xA5\xE6\x9C\xAC")},
  };
  // These are set after the rows are built, which is fine because references expand only when the
  // script runs.
  ScopedVariable folder("QUARVO_ORDNER", "ordner");
  ScopedVariable wide("QUARVO_LANG", std::string(3000, 'w').c_str());
  for (const ScriptRow& row : rows) {
    SCOPED_TRACE(row.what);
    fresh();
    run(row.script);
    EXPECT_EQ(row.expected.destination, destination());
  }
}

// HKEY_LOCAL_MACHINE of this process redirected to an empty key.
class EmptyMachineKey {
 public:
  // Creates an empty key under HKEY_CURRENT_USER and maps HKEY_LOCAL_MACHINE onto it for this
  // process, so every machine-wide lookup finds nothing.
  EmptyMachineKey() {
    RegCreateKeyExA(HKEY_CURRENT_USER, kName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    // ok is true only when the key exists and the redirection took effect.
    ok_ = key_ != nullptr && RegOverridePredefKey(HKEY_LOCAL_MACHINE, key_) == ERROR_SUCCESS;
  }
  ~EmptyMachineKey() {
    // The redirection is undone before the key is closed and deleted.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    if (key_ != nullptr) RegCloseKey(key_);
    RegDeleteKeyA(HKEY_CURRENT_USER, kName);
  }
  bool ok() const { return ok_; }

 private:
  static constexpr const char* kName = "Software\\QuarvoTestLeer";
  HKEY key_ = nullptr;
  bool ok_ = false;
};

TEST_F(ScriptTest, PathStaysRelativeWithoutTheRegistryValue) {
  EmptyMachineKey empty;
  ASSERT_TRUE(empty.ok());
  // Proves the redirection works: ProgramFilesDir can no longer be read.
  ASSERT_EQ("", program_files_from_registry());
  run("Path=Firma\\Produkt");
  EXPECT_EQ("Firma\\Produkt", destination());
}

class TempModeTest : public ScriptTest {
 protected:
  // Runs the base SetUp first, then checks the folder; dir itself was already made as a member.
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_TRUE(dir.ok());
  }
  TempDir dir;
};

TEST_F(TempModeTest, ChoosesTheFirstFreeNumberAndGoesSilent) {
  // TMP points at the test's own folder, where TempMode looks for a free name.
  ScopedVariable temp("TMP", dir.root().c_str());
  // TobSFX0 is taken by a folder and TobSFX1 by a file, so the first free number is 2.
  ASSERT_TRUE(CreateDirectoryA(dir.path("TobSFX0").c_str(), nullptr));
  write_file(dir.path("TobSFX1"), "eine Datei");
  run("TempMode");
  // The folders someone else made are passed over; this run makes its own.
  EXPECT_EQ(dir.path("TobSFX2"), destination());
  // TobSFX2 is made as a real folder, not merely named.
  EXPECT_NE(0u, GetFileAttributesA(dir.path("TobSFX2").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  // Kept in temp_folder for remove_temp_destination at the end of the run.
  EXPECT_EQ(dir.path("TobSFX2"), program.temp_folder);
  EXPECT_EQ(1, program.temp_mode);
  EXPECT_EQ(1, program.silent_mode);
}

TEST_F(TempModeTest, ASecondTempModeLineLeavesNoFolderBehind) {
  ScopedVariable temp("TMP", dir.root().c_str());
  // The second line takes TobSFX1, and TobSFX0, the first line's folder, is removed again.
  run("TempMode\nTempMode");
  EXPECT_EQ(dir.path("TobSFX1"), destination());
  EXPECT_FALSE(exists(dir.path("TobSFX0")));
  EXPECT_TRUE(exists(dir.path("TobSFX1")));
}

TEST_F(TempModeTest, ALaterPathReplacesTheFolderButNotTheMode) {
  ScopedVariable temp("TMP", dir.root().c_str());
  // Path changes only the destination; temp_mode and silent_mode stay 1.
  run("TempMode\nPath=\\anders");
  EXPECT_EQ("\\anders", destination());
  EXPECT_EQ(1, program.temp_mode);
  EXPECT_EQ(1, program.silent_mode);
}

// The question of the shown language's TempMode line; a TempMode line of
// another language switches nothing on.
TEST_F(TempModeTest, TheShownLanguagesQuestion) {
  ScopedVariable temp("TMP", dir.root().c_str());
  // The German question has its title after the '@'; the English one carries the .en suffix.
  const char* const both = "TempMode=Installieren?@Frage\nTempMode.en=Install?@Question";
  const struct {
    const char* script;
    ScriptLanguage shown;
    std::vector<std::string> questions;   // question@title of each TempMode step
  } rows[] = {
      {both, LANGUAGE_GERMAN, {"Installieren?@Frage"}},
      {both, LANGUAGE_ENGLISH, {"Install?@Question"}},
      {"TempMode.en=Install?", LANGUAGE_GERMAN, {}},
      {"TempMode.en=Install?", LANGUAGE_ENGLISH, {"Install?@"}},
  };
  // One step is reused for every row, and next_script_step fills it in place.
  ScriptStep* step = new ScriptStep;
  for (const auto& row : rows) {
    // A cursor over the script's presets as the given language sees them.
    ScriptCursor cursor = presets_cursor(row.script, row.shown);
    std::vector<std::string> questions;
    // next_script_step returns false once the script is done.
    while (next_script_step(&cursor, step)) {
      if (step->effect != EFFECT_TEMP_MODE) continue;
      // value holds the question and title the part after the first '@', empty when there is no
      // '@'.
      questions.push_back(std::string(step->value) + "@" + step->title);
      // Each TempMode step made a folder in TMP; it is removed at once so none is left behind
      // between rows.
      EXPECT_EQ(0, remove_empty_folder(step->folder));
    }
    EXPECT_EQ(row.questions, questions) << row.script << " shown " << int{row.shown};
  }
  delete step;
}

TEST_F(TempModeTest, ALongTemporaryFolderIsTaken) {
  // With "TobSFX0" behind it the name passes 259 characters.
  const std::string deep = dir.path(std::string(250 - dir.root().size(), 't')) + "\\";
  // The deep folder must exist before TMP can point at it.
  ASSERT_EQ(DIR_MADE, make_dir(deep.c_str()));
  ScopedVariable temp("TMP", deep.c_str());
  run("TempMode");
  // The full long name is used, not a shortened one.
  EXPECT_EQ(deep + "TobSFX0", destination());
  EXPECT_EQ(1, program.temp_mode);
  EXPECT_EQ(1, program.silent_mode);
}

// ---- Delete ------------------------------------------------------------------

class DeleteTest : public ScriptTest {
 protected:
  // Delete names resolve against the current folder, so it moves to the test's folder; the
  // previous one is saved in start.
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_TRUE(dir.ok());
    GetCurrentDirectoryA(sizeof start, start);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.root().c_str()));
  }
  void TearDown() override {
    // Restored before the base TearDown, so later tests run in the folder they started in.
    SetCurrentDirectoryA(start);
    ScriptTest::TearDown();
  }
  TempDir dir;
  char start[MAX_PATH];
};

TEST_F(DeleteTest, DeletesRelativeToTheCurrentFolderInTheSecondPass) {
  ASSERT_TRUE(CreateDirectoryA(dir.path("unter").c_str(), nullptr));
  // Forward slashes in these names work because the Windows file API accepts them.
  for (const char* name : {"a.txt", "b.txt", "c.txt", "unter/d.txt"}) write_file(dir.path(name), "x");
  // The lines run in order. A missing file, a wildcard and a folder name do not stop the script,
  // and the key matches in any case.
  run("Delete=a.txt\ndelete=unter\\d.txt\nDelete=fehlt.txt\nDelete=*.txt\nDelete=unter", 1);
  EXPECT_FALSE(exists(dir.path("a.txt")));
  EXPECT_FALSE(exists(dir.path("unter/d.txt")));
  EXPECT_TRUE(exists(dir.path("b.txt")));   // a wildcard deletes nothing
  EXPECT_TRUE(exists(dir.path("unter")));   // nor does a folder name
  // The same kind of line in the first pass leaves the file alone.
  run("Delete=b.txt", 0);
  EXPECT_TRUE(exists(dir.path("b.txt")));   // not in the first pass
}

TEST_F(DeleteTest, LongAndUnicodeNamesAreDeleted) {
  std::string folder;
  // Five levels of 60 characters each, made one at a time, so the final path passes MAX_PATH.
  for (char part = 'a'; part < 'f'; ++part) {
    folder += std::string(60, part);
    ASSERT_EQ(DIR_MADE, make_dir(dir.path(folder).c_str()));
    folder += "/";
  }
  // A UTF-8 name with characters outside the ANSI code page, written through native_files rather
  // than the ANSI API.
  const std::string name = folder + "\xE6\x97\xA5\xE6\x9C\xAC.txt";
  ASSERT_TRUE(native_files::write(dir.path(name), "x"));
  run("Delete=" + name, 1);
  // path_attributes returns -1 once the file is gone.
  EXPECT_EQ(-1, path_attributes(dir.path(name).c_str()));
}

// ---- Removing the temporary destination ---------------------------------------

class RemoveTempTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    GetCurrentDirectoryA(sizeof start, start);
    program = ProgramValues{};
  }
  // remove_temp_destination can change the current folder, so the one saved in SetUp is put back.
  void TearDown() override { SetCurrentDirectoryA(start); }

  // A folder with a file in it, made the current folder.
  void enter_filled(const std::string& folder) {
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    write_file(folder + "\\inhalt.txt", "x");
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
  }
  std::string current() const {
    char folder[MAX_PATH];
    GetCurrentDirectoryA(sizeof folder, folder);
    return folder;
  }

  TempDir dir;
  char start[MAX_PATH];
};

// temp_folder is also the current folder. The whole tree goes, the read-only file included, and
// the current folder ends up at the parent.
TEST_F(RemoveTempTest, RemovesTheFolderThisRunMadeWhenItIsTheDestination) {
  enter_filled(dir.path("TobSFX0"));
  ASSERT_TRUE(CreateDirectoryA(dir.path("TobSFX0/unter").c_str(), nullptr));
  write_file(dir.path("TobSFX0/unter/nur-lesen.txt"), "x");
  ASSERT_TRUE(SetFileAttributesA(dir.path("TobSFX0/unter/nur-lesen.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  lstrcpyA(program.temp_folder, dir.path("TobSFX0").c_str());
  remove_temp_destination();
  EXPECT_FALSE(exists(dir.path("TobSFX0")));
  EXPECT_EQ(dir.root(), current());
}

TEST_F(RemoveTempTest, AFolderTheRunLeftIsRemovedOnlyWhenEmpty) {
  // A later Path line sent the run elsewhere: what it extracted there stays.
  ASSERT_TRUE(CreateDirectoryA(dir.path("TobSFX0").c_str(), nullptr));
  write_file(dir.path("TobSFX0/fremd.txt"), "x");
  // temp_folder names TobSFX0 while the current folder is a different one.
  lstrcpyA(program.temp_folder, dir.path("TobSFX0").c_str());
  enter_filled(dir.path("anders"));
  // A temporary folder that still has content stays, and so do the current folder's files.
  remove_temp_destination();
  EXPECT_TRUE(exists(dir.path("TobSFX0/fremd.txt")));
  EXPECT_TRUE(exists(dir.path("anders/inhalt.txt")));

  // Once TobSFX0 is empty, the next call removes it, and the current folder's content still stays.
  ASSERT_TRUE(DeleteFileA(dir.path("TobSFX0/fremd.txt").c_str()));
  remove_temp_destination();
  EXPECT_FALSE(exists(dir.path("TobSFX0")));
  EXPECT_TRUE(exists(dir.path("anders/inhalt.txt")));
}

TEST_F(RemoveTempTest, NothingWithoutAFolderOfTheRun) {
  // An empty temp_folder removes nothing, even when the current folder has a temporary-looking
  // name.
  program.temp_folder[0] = '\0';
  enter_filled(dir.path("TobSFX0"));
  remove_temp_destination();
  EXPECT_TRUE(exists(dir.path("TobSFX0/inhalt.txt")));
}

}  // namespace
