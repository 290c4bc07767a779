// instrumentation/commands/rtc_console.cpp
#include "instrumentation/commands/rtc_console.h"

#include <cstdio>

#include "BaseLibrary/civil_time.h"
#include "board/rtc.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"

namespace {

constexpr u32 RTC_TEXT_JOINED_MAX = 25;  // the two tokens joined by a blank
constexpr const char *RTC_TEXT_NOT_VALID = "RTC does NOT have valid time.";
constexpr const char *RTC_TEXT_NEED_TIME =
    "RTC does NOT have valid time, please specify date AND time..";
constexpr const char *RTC_TEXT_INVALID = "Invalid date/time string";

// Parses the console's date (and time) into tm; the reply's text on failure, else null.
const char *console_parse(const CmdArg *arg, u32 tokens, struct tm *tm) {
    char joined[RTC_TEXT_JOINED_MAX + 1];
    CivilForm form = CivilForm::DATE;
    if (tokens == 2) {
        std::snprintf(joined, sizeof joined, "%s %s", cmdarg_token_get(arg, 0),
                      cmdarg_token_get(arg, 1));
        form = CivilForm::DATE_TIME;
    } else {
        std::snprintf(joined, sizeof joined, "%s", cmdarg_token_get(arg, 0));
    }
    if (!civil_time_parse(joined, form, tm) || rtc_date_is_valid(tm) == 0) {
        return RTC_TEXT_INVALID;
    }
    if (tokens == 1) {
        struct tm now {};
        if (rtc_get_time(&now) == -1) {
            return RTC_TEXT_NEED_TIME;
        }
        tm->tm_hour = now.tm_hour;
        tm->tm_min = now.tm_min;
        tm->tm_sec = now.tm_sec;
    }
    return nullptr;
}

}  // namespace

void rtc_console_command(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr) {
        evlog_record(RTC_EVLOG_CONSOLE_RECORD, __builtin_return_address(0), 0, 0);
        return;
    }
    if (command->body.code != RTC_CONSOLE_COMMAND) {
        evlog_record(RTC_EVLOG_CONSOLE_ID, __builtin_return_address(0), command->body.code, 0);
        return;
    }
    const CmdArg *arg = &command->body.arg;
    const u32 tokens = cmdarg_is_tag(arg, CMDARG_TAG_LINE) != 0 ? cmdarg_token_count(arg) : 0;
    if (tokens > 2) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    if (tokens == 0) {
        struct tm now {};
        reply->body.code = CMDARG_STATUS_DONE;
        if (rtc_get_time(&now) == -1) {
            cmdarg_text_set(&reply->body.arg, RTC_TEXT_NOT_VALID);
            return;
        }
        char text[CIVIL_TEXT_BYTES];
        civil_time_format(&now, text, sizeof text);
        cmdarg_text_set(&reply->body.arg, text);
        return;
    }
    struct tm tm {};
    if (const char *refusal = console_parse(arg, tokens, &tm); refusal != nullptr) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        cmdarg_text_set(&reply->body.arg, refusal);
        return;
    }
    // A parsed date of 2000-2099 always converts: a failure here is the clock's own fault.
    if (rtc_set_time(&tm) == -1) {
        fatal(0, 0, SYS_HERE());
    }
    reply->body.code = CMDARG_STATUS_DONE;
}
