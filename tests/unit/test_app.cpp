// The application layer under Wine: the string table and the dialog
// templates as the program loads them in either language, the progress list
// and the run's progress on a real main-dialog template, and creating a
// destination folder. The test program carries the program's own resources.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "app/folders.h"
#include "app/language.h"
#include "app/run_progress.h"
#include "app/ui_state.h"
#include "res/resource.h"
#include "script/program_values.h"
#include "script/script_interpreter.h"
#include "tests/support/temp_dir.h"

namespace {

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_state = UiState{};
    ui_state.Instance = GetModuleHandleA(nullptr);
  }
};

TEST_F(AppTest, TextsComeFromTheStringTableInUtf8) {
  EXPECT_STREQ("Entpacke %s", text_by_id(IDS_EXTRACTING));
  EXPECT_STREQ("\xC3\x9C" "berspringe %s", text_by_id(IDS_SKIPPING));
  EXPECT_STREQ("   Dr\xC3\xBC" "cken Sie \"Entpacken\", um die Dateien zu entpacken.", text_by_id(150));
  EXPECT_STREQ("Konnte n\xC3\xA4" "chstes Volume nicht finden.\nDiskette mit %s einlegen", text_by_id(122));
  EXPECT_STREQ("", text_by_id(151));
  EXPECT_STREQ("", text_by_id(155));
  EXPECT_STREQ("", text_by_id(9999));
}

// The texts the old table had misspelt, each in its corrected form.
TEST_F(AppTest, GermanTextsAreSpelledRight) {
  EXPECT_STREQ("Unerwartetes Archivende", text_by_id(103));
  EXPECT_STREQ("Datei \"%s\" Archivkopf zerst\xC3\xB6rt", text_by_id(IDS_LOCAL_HEADER_BAD));
  EXPECT_STREQ("Konnte %s nicht erstellen", text_by_id(IDS_CANNOT_CREATE));
  EXPECT_STREQ("Das Archiv hat entweder ein unbekanntes Format oder ist zerst\xC3\xB6rt", text_by_id(IDS_BAD_ARCHIVE));
}

// English is the other table, chosen by ui_state.Language, with a text for
// every identifier the German table has one for, and none elsewhere.
TEST_F(AppTest, EnglishTableBesideTheGermanOne) {
  ui_state.Language = LANGUAGE_ENGLISH;
  EXPECT_STREQ("Extracting %s", text_by_id(IDS_EXTRACTING));
  EXPECT_STREQ("Close", text_by_id(IDS_CLOSE));
  EXPECT_STREQ("%d%% - %s", text_by_id(IDS_PROGRESS_CAPTION));
  for (int id = 0; id < 400; ++id) {
    ui_state.Language = LANGUAGE_ENGLISH;
    const std::string english = text_by_id(id);
    ui_state.Language = LANGUAGE_GERMAN;
    const std::string german = text_by_id(id);
    EXPECT_EQ(german.empty(), english.empty()) << id;
    if (!german.empty()) {
      EXPECT_NE(german, english) << id;   // translated, not copied
    }
  }
}

// Every dialog in both languages: different templates, the same controls.
TEST_F(AppTest, DialogTemplatesInBothLanguages) {
  for (const wchar_t* name : {L"STARTDLG", L"REPLACEFILEDLG", L"RENAMEDLG", L"GETPASSWORD1"}) {
    ui_state.Language = LANGUAGE_GERMAN;
    const DLGTEMPLATE* german = dialog_template(name);
    ui_state.Language = LANGUAGE_ENGLISH;
    const DLGTEMPLATE* english = dialog_template(name);
    ASSERT_NE(nullptr, german);
    ASSERT_NE(nullptr, english);
    EXPECT_NE(german, english);
    EXPECT_EQ(german->cdit, english->cdit);
    EXPECT_EQ(german->cx, english->cx);
    EXPECT_EQ(german->cy, english->cy);
  }
  EXPECT_EQ(nullptr, dialog_template(L"GIBTESNICHT"));
}

