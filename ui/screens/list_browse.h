// ui/screens/list_browse.h: the list browse of the user-interface screens, as other components
// read it.
//
// Calls: any task.
#pragma once
#include "platform/types.h"

// The u16 list item of the active browse; 0xFFFF when none.
u16 list_get_browsed_item(void);

// The home screen's list browse.
struct PwWindow;
struct HomeRecord;
struct TaskMessage;
u32 browse_on_message(PwWindow *window, HomeRecord *record, const TaskMessage *message);  // 1: taken
void browse_abort(void);
u32 browse_abort_ended(void);  // 1 when the abort ended a browse
void browse_stop(void);
u32 browse_timer_running(void);
u32 browse_end_if_in_list(void);   // 1 when the browse ended in the list
u32 browse_take_if_in_list(void);  // 1 when the browse took the item in the list
void browse_settle(HomeRecord *record, PwWindow *window);
void browse_add_steps(HomeRecord *record, u32 list_kind, s32 steps, u32 flag);
u32 browse_preview_shown(void);  // 1 while the head shows the browsed item as a preview
