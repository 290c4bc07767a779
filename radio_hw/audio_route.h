// radio_hw/audio_route.h: the audio route table and the DSP's connection list.
//
// The DSP mixes and switches audio between numbered sources (0 to 49) and sinks (0 to 75); the
// firmware sends it the complete list of connections with command 26. The route table holds 90
// entries in nine groups (chains): an entry takes its source from its own field or, when that is
// AUDIO_SRC_CARRIED, from whatever the last switched-on entry of its group passed on. Side A is
// the receive path, side B the transmit path; the path mode (0 to 3) chooses each side's groups.
// A side is rebuilt and sent when a caller re-applies it, and the list goes out only when it
// differs from the last one sent.
//
// Elements: receive elements 0 to 41 (side A), transmit elements 0 to 28 (side B); the final
// and common groups are addressed by entry position only.
//
// Calls: the CP task (call control, squelch, tones, gates), the PERS and instrumentation paths.
// The apply operations and audio_set_path_mode build under the route lock; the switching
// operations are not locked (each writes a whole byte; the next apply takes what the table holds).
#pragma once
#include "platform/types.h"
#include "radio_hw/dsp_cmd.h"

constexpr u32 AUDIO_SRC_CARRIED = 51;  // source: what the chain carries; next: keep it
constexpr u32 AUDIO_ROUTE_ENTRIES = 90;
constexpr u32 AUDIO_RX_ELEMENTS = 42;  // receive elements 0 to 41
constexpr u32 AUDIO_TX_ELEMENTS = 29;  // transmit elements 0 to 28

struct AudioRouteEntry {
    u32 sink;
    u32 source;
    u32 next_source;
    u8 enabled;
};

struct AudioConnList {
    u16 count;
    DspConnPair pairs[DSP_CONN_PAIRS_MAX];
};

// The requester bits of the two DSP states (commands 38 and 39).
enum : u32 {
    AUDIO_S38_SIGNALLING = 0,  // P25 signalling; never released
    AUDIO_S38_MODE = 1,        // the audio mode
    AUDIO_S38_VANN = 2,        // announcement insertion
    AUDIO_S38_ALT_FINAL = 3,   // the alternate final routing
    AUDIO_S39_SIGNALLING = 0,
    AUDIO_S39_ALT_FINAL = 1,
};

// Sides: the current side.
enum : u32 { AUDIO_SIDE_NONE = 0, AUDIO_SIDE_A = 1, AUDIO_SIDE_B = 2 };

// Start-up (CP start hook): creates the route lock, clears the last list sent.
void audio_routes_init(void);

// Building and sending (inside the apply operations; the instrumentation builds lists by hand).
void audio_conn_list_clear(void);
void audio_conn_list_add_group(const AudioRouteEntry *entries, u32 count);
void audio_conn_add_common_group(void);
void audio_conn_add_side_a_groups(void);
void audio_conn_add_side_b_groups(void);
void audio_conn_list_commit(void);

// Applying.
void audio_apply_routes_a(void);
void audio_apply_routes_b(void);
void audio_apply_routes_full(void);
void audio_side_a_enable(void);
void audio_side_b_enable(void);
void audio_sides_disable(void);
void audio_set_path_mode(u32 mode);
// The test routing of the test console: path mode 3, whose shared groups no call-control mode
// uses, so both sides carry the test paths. Entering saves the path mode and re-applies the
// routes; leaving restores it; either does nothing when already in that state.
constexpr u32 AUDIO_PATH_MODE_TEST = 3;
void audio_test_route_enter(void);
void audio_test_route_leave(void);
u32 audio_test_route_active(void);
u32 audio_get_state38(void);
u32 audio_get_state39(void);
void audio_state38_request(u32 bit);  // bits 0 to 3; others ignored
void audio_state38_release(u32 bit);
void audio_state39_request(u32 bit);  // bits 0 and 1; others ignored
void audio_state39_release(u32 bit);

