// The main dialog STARTDLG: destination field, Browse, the progress list and
// the extract and cancel buttons. Its result is not used by the caller.
#pragma once

#include <windows.h>

INT_PTR CALLBACK main_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
