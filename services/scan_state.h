// services/scan_state.h: the PERS task's record of the running scan list as the data requests
// and the home selection read it, the list tests of the scan glue, and the scan requests they
// make.
//
// Calls: PERS task only.
#pragma once
#include "platform/types.h"

// The scan state.
int sreq_notified_state_on(void);
int sreq_get_confirmed_flag(void);
int scan_get_second_flag(void);
u16 scan_get_second_list(void);
u16 scan_get_current_list(void);
int scan_get_call_conflict(void);
void scan_clear_call_conflict(void);
u32 scan_get_list_mode(void);
void scan_set_notified_entry(u16 entry, u32 notify);
u32 scanst_current_slot(void);  // the data request slot of the running list, 5 for none
void scanst_clear_on(void);
u32 scanst_get_list_field2(void);
u8 scanst_list_member_flag(void);

// List tests.
int scanst_list_usable(u16 list);
int scanst_first_item_usable(void);
int scanst_home_list_usable(void);
int sreq_group_or_link_usable(void);
// 1 when the notified trunked state is on and its current group can be used.
int sreq_group_usable(void);

// Requests.
void scan_call_conflict_current(u8 node, u8 sub);
int scan_request_entry(u8 node, u8 sub, u16 entry, u8 with_list, u16 list);
void scan_submit_selection(u8 node, u8 sub, u16 list, const void *ops, u32 option);
void scan_send_pending_announcements(void);

// At the end of a transmission: the scan hold command, when one is ready.
void scan_cmd_b_if_ready(void);
