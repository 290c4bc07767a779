// ui/screens/scr_clock_text.cpp
#include "ui/screens/scr_clock_text.h"

#include "BaseLibrary/text_strings.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uisvc_clock.h"
#include "ui/screens/scr_text.h"

namespace {

constexpr u16 TEXT_WEEKDAY_1 = 482;  // ..487 for weekdays 1..6
constexpr u16 TEXT_SUNDAY = 488;
constexpr u16 TEXT_AM = 489;
constexpr u16 TEXT_PM = 490;
constexpr u32 NAME_BYTES = 33;
constexpr u32 SEPARATOR_BYTES = 5;
constexpr u16 YEAR_SHORT_MAX = 499;

void shifted(const UiDate *date, const UiTimeOfDay *time, UiDate *date_out,
             UiTimeOfDay *time_out) {
    uisvc_time_apply_offset(time, date, time_out, date_out,
                            static_cast<s16>(ui_hs_current_alias_value()), false);
}

}  // namespace

void scr_weekday_text(u32 weekday, char *buffer, u32 size) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    buffer[0] = '\0';
    if (weekday == 0) {
        scr_get_text(TEXT_SUNDAY, buffer, size);
    } else if (weekday <= 6) {
        scr_get_text(static_cast<u16>(TEXT_WEEKDAY_1 + weekday - 1), buffer, size);
    } else {
        evlog_record(SCR_CLOCK_TEXT_EVLOG_WEEKDAY, SYS_HERE(), weekday, 0);
    }
}

void scr_ampm_text(const UiDisplayTime *d, char *buffer, u32 size) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    buffer[0] = '\0';
    if (d->format != UI_HOUR_FORMAT_12) {
        return;
    }
    if (d->afternoon == 0) {
        scr_get_text(TEXT_AM, buffer, size);
    } else if (d->afternoon == 1) {
        scr_get_text(TEXT_PM, buffer, size);
    } else {
        evlog_record(SCR_CLOCK_TEXT_EVLOG_PM, SYS_HERE(), d->afternoon, 0);
    }
}

void scr_date_text(const UiDate *date, const UiTimeOfDay *time, char *buffer, u32 size) {
    UiDate d{};
    UiTimeOfDay t{};
    shifted(date, time, &d, &t);
    char weekday[NAME_BYTES];
    scr_weekday_text(d.weekday, weekday, sizeof weekday);
    char separator[SEPARATOR_BYTES];
    scr_get_date_separator(separator, sizeof separator);
    const bool day_first = uisvc_clock_date_order() == 0;
    str_printf(buffer, size, "%s %.02d%s%.02d%s%.02d", weekday,
               day_first ? d.day : d.month, separator, day_first ? d.month : d.day, separator,
               d.year);
}

void scr_time_text(const UiDate *date, const UiTimeOfDay *time, char *buffer, u32 size,
                   u32 short_form) {
    UiDate d{};
    UiTimeOfDay t{};
    shifted(date, time, &d, &t);
    const UiDisplayTime shown = uisvc_time_to_display(t, uisvc_clock_hour_format());
    if (shown.format == UI_HOUR_FORMAT_12) {
        char mark[NAME_BYTES];
        scr_ampm_text(&shown, mark, sizeof mark);
        if (short_form != 0) {
            str_printf(buffer, size, "%d:%.02d %s", shown.hour, shown.minute, mark);
        } else {
            str_printf(buffer, size, "%d:%.02d:%.02d %s", shown.hour, shown.minute, shown.second,
                       mark);
        }
    } else if (short_form != 0) {
        str_printf(buffer, size, "%.02d:%.02d", shown.hour, shown.minute);
    } else {
        str_printf(buffer, size, "%.02d:%.02d:%.02d", shown.hour, shown.minute, shown.second);
    }
}

u8 scr_date_is_today(const UiDate *date, const UiTimeOfDay *time) {
    UiDate d{};
    UiTimeOfDay t{};
    shifted(date, time, &d, &t);
    if (d.year <= YEAR_SHORT_MAX) {
        d.year = static_cast<u16>(d.year + 2000);
    }
    const UiDate today = uisvc_clock_date();
    return d.day == today.day && d.month == today.month && d.year == today.year ? 1 : 0;
}
