// p25sig/trunking/trunk_link.cpp
#include "p25sig/trunking/trunk_link.h"

namespace {
struct Link {
    u32 state;
    u32 traffic_kind;
    u32 call_kind;
    TrunkLinkView view;
} g;
}  // namespace

// MINIMAL BODY until the trunking link control is built: the start is counted.
void trunk_start(void) { ++g.view.starts; }

// MINIMAL BODY until the trunking link control is built: the state and the traffic kind are kept
// as set, with none of the entry actions; tuning is refused.
u32 trunk_get_link_state(void) { return g.state; }
const char *trunk_get_link_state_name(void) { return "Unknown"; }
u32 trunk_get_link_changed_ms(void) { return 0; }
void trunk_set_link_state(u32 state) {
    g.state = state;
    ++g.view.link_state_sets;
}
u32 trunk_get_traffic_kind(void) { return g.traffic_kind; }
void trunk_set_traffic_kind(u32 kind) { g.traffic_kind = kind; }
u32 trunk_get_link_secondary_word(void) { return 0; }
u32 trunk_on_shared_channel(void) { return 0; }
void trunk_set_call_kind(u32 kind) { g.call_kind = kind; }
u32 trunk_get_call_kind(void) { return g.call_kind; }
bool trunk_call_kind_second_hang(void) { return false; }
TrunkChannelPair trunk_get_traffic_channel(void) { return {0xFF, 0, 0xFFFF}; }
void trunk_post_link_query(u32, TrunkLinkObserver) {}
void trunk_post_link_unquery(TrunkLinkObserver) {}
void trunk_add_link_hook(TrunkHook) {}
void trunk_remove_link_hook(TrunkHook) {}
void trunk_run_link_hooks(void) {}
void trunk_add_unit_hook(TrunkHook) {}
void trunk_remove_unit_hook(TrunkHook) {}
void trunk_run_unit_hooks(void) { ++g.view.unit_hook_runs; }
u32 trunk_tune(u32, u32, u32, u32, u32, TrunkTuneCallback) { return 0; }
u32 trunk_tune_rx_only(u32, u32, TrunkTuneCallback) { return 0; }
u32 trunk_set_tx_frequency(u32, u32, TrunkTuneCallback) { return 0; }
u32 trunk_tune_control_channel(u32, u32, u32, TrunkTuneCallback) { return 0; }
u32 trunk_tune_traffic_channel(u16, u32, u16, u32, u32, TrunkTuneCallback) { return 0; }
bool trunk_tuning_pending(void) { return false; }
void trunk_start_supervision(void) { ++g.view.supervision_starts; }
void trunk_stop_supervision(void) {}
void trunk_restart_supervision_if_following(void) {}
u8 trunk_return_to_control_channel(u32, TrunkTuneCallback) { return 0; }
void trunk_post_request_outcome(u32) {}
void trunk_note_control_activity(void) {}
void trunk_on_receive_event(u32, u32) {}
void trunk_on_voice_indication(u32) {}
void trunk_set_loss_delay_ms(u16) {}

TrunkLinkView &trunk_link_view(void) { return g.view; }
void trunk_link_reset_for_tests(void) { g = {}; }
