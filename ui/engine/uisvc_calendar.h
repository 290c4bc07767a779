// ui/engine/uisvc_calendar.h: the times and dates the UI shows and how they are converted: the
// 12-hour display form, seconds of the day, month lengths (the Gregorian rule of
// BaseLibrary/civil_time.h), the repair of a date moved by one day, and the shift of a time and
// date by a zone offset in minutes. No state.
//
// UiTimeOfDay and UiDate travel inside UI messages as their byte images (0x1D03, 0x1D04): hour,
// minute, second; day, month, u16 year, u32 weekday (0 Sunday), multi-byte fields big-endian.
//
// Out-of-range input never stops anything: it is recorded (event lines below, with the
// function's address and two zeros) and the stated fallback applies.
//
// Calls: any task (normally the UIMMI_ENGINE task).
#pragma once
#include "platform/types.h"

struct UiTimeOfDay {
    u8 hour;    // 0..23
    u8 minute;  // 0..59
    u8 second;  // 0..59
};

struct UiDate {
    u8 day;       // 1..31
    u8 month;     // 1..12
    u16 year;     // the full year
    u32 weekday;  // 0..6, 0 Sunday
};

// The hour format: 1 twelve-hour, any other value 24-hour.
using UiHourFormat = u32;
constexpr UiHourFormat UI_HOUR_FORMAT_12 = 1;
constexpr UiHourFormat UI_HOUR_FORMAT_24 = 0;

struct UiDisplayTime {
    u8 hour;    // 1..12 in the 12-hour form, else 0..23
    u8 minute;
    u8 second;
    u32 format;     // the UiHourFormat used
    u32 afternoon;  // 1 at 12:00 or later in the 12-hour form, else 0
};

constexpr u32 UI_TIME_WIRE_BYTES = 3;  // hour, minute, second
constexpr u32 UI_DATE_WIRE_BYTES = 8;  // day, month, u16 year, u32 weekday
void uisvc_time_put(u8 *out, const UiTimeOfDay &time);
UiTimeOfDay uisvc_time_get(const u8 *in);
void uisvc_date_put(u8 *out, const UiDate &date);
UiDate uisvc_date_get(const u8 *in);

UiDisplayTime uisvc_time_to_display(UiTimeOfDay time, u32 format);
UiTimeOfDay uisvc_time_from_display(UiDisplayTime display);
s32 uisvc_time_to_seconds(UiTimeOfDay time);
UiTimeOfDay uisvc_seconds_to_time(s32 seconds);  // 0..86399
u8 uisvc_days_in_month_common(u8 month);         // 31 (recorded) for a month outside 1..12
u8 uisvc_days_in_month(u8 month, u16 year);
// Repairs a date just moved by one day: day 0 or one past the month's end, weekday -1 or 7.
void uisvc_date_normalise(UiDate *date);
// time_out, date_out := time_in, date_in moved by offset minutes (subtracted when subtract is
// set); |offset| below 1440. The outputs may be the inputs.
void uisvc_time_apply_offset(const UiTimeOfDay *time_in, const UiDate *date_in,
                             UiTimeOfDay *time_out, UiDate *date_out, s16 offset, bool subtract);

enum : s32 {
    UISVC_CAL_EVLOG_MONTH = 120,         // a month outside 1..12 given for its length
    UISVC_CAL_EVLOG_DAY_FAR = 211,       // a day more than one past its month's end
    UISVC_CAL_EVLOG_DAY_LEFT = 219,      // the repaired day is still outside its month
    UISVC_CAL_EVLOG_MONTH_LEFT = 220,    // the repaired month is outside 1..12
    UISVC_CAL_EVLOG_WEEKDAY_LEFT = 227,  // the repaired weekday is above 6
};
