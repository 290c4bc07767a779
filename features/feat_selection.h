// features/feat_selection.h: what the radio features and the PERS module keep about the
// selection the radio serves: the busy test, the current network and the PERS module's selection
// work.
//
// Calls: PERS task only.
#pragma once
#include "platform/types.h"

int feat_busy(void);  // 1 while the features' state byte is 0 to 4

// 1 while a state byte of the small radio services is 4 or less.
int feat_misc_is_busy(void);
// 1 when the emergency module lets a selection change go ahead during an emergency.
int feat_appd_allows_change(void);

// The current network of the features.
void feat_note_home_entry(u16 entry);
// The features' own step before the full home restore (PERS message 0x2814).
void feat_restore_step(void);
// The current network (features/feat_curnet.h): set from a channel (origin 1 from the service
// side's new channel context, else 0); answers whether it is valid.
void feat_set_current_network(u16 channel, u32 origin);
int feat_get_current_network(u16 *network);

// The PERS module.
int pmod_scan_override(void);
void pmod_reset_selection(void);
void pmod_selection_refresh(void);
