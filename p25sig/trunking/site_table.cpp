// p25sig/trunking/site_table.cpp
#include "p25sig/trunking/site_table.h"

// MINIMAL BODY until the site table is built: an empty table that refuses every addition.
void site_image_encode(const SiteTableImage &, u8 *) {}
void site_image_decode(const u8 *, SiteTableImage *) {}
void site_image_default(SiteTableImage *) {}
SiteRuntime site_runtime_template(void) { return {2, 2, 8, 8, 0, 0, 0, 0, {0, 0, 0}, 0, 0}; }
void site_table_load(void) {}
void site_table_reset(void) {}
u32 trunk_site_count(void) { return 0; }
bool site_valid(u16) { return false; }
u16 site_find(u16, u16, u16, u32) { return SITE_NONE; }
u16 site_system_id(u16) { return 0xFFFF; }
u32 site_wacn(u16) { return 0xFFFFFFFFu; }
u16 site_site_id(u16) { return 0xFFFF; }
u16 site_rfss_id(u16) { return 0xFFFF; }
u32 site_rx_hz(u16) { return 0; }
u32 site_tx_hz(u16) { return 0; }
u32 site_cch_type(u16) { return 0; }
u32 site_class(u16) { return 2; }
u32 site_access_a(u16) { return 8; }
u32 site_access_b(u16) { return 8; }
u32 site_candidate_mark(u16) { return 0; }
u32 site_scan_mark(u16) { return 0; }
u32 site_penalty(u16, u32) { return 0; }
u32 site_penalty_sum(u16) { return 0; }
u16 site_rssi(u16) { return 0; }
SiteEntry site_entry(u16) { return {0xFFFFFFFFu, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0}; }
SiteListingRecord site_listing_record(u16) { return {}; }
u32 site_class_by_identity(u16, u16, u16, u32) { return 2; }
u32 site_access_a_by_identity(u16, u16, u16, u32) { return 8; }
u32 site_access_b_by_identity(u16, u16, u16, u32) { return 8; }
u32 site_usable_a_by_identity(u16, u16, u16, u32) { return 0; }
u32 site_usable_b_by_identity(u16, u16, u16, u32) { return 0; }
u16 site_get_current(void) { return SITE_NONE; }
void site_set_current(u16, bool) {}
void site_clear_current(void) {}
u8 trunk_current_site_valid(void) { return 0; }
u16 site_add(const SiteEntry &, const SiteRuntime &) { return SITE_NONE; }
u16 site_learn(const SiteBroadcast &) { return SITE_NONE; }
void site_configure(u16, u16, u16, u32, u32) {}
bool site_is_usable(u16) { return false; }
void site_clear_candidates(void) {}
void site_mark_candidate(u16, u32) {}
u32 site_candidate_count(void) { return 0; }
u32 site_mark_background_candidates(void) { return 0; }
bool site_first_usable(u16 *) { return false; }
u32 site_count_scan_candidates(void) { return 0; }
void site_forget_access_states(void) {}
void site_report_failure(u32) {}
void site_mark_present(u16) {}
void site_set_access_state_a(u16, u32) {}
void site_set_access_state_b(u16, u32) {}
void site_note_rssi(u16, u16) {}
void site_set_penalty(u16, u32, u32) {}
void site_fast_ageing(void) {}
void site_raise_class(u16, u32) {}
void site_note_request_penalty(u32) {}
void site_raise_class_on_frequency(u32) {}
void site_note_quality(u32, u32) {}
void site_set_loss_threshold(u32) {}
u32 site_loss_threshold_excess(void) { return 0; }
void site_age(void) {}
void site_decay_penalties(void) {}
void site_flush(void) {}
void site_table_reset_for_tests(void) {}
u32 site_nv_writes(void) { return 0; }
u32 site_current_nv_writes(void) { return 0; }
