// api/api_time.h: the time and software-version groups: "time/v0" (GET reads the radio's date and
// time of day, PUT sets it) and "system/v0/versions" (GET names the software and configuration
// the radio runs). Neither is observable.
//
// The clock answers 5.03 "Clock disabled" until the UI's clock report (0x1D07) says it is
// enabled. A PUT is checked before it reaches the clock: every field present, the year
// 2000..2037, the month 1..12, the day within its month (February 29 only in leap years), the
// time of day in range.
//
// Calls: PERS task (11).
#pragma once
#include "api/coap/coap.h"
#include "api/coap/coap_resource.h"
#include "platform/types.h"

constexpr u32 API_TIME_YEAR_MIN = 2000;
constexpr u32 API_TIME_YEAR_MAX = 2037;
constexpr u32 API_VERSION_TEXT_MAX = 31;     // the flash version texts
constexpr u32 API_VERSION_FLASH_REGION = 8;
constexpr u32 API_VERSION_FLASH_OFFSET = 10;

int api_time_handler(CoapMessage *request, CoapMessage *response);
int api_versions_handler(CoapMessage *request, CoapMessage *response);
// The clock report's copy (16 bytes): byte 12 non-zero enables the clock.
void api_time_on_clock_report(const u8 *message);
bool api_time_clock_enabled(void);
// 1 when the date is a day of the calendar (February 29 in leap years only).
bool api_time_day_valid(u32 year, u32 month, u32 day);

enum : s32 {
    API_EVLOG_TIME_ENCODE = 14210,     // a body could not be encoded (which: 0 time, 1 versions)
};

void api_time_test_reset(void);
