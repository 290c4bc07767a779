// callctl/chan_ctx.cpp
#include "callctl/chan_ctx.h"

// MINIMAL BODY until the channel manager is built: a conventional channel (network type 0),
// never in network mode 1, with no trunked change; the selection notice is dropped.
u32 chan_get_network_type(void) { return 0; }
int chan_trunked_change_ok(u32, u16, u32) { return 0; }
int chan_is_net_mode_one(void) { return 0; }
void chan_note_selection(u16, u16, u32, u32, u32, u32) {}

// MINIMAL BODY until scan control is built: the requests are dropped.
void scan_post_access_channel(u16) {}
void scan_post_list_select(u16) {}
