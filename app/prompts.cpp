// The prompts of a run. The replace dialog itself arrives with the prompt
// dialogs; until then an existing file is decided by the run's latches alone
// and otherwise kept.
#include "app/ui_state.h"

void ask_replace(char* reply, char* /*name*/, uint32_t /*new_size*/, uint32_t /*new_time*/) {
  if (ui_state.OverwriteAll != 0) {
    *reply = 'Y';
  } else {
    *reply = 'N';   // PLACEHOLDER: the replace dialog is not written yet
  }
}
