// callctl/instr_rf_meas.cpp
#include "callctl/instr_rf_meas.h"

#include <cstring>

#include "callctl/rfctl.h"
#include "console/console.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "instrumentation/instr.h"
#include "instrumentation/stat_avg.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_test.h"
#include "radio_hw/rf_txchan.h"
#include "radio_hw/rf_sup.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

using Cmd = ConsoleCommandMessage;

constexpr u32 ID_117 = 49, ID_313 = 84, ID_CHECK_ANSWER = 29, ID_378 = 143, ID_387 = 149;
constexpr u32 LEVEL_OUT = 2;  // level output 2: the receive level field of the RF section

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
    const u32 mean = stat_avg_mean(&g.level_averager);
    const u32 r = fpga_level_raw_to_mv(LEVEL_OUT, static_cast<u16>(mean));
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
    const u32 sample = g.run == Run::CHECK ? fpga_level_get_raw(LEVEL_OUT)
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

// ---------------------------------------------------------------------------------------------
// The tuning sweep. Each step takes its readings in one run of the CP task; the pacing timer
// only posts the next step there.

struct Sweep {
    AverageAccumulator averager;
    u16 coarse_samples;
    u16 fine_samples;
    u8 best_setting;
    u32 best_value;
    u8 coarse_setting;
    u8 fine_setting;
    u8 fine_start;
    u8 fine_end;
    bool fine;
    bool running;
    Timer *timer;
};
Sweep g_sweep{};

void sweep_step(void *);
void sweep_tick(void) { msg_post_call(TASK_CP, sweep_step); }

// The setting goes to the receive channel in IO_HI, well before the step's readings 10 ms on.
void sweep_set(u8 setting) {
    auto *p = static_cast<u8 *>(msg_alloc_call(TASK_IO_HI, [](void *payload) {
        (void)rf_chan_set_fpga_value(*static_cast<const u8 *>(payload));
    }, 1));
    *p = setting;
    msg_post(TASK_IO_HI);
}

void sweep_sample(u16 samples) {
    while (stat_avg_count(&g_sweep.averager) < samples) {
        stat_avg_add(&g_sweep.averager, rf_read_cmd43_values());
    }
}

// The mean of the step's readings against the best so far.
void sweep_judge(u8 setting) {
    const u32 mean = stat_avg_mean(&g_sweep.averager);
    stat_avg_reset(&g_sweep.averager);
    if (mean > g_sweep.best_value) {
        g_sweep.best_value = mean;
        g_sweep.best_setting = setting;
    }
}

void sweep_fine_start(void) {
    stat_avg_reset(&g_sweep.averager);
    g_sweep.best_value = 0;
    const u32 b = g_sweep.best_setting;
    g_sweep.fine_start = static_cast<u8>(b <= INSTR_SWEEP_FINE_HALF ? 0 : b - INSTR_SWEEP_FINE_HALF);
    g_sweep.fine_end = static_cast<u8>(b > 255 - INSTR_SWEEP_FINE_HALF - 1 ? 255
                                                                            : b + INSTR_SWEEP_FINE_HALF);
    g_sweep.fine_setting = g_sweep.fine_start;
    sweep_set(g_sweep.fine_setting);
    g_sweep.best_setting = 0;
    g_sweep.fine = true;
    tmr_start(g_sweep.timer, INSTR_MEAS_PERIOD_MS);
}

void sweep_done(void) {
    sweep_set(g_sweep.best_setting);
    if (g_sweep.timer != nullptr) {
        tmr_delete(&g_sweep.timer);
    }
    g_sweep.running = false;
    ConsoleCommandMessage *reply = cmdarg_reply_create(ID_117);
    cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
    cmdarg_int_append(&reply->body.arg, g_sweep.best_setting);
    cmdarg_int_append(&reply->body.arg, static_cast<s32>(g_sweep.best_value));
    reply->body.code = CMDARG_STATUS_DONE;
    con_post_reply(reply);
}

