// instrumentation/commands/sensor_cmds.cpp
#include "instrumentation/commands/sensor_cmds.h"

#include <cstdio>

#include "board/adc.h"
#include "board/motion.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kChannel1 = 1;
SensorLocationTestFn g_location_test;

bool records(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr) {
        evlog_record(SENSOR_CMD_EVLOG_RECORD, __builtin_return_address(0), 0, 0);
        return false;
    }
    reply->body.code = CMDARG_STATUS_DONE;
    return true;
}

bool no_arguments(const CmdArg *arg) {
    return cmdarg_is_tag(arg, CMDARG_TAG_EMPTY) != 0 ||
           (cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0 && cmdarg_int_count(arg) == 0);
}

// The common start: records present and no argument (else result 3).
bool plain(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records(command, reply)) {
        return false;
    }
    if (!no_arguments(&command->body.arg)) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return false;
    }
    return true;
}

void answer_ints(ConsoleCommandMessage *reply, s32 a, s32 b) {
    cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
    cmdarg_int_append(&reply->body.arg, a);
    cmdarg_int_append(&reply->body.arg, b);
}

}  // namespace

void sensor_cmd_temperature(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!plain(command, reply)) {
        return;
    }
    s32 celsius = 0;
    if (adc_temperature(&celsius) == 0) {
        cmdarg_reply_text(SENSOR_CMD_TEMPERATURE, SENSOR_CMD_INVALID_AVERAGE);
        return;
    }
    u16 count = 0;
    (void)adc_last_temperature(&count);
    answer_ints(reply, static_cast<s16>(celsius), static_cast<s32>(adc_count_to_mv(count)));
}

void sensor_cmd_channel1(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!plain(command, reply)) {
        return;
    }
    const u16 raw = adc_read(kChannel1, ADC_FORM_COUNT, 0);
    answer_ints(reply, adc_scale(kChannel1, raw), static_cast<s32>(adc_count_to_mv(raw)));
}

void sensor_cmd_current_sense(const ConsoleCommandMessage *command,
                              ConsoleCommandMessage *reply) {
    if (!plain(command, reply)) {
        return;
    }
    cmdarg_text_set(&reply->body.arg, SENSOR_CMD_NO_CURRENT_SENSE);
}

void sensor_cmd_motion(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!plain(command, reply)) {
        return;
    }
    s16 xyz[3] = {};
    u32 sources = 0;
    u32 status = accel_read(xyz, &sources);
    if (status == 1) {
        reply->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    if (status != ACCEL_OK) {
        if (status == ACCEL_NOT_REQUESTED) {
            s16 thresholds[ACCEL_THRESHOLDS] = {};
            accel_request_start(thresholds);
            (void)accel_read(xyz, &sources);
        }
        task_sleep_ms(SENSOR_CMD_MOTION_RETRY_MS);
        status = accel_read(xyz, &sources);
        if (status != ACCEL_OK) {
            reply->body.code = CMDARG_STATUS_FAILED;
            return;
        }
    }
    char text[48];
    std::snprintf(text, sizeof text, "X: %d Y: %d Z: %d\r", xyz[0], xyz[1], xyz[2]);
    cmdarg_reply_text(SENSOR_CMD_MOTION, text);
}

void sensor_cmd_location_test(const ConsoleCommandMessage *command,
                              ConsoleCommandMessage *reply) {
    if (!records(command, reply)) {
        return;
    }
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_INT) == 0 || cmdarg_int_count(arg) != 1 ||
        cmdarg_int_in_range(arg, 0, 0, 3) == 0) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    const bool on = db_is_open(1) && db_read_field(nullptr, SENSOR_CMD_LOCATION_FIELD, 0, 0, 16,
                                                   false, false) != 0;
    if (!on || g_location_test == nullptr ||
        g_location_test(static_cast<u32>(cmdarg_int_get(arg, 0))) == 0) {
        reply->body.code = CMDARG_STATUS_FAILED;
    }
}

void sensor_cmd_unsupported(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (records(command, reply)) {
        reply->body.code = 2;
    }
}

// The console gives a text of hex digits; any other form is the typed line's, not ours: it is
// recorded and answered alike.
void sensor_cmd_hex_text(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!records(command, reply)) {
        return;
    }
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_TEXT) == 0 && cmdarg_is_tag(arg, CMDARG_TAG_EMPTY) == 0) {
        evlog_record_input(SENSOR_CMD_EVLOG_TEXT_TAG, SYS_HERE(), arg->tag, 0);
    }
    reply->body.code = 2;
}

void sensor_cmd_set_location_test(SensorLocationTestFn start) { g_location_test = start; }
