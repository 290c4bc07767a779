// ui/screens/scr_clock_text.h: the texts of dates and times as the screens show them: the date
// line with its weekday, the time of day in the 12- or 24-hour form, the AM/PM mark and the
// weekday name, and whether a reported date is today. A date and time given here are the radio
// side's (UTC); they are first moved by the current control head's zone offset, so a head shows
// its local time. A date whose year is 499 or less counts from 2000.
//
// Texts: weekday names 482..487 (weekdays 1..6) and 488 (0), AM 489, PM 490, date separator 491.
// Date order (configuration field 0x22623): 0 day before month, else month before day.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "ui/engine/uisvc_calendar.h"

void scr_date_text(const UiDate *date, const UiTimeOfDay *time, char *buffer, u32 size);
void scr_time_text(const UiDate *date, const UiTimeOfDay *time, char *buffer, u32 size,
                   u32 short_form);
u8 scr_date_is_today(const UiDate *date, const UiTimeOfDay *time);
void scr_ampm_text(const UiDisplayTime *display_time, char *buffer, u32 size);
void scr_weekday_text(u32 weekday, char *buffer, u32 size);

enum : s32 {
    SCR_CLOCK_TEXT_EVLOG_PM = 80,        // an afternoon flag other than 0 and 1
    SCR_CLOCK_TEXT_EVLOG_WEEKDAY = 112,  // a weekday above 6
};
