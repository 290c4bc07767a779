// callctl/instr_rf_meas.cpp
#include "callctl/instr_rf_meas.h"

#include "console/console.h"
#include "instrumentation/instr.h"
#include "instrumentation/stat_avg.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/rf_raw.h"
#include "radio_hw/rf_sup.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

using Cmd = ConsoleCommandMessage;

constexpr u32 ID_313 = 84, ID_CHECK_ANSWER = 29, ID_378 = 143, ID_387 = 149;
constexpr u32 RAW_LEVEL = 2;  // the receive level field of the RF section

enum class Run : u8 { NONE, CHECK, AVERAGE };

struct State {
    AverageAccumulator level_averager;
    s16 reference;
    Run run;
    Timer *timer;
};
State g{};

u32 nargs(const Cmd *c) {
    return cmdarg_is_tag(&c->body.arg, CMDARG_TAG_INT) ? cmdarg_int_count(&c->body.arg) : 0;
}
bool no_args(const Cmd *c) {
    return cmdarg_is_tag(&c->body.arg, CMDARG_TAG_EMPTY) != 0 ||
           (cmdarg_is_tag(&c->body.arg, CMDARG_TAG_INT) != 0 && nargs(c) == 0);
}

void check_finish(void) {
    ConsoleCommandMessage *reply = cmdarg_reply_create(ID_CHECK_ANSWER);
    const u32 r = rf_raw_to_units(RAW_LEVEL, static_cast<u16>(stat_avg_mean(&g.level_averager)));
    u16 x = 0;
    if (dsp_send_cmd40(&x) != 0) {
        reply->body.code = CMDARG_STATUS_FAILED;
    } else {
        cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
        cmdarg_int_append(&reply->body.arg, static_cast<s32>(r));
        cmdarg_int_append(&reply->body.arg, g.reference - static_cast<s16>(x));
        reply->body.code = CMDARG_STATUS_DONE;
    }
    con_post_reply(reply);
}

void average_finish(void) {
    ConsoleCommandMessage *reply = cmdarg_reply_create(ID_387);
    cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
    cmdarg_int_append(&reply->body.arg, static_cast<s16>(stat_avg_mean(&g.level_averager)));
    reply->body.code = CMDARG_STATUS_DONE;
    con_post_reply(reply);
}

// One reading, in the CP task.
void take_reading(void *) {
    if (g.run == Run::NONE) {
        return;
    }
    const u32 sample = g.run == Run::CHECK ? rf_read_raw(RAW_LEVEL)
                                           : static_cast<u32>(static_cast<s16>(dsp_send_cmd152()));
    stat_avg_add(&g.level_averager, sample);
    if (stat_avg_count(&g.level_averager) < INSTR_MEAS_READINGS) {
        tmr_start(g.timer, INSTR_MEAS_PERIOD_MS);  // the next reading, 10 ms after this one
        return;
    }
    tmr_delete(&g.timer);
    const Run done = g.run;
    g.run = Run::NONE;
    if (done == Run::CHECK) {
        check_finish();
    } else {
        average_finish();
    }
}

void tick(void) { msg_post_call(TASK_CP, take_reading); }

bool start(Run run, Cmd *r) {
    if (g.run != Run::NONE) {
        r->body.code = CMDARG_STATUS_FAILED;  // the averager is in use
        return false;
    }
    stat_avg_reset(&g.level_averager);
    g.run = run;
    g.timer = tmr_create_callback(tick);
    tmr_start(g.timer, INSTR_MEAS_PERIOD_MS);
    cmdarg_init(&r->body.arg, CMDARG_TAG_EMPTY);
    r->body.code = CMDARG_STATUS_DONE;
    r->last_part = 0;  // the final reply follows the last reading
    return true;
}

void cmd_level_check(const Cmd *c, Cmd *r) {
    if (nargs(c) != 1 || cmdarg_int_get(&c->body.arg, 0) < -32768 ||
        cmdarg_int_get(&c->body.arg, 0) > 32767) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    const s16 reference = static_cast<s16>(cmdarg_int_get(&c->body.arg, 0));
    if (start(Run::CHECK, r)) {
        g.reference = reference;
    }
}

void cmd_level_average(const Cmd *c, Cmd *r) {
    if (!no_args(c)) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    (void)start(Run::AVERAGE, r);
}

void cmd_cmd43_average(const Cmd *c, Cmd *r) {
    if (!no_args(c)) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    AverageAccumulator acc{};
    stat_avg_reset(&acc);
    while (stat_avg_count(&acc) < INSTR_MEAS_READINGS) {
        stat_avg_add(&acc, rf_read_cmd43_values());
    }
    cmdarg_init(&r->body.arg, CMDARG_TAG_INT);
    cmdarg_int_append(&r->body.arg, static_cast<s32>(stat_avg_mean(&acc)));
    r->body.code = CMDARG_STATUS_DONE;
}

}  // namespace

u8 instr_rf_meas_running(void) { return g.run != Run::NONE ? 1 : 0; }

void instr_rf_meas_register(void) {
    instr_register_handler(ID_313, cmd_level_check);
    instr_register_handler(ID_378, cmd_cmd43_average);
    instr_register_handler(ID_387, cmd_level_average);
}
