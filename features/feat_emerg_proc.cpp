// features/feat_emerg_proc.cpp
#include "features/feat_emerg_proc.h"

// MINIMAL BODY until the emergency's start, cleanup and end sequences are built: nothing runs.
void feat_emerg_proc_set_ops(const FeatEmergProcOps *) {}
void feat_emerg_proc_reset(void) {}
void feat_emerg_proc_enter(void) {}
void feat_emerg_proc_abort(u32) {}
void feat_emerg_proc_fail(u32) {}
void feat_emerg_proc_channel_ready(void) {}
bool feat_emerg_resolve_target(u16 *) { return false; }
bool feat_emerg_check_target(u16 *) { return false; }
bool feat_emerg_net_allowed(u16) { return false; }
u8 feat_emerg_post_start_status(u16) { return 1; }
void feat_emerg_on_grant(void) {}
u32 feat_emerg_proc_step(void) { return 0; }
void feat_emerg_cleanup_reset(void) {}
void feat_emerg_end_reset(void) {}
void feat_emerg_cleanup_feed(u32) {}
void feat_emerg_end_feed(u32) {}
u32 feat_emerg_end_state(void) { return 0; }
