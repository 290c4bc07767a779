// features/feat_ptt.cpp
#include "features/feat_ptt.h"

// MINIMAL BODY until the transmit sources are built: presses and releases do nothing.
void feat_ptt_set_ops(const FeatPttOps *) {}
void feat_ptt_init(void) {}
void feat_ptt_load_network_flags(void) {}
void feat_ptt_handle_input(const TaskMessage *) {}
void feat_ptt_press(const TaskMessage *) {}
void feat_ptt_release(u32) {}
u32 feat_ptt_fn1_press(void) { return 2; }
void feat_ptt_fn1_release(u32) {}
u8 feat_ptt_fn1_active(void) { return 0; }
void feat_ptt_fn1_toggle(void) {}
void feat_ptt_fn1_end_request(void) {}
void feat_ptt_fn1_timeout(void) {}
void feat_ptt_block_types(u32) {}
void feat_ptt_unblock_types(u32) {}
void feat_ptt_mode_set(u32) {}
void feat_ptt_mode_clear(u32) {}
void feat_ptt_stop_tx_notify(u32) {}
void feat_ptt_end_all_tx(u32) {}
void feat_ptt_data_access_result(u32) {}
void feat_ptt_service_result(u32, u32) {}
void feat_ptt_report_result(u32, u32, u8, u8, u32) {}
void feat_ptt_set_exclusive(u8) {}
void feat_ptt_suspend(u32) {}
void feat_ptt_resume(void) {}
u8 feat_ptt_mode_on(void) { return 0; }
u8 feat_ptt_any_active(void) { return 0; }
u32 feat_ptt_first_active(void) { return FEAT_PTT_NO_SOURCE; }
u8 feat_ptt_any_keyed(void) { return 0; }
u32 feat_ptt_source_kind(u32) { return 1; }
void feat_ptt_post_cp_keyed(u8) {}
u32 feat_ptt_state_for_tests(u32) { return 0; }
u32 feat_ptt_blocked_types_for_tests(void) { return 0; }
