// features/feat_selection.cpp
#include "features/feat_selection.h"

// The radio features run no work of their own that a selection waits for: they are never busy,
// the PERS module has no scan override and no selection work to reset or refresh, and the home
// entry and the restore step need nothing of them.
int feat_busy(void) { return 0; }
void feat_note_home_entry(u16) {}
void feat_restore_step(void) {}
int pmod_scan_override(void) { return 0; }
void pmod_reset_selection(void) {}
void pmod_selection_refresh(void) {}
