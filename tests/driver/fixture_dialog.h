// Control ids shared by the driver's self-test fixture and its resource file.
#pragma once

#define IDD_PROBE 100
#define IDC_TARGET 101    // edit: the test writes into it and reads it back
#define IDC_ARGS 102      // static: the fixture's command-line arguments
#define IDC_FILES 103     // list box with four lines
#define IDC_FOLDER 104    // static: the fixture's current folder
#define IDC_DISABLED 105  // a button that stays greyed out
#define IDC_MODULE 106    // static: the fixture's own file
#define IDC_PROGRESS 107  // progress bar at 50 of 200
