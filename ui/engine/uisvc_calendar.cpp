// ui/engine/uisvc_calendar.cpp
#include "ui/engine/uisvc_calendar.h"

#include "BaseLibrary/civil_time.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"

namespace {

constexpr s32 SECONDS_PER_DAY = 86'400;
constexpr s64 COMMON_YEAR = 2023;  // any year that is not a leap year
constexpr u32 WEEKDAY_ALL_ONES = 0xFFFFFFFFu;

}  // namespace

void uisvc_time_put(u8 *out, const UiTimeOfDay &time) {
    out[0] = time.hour;
    out[1] = time.minute;
    out[2] = time.second;
}

UiTimeOfDay uisvc_time_get(const u8 *in) { return {in[0], in[1], in[2]}; }

void uisvc_date_put(u8 *out, const UiDate &date) {
    out[0] = date.day;
    out[1] = date.month;
    be16_put(out + 2, date.year);
    be32_put(out + 4, date.weekday);
}

UiDate uisvc_date_get(const u8 *in) { return {in[0], in[1], be16_get(in + 2), be32_get(in + 4)}; }

UiDisplayTime uisvc_time_to_display(UiTimeOfDay time, u32 format) {
    UiDisplayTime d{time.hour, time.minute, time.second, format, 0};
    if (format == UI_HOUR_FORMAT_12) {
        const u8 r = static_cast<u8>(time.hour % 12);
        d.hour = r == 0 ? 12 : r;
        d.afternoon = time.hour > 11 ? 1 : 0;
    }
    return d;
}

UiTimeOfDay uisvc_time_from_display(UiDisplayTime display) {
    UiTimeOfDay t{display.hour, display.minute, display.second};
    if (display.format == UI_HOUR_FORMAT_12) {
        t.hour = static_cast<u8>(display.hour % 12 + (display.afternoon == 1 ? 12 : 0));
    }
    return t;
}

s32 uisvc_time_to_seconds(UiTimeOfDay time) {
    return static_cast<s32>(time.hour) * 3600 + static_cast<s32>(time.minute) * 60 +
           static_cast<s32>(time.second);
}

UiTimeOfDay uisvc_seconds_to_time(s32 seconds) {
    return {static_cast<u8>(seconds / 3600), static_cast<u8>((seconds / 60) % 60),
            static_cast<u8>(seconds % 60)};
}

u8 uisvc_days_in_month_common(u8 month) {
    const u32 days = civil_days_in_month(COMMON_YEAR, month);
    if (days == 0) {
        evlog_record(UISVC_CAL_EVLOG_MONTH, SYS_HERE(), 0, 0);
        return 31;
    }
    return static_cast<u8>(days);
}

u8 uisvc_days_in_month(u8 month, u16 year) {
    const u8 days = uisvc_days_in_month_common(month);
    return month == 2 && civil_leap_year(year) ? static_cast<u8>(days + 1) : days;
}

void uisvc_date_normalise(UiDate *date) {
    if (date->day == 0) {
        date->month = static_cast<u8>(date->month - 1);
        if (date->month == 0) {
            date->month = 12;
            date->year = static_cast<u16>(date->year - 1);
        }
        date->day = uisvc_days_in_month(date->month, date->year);
    } else {
        const u8 length = uisvc_days_in_month(date->month, date->year);
        if (date->day > length) {
            if (date->day > length + 1) {
                evlog_record(UISVC_CAL_EVLOG_DAY_FAR, SYS_HERE(), 0, 0);
            }
            date->day = 1;
            date->month = static_cast<u8>(date->month + 1);
            if (date->month == 13) {
                date->month = 1;
                date->year = static_cast<u16>(date->year + 1);
            }
        }
    }
    if (date->day == 0 || date->day > uisvc_days_in_month(date->month, date->year)) {
        evlog_record(UISVC_CAL_EVLOG_DAY_LEFT, SYS_HERE(), 0, 0);
    }
    if (date->month < 1 || date->month > 12) {
        evlog_record(UISVC_CAL_EVLOG_MONTH_LEFT, SYS_HERE(), 0, 0);
    }
    if (date->weekday == 7) {
        date->weekday = 0;
    } else if (date->weekday == WEEKDAY_ALL_ONES) {
        date->weekday = 6;
    }
    if (date->weekday > 6) {
        evlog_record(UISVC_CAL_EVLOG_WEEKDAY_LEFT, SYS_HERE(), 0, 0);
    }
}

void uisvc_time_apply_offset(const UiTimeOfDay *time_in, const UiDate *date_in,
                             UiTimeOfDay *time_out, UiDate *date_out, s16 offset, bool subtract) {
    const UiTimeOfDay time = *time_in;
    UiDate date = *date_in;
    const s32 minutes = subtract ? -static_cast<s32>(offset) : static_cast<s32>(offset);
    s32 t = uisvc_time_to_seconds(time) + 60 * minutes;
    s32 carry = 0;
    if (t >= SECONDS_PER_DAY) {
        t -= SECONDS_PER_DAY;
        carry = 1;
    } else if (t < 0) {
        t += SECONDS_PER_DAY;
        carry = -1;
    }
    *time_out = uisvc_seconds_to_time(t);
    if (carry != 0) {
        date.day = static_cast<u8>(date.day + carry);
        date.weekday = static_cast<u32>(static_cast<s32>(date.weekday) + carry);
        uisvc_date_normalise(&date);
    }
    *date_out = date;
}
