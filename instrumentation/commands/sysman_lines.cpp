// instrumentation/commands/sysman_lines.cpp
#include "instrumentation/commands/sysman_lines.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"

namespace {

struct LineRow {
    u32 code;
    const char *help;  // the two-digit code, three spaces and the schematic name
    const SysmanPowerLineOps *ops;
};

LineRow g_lines[] = {
    {1, "01   DIG_3V0_AN_EN", nullptr},
    {21, "21   DIG_SYN_EN / DIG_FCL_INH", nullptr},
    {41, "41   DIG_RX_EN", nullptr},
    {42, "42   DIG_TX_EN", nullptr},
    {43, "43   DIG_TX_INH", nullptr},
    {61, "61   DIG_DSP_RST", nullptr},
    {62, "62   DIG_CDC_RX_ADC_PWR_DWN", nullptr},
    {63, "63   DIG_CDC_VCE_PDN", nullptr},
    {81, "81   DIG_MMI_RESET", nullptr},
    {82, "82   BT_WIFI_CLK_EN", nullptr},
};
constexpr u32 LINE_COUNT = sizeof g_lines / sizeof g_lines[0];

constexpr u32 HELP_LINES = 8 + LINE_COUNT;
const char *g_help[HELP_LINES];

SysmanQueryStart g_query_start = nullptr;
SysmanQueryDone g_query_completion = nullptr;

const char *const *help(void) {
    if (g_help[0] == nullptr) {
        u32 n = 0;
        g_help[n++] = "374 [control_line] [state]";
        g_help[n++] = "Control Subsystem Power States";
        g_help[n++] = " ";
        g_help[n++] = "control_line (Schematic Name): ";
        for (const LineRow &row : g_lines) {
            g_help[n++] = row.help;
        }
        g_help[n++] = " ";
        g_help[n++] = "state:";
        g_help[n++] = "1    Subsystem on.";
        g_help[n++] = "0    Subsystem off.";
    }
    return g_help;
}

LineRow *find_line(s32 code) {
    for (LineRow &row : g_lines) {
        if (static_cast<s32>(row.code) == code) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

void sysman_set_power_line_ops(u32 code, const SysmanPowerLineOps *ops) {
    LineRow *row = find_line(static_cast<s32>(code));
    if (row == nullptr) {
        fatal(code, 0, SYS_HERE());  // the wiring names a line the table does not have
    }
    row->ops = ops;
}

void sysman_cmd_power_line(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr || command->body.code != SYSMAN_CMD_POWER_LINE) {
        evlog_record(SYSMAN_EVLOG_LINES_RECORD, SYS_HERE(),
                     command != nullptr ? command->body.code : 0, SYSMAN_CMD_POWER_LINE);
        if (command == nullptr || reply == nullptr) {
            return;
        }
    }
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    const CmdArg *arg = &command->body.arg;
    const u32 count = cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0 ? cmdarg_int_count(arg) : 0;
    if (count == 0 && (cmdarg_is_tag(arg, CMDARG_TAG_EMPTY) != 0 ||
                       cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0)) {
        reply->body.code = CMDARG_STATUS_DONE;
        cmdarg_lines_in(&reply->body, help(), HELP_LINES);
        return;
    }
    if (count != 1 && count != 2) {
        return;
    }
    const LineRow *row = find_line(cmdarg_int_get(arg, 0));
    if (row == nullptr) {
        return;
    }
    const SysmanPowerLineOps *ops = row->ops;
    if (count == 1) {
        reply->body.code = CMDARG_STATUS_DONE;
        if (ops != nullptr && ops->read != nullptr) {
            cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
            cmdarg_int_append(&reply->body.arg, ops->read() != 0 ? 1 : 0);
        } else {
            cmdarg_reply_text(SYSMAN_CMD_POWER_LINE, SYSMAN_READ_STATE_NA);
        }
        return;
    }
    void (*action)(void) = nullptr;
    if (ops != nullptr) {
        action = cmdarg_int_get(arg, 1) != 0 ? ops->on : ops->off;
    }
    if (action != nullptr) {
        action();
        reply->body.code = CMDARG_STATUS_DONE;
    }
}

void sysman_set_query_ops(SysmanQueryStart start, SysmanQueryDone completion) {
    g_query_start = start;
    g_query_completion = completion;
}

void sysman_cmd_p25_query(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr) {
        evlog_record(SYSMAN_EVLOG_LINES_RECORD, SYS_HERE(), 0, SYSMAN_CMD_P25_QUERY);
        return;
    }
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_INT) == 0 || cmdarg_int_count(arg) != 1 ||
        cmdarg_int_in_range(arg, 0, 0, 999) == 0) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    if (g_query_start == nullptr) {
        reply->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    const u32 id = static_cast<u32>(cmdarg_int_get(arg, 0));
    g_query_start(id, id == SYSMAN_QUERY_WITH_COMPLETION ? sysman_p25_query_done : nullptr, 0);
    reply->body.code = CMDARG_STATUS_DONE;
}

void sysman_p25_query_done(u32 code, u32 type, u16 user) {
    if (g_query_completion != nullptr) {
        g_query_completion(code, type, user);
    }
}
