// The main dialog and its three commands. The extraction runs nested inside
// the extract command on the one thread; while it runs, the engine lets one
// window message at a time through, so the Cancel button and painting still
// work, and Busy tells the Cancel command that a run is under way.
//
// States (UiState fields): Ready (Busy 0, Finished 0) -> Running (Busy 1) ->
// either the dialog ends, or, after errors, Finished 1 with the extract button
// relabelled "Schließen", which then only closes the dialog.
#include "app/main_dialog.h"

#include "app/folders.h"
#include "app/run_progress.h"
#include "app/ui_state.h"
#include "engine/extract.h"
#include "res/resource.h"
#include "app/script_presets.h"
#include "app/wide_text.h"
#include "script/program_values.h"
#include "script/script_interpreter.h"

namespace {

// Dialog procedures answer TRUE for a handled message, FALSE otherwise.
constexpr INT_PTR HANDLED = TRUE;
constexpr INT_PTR NOT_HANDLED = FALSE;

// Set once the dialog has been ended. A silent run ends it inside
// WM_INITDIALOG, yet the dialog manager still shows a template marked
// visible when that message returns; the show is refused while this is set.
bool dialog_ended;

// The destination field's text (one dialog, one thread).
char destination[PATH_SIZE];

void end_dialog(HWND window, INT_PTR result) {
  dialog_ended = true;
  EndDialog(window, result);
}

void write_introduction() {
  // 151 and 155 have no text: they give the empty lines between paragraphs.
  for (int id = IDS_INTRO_FIRST; id <= IDS_INTRO_LAST; ++id) list_print(text_by_id(id));
  list_started = 0;   // the first line written later replaces the introduction
}

void on_init(HWND window) {
  ui_state.MainWindow = window;
  init_progress_bar(window);
  if (program.main_icon != nullptr)
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(program.main_icon));

  if (!current_folder(destination, PATH_SIZE)) destination[0] = '\0';
  set_item_text(window, IDC_DESTINATION, destination);

  write_introduction();

  // The comment was read at start-up, for the language of this dialog.
  if (program.comment_length > 0) apply_script_presets(window, program.comment_text);

  // Sent, not posted: the whole run happens before the dialog is first shown,
  // and a run without errors ends the dialog before it ever appears.
  if (program.silent_mode) SendMessageW(window, WM_COMMAND, IDOK, 0);

  SendDlgItemMessageW(window, IDC_PROGRESS_LIST, LB_SETCARETINDEX, 0, 0);
}

// The destination in double quotes, a line break, then the reason; nothing
// for an unattended run (-s), which nobody would answer.
void report_unusable_destination(HWND window) {
  if (program.unattended) return;
  const char* reason = text_by_id(IDS_CANNOT_ENTER_DIR);
  char* message = static_cast<char*>(mem_alloc(text_length(destination) + text_length(reason) + 4));
  if (message != nullptr) {
    char* end = text_copy(message, "\"");
    end = text_copy(end, destination);
    end = text_copy(end, "\"\n");
    text_copy(end, reason);
  }
  message_box(window, message != nullptr ? message : reason, text_by_id(IDS_ERROR_CAPTION), MB_ICONWARNING);
  mem_free(message);
}

void on_extract(HWND window) {
  // The button is disabled during a run; a command that comes all the same
  // (posted by another program) must not start a second run inside it.
  if (ui_state.Busy) return;
  get_item_text(window, IDC_DESTINATION, destination, PATH_SIZE);
  if (ui_state.Finished) {
    end_dialog(window, 1);
    return;
  }

  SendDlgItemMessageW(window, IDC_PROGRESS_LIST, LB_RESETCONTENT, 0, 0);
  make_path(destination);
  if (!SetCurrentDirectoryW(WideText(destination).get())) {
    report_unusable_destination(window);
    // Nothing may be started from whatever folder happens to be current.
    program.setup_command[0] = '\0';
    program.destination_failed = 1;
    end_dialog(window, 0);
    return;
  }

  ui_state.Busy = 1;
  EnableWindow(GetDlgItem(window, IDC_BROWSE), FALSE);
  EnableWindow(GetDlgItem(window, IDOK), FALSE);

  if (program.comment_length > 0) run_delete_lines(program.comment_text);
  begin_run_progress(window);
  extract_archive_file(program.own_file, program.own_path, program.zone_mark_off ? -1 : program.zone_id);
  show_list();
  end_run_progress(window);

  // Browse stays disabled for the rest of the dialog's life.
  EnableWindow(GetDlgItem(window, IDOK), TRUE);
  ui_state.Busy = 0;

  if (ui_state.CancelState != CANCEL_NONE) {
    // A cancel ends the run and the dialog, without a box; the exit code
    // still tells errors met before it.
    program.setup_command[0] = '\0';
    end_dialog(window, 0);
    return;
  }
  if (ui_state.ErrorCount > 0 && program.unattended) {
    // Nobody to read a box: the errors are in the exit code (and the list).
    program.setup_command[0] = '\0';
    end_dialog(window, 1);
    return;
  }
  if (ui_state.ErrorCount > 0) {
    ui_state.Finished = 1;
    set_item_text(window, IDOK, text_by_id(IDS_CLOSE));
    message_box(window, text_by_id(IDS_ERRORS_HAPPENED), text_by_id(IDS_ERROR_CAPTION), MB_ICONWARNING);
    program.setup_command[0] = '\0';   // no program after a run with errors
    return;                            // the dialog stays open
  }
  end_dialog(window, 1);
}

void on_cancel(HWND window) {
  if (ui_state.Busy) {
    // The engine stops at its next test; the extract handler then ends the
    // dialog.
    ui_state.CancelState = CANCEL_REQUESTED;
    return;
  }
  ui_state.CancelState = CANCEL_CLOSING;
  end_dialog(window, 0);
}

void on_browse(HWND window) {
  if (browse_for_folder(window, text_by_id(IDS_BROWSE_TITLE), destination, PATH_SIZE))
    set_item_text(window, IDC_DESTINATION, destination);
}

}  // namespace

INT_PTR CALLBACK main_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_WINDOWPOSCHANGING && dialog_ended) {
    reinterpret_cast<WINDOWPOS*>(lparam)->flags &= ~SWP_SHOWWINDOW;
    return NOT_HANDLED;   // the default handling still runs, on the changed flags
  }
  if (message == WM_INITDIALOG) {
    on_init(window);
    return HANDLED;   // the dialog manager focuses the destination field
  }
  if (message != WM_COMMAND) return NOT_HANDLED;
  switch (LOWORD(wparam)) {
    case IDOK: on_extract(window); return HANDLED;
    case IDCANCEL: on_cancel(window); return HANDLED;
    case IDC_BROWSE: on_browse(window); return HANDLED;
    default: return NOT_HANDLED;
  }
}
