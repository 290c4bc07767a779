// features/feat_time.h: the time of day and the time-zone selection on the radio side. The PERS
// task answers the UI's clock requests with the board's clock (board/rtc.h): 0x1D02 reports the
// time (0x1D03) once, when it becomes valid, or periodically; 0x1D04 sets it (answered by
// 0x1D05); 0x1D06 reports the clock (0x1D07) and the chosen time-zone entry (0x1D47).
// Layouts: ui/engine/uimsg_clock_bt.h.
//
// Time-zone entries: database 1 record 93 (0x15D00 the index of the entry's name in the list
// item texts 0x14900, 0x15D01 its offset from UTC in minutes, signed). The chosen entry is NV
// item 63 (s16, -1 none), written on a change at most once a minute and at power-down.
//
// A refused set keeps the clock's time and its time source. A set request of another kind than
// 0, 1 or 2 sets nothing and is answered as refused. A time the clock took is handed to the time
// hook (the location side's, set by the wiring); a refused one is not.
//
// Calls: the PERS task (11) only; uimsg_send_1c72 and cp_send_1832 from any task.
#pragma once
#include <ctime>

#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 FEAT_TIME_NV_SELECTION = 63;
constexpr s16 FEAT_TIME_NO_SELECTION = -1;

// The compact forms of the UI messages.
struct FeatCompactDate {
    u8 day;
    u8 month;   // 1..12
    u16 year;   // since 2000
    u32 weekday;
};
struct FeatCompactTime {
    u8 hour;
    u8 minute;
    u8 second;
};

time_t feat_time_join(const FeatCompactDate *date, const FeatCompactTime *time, struct tm *tm);
void feat_time_split(const struct tm *tm, FeatCompactDate *date, FeatCompactTime *time);
void feat_time_report(struct tm *tm, u32 source, u32 valid);
void feat_time_query(const TaskMessage *msg);  // 0x1D02
void feat_time_set(const TaskMessage *msg);    // 0x1D04
s32 feat_time_diff(time_t t1, time_t t0);

// The hook that learns of a time set by hand (null: none). The time is borrowed for the call.
using FeatTimeHook = void (*)(const struct tm *tm);
void feat_time_set_hook(FeatTimeHook hook);

// UI message 0x1C72 (layout uimsg_1c72) to node 4, sub-address 2, from this unit: u8 a, u32 b,
// u8 c; sent to the PERS task, which hands it on.
void uimsg_send_1c72(u8 a, u32 b, u8 c);
// Message 0x1832 (16 bytes) to the CP task: u8 a at 8, u8 b at 9, u32 c at 12.
constexpr MessageId FEAT_MSG_1832 = 0x1832;
constexpr u32 FEAT_1832_BYTES = 16;
void cp_send_1832(u8 a, u8 b, u32 c);

s16 tod_get_selection(void);
void tod_set_selection(s16 index);
void tod_report_selection(const TaskMessage *msg);  // 0x1D06
void uimsg_send_tod_entry(void);

// For tests: the state of a fresh start.
void feat_time_reset_for_tests(void);

enum : s32 {
    FEAT_TIME_EVLOG_KIND = 11420,    // a set request of an unknown kind (kind, 0)
    FEAT_TIME_EVLOG_PERIOD = 11421,  // periodic reports asked with period 0: every second (0, 0)
};
