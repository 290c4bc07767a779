// BaseLibrary/civil_time.h: calendar time in UTC, worked out by the firmware itself: seconds
// since 1970-01-01 00:00:00 to and from the broken-down date and time of the Gregorian calendar,
// with no time-zone offset and no leap seconds, the one text form "YYYY-MM-DD HH:MM:SS", and
// the parser of the dates the console accepts. Nothing here reads the C library's time-zone or
// locale state: the same seconds give the same text in every process.
//
// Broken-down times are the C library's struct tm (its type only): tm_year counts from 1900,
// tm_mon from 0, tm_wday from Sunday = 0, tm_yday from 1 January = 0; tm_isdst is always 0.
//
// Calls: any context; no state.
#pragma once
#include <ctime>

#include "platform/types.h"

constexpr s32 CIVIL_YEAR_MIN = 1970;  // seconds before 1970 are refused
constexpr s32 CIVIL_YEAR_MAX = 9999;  // the text form has four year digits
constexpr u32 CIVIL_TEXT_BYTES = 20;  // "YYYY-MM-DD HH:MM:SS" and its terminator

// The Gregorian leap-year rule: divisible by 4, and not by 100 unless by 400.
bool civil_leap_year(s64 year);
// The length of month (1..12) in year; 0 for a month outside 1..12.
u32 civil_days_in_month(s64 year, u32 month);

// Every field of tm (tm_wday and tm_yday included) for seconds since 1970, which must lie in
// years CIVIL_YEAR_MIN to CIVIL_YEAR_MAX; false, tm untouched, otherwise.
bool civil_time_from_seconds(s64 seconds, struct tm *tm);

// Seconds since 1970 of tm, its fields normalised as the C library's timegm does (month 12 is
// January of the next year, day 32 and second 60 carry into the next day and minute, negative
// fields borrow), and tm rewritten with the normalised fields. False, with tm and *seconds
// untouched, when the result lies outside years CIVIL_YEAR_MIN to CIVIL_YEAR_MAX.
bool civil_time_to_seconds(struct tm *tm, s64 *seconds);

// "YYYY-MM-DD HH:MM:SS" of tm's year, month, day, hour, minute and second, into text (at least
// CIVIL_TEXT_BYTES bytes, else nothing is written). The fields are taken as they are: a
// normalised tm gives the 19 characters.
void civil_time_format(const struct tm *tm, char *text, u32 size);

// The console's text forms: DATE "YYYY-M[M]-D[D]", DATE_TIME the same, one blank and
// "H[H]:M[M]:S[S]". Every field must be a real one (month 1..12, the day within its month's
// length, hour 0..23, minute and second 0..59) and nothing may follow. On success tm gets the
// date and time (00:00:00 for DATE) with tm_wday and tm_yday; on failure false, tm untouched.
enum class CivilForm : u8 { DATE, DATE_TIME };
bool civil_time_parse(const char *text, CivilForm form, struct tm *tm);
