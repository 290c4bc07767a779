// features/feat_selection.cpp
#include "features/feat_selection.h"

// MINIMAL BODY until the radio features' busy state and the PERS module are built: never busy,
// no scan override; every step does nothing.
int feat_busy(void) { return 0; }
void feat_note_home_entry(u16) {}
void feat_restore_step(void) {}
int pmod_scan_override(void) { return 0; }
void pmod_reset_selection(void) {}
void pmod_selection_refresh(void) {}
