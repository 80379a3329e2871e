// Numbers shared by the resource script and the code: dialog control
// identifiers, string-table identifiers and resource numbers. Dialog
// templates themselves are named by text ("STARTDLG", ...), not by number.
#pragma once

// ---- Resources ------------------------------------------------------------
#define IDI_MAIN            100   // icon group: 32x32 and 16x16, 16 colours
#define IDB_BITMAP1         101   // 64x64 all-white picture, loaded by no code

// ---- STARTDLG (main dialog) -------------------------------------------------
#define IDC_DESTINATION     101   // edit field: destination folder
#define IDC_BROWSE          102   // "Suchen..."
#define IDC_PROGRESS_LIST   103   // the progress list; button 1 is extract, 2 cancel
#define IDC_PROGRESS_BAR    104   // the run's progress, under the list

// ---- REPLACEFILEDLG (overwrite prompt) -------------------------------------
#define IDC_REPLACE_NAME    101   // name of the existing file
#define IDC_OLD_ICON        102   // shell icon of the existing file
#define IDC_NEW_ICON        103   // the same icon, beside the new file's lines
#define IDC_OLD_SIZE        104
#define IDC_NEW_SIZE        105
#define IDC_OLD_DATE        106
#define IDC_NEW_DATE        107
#define IDC_REPLACE_YES     108   // "&Ja"
#define IDC_REPLACE_NO      109   // "&Nein"
#define IDC_REPLACE_RENAME  110   // "&Umbenennen"
#define IDC_REPLACE_ALL     111   // "&Alle"
#define IDC_REPLACE_NONE    112   // "&Keine"
#define IDC_REPLACE_ABORT   113   // "A&bbruch"

// ---- RENAMEDLG -------------------------------------------------------------
#define IDC_RENAME_FROM     101   // read-only: the current name
#define IDC_RENAME_TO       102   // the new name, editable

// ---- GETPASSWORD1 ----------------------------------------------------------
#define IDC_PASSWORD        101   // password field
#define IDC_PASSWORD_ENTRY  102   // name of the encrypted entry
#define IDC_PASSWORD_HELP   9     // "Hilfe": shown, acted on by nothing

// ---- String table ----------------------------------------------------------
#define IDS_BROWSE_TITLE       100  // title of the folder picker
#define IDS_EXTRACTING         101  // "Entpacke %s"
#define IDS_SKIPPING           102  // "Überspringe %s"
#define IDS_LOCAL_HEADER_BAD   104  // "Datei "%s" Archivkopf zerstört"
#define IDS_COMMENT_BAD        106
#define IDS_NO_MEMORY          107
#define IDS_UNKNOWN_METHOD     108
#define IDS_CANNOT_OPEN        109
#define IDS_CANNOT_CREATE      110
#define IDS_CANNOT_MAKE_DIR    111
#define IDS_CRC_ENCRYPTED      112
#define IDS_CRC_ERROR          113
#define IDS_WRONG_PASSWORD     115
#define IDS_DISK_FULL          116
#define IDS_BAD_ARCHIVE        120
#define IDS_CLOSE              125  // label of the extract button after errors
#define IDS_ERROR_CAPTION      126  // "Fehler"
#define IDS_ERRORS_HAPPENED    127  // the error summary
#define IDS_BYTES              128
#define IDS_CHANGED_ON         129
#define IDS_CANNOT_ENTER_DIR   130
#define IDS_UNSAFE_PATH        131  // a name that would leave the destination
#define IDS_CANNOT_SET_TIMES   132  // the time or attributes of a written file
#define IDS_PROGRESS_CAPTION   133  // the caption during a run: the percentage, then the title
#define IDS_PASSWORD_NOT_ASKED 134  // an encrypted entry in an unattended run: nobody to ask
#define IDS_INTRO_FIRST        150  // the introduction: 150..157, 151 and 155 empty
#define IDS_INTRO_LAST         157
