// tests/BaseLibrary/civil_time_fuzz.cpp: the console's date forms on outside text. The first byte
// picks the form (even: date, odd: date and time), the rest is the text. What the parser accepts
// is made of digits and the forms' separators, names a real date and time, shows as the text
// form that parses back to the same fields, and converts to seconds and back unchanged from 1970
// on (before 1970 the conversion refuses it).
#include <cstdint>
#include <cstring>

#include "BaseLibrary/civil_time.h"

static void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

static bool same_fields(const struct tm &a, const struct tm &b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec &&
           a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 48) {
        return 0;
    }
    const CivilForm form = (data[0] & 1) != 0 ? CivilForm::DATE_TIME : CivilForm::DATE;
    char text[48] = {};
    std::memcpy(text, data + 1, size - 1);  // a zero byte ends the text early
    struct tm tm {};
    if (!civil_time_parse(text, form, &tm)) {
        return 0;
    }
    for (const char *p = text; *p != '\0'; ++p) {
        check((*p >= '0' && *p <= '9') || *p == '-' || *p == ' ' || *p == ':');
    }
    check(tm.tm_mon >= 0 && tm.tm_mon <= 11 && tm.tm_mday >= 1 && tm.tm_mday <= 31 &&
          tm.tm_hour >= 0 && tm.tm_hour <= 23 && tm.tm_min >= 0 && tm.tm_min <= 59 &&
          tm.tm_sec >= 0 && tm.tm_sec <= 59);
    check(form == CivilForm::DATE_TIME || (tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0));
    char shown[CIVIL_TEXT_BYTES];
    civil_time_format(&tm, shown, sizeof shown);
    struct tm again {};
    check(civil_time_parse(shown, CivilForm::DATE_TIME, &again) && same_fields(again, tm));
    struct tm converted = tm;
    s64 seconds = 0;
    const bool ok = civil_time_to_seconds(&converted, &seconds);
    check(ok == (tm.tm_year >= CIVIL_YEAR_MIN - 1900));
    if (ok) {
        check(same_fields(converted, tm));  // a real date needs no carrying
        struct tm back {};
        check(civil_time_from_seconds(seconds, &back) && same_fields(back, tm));
    }
    return 0;
}
