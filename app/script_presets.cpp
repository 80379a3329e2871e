// Applying the script's presets (see script_presets.h): the interpreter in
// script/ settles each line, and this is where the dialog and the program's
// values take them.
#include "app/script_presets.h"

#include "app/ui_state.h"
#include "app/wide_text.h"
#include "res/resource.h"
#include "script/program_values.h"
#include "script/script_interpreter.h"

namespace {

void set_overwrite_latches(OverwritePolicy policy) {
  ui_state.OverwriteAll = policy == OVERWRITE_REPLACE ? 1 : 0;
  ui_state.OverwriteNone = policy == OVERWRITE_KEEP ? 1 : 0;
}

// The TempMode question, when the line asks one; "Nein" ends the program.
// An unattended run (-s) asks nothing and goes on, as a "Ja".
void ask_temp_question(HWND dialog, const ScriptStep& step) {
  if (step.value[0] == '\0' || program.unattended) return;
  if (message_box(dialog, step.value, step.title, MB_YESNO | MB_ICONQUESTION) == IDYES) return;
  // Declined: nothing is extracted and nothing started, and the folder made
  // for it goes again.
  remove_empty_folder(program.temp_folder);
  release_program_values();
  ExitProcess(EXIT_CANCELLED);
}

// A TempMode line made a fresh folder: it is the one the run uses from now
// on, and one an earlier line made goes again.
void take_temp_folder(const char* folder) {
  if (program.temp_folder[0] != '\0') remove_empty_folder(program.temp_folder);
  text_copy(program.temp_folder, folder);
}

}  // namespace

void apply_script_presets(HWND dialog, const char* text) {
  ScriptCursor cursor = presets_cursor(text, static_cast<ScriptLanguage>(ui_state.Language));
  ScriptStep* const step_block = static_cast<ScriptStep*>(mem_alloc(sizeof(ScriptStep)));
  if (step_block == nullptr) return;
  ScriptStep& step = *step_block;
  while (next_script_step(&cursor, &step)) {
    switch (step.effect) {
      case EFFECT_TEXT: list_print("%s", step.value); break;
      case EFFECT_TITLE: set_window_text(dialog, step.value); break;
      case EFFECT_DESTINATION: set_item_text(dialog, IDC_DESTINATION, step.folder); break;
      case EFFECT_SILENT: program.silent_mode = 1; break;
      case EFFECT_OVERWRITE: set_overwrite_latches(step.overwrite); break;
      case EFFECT_SETUP: text_copy(program.setup_command, step.value); break;
      case EFFECT_TEMP_MODE:
        take_temp_folder(step.folder);
        set_item_text(dialog, IDC_DESTINATION, step.folder);
        ask_temp_question(dialog, step);
        program.temp_mode = 1;
        program.silent_mode = 1;
        break;
      case EFFECT_ZONE_MARK: program.zone_mark_off = step.switched_on ? 0 : 1; break;
      case EFFECT_NONE:
      case EFFECT_DELETE: break;
    }
  }
  mem_free(step_block);
  list_started = 0;   // the next stage's first line replaces the script's lines
}
