// p25sig/trunking/trunk_link.cpp
#include "p25sig/trunking/trunk_link.h"

namespace {
struct Link {
    u32 state;
    u32 traffic_kind;
    TrunkLinkView view;
} g;
}  // namespace

// MINIMAL BODY until the trunking link control is built: the start is counted.
void trunk_start(void) { ++g.view.starts; }

// MINIMAL BODY until the trunking link control is built: the state and the traffic kind are kept
// as set, with none of the entry actions.
u32 trunk_get_link_state(void) { return g.state; }
void trunk_set_link_state(u32 state) {
    g.state = state;
    ++g.view.link_state_sets;
}
u32 trunk_get_traffic_kind(void) { return g.traffic_kind; }
void trunk_set_traffic_kind(u32 kind) { g.traffic_kind = kind; }

// MINIMAL BODY until the trunking link control is built: no second hang.
bool trunk_call_kind_second_hang(void) { return false; }

// MINIMAL BODY until the trunking link control is built: no hook is kept.
void trunk_add_link_hook(TrunkHook) {}
void trunk_remove_link_hook(TrunkHook) {}
void trunk_add_unit_hook(TrunkHook) {}
void trunk_remove_unit_hook(TrunkHook) {}
void trunk_run_unit_hooks(void) { ++g.view.unit_hook_runs; }

TrunkLinkView &trunk_link_view(void) { return g.view; }
