// services/scan_state.cpp
#include "services/scan_state.h"

// MINIMAL BODY until the scan state and the scan list glue are built: no scan runs, no list is
// usable, no call conflict; requests that would start a scan are dropped (scan_request_entry
// answers 0, not taken).
int sreq_notified_state_on(void) { return 0; }
int sreq_get_confirmed_flag(void) { return 0; }
int scan_get_second_flag(void) { return 0; }
u16 scan_get_second_list(void) { return 0xFFFF; }
u16 scan_get_current_list(void) { return 0xFFFF; }
int scan_get_call_conflict(void) { return 0; }
void scan_clear_call_conflict(void) {}
u32 scan_get_list_mode(void) { return 0; }
void scan_set_notified_entry(u16, u32) {}
u32 scanst_current_slot(void) { return 5; }
void scanst_clear_on(void) {}
u32 scanst_get_list_field2(void) { return 0; }
u8 scanst_list_member_flag(void) { return 0; }
int scanst_list_usable(u16) { return 0; }
int scanst_first_item_usable(void) { return 0; }
int scanst_home_list_usable(void) { return 0; }
int sreq_group_or_link_usable(void) { return 0; }
int sreq_group_usable(void) { return 0; }
void scan_call_conflict_current(u8, u8) {}
int scan_request_entry(u8, u8, u16, u8, u16) { return 0; }
void scan_submit_selection(u8, u8, u16, const void *, u32) {}
void scan_send_pending_announcements(void) {}
