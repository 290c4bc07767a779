// instrumentation/commands/board_log_cmds.cpp
#include "instrumentation/commands/board_log_cmds.h"

#include <initializer_list>

#include "board/adc.h"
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

}  // namespace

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