// Switching (the table only; the caller re-applies).
void audio_route_elem_set(u32 element, u32 on);  // receive elements; above 41 ignored
void audio_route_elem_on(u32 element);
void audio_route_elem_off(u32 element);
void audio_side_elem_set(u32 element);    // transmit elements; above 28 fatal
void audio_side_elem_clear(u32 element);

void audio_route14_enable(void);
void audio_route14_disable(void);
void audio_route12_select(void);
void audio_route14_select(void);
void audio_route_11_12_select(void);
void audio_route_11_12_release(void);
void audio_route_10_12_13_select(void);
void audio_route_10_12_13_release(void);
void audio_route3_enable(void);
void audio_route3_disable(void);
void audio_route4_enable(void);
void audio_route4_disable(void);
void audio_route7_enable(void);
void audio_route7_disable(void);
void audio_route17_enable(void);
void audio_route17_disable(void);
void audio_route18_enable(void);
void audio_route18_disable(void);
void audio_route19_enable(void);
void audio_route19_disable(void);
void audio_route20_enable(void);
void audio_route20_disable(void);
void audio_route24_enable(void);
void audio_route24_disable(void);
void audio_route26_enable(void);
void audio_route26_disable(void);

void audio_side0_enable(void);
void audio_side0_disable(void);
void audio_side_8_14_15_select(void);
void audio_side_8_14_15_release(void);
void audio_side_8_13_15_select(void);
void audio_side_8_13_15_release(void);
void audio_side12_enable(void);
void audio_side12_disable(void);
void audio_side10_disable(void);

// Output element selection (receive elements 16, 21, 23).
void audio_set_output_select(u8 selector);
void audio_route_sel_update(void);
void audio_route16_select(void);
void audio_route21_select(void);
void audio_route23_enable(void);
void audio_route23_disable(void);
void audio_route16_21_off(void);

// Transmit elements 1 and 10, the external output.
void audio_side1_take(void);
void audio_route10_request(void);
void audio_side1_release(void);
void audio_route_sel_refresh(void);
void audio_ext_route_on(void);
void audio_ext_route_off(void);

// Exclusive transmit inputs.
void audio_side2_select(void);
void audio_side2_release(void);
void audio_side3_select(void);
void audio_side3_release(void);
void audio_side5_select(void);
void audio_side5_release(void);
void audio_side16_select(void);
void audio_side16_release(void);
void audio_side4_select(void);
void audio_side4_release(void);

// Audio mode 0 to 5 (5: no mode).
void audio_set_mode(u32 mode);
void audio_clear_mode(void);
u32 audio_get_mode(void);

// Announcement insertion.
void audio_vann_route_on(void);
void audio_vann_route_off(void);

// Output type and the common entries.
void audio_set_output_type(u32 type);
void audio_out_type_entry_on(void);
void audio_out_type_entry_off(void);
void audio_common_monitor_on(void);
void audio_common_monitor_off(void);
void audio_common2_set(u32 on);

// Alternate final routing.
void audio_final_alt_enter(u32 a);  // a 0 or 1; other values fatal
void audio_final_alt_enter_keep(void);
void audio_final_alt_leave(void);
void audio_final_alt_enter_latched(void);
void audio_final_alt_leave_latched(void);
u32 audio_final_alt_active(void);

// Switch and re-apply (or switch only, where noted).
void audio_route14_set(u32 on);
void audio_route23_on_apply(void);
void audio_route23_off_apply(void);
void audio_ext_suspend(void);
void audio_ext_resume(void);
void audio_route10_set(u32 on);   // no re-apply
void audio_side0_set(u32 on);     // no re-apply
void audio_set_path_24(u32 on);   // no re-apply
void audio_route25_set(u32 on);   // no re-apply

// For tests and the instrumentation: the table, the staged list and the last list sent.
const AudioRouteEntry *audio_route_table(void);
const AudioConnList *audio_conn_list_staged(void);
void audio_routes_reset_for_test(void);
