// features/feat_selection.cpp
#include "features/feat_selection.h"

// MINIMAL BODY until the radio features, the PERS module and the system tables are built: never
// busy, the receive-mode machine idle (state 0), no current network,
// no scan override; every step does nothing.
int feat_busy(void) { return 0; }
u32 feat_rxmode_state(void) { return 0; }
void feat_rxmode_release(u32) {}
void feat_rxmode_on_list(u32) {}
void feat_rxmode_after_return(void) {}
void feat_rxmode_stop_restart(void) {}
void feat_note_home_entry(u16) {}
void feat_restore_step(void) {}
void feat_set_current_network(u16, u32) {}
void feat_clear_current_network(void) {}
int feat_get_current_network(u16 *) { return 0; }
int pmod_scan_override(void) { return 0; }
void pmod_reset_selection(void) {}
void pmod_selection_refresh(void) {}
void systab_post_prepare(void) {}