TEST_F(AppTest, TheBitmapIsA64By64WhitePictureOf16Colours) {
  HBITMAP bitmap = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_BITMAP1), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(nullptr, bitmap);
  DIBSECTION dib;
  ASSERT_EQ(static_cast<int>(sizeof dib), GetObjectW(bitmap, sizeof dib, &dib));
  EXPECT_EQ(64, dib.dsBm.bmWidth);
  EXPECT_EQ(64, dib.dsBm.bmHeight);
  EXPECT_EQ(4, dib.dsBm.bmBitsPixel);
  // Every pixel is colour 15, the palette's white.
  const uint8_t* pixels = static_cast<const uint8_t*>(dib.dsBm.bmBits);
  ASSERT_NE(nullptr, pixels);
  int other = 0;
  for (int at = 0; at < dib.dsBm.bmWidthBytes * 64; ++at) other += pixels[at] != 0xFF;
  EXPECT_EQ(0, other);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ before = SelectObject(dc, bitmap);
  RGBQUAD colours[16];
  EXPECT_EQ(16u, GetDIBColorTable(dc, 0, 16, colours));
  EXPECT_EQ(255, colours[15].rgbRed);
  EXPECT_EQ(255, colours[15].rgbGreen);
  EXPECT_EQ(255, colours[15].rgbBlue);
  SelectObject(dc, before);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

TEST_F(AppTest, TextRingKeepsEightTexts) {
  char line[512];
  wsprintfA(line, text_by_id(IDS_EXTRACTING), text_by_id(IDS_ERROR_CAPTION));
  EXPECT_STREQ("Entpacke Fehler", line);

  const char* first = text_by_id(IDS_CLOSE);
  for (int i = 0; i < 7; ++i) text_by_id(IDS_BYTES);
  EXPECT_STREQ("Schlie\xC3\x9F" "en", first);   // still valid after 7 further calls
  text_by_id(IDS_ERROR_CAPTION);            // the eighth reuses its buffer
  EXPECT_STREQ("Fehler", first);
}

// The real main dialog, created modeless so the test can look at its list.
class ProgressListTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    register_progress_bar();
    dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialog_template(L"STARTDLG"), nullptr,
                                        &ignore_all, 0);
    ASSERT_NE(nullptr, dialog);
    ui_state.MainWindow = dialog;
    list = GetDlgItem(dialog, IDC_PROGRESS_LIST);
  }
  void TearDown() override { DestroyWindow(dialog); }

  static INT_PTR CALLBACK ignore_all(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

  // Read through the wide API: Wine's ANSI LB_GETTEXT on the themed list
  // box hands back UTF-16, overrunning an ANSI-sized buffer.
  std::string line(int i) const {
    wchar_t wide[LIST_LINE_SIZE];
    if (SendMessageW(list, LB_GETTEXTLEN, i, 0) >= LRESULT{LIST_LINE_SIZE}) return "<too long>";
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(wide));
    char text[LIST_LINE_SIZE * 3];
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
  }
  int count() const { return static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0)); }
  int caret() const { return static_cast<int>(SendMessageA(list, LB_GETCARETINDEX, 0, 0)); }

  HWND dialog = nullptr;
  HWND list = nullptr;
};

TEST_F(ProgressListTest, FirstLineOfANewStageClearsTheList) {
  list_started = 1;
  list_print("Einleitung %d", 1);
  list_print("Einleitung %d", 2);
  ASSERT_EQ(2, count());
  list_started = 0;
  list_print("Entpacke %s", "a.txt");
  ASSERT_EQ(1, count());
  EXPECT_EQ("Entpacke a.txt", line(0));
  EXPECT_EQ(1, list_started);
}

TEST_F(ProgressListTest, ErrorLinesAreMarkedAndCountedAndTheCaretFollows) {
  list_started = 0;
  for (int i = 0; i < 30; ++i) list_print("Zeile %d", i);
  EXPECT_EQ(29, caret());
  list_error("Konnte %s nicht \xC3\xB6" "ffnen", "x.zip");
  EXPECT_EQ("! Konnte x.zip nicht \xC3\xB6" "ffnen", line(30));
  EXPECT_EQ(30, caret());
  EXPECT_EQ(1, ui_state.ErrorCount);
}

TEST_F(ProgressListTest, LongLinesAreCutAndNamesAreNeverFormats) {
  list_started = 0;
  std::string name(2000, 'n');
  name.replace(0, 4, "%s%n");
  list_print("%s", name.c_str());
  EXPECT_EQ(1023u, line(0).size());
  EXPECT_EQ(0, line(0).compare(0, 4, "%s%n"));
}

TEST_F(ProgressListTest, NamesAreShownAsTheyAreAndACutNeverSplitsACharacter) {
  list_started = 0;
  list_print("Entpacke %s", "\xE6\x97\xA5\xE6\x9C\xAC.txt");
  EXPECT_EQ("Entpacke \xE6\x97\xA5\xE6\x9C\xAC.txt", line(0));
  // 1022 bytes, then a character of three: only one byte of it fits.
  const std::string name = std::string(1022, 'a') + "\xE6\x97\xA5";
  list_print("%s", name.c_str());
  EXPECT_EQ(std::string(1022, 'a'), line(1));
}

