// callctl/vote_body.cpp
#include "callctl/scan_engine.h"
#include "callctl/vote_body.h"

// MINIMAL BODY until the vote scan is built: no voting list ever runs, so the vote scan is never
// active, never owns the receiver, and its start and queue take nothing.
u32 vote_is_active(void) { return 0; }
u32 vote_is_paused(void) { return 0; }
u32 vote_has_active(void) { return 0; }
u32 vote_owns_receiver(void) { return 0; }
void vote_start(u16) {}
u32 vote_post(u32, u32) { return 0; }
void vote_pump(void) {}

// MINIMAL BODY until the vote scan is built: it never runs, so its column is never reached.
void vote_hold_suspend(u8) {}
void vote_nuisance_delete(void) {}
void vote_hold(u8) {}
void vote_release_evaluate(u8) {}
void vote_on_hang_expired(void) {}
void vote_store_activity(u32, u32, u32) {}
void vote_hold_evaluate_if_locked(void) {}
