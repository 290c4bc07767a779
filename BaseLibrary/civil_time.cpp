// BaseLibrary/civil_time.cpp
#include "BaseLibrary/civil_time.h"

#include <cstdio>

namespace {

constexpr s64 SECONDS_PER_DAY = 86'400;
constexpr s64 DAYS_PER_ERA = 146'097;      // 400 Gregorian years
constexpr s64 DAYS_0000_03_01_TO_1970 = 719'468;
constexpr s64 WEEKDAY_OF_1970_01_01 = 4;   // a Thursday
constexpr u32 DAYS_IN_MONTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr s64 floor_div(s64 a, s64 b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }
constexpr s64 floor_mod(s64 a, s64 b) { return a - floor_div(a, b) * b; }

// Years counted from 1 March, so the leap day ends the year: an era of 400 years repeats.
constexpr s64 days_from_date(s64 year, u32 month, u32 day) {
    const s64 y = year - (month <= 2 ? 1 : 0);
    const s64 era = floor_div(y, 400);
    const s64 yoe = y - era * 400;                                       // 0 .. 399
    const s64 mp = month > 2 ? month - 3 : month + 9;                    // March = 0
    const s64 doy = (153 * mp + 2) / 5 + day - 1;                        // 0 .. 365
    const s64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;               // 0 .. 146096
    return era * DAYS_PER_ERA + doe - DAYS_0000_03_01_TO_1970;
}

// The last second of CIVIL_YEAR_MAX.
constexpr s64 SECONDS_LAST = days_from_date(CIVIL_YEAR_MAX + 1, 1, 1) * SECONDS_PER_DAY - 1;
static_assert(SECONDS_LAST == 253'402'300'799);


u32 days_in_month(s64 year, u32 month) { return civil_days_in_month(year, month); }

// The inverse of days_from_date, on the same eras.
void date_from_days(s64 days, s64 *year, u32 *month, u32 *day) {
    const s64 z = days + DAYS_0000_03_01_TO_1970;
    const s64 era = floor_div(z, DAYS_PER_ERA);
    const s64 doe = z - era * DAYS_PER_ERA;                                  // 0 .. 146096
    const s64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;   // 0 .. 399
    const s64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                 // 0 .. 365
    const s64 mp = (5 * doy + 2) / 153;                                      // March = 0
    *day = static_cast<u32>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<u32>(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

// Reads 1 to max_digits decimal digits at *p; false when there is none.
bool read_number(const char **p, u32 max_digits, u32 *value) {
    u32 v = 0;
    u32 n = 0;
    while (n < max_digits && **p >= '0' && **p <= '9') {
        v = v * 10 + static_cast<u32>(**p - '0');
        ++*p;
        ++n;
    }
    *value = v;
    return n > 0;
}

bool read_char(const char **p, char c) {
    if (**p != c) {
        return false;
    }
    ++*p;
    return true;
}

}  // namespace

bool civil_leap_year(s64 year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

u32 civil_days_in_month(s64 year, u32 month) {
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && civil_leap_year(year) ? 29 : DAYS_IN_MONTH[month - 1];
}

bool civil_time_from_seconds(s64 seconds, struct tm *tm) {
    if (seconds < 0 || seconds > SECONDS_LAST) {
        return false;
    }
    const s64 days = floor_div(seconds, SECONDS_PER_DAY);
    const s64 in_day = seconds - days * SECONDS_PER_DAY;
    s64 year = 0;
    u32 month = 0;
    u32 day = 0;
    date_from_days(days, &year, &month, &day);
    *tm = {};
    tm->tm_year = static_cast<int>(year - 1900);
    tm->tm_mon = static_cast<int>(month - 1);
    tm->tm_mday = static_cast<int>(day);
    tm->tm_hour = static_cast<int>(in_day / 3600);
    tm->tm_min = static_cast<int>(in_day / 60 % 60);
    tm->tm_sec = static_cast<int>(in_day % 60);
    tm->tm_wday = static_cast<int>(floor_mod(days + WEEKDAY_OF_1970_01_01, 7));
    tm->tm_yday = static_cast<int>(days - days_from_date(year, 1, 1));
    tm->tm_isdst = 0;
    return true;
}

bool civil_time_to_seconds(struct tm *tm, s64 *seconds) {
    // Every field is an int: the sums below stay far inside 64 bits.
    const s64 months = (s64{tm->tm_year} + 1900) * 12 + tm->tm_mon;
    const s64 year = floor_div(months, 12);
    const auto month = static_cast<u32>(floor_mod(months, 12) + 1);
    const s64 days = days_from_date(year, month, 1) + tm->tm_mday - 1;
    const s64 s = days * SECONDS_PER_DAY + s64{tm->tm_hour} * 3600 + s64{tm->tm_min} * 60 +
                  tm->tm_sec;
    struct tm normal {};
    if (!civil_time_from_seconds(s, &normal)) {
        return false;
    }
    *tm = normal;
    *seconds = s;
    return true;
}

void civil_time_format(const struct tm *tm, char *text, u32 size) {
    if (text == nullptr || size < CIVIL_TEXT_BYTES) {
        return;
    }
    std::snprintf(text, size, "%04d-%02d-%02d %02d:%02d:%02d", tm->tm_year + 1900, tm->tm_mon + 1,
                  tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec);
}

bool civil_time_parse(const char *text, CivilForm form, struct tm *tm) {
    if (text == nullptr) {
        return false;
    }
    const char *p = text;
    u32 year = 0;
    u32 month = 0;
    u32 day = 0;
    if (!read_number(&p, 4, &year) || p - text != 4 || !read_char(&p, '-') ||
        !read_number(&p, 2, &month) || !read_char(&p, '-') || !read_number(&p, 2, &day)) {
        return false;
    }
    u32 hour = 0;
    u32 minute = 0;
    u32 second = 0;
    if (form == CivilForm::DATE_TIME &&
        (!read_char(&p, ' ') || !read_number(&p, 2, &hour) || !read_char(&p, ':') ||
         !read_number(&p, 2, &minute) || !read_char(&p, ':') || !read_number(&p, 2, &second))) {
        return false;
    }
    if (*p != '\0' || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
        hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    const s64 days = days_from_date(year, month, day);
    *tm = {};
    tm->tm_year = static_cast<int>(year) - 1900;
    tm->tm_mon = static_cast<int>(month) - 1;
    tm->tm_mday = static_cast<int>(day);
    tm->tm_hour = static_cast<int>(hour);
    tm->tm_min = static_cast<int>(minute);
    tm->tm_sec = static_cast<int>(second);
    tm->tm_wday = static_cast<int>(floor_mod(days + WEEKDAY_OF_1970_01_01, 7));
    tm->tm_yday = static_cast<int>(days - days_from_date(year, 1, 1));
    return true;
}
