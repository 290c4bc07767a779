// radio_hw/audio_route.cpp
#include "radio_hw/audio_route.h"

// MINIMAL BODY until the route table is built: every operation does the least (nothing, or 0).
void audio_routes_init(void) {}
void audio_conn_list_clear(void) {}
void audio_conn_list_add_group(const AudioRouteEntry *, u32) {}
void audio_conn_add_common_group(void) {}
void audio_conn_add_side_a_groups(void) {}
void audio_conn_add_side_b_groups(void) {}
void audio_conn_list_commit(void) {}
void audio_apply_routes_a(void) {}
void audio_apply_routes_b(void) {}
void audio_apply_routes_full(void) {}
void audio_side_a_enable(void) {}
void audio_side_b_enable(void) {}
void audio_sides_disable(void) {}
void audio_set_path_mode(u32) {}
u32 audio_get_state38(void) { return {}; }
u32 audio_get_state39(void) { return {}; }
void audio_state38_request(u32) {}
void audio_state38_release(u32) {}
void audio_state39_request(u32) {}
void audio_state39_release(u32) {}
void audio_route_elem_set(u32, u32) {}
void audio_route_elem_on(u32) {}
void audio_route_elem_off(u32) {}
void audio_side_elem_set(u32) {}
void audio_side_elem_clear(u32) {}
void audio_route14_enable(void) {}
void audio_route14_disable(void) {}
void audio_route12_select(void) {}
void audio_route14_select(void) {}
void audio_route_11_12_select(void) {}
void audio_route_11_12_release(void) {}
void audio_route_10_12_13_select(void) {}
void audio_route_10_12_13_release(void) {}
void audio_route3_enable(void) {}
void audio_route3_disable(void) {}
void audio_route4_enable(void) {}
void audio_route4_disable(void) {}
void audio_route7_enable(void) {}
void audio_route7_disable(void) {}
void audio_route17_enable(void) {}
void audio_route17_disable(void) {}
void audio_route18_enable(void) {}
void audio_route18_disable(void) {}
void audio_route19_enable(void) {}
void audio_route19_disable(void) {}
void audio_route20_enable(void) {}
void audio_route20_disable(void) {}
void audio_route24_enable(void) {}
void audio_route24_disable(void) {}
void audio_route26_enable(void) {}
void audio_route26_disable(void) {}
void audio_side0_enable(void) {}
void audio_side0_disable(void) {}
void audio_side_8_14_15_select(void) {}
void audio_side_8_14_15_release(void) {}
void audio_side_8_13_15_select(void) {}
void audio_side_8_13_15_release(void) {}
void audio_side12_enable(void) {}
void audio_side12_disable(void) {}
void audio_side10_disable(void) {}
void audio_set_output_select(u8) {}
void audio_route_sel_update(void) {}
void audio_route16_select(void) {}
void audio_route21_select(void) {}
void audio_route23_enable(void) {}
void audio_route23_disable(void) {}
void audio_route16_21_off(void) {}
void audio_side1_take(void) {}
void audio_route10_request(void) {}
void audio_side1_release(void) {}
void audio_route_sel_refresh(void) {}
void audio_ext_route_on(void) {}
void audio_ext_route_off(void) {}
void audio_side2_select(void) {}
void audio_side2_release(void) {}
void audio_side3_select(void) {}
void audio_side3_release(void) {}
void audio_side5_select(void) {}
void audio_side5_release(void) {}
void audio_side16_select(void) {}
void audio_side16_release(void) {}
void audio_side4_select(void) {}
void audio_side4_release(void) {}
void audio_set_mode(u32) {}
void audio_clear_mode(void) {}
u32 audio_get_mode(void) { return {}; }
void audio_vann_route_on(void) {}
void audio_vann_route_off(void) {}
void audio_set_output_type(u32) {}
void audio_out_type_entry_on(void) {}
void audio_out_type_entry_off(void) {}
void audio_common_monitor_on(void) {}
void audio_common_monitor_off(void) {}
void audio_common2_set(u32) {}
void audio_final_alt_enter(u32) {}
void audio_final_alt_enter_keep(void) {}
void audio_final_alt_leave(void) {}
void audio_final_alt_enter_latched(void) {}
void audio_final_alt_leave_latched(void) {}
u32 audio_final_alt_active(void) { return {}; }
void audio_route14_set(u32) {}
void audio_route23_on_apply(void) {}
void audio_route23_off_apply(void) {}
void audio_ext_suspend(void) {}
void audio_ext_resume(void) {}
void audio_route10_set(u32) {}
void audio_side0_set(u32) {}
void audio_set_path_24(u32) {}
void audio_route25_set(u32) {}
const AudioRouteEntry * audio_route_table(void) { return {}; }
const AudioConnList * audio_conn_list_staged(void) { return {}; }
void audio_routes_reset_for_test(void) {}
