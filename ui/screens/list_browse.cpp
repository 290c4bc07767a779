// ui/screens/list_browse.cpp
#include "ui/screens/list_browse.h"

// MINIMAL BODY until the home screen's list browse is built: no browse runs, so nothing is
// taken, ended or stepped.
u32 browse_on_message(PwWindow *, HomeRecord *, const TaskMessage *) { return 0; }
void browse_abort(void) {}
u32 browse_abort_ended(void) { return 0; }
void browse_stop(void) {}
u32 browse_timer_running(void) { return 0; }
u32 browse_end_if_in_list(void) { return 0; }
u32 browse_take_if_in_list(void) { return 0; }
void browse_settle(HomeRecord *, PwWindow *) {}
void browse_add_steps(HomeRecord *, u32, s32, u32) {}
u32 browse_preview_shown(void) { return 0; }
