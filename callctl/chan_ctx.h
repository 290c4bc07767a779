// callctl/chan_ctx.h: the channel context as the radio services ask it (the current channel's
// network type and mode, whether a trunked change is allowed, the selection notice) and the CP
// task's scan control requests that the PERS task posts.
//
// Calls: PERS task; the scan control requests post deferred calls to the CP task.
#pragma once
#include "platform/types.h"

u32 chan_get_network_type(void);  // 0 to 6 of the current channel (3 P25 trunked)
int chan_trunked_change_ok(u32 kind, u16 channel, u32 flag);
int chan_is_net_mode_one(void);
void chan_note_selection(u16 target, u16 entry, u32 base, u32 scan_on, u32 confirmed, u32 flag);

// Scan control in the CP task.
void scan_post_access_channel(u16 channel);
void scan_post_list_select(u16 list);  // 0xFFFF selects no list
