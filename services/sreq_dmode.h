// services/sreq_dmode.h: the service-request manager's companions of the P25 data mode: the
// selection the data mode hands over (a scan member with its priority class), the fixed wish
// cleared, a changed scan member, the data-mode record's entry, failure and leave, the state
// query's reason, and the trunked state of a data-mode record.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

void sreq_post_selection(u16 channel, u32 priority_class, u8 flag, u8 fixed);
void sreq_clear_selection(void);
void sreq_note_member(u16 member);
void sreq_scan_marker_clear(void);
void sreq_scan_continue(void);
void sreq_data_mode_active(u16 record, u16 option);
void sreq_data_mode_failed(u16 record, u32 reason);
void sreq_data_mode_left(u16 record, u32 value);
void sreq_report_data_reason(u32 kind, u32 reason, u8 status_a, u8 status_b);
u32 sreq_record_is_trunked(u16 record);
// The channel call control last notified (0x0C1C or 0x0C22); 0 before any (services/scan_state.cpp).
u16 sreq_get_notified_value(void);

// What reached the manager, for tests (PERS task).
struct SreqDataModeView {
    u32 selections;
    u16 channel;
    u32 priority_class;
    u8 flag;
    u8 fixed;
    u32 cleared;
    u16 member;
    u32 reason;
    u32 active;
    u32 failed;
    u32 failure;
    u32 left;
};
SreqDataModeView sreq_dmode_view(void);
void sreq_dmode_reset_for_tests(void);
