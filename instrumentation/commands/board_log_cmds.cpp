// instrumentation/commands/board_log_cmds.cpp
#include "instrumentation/commands/board_log_cmds.h"

#include <initializer_list>

#include "board/adc.h"
#include "board/board_settings.h"
#include "board/gpio.h"
#include "hooks/evlog.h"
#include "instrumentation/stat_avg.h"

namespace {

constexpr u32 ADC_CH_2 = 2;
constexpr u32 ADC_CH_3 = 3;
constexpr u32 FORM_RAW = 0;
constexpr u32 FORM_SCALED = 1;

bool records(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr) {
        evlog_record(BOARD_LOG_EVLOG_RECORD, __builtin_return_address(0), 0, 0);
        return false;
    }
    reply->body.code = CMDARG_STATUS_DONE;
    return true;
}

bool no_arguments(const CmdArg *arg) {
    return cmdarg_is_tag(arg, CMDARG_TAG_EMPTY) != 0 ||
           (cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0 && cmdarg_int_count(arg) == 0);
}

void answer_ints(ConsoleCommandMessage *reply, std::initializer_list<u32> values) {
    cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
    for (u32 v : values) {
        cmdarg_int_append(&reply->body.arg, static_cast<s32>(v));
    }
}

bool one_int_in(const CmdArg *arg, s32 low, s32 high) {
    return cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0 && cmdarg_int_count(arg) == 1 &&
           cmdarg_int_in_range(arg, 0, low, high) != 0;
}

const BoardLogOps *g_ops = nullptr;

const char *const kLowvoltHelp[] = {
    "RAVERA_CMD_ID_LOW_VOLTAGE_SHUTDOWN_OVERRIDE",
    "0 - Enable low voltage Shutdown",
    "1 - Override low voltage Shutdown",
    " ",
};

}  // namespace

void board_log_set_ops(const BoardLogOps *ops) { g_ops = ops; }

void board_cmd_lowvolt(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records(command, reply)) {
        return;
    }
    const CmdArg *arg = &command->body.arg;
    if (no_arguments(arg)) {
        cmdarg_lines_in(&reply->body, kLowvoltHelp, 4);
        return;
    }
    if (!one_int_in(arg, 0, 1)) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    if (cmdarg_int_get(arg, 0) == 0) {
        power_lowvolt_shutdown_enable();
    } else {
        power_lowvolt_shutdown_override();
    }
}

void board_cmd_cal_offset(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records(command, reply)) {
        return;
    }
    const CmdArg *arg = &command->body.arg;
    if (no_arguments(arg)) {
        cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
        cmdarg_int_append(&reply->body.arg, board_cal_offset_get());
        return;
    }
    if (!one_int_in(arg, -32768, 32767)) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    board_cal_offset_set(static_cast<s16>(cmdarg_int_get(arg, 0)));
}

void board_cmd_test_value(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records(command, reply)) {
        return;
    }
    if (!one_int_in(&command->body.arg, 0, 65535)) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    board_test_value_set(static_cast<u16>(cmdarg_int_get(&command->body.arg, 0)));
}

void board_cmd_processor(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records(command, reply)) {
        return;
    }
    if (!one_int_in(&command->body.arg, 0, 9)) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    const char *text = BOARD_LOG_UNSUPPORTED_INPUT;
    switch (cmdarg_int_get(&command->body.arg, 0)) {
    case 0:
        if (g_ops != nullptr && g_ops->select_processor != nullptr) {
            g_ops->select_processor();
        }
        text = "Selected MPU";
        break;
    case 1:
        text = "No DMR support in this build";
        break;
    default:
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        break;
    }
    cmdarg_init(&reply->body.arg, CMDARG_TAG_TEXT);
    cmdarg_text_append_cut(&reply->body.arg, text);
}

void board_cmd_data_logging(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records(command, reply)) {
        return;
    }
    if (!one_int_in(&command->body.arg, 0, 9)) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    struct Row {
        bool burst;
        u32 on;
        const char *text;
    };
    static constexpr Row kRows[] = {
        {false, 0, "Disabled Rx Modem Data Logging"},
        {false, 1, "Enabled Rx Modem Data Logging"},
        {true, 0, "Disabled DSP Data Logging"},
        {true, 1, "Enabled DSP Data Logging"},
    };
    const u32 value = static_cast<u32>(cmdarg_int_get(&command->body.arg, 0));
    const char *text = BOARD_LOG_UNSUPPORTED_INPUT;
    if (value < 4) {
        const Row &row = kRows[value];
        void (*set)(u32) = g_ops == nullptr ? nullptr : row.burst ? g_ops->burst_forward
                                                                  : g_ops->rx_forward;
        if (set != nullptr) {
            set(row.on);
        }
        text = row.text;
    } else {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    }
    cmdarg_init(&reply->body.arg, CMDARG_TAG_TEXT);
    cmdarg_text_append_cut(&reply->body.arg, text);
}

void board_cmd_45(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records(command, reply)) {
        return;
    }
    cmdarg_text_set(&reply->body.arg, BOARD_LOG_UNSUPPORTED);
}

void board_cmd_adc2_mean(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records(command, reply)) {
        return;
    }
    if (!no_arguments(&command->body.arg)) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    AverageAccumulator acc;
    stat_avg_reset(&acc);
    for (u32 i = 0; i < BOARD_LOG_SAMPLES; ++i) {
        stat_avg_add(&acc, adc_read(ADC_CH_2, FORM_RAW, 1));
    }
    const u16 m = static_cast<u16>(stat_avg_mean(&acc));
    answer_ints(reply, {adc_scale(ADC_CH_2, m), static_cast<u16>(adc_count_to_mv(m))});
}

void board_cmd_adc3(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records(command, reply)) {
        return;
    }
    if (!no_arguments(&command->body.arg)) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    answer_ints(reply, {adc_read(ADC_CH_3, FORM_SCALED, 1)});
}

void board_cmd_gpio2(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records(command, reply)) {
        return;
    }
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_INT) == 0 || cmdarg_int_count(arg) != 1 ||
        cmdarg_int_in_range(arg, 0, 0, 1) == 0) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    if (cmdarg_int_get(arg, 0) == 1) {
        gpio_set(2);
    } else {
        gpio_clear(2);
    }
}

void board_cmd_gpio1(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records(command, reply)) {
        return;
    }
    if (!no_arguments(&command->body.arg)) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    answer_ints(reply, {gpio_read(1) != 0 ? 1u : 0u});
}
