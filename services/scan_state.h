// services/scan_state.h: the PERS task's record of the running scan list (ScanState) as the data
// requests, the home selection and the scan notices read it; the handlers of the scan engine's
// and the vote scan's notices 0x0C1C to 0x0C23; the list tests of the scan glue and the scan
// requests they make.
//
// Notices (layout in callctl/scan_control.h): 0x0C1C the scan stopped on an entry (the home
// report 0x184B, 0x2C18 {+8 u8 node, +9 u8 sub, +12 u16 list, +14 u16 entry}, event 26 to the
// service-request manager); 0x0C1D a value (a failed answer, index 99); 0x0C1E the confirmation
// lost and 0x0C1F a vote result (UI message 0x1CAE codes 3 and 4); 0x0C20 an entry confirmed
// (0x2C19 {+8 u16 0x0402, +12 u16 entry, +16 u32 word, +20 u32 link, +24 u8 byte}) and 0x0C21 the
// member left (0x2C1A {+8 u16 0x0402}).
//
// Calls: PERS task only.
// Failures: a notice shorter than its layout is recorded (SCANST_EVLOG_SHORT) and dropped.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

enum : MessageId {
    SCANST_MSG_STOPPED = 0x2C18,
    SCANST_MSG_CONFIRMED = 0x2C19,
    SCANST_MSG_VOTE_STOPPED = 0x2C1A,
};
enum : s32 {
    SCANST_EVLOG_SHORT = 7440,  // a scan notice shorter than its layout (id, length)
};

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

// The notices (0x0C1C to 0x0C23): 1 when message is one of them (taken).
int scanst_handle_notice(const TaskMessage *message);
void scan_on_stopped(u16 entry);
void scan_on_value(u16 value16, u32 value);
void scan_on_confirm_lost(void);
void scan_on_vote_result(u32 code);
void scan_on_vote_end(void);
void scan_on_entry_confirmed(u16 entry, u32 word, u32 link, u8 byte, u32 notify);
void scan_on_vote_stopped(void);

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

// For tests: the record's requester and run fields.
void scanst_set_for_tests(u8 on, u16 list, u32 node, u32 sub, u32 list_mode);
void scanst_reset_for_tests(void);
// At the end of a transmission: the scan hold command, when one is ready.
void scan_cmd_b_if_ready(void);
