// p25sig/trunking/trunk_link.h: the trunking link control as the receive path sees it: the link
// state, the traffic kind, the second hang of a call, the link-change and data-unit hook pairs,
// and the start of trunking.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// Trunking link states.
enum : u32 {
    TRUNK_LINK_UNKNOWN = 0,
    TRUNK_LINK_GOTO_CONTROL = 1,
    TRUNK_LINK_ON_CONTROL = 2,
    TRUNK_LINK_GOTO_TRAFFIC = 3,
    TRUNK_LINK_ON_TRAFFIC = 4,
};

void trunk_start(void);
u32 trunk_get_link_state(void);
void trunk_set_link_state(u32 state);
u32 trunk_get_traffic_kind(void);
void trunk_set_traffic_kind(u32 kind);
bool trunk_call_kind_second_hang(void);

using TrunkHook = void (*)(void);
void trunk_add_link_hook(TrunkHook fn);
void trunk_remove_link_hook(TrunkHook fn);
void trunk_add_unit_hook(TrunkHook fn);
void trunk_remove_unit_hook(TrunkHook fn);
void trunk_run_unit_hooks(void);

// For tests: what the start and the hooks saw.
struct TrunkLinkView {
    u32 starts;
    u32 unit_hook_runs;
    u32 link_state_sets;
};
TrunkLinkView &trunk_link_view(void);