TEST_F(ProgressListTest, ProgressLineReportsCancel) {
  list_started = 0;
  EXPECT_EQ(1, progress_line("a.txt", 0));
  EXPECT_EQ(1, progress_line("b.txt", 1));
  EXPECT_EQ("Entpacke a.txt", line(0));
  EXPECT_EQ("\xC3\x9C" "berspringe b.txt", line(1));
  ui_state.CancelState = 1;
  EXPECT_EQ(0, progress_line("c.txt", 0));
  EXPECT_EQ(3, count());
}

TEST_F(ProgressListTest, AnUnattendedRunKeepsItsErrorLinesOnly) {
  list_started = 0;
  program.unattended = 1;
  EXPECT_EQ(1, progress_line("a.txt", 0));
  list_error("Konnte %s nicht anlegen", "b.txt");
  EXPECT_EQ(1, progress_line("c.txt", 1));
  program.unattended = 0;
  EXPECT_EQ(1, count());
  EXPECT_EQ("! Konnte b.txt nicht anlegen", line(0));
}

// The run's progress on the main dialog, which its template shows at once.
class RunProgressTest : public ProgressListTest {
 protected:
  void SetUp() override {
    ProgressListTest::SetUp();
    SetWindowTextW(dialog, L"Titel");
  }
  int bar() const { return static_cast<int>(SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0)); }
  std::string caption() const {
    wchar_t wide[256];
    GetWindowTextW(dialog, wide, 256);
    char text[768];
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
  }
  // Longer than the least time between two showings of the progress.
  static void wait_a_while() { Sleep(150); }
};

TEST_F(RunProgressTest, BarAndCaptionFollowThePositionUntilTheTitleComesBack) {
  ASSERT_TRUE(IsWindowVisible(dialog));
  begin_run_progress(dialog);
  EXPECT_EQ(0, bar());
  EXPECT_EQ(PROGRESS_BAR_STEPS, SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_GETRANGE, FALSE, 0));
  EXPECT_EQ("0 % - Titel", caption());
  wait_a_while();
  progress_position(3700, 10000);
  EXPECT_EQ(370, bar());
  EXPECT_EQ("37 % - Titel", caption());
  wait_a_while();
  progress_position(3221225471ull, 4294967295ull);   // data of nearly 4 GiB
  EXPECT_EQ(749, bar());
  EXPECT_EQ("74 % - Titel", caption());
  wait_a_while();
  progress_position(9999, 10000);   // 99.99 %: not yet the whole
  EXPECT_EQ(999, bar());
  EXPECT_EQ("99 % - Titel", caption());
  progress_position(10000, 10000);  // the whole is shown at once, however soon
  EXPECT_EQ(PROGRESS_BAR_STEPS, bar());
  EXPECT_EQ("100 % - Titel", caption());
  end_run_progress(dialog);
  EXPECT_EQ(PROGRESS_BAR_STEPS, bar());
  EXPECT_EQ("Titel", caption());
}

TEST_F(RunProgressTest, EnglishCaptionAndAnArchiveWithoutData) {
  ui_state.Language = LANGUAGE_ENGLISH;
  begin_run_progress(dialog);
  EXPECT_EQ("0% - Titel", caption());
  progress_position(0, 0);   // no data at all: the whole of it
  EXPECT_EQ("100% - Titel", caption());
  end_run_progress(dialog);
  EXPECT_EQ("Titel", caption());
}

// A silent run happens before the dialog is first shown: nothing moves
// until the run's end puts the bar at its end.
TEST_F(RunProgressTest, AHiddenDialogShowsNothingButTheEnd) {
  ShowWindow(dialog, SW_HIDE);
  begin_run_progress(dialog);
  wait_a_while();
  progress_position(50, 100);
  EXPECT_EQ(0, bar());
  EXPECT_EQ("Titel", caption());
  end_run_progress(dialog);
  EXPECT_EQ(PROGRESS_BAR_STEPS, bar());
  EXPECT_EQ("Titel", caption());
}

TEST(MakePath, CreatesEveryMissingFolderAndRestoresTheText) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string target = dir.path("a/b/c");
  char text[MAX_PATH];
  lstrcpynA(text, target.c_str(), MAX_PATH);
  make_path(text);
  EXPECT_EQ(target, text);
  const DWORD attributes = GetFileAttributesA(target.c_str());
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(MakePath, LeavesAnExistingFileAlone) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string file = dir.path("datei");
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  CloseHandle(h);
  char text[MAX_PATH];
  lstrcpynA(text, file.c_str(), MAX_PATH);
  make_path(text);
  EXPECT_FALSE(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(SetCurrentDirectoryA(file.c_str()));
}

}  // namespace