void sweep_step(void *) {
    if (!g_sweep.running) {
        return;
    }
    if (!g_sweep.fine) {
        sweep_sample(g_sweep.coarse_samples);
        sweep_judge(g_sweep.coarse_setting);
        if (g_sweep.coarse_setting == 255) {
            sweep_fine_start();
            return;
        }
        g_sweep.coarse_setting = static_cast<u8>(g_sweep.coarse_setting + INSTR_SWEEP_COARSE_STEP);
        sweep_set(g_sweep.coarse_setting);
        tmr_start(g_sweep.timer, INSTR_MEAS_PERIOD_MS);
        return;
    }
    sweep_sample(g_sweep.fine_samples);
    sweep_judge(g_sweep.fine_setting);
    if (g_sweep.fine_setting == g_sweep.fine_end) {
        sweep_done();
        return;
    }
    ++g_sweep.fine_setting;
    sweep_set(g_sweep.fine_setting);
    tmr_start(g_sweep.timer, INSTR_MEAS_PERIOD_MS);
}

// CP task: the receiver is on the sweep's frequency.
void sweep_begin(void *payload) {
    RfTestTuneResult result;
    std::memcpy(&result, payload, sizeof result);
    if (result.problem != 0) {
        evlog_record(INSTR_SWEEP_EVLOG_TUNE, SYS_HERE(), result.code, result.problem);
    }
    board_flag_word_clear(BOARD_FLAG_TEST_TUNE);
    sweep_set(g_sweep.coarse_setting);
    rf_test_rearm(0);
    if (g_sweep.timer == nullptr) {
        g_sweep.timer = tmr_create_callback(sweep_tick);
    }
    tmr_start(g_sweep.timer, INSTR_MEAS_PERIOD_MS);
}
// IO_HI: the tune's outcome, on to the CP task.
void sweep_tuned(const RfTestTuneResult *result) {
    void *p = msg_alloc_call(TASK_CP, sweep_begin, sizeof *result);
    std::memcpy(p, result, sizeof *result);
    msg_post(TASK_CP);
}

void cmd_sweep(const Cmd *c, Cmd *r) {
    r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    const u32 n = nargs(c);
    if (n < 1 || n > 3) {
        return;
    }
    const s32 f = cmdarg_int_get(&c->body.arg, 0);
    const s32 coarse = n >= 2 ? cmdarg_int_get(&c->body.arg, 1) : s32{INSTR_SWEEP_SAMPLES};
    const s32 fine = n >= 3 ? cmdarg_int_get(&c->body.arg, 2) : s32{INSTR_SWEEP_SAMPLES};
    if (f < static_cast<s32>(INSTR_SWEEP_LOW_HZ) || static_cast<u32>(f) > INSTR_SWEEP_HIGH_HZ ||
        coarse <= 0 || coarse > 0xFFFF || fine <= 0 || fine > 0xFFFF) {
        return;
    }
    // The bookkeeping starts over, also for a sweep that is refused below or already runs.
    g_sweep.coarse_samples = static_cast<u16>(coarse);
    g_sweep.fine_samples = static_cast<u16>(fine);
    g_sweep.coarse_setting = 0;
    stat_avg_reset(&g_sweep.averager);
    g_sweep.best_value = 0;
    g_sweep.best_setting = 0;
    g_sweep.fine = false;
    if (rfctl_tx_keyed() != 0) {
        r->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    g_sweep.running = true;
    board_flag_word_set(BOARD_FLAG_TEST_TUNE);
    rf_test_tune(static_cast<u32>(f), sweep_tuned);
    rf_rx_audio_on();
    cmdarg_init(&r->body.arg, CMDARG_TAG_EMPTY);
    r->body.code = CMDARG_STATUS_DONE;
    r->last_part = 0;  // the final reply ends the fine pass
}

}  // namespace

u8 instr_rf_meas_running(void) { return g.run != Run::NONE ? 1 : 0; }

u8 instr_sweep_running(void) { return g_sweep.running ? 1 : 0; }

void instr_rf_meas_register(void) {
    instr_register_handler(ID_117, cmd_sweep);
    instr_register_handler(ID_313, cmd_level_check);
    instr_register_handler(ID_378, cmd_cmd43_average);
    instr_register_handler(ID_387, cmd_level_average);
}
