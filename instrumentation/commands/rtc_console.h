// instrumentation/commands/rtc_console.h: the console command "RTC" (command id 62), the time of
// day (board/rtc.h) on the command console.
//
// No token shows the time ("YYYY-MM-DD HH:MM:SS", or "RTC does NOT have valid time."), one token
// "YYYY-MM-DD" sets the date keeping the time of day, two tokens "YYYY-MM-DD HH:MM:SS" set both
// (month, day, hour, minute and second of one or two digits). A date outside 2000-2099, a day
// its month does not have, a field out of its range or text left over is refused with
// "Invalid date/time string" and code 3, the time unchanged; more than two tokens give code 3
// with no text.
//
// Calls: the system-command dispatcher (PERS) only.
#pragma once
#include "console/cmdarg.h"

constexpr u32 RTC_CONSOLE_COMMAND = 62;  // "RTC"

void rtc_console_command(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// Event lines.
enum : s32 {
    RTC_EVLOG_CONSOLE_RECORD = 3172,  // a missing command or reply record
    RTC_EVLOG_CONSOLE_ID = 3173,      // a command id other than 62 (id)
};
