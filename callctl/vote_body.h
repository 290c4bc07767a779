// callctl/vote_body.h: the vote scan's operations that scan control and the scan engine call.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

u32 vote_is_active(void);
u32 vote_is_paused(void);
u32 vote_has_active(void);
void vote_start(u16 list);
u32 vote_post(u32 machine, u32 event);
void vote_pump(void);

// Scan control's column while a voting list runs: the hold record's suspension (0x1820 on, 0x1821
// off: the hold is evaluated again and the queue runs when it passes), the nuisance delete
// (0x1827), hold (0x1828) and release (0x1829, 0x182A), the release evaluation after a revert
// release (0x182D, resample 1), the hang time's expiry (0x1017) and the activity report's three
// states (0x1013, 0x1014), stored before their events; the hold evaluation runs when locked.
void vote_hold_suspend(u8 on);
void vote_nuisance_delete(void);
void vote_hold(u8 on);
void vote_release_evaluate(u8 resample);
void vote_on_hang_expired(void);
void vote_store_activity(u32 squelch, u32 subaudible, u32 dsp_activity);
void vote_hold_evaluate_if_locked(void);
