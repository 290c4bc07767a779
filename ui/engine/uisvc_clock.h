// ui/engine/uisvc_clock.h: the UI clock service: the engine's copy of the local date and time,
// kept from the radio's clock reports (0x1D03, UTC) moved by the current control head's zone
// offset; the requests for reports (0x1D02) and clock information (0x1D06); the user's clock
// settings sent to the radio (0x1D04, one per control head, each moved back by that head's zone
// offset); the hour format (NV item 108). Layouts: ui/engine/uimsg_clock_bt.h.
//
// The engine is told with two one-byte internal messages to task 8: 0x8050 the shown date or
// time changed, 0x8051 the clock is not usable.
//
// The zone and clock fields of a head (0x1D07, 0x1D47) are kept by the head mirror before the
// handlers here run (ui_head_state.h: pair_a is the clock-present byte; the alias fields are the
// zone: kind the entry count, present the zone valid, value the offset in minutes).
//
// Configuration, database 2: 0x2261C (ask for clock information on entering normal operation),
// 0x2261D (hour format when none is saved: 0 twelve-hour), 0x22623 (date order). Reading them
// while database 2 is closed is a broken start order of our own: fatal (0, 0).
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/uisvc_calendar.h"

constexpr MessageId UISVC_CLOCK_MSG_CHANGED = 0x8050;
constexpr MessageId UISVC_CLOCK_MSG_UNUSABLE = 0x8051;
constexpr u32 UISVC_CLOCK_NV_FORMAT = 108;

void uisvc_clock_start(void);
void uimsg_clock_report(const TaskMessage *msg);      // 0x1D03
void uimsg_clock_set_result(const TaskMessage *msg);  // 0x1D05
void uimsg_clock_capability(const TaskMessage *msg);  // 0x1D07
void uimsg_clock_zone(const TaskMessage *msg);        // 0x1D47
// A report's time and date (the year counted from 2000) applied in place: the date gets the full
// year, and both are moved by the current head's zone offset when its zone is valid.
void uisvc_clock_apply_report(UiTimeOfDay *time, UiDate *date);
void uisvc_clock_request_sync(u32 mode, u16 period_s);
void uisvc_clock_request_info(void);
// kind 0 time only, 1 date only, 2 both: one 0x1D04 per control head.
void uisvc_clock_send_set(u32 kind, UiTimeOfDay time, UiDate date);
void uisvc_clock_invalidate(void);
void uisvc_clock_set_invalid_signalled(u8 flag);

UiDisplayTime uisvc_clock_display_time(void);
UiDate uisvc_clock_date(void);
u8 uisvc_clock_is_valid(void);
u32 uisvc_clock_source(void);
UiHourFormat uisvc_clock_hour_format(void);
void uisvc_clock_set_hour_format(UiHourFormat format);
u32 uisvc_clock_date_order(void);

// For tests: the state of a fresh start.
void uisvc_clock_reset_for_tests(void);
