// callctl/chan_record.cpp
#include "callctl/chan_record.h"

// MINIMAL BODY until the channel manager is built: nothing is selected, loaded or stored.
u32 chan_select(u16, u8, const ChanCallbacks *) { return 0; }
void chan_select_channel(u16, u8) {}
void chan_handle_select_msg(TaskMessage *) {}
void chan_handle_release_msg(TaskMessage *) {}
ChannelRequest *chan_load_record(void) { return nullptr; }
void chan_apply_record(ChannelRequest *) {}
void chan_report_loaded(ChannelRequest *) {}
int chan_leave_query(ChannelRequest *, void (*)(void)) { return 1; }
void chan_release_record(ChannelRequest *) {}
const SessionClientOps *chan_provider_ops(void) { return nullptr; }
const ChannelHooks *chan_hooks(void) { return nullptr; }
u16 chan_get_current_channel(void) { return CHAN_NONE; }
u16 chan_get_current_network(void) { return 0; }
u32 chan_get_current_tx_frequency(void) { return 0; }
u32 chan_get_current_signalling_class(void) { return 0; }
u16 chan_get_requested_channel(void) { return CHAN_NONE; }
void chan_post_settled(void) {}
void chan_set_no_freq_rule(u8) {}
u8 chan_subaud_ovr_find(u16, u8 *) { return 0; }
u8 chan_subaud_ovr_store(u16, const u8 *) { return 0; }
u8 chan_subaud_ovr_remove(u16) { return 0; }
void chan_subaud_ovr_erase(void) {}
void chan_on_rf_done(TaskMessage *) {}
void chan_cache_clear(void) {}
void chan_cache_add(const ChannelRecord *) {}
u8 chan_cache_find(u16, ChannelRecord *) { return 0; }
u32 chan_cache_count(void) { return 0; }
void chan_manager_init(void) {}
void cp_build_chan_config(ChannelRecord *) {}
void cp_apply_chan_config(const P25ChannelConfig *) {}
u8 cp_chan_config_loaded(void) { return 0; }
void cp_clear_chan_config_loaded(void) {}
const P25ChannelConfig *cp_get_chan_config(void) { static const P25ChannelConfig c{}; return &c; }
u32 cp_get_chan_unit_id(void) { return 0; }
u16 cp_get_chan_system_id(void) { return 0; }
u32 cp_get_chan_wacn(void) { return 0; }
u16 cp_get_chan_channel(void) { return 0; }
u16 cp_get_chan_network_index(void) { return 0; }
P25GroupAddress cp_get_chan_group_address(void) { return {}; }
u8 cp_get_chan_trunk_option(void) { return 0; }
u8 cp_get_chan_class5_flag(void) { return 0; }
u8 cp_get_chan_simplex_flag(void) { return 0; }
u8 cp_get_chan_flag_b(void) { return 0; }
void cp_get_chan_net_params(u16 out[6]) { for (u32 i = 0; i < 6; ++i) out[i] = 0; }
void cp_set_chan_unit_id(u32) {}
void cp_set_chan_channel(u16) {}
void cp_set_chan_group_address(const P25GroupAddress &) {}
u16 cp_get_chan_talkgroup(void) { return 0; }
void cp_post_set_talkgroup(u16) {}
void cp_post_set_chan_byte(u8) {}
void chan_manager_reset_for_tests(void) {}
