// callctl/chan_ctx.cpp
#include "callctl/chan_ctx.h"

// MINIMAL BODY until the channel context is built: every operation does the least (nothing, or 0).
void chan_apply_channel(u16, u32) {}
ChanChangeHook chan_set_change_hook(ChanChangeHook, u16 *) { return {}; }
void chan_set_reaffiliate_flag(u8) {}
void chan_ctx_read(ChannelContext *) {}
u32 chan_get_unit_id(void) { return {}; }
u32 chan_get_system_id(void) { return {}; }
u32 chan_get_wacn(void) { return {}; }
P25Address chan_get_own_address(void) { return {}; }
u32 chan_get_network_type(void) { return {}; }
u16 chan_get_network_index(void) { return {}; }
u16 chan_get_profile(void) { return {}; }
int chan_net_has_mode_one(void) { return {}; }
int chan_is_net_mode_one(void) { return {}; }
u32 chan_get_net_mode(void) { return {}; }
u32 chan_get_mixed_submode(void) { return {}; }
u16 chan_get_net_setting_43(void) { return {}; }
u16 chan_get_net_setting_1b(void) { return {}; }
u32 chan_get_net_timer_ms(void) { return {}; }
u8 chan_get_net_flag_42(void) { return {}; }
u8 chan_get_net_flag_29(void) { return {}; }
u8 chan_get_identity_flag_32(void) { return {}; }
u32 chan_get_mfr_limit_ms(void) { return {}; }
u8 chan_get_trunk_option(void) { return {}; }
int chan_same_identity(u16) { return {}; }
int chan_needs_kind_switch(u16, u16, u32) { return {}; }
P25GroupAddress cp_read_group_address(u16) { return {}; }
u16 cp_find_group_entry(const P25GroupAddress &, u16, u16, u32, u32) { return {}; }
u16 cp_find_group_for_channel(u16, const P25GroupAddress &) { return {}; }
int chan_trunked_change_ok(u32, u16, u32) { return 0; }
void chan_note_selection(u16, u16, u32, u32, u32, u32) {}
void scan_post_access_channel(u16) {}
void scan_post_list_select(u16) {}
void chan_ctx_reset_for_test(void) {}
