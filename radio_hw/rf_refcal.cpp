// radio_hw/rf_refcal.cpp: the reference oscillator calibration and its verification.
#include "radio_hw/rf_refcal.h"

#include <cstdlib>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_fe.h"
#include "radio_hw/rf_lock.h"
#include "radio_hw/rf_ref.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_synth.h"
#include "runtime/hrt.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

enum : u8 {
    EV_CALIBRATE = 0,
    EV_VERIFY = 1,
    EV_SETTLED = 2,
    EV_UNLOCKED = 3,
    EV_MEASURED = 4,
    EV_LEVEL_HIGH = 5,
    EV_OUT_OF_TOLERANCE = 6,
    EV_VERDICT = 7,
};
constexpr u8 IGN = 9;  // ignore the event
constexpr u8 UNX = 10;  // record the unexpected event

constexpr u8 kAction[8][8] = {
    {1, 4, IGN, IGN, IGN, UNX, UNX, UNX},  // 0 idle
    {7, 7, 2, IGN, IGN, UNX, UNX, UNX},    // 1 calibration requested
    {7, 7, IGN, 7, 3, 7, UNX, UNX},        // 2 calibration measuring
    {1, 4, IGN, IGN, IGN, UNX, UNX, UNX},  // 3 calibration reported
    {7, 7, 5, IGN, IGN, UNX, UNX, UNX},    // 4 verification requested
    {7, 7, IGN, 7, 6, 7, UNX, UNX},        // 5 verification measuring
    {UNX, UNX, UNX, UNX, UNX, UNX, 7, 0},  // 6 verification judged
    {UNX, UNX, UNX, UNX, UNX, UNX, UNX, 0},  // 7 failure verdict given
};

struct Machine {
    bool exists;
    u8 state;
    u32 frequency;
    s32 rx_offset;
    s32 tx_offset;
    RfRefCalResult result;
    RfRefCalVerdict verdict;
    s32 sum;
    u16 count;
    bool measuring;
    RfRefCalMeasured measured;
    RfRxChannel *channel;
    Timer *settle;
};
Machine g_m;

void raise(u8 event);

void settle_expired_in_cp(void *) { raise(EV_SETTLED); }
void settle_expired(void) { msg_post_call(TASK_CP, settle_expired_in_cp); }

void channel_done_in_cp(void *payload) {
    RfRxRequestResult r;
    std::memcpy(&r, payload, sizeof r);
    if (r.code == 9) {
        evlog_record(RF_REFCAL_EVLOG_CHAN_9, SYS_HERE(), r.code, r.status);
    } else if (r.code == 10) {
        evlog_record(RF_REFCAL_EVLOG_CHAN_10, SYS_HERE(), r.code, r.status);
    } else if (r.code == 8) {
        evlog_record(RF_REFCAL_EVLOG_CHAN_8, SYS_HERE(), r.code, r.status);
    } else if (r.status != 0) {
        evlog_record(RF_REFCAL_EVLOG_CHAN_STATUS, SYS_HERE(), r.code, r.status);
    }
    if (g_m.settle == nullptr) {
        g_m.settle = tmr_create_callback(settle_expired);
    }
    tmr_start(g_m.settle, RF_REFCAL_SETTLE_MS);
}
// IO_HI: the test channel's answer, on to the CP task.
void channel_done(const RfRxRequestResult *result, const RfRxParams *) {
    void *p = msg_alloc_call(TASK_CP, channel_done_in_cp, sizeof *result);
    std::memcpy(p, result, sizeof *result);
    msg_post(TASK_CP);
}

// The test channel on the calibration frequency as the primary receive channel.
void put_channel(void) {
    if (g_m.channel == nullptr) {
        const RfRxParams params{.frequency = 0,
                                .type = RF_REFCAL_CHANNEL_TYPE,
                                .sub_index = RF_REFCAL_CHANNEL_SUB};
        g_m.channel = rf_rxchan_create(&params);
        if (g_m.channel == nullptr) {
            evlog_record(RF_REFCAL_EVLOG_NO_CHANNEL, SYS_HERE(), 0, 0);
            return;
        }
    }
    rf_rxchan_configure(g_m.channel, nullptr, g_m.frequency, RF_REFCAL_CHANNEL_TYPE,
                        RF_REFCAL_CHANNEL_SUB, 0);
    rf_post_chan_request(g_m.channel, channel_done);
}

void sample_in_cp(void *);
void sample_due(void) { msg_post_call(TASK_CP, sample_in_cp); }
void arm_sample(void) {
    if (tmr_hr_call_after(RF_REFCAL_SAMPLE_US, sample_due) != 0) {
        fatal(g_m.count, 0, SYS_HERE());  // our own timer has no room
    }
}
void measure_start(void) {
    g_m.sum = 0;
    g_m.count = 0;
    g_m.measuring = true;
    arm_sample();
}
void sample_in_cp(void *) {
    if (!g_m.measuring) {
        return;
    }
    if (fpga_read_field(5, 1, 4) == 0) {  // the receive synthesizer lost lock
        g_m.measuring = false;
        raise(EV_UNLOCKED);
        return;
    }
    g_m.sum += static_cast<s16>(dsp_send_cmd76());
    ++g_m.count;
    if (g_m.count < RF_REFCAL_SAMPLES) {
        arm_sample();
        return;
    }
    g_m.measuring = false;
    if (g_m.measured != nullptr) {
        const RfRefCalMeasured done = g_m.measured;
        g_m.measured = nullptr;
        done(g_m.sum);
    }
    raise(EV_MEASURED);
}

void settle_check(void) {
    if (fpga_level_get_mv(2) > RF_REFCAL_LEVEL2_MAX_MV) {
        raise(EV_LEVEL_HIGH);
        return;
    }
    measure_start();
}

// The receive setting of the test channel's frequency with the offsets now in effect.
void rx_setting(RfRxSetup *rx) {
    *rx = RfRxSetup{};
    const RfRxSetupParams params{.frequency = g_m.frequency, .harmonic = 0, .bit16 = 0};
    rf_rx_setup_build(&params, rx);
}

void start(s32 rx_offset, s32 tx_offset) {
    rf_lock_suppress_on();
    rf_ref_set_rx_offset(rx_offset, g_m.frequency);
    rf_clock_apply_offset(rx_offset);
    rf_ref_set_tx_offset(tx_offset, g_m.frequency);
    put_channel();
}

void handler(u8 h) {
    switch (h) {
    case 0:  // reset
        if (g_m.channel != nullptr) {
            rf_rxchan_invalidate(g_m.channel);
            g_m.channel = nullptr;
        }
        rf_lock_suppress_off();
        return;
    case 1:  // start the calibration
        g_m.rx_offset = 0;
        g_m.tx_offset = 0;
        start(0, 0);
        return;
    case 2:
    case 5:
        settle_check();
        return;
    case 3: {  // report the calibration
        rf_lock_suppress_off();
        const s32 sum2 = 2 * g_m.sum;
        RfRxSetup rx;
        rx_setting(&rx);
        const RfFrontEndSetup &fe = rx.fe;
        const bool a = fe.kind == RF_SYNTH_KIND_A;
        RfRefCalReport report{};
        report.r = a ? fe.a.r : fe.b.r;
        report.n = a ? fe.a.n : fe.b.n;
        report.num = a ? fe.a.num : fe.b.num;
        report.den = a ? fe.a.den : fe.b.den;
        report.frequency = g_m.frequency;
        report.sum2 = static_cast<u32>(sum2);
        report.oscillator = rf_ref_osc_freq();
        report.divider = a ? 1 : fe.b.divider;
        report.offset = static_cast<u32>(
            static_cast<s32>(rf_refcal_offset(g_m.frequency, rf_refcal_error_hz(sum2), &fe)));
        if (g_m.result != nullptr) {
            g_m.result(&report);
        }
        return;
    }
    case 4:  // start the verification
        start(g_m.rx_offset, g_m.tx_offset);
        return;
    case 6: {  // evaluate the verification
        RfRxSetup rx;
        rx_setting(&rx);
        const s32 sum = 2 * g_m.sum - rf_fe_rx_freq_estimate(&rx);
        // The divisor is programmed configuration: without it, or with 0, the verification
        // cannot pass.
        u32 divisor = 0;
        if (db_is_open(0) && db_field_element_count(nullptr, RF_CFG_REFCAL_DIVISOR, 0) != 0) {
            divisor = db_read_field(nullptr, RF_CFG_REFCAL_DIVISOR, 0, 0, 16, false, false);
            if (divisor == 0) {
                evlog_record_input(RF_REFCAL_EVLOG_NO_DIVISOR, SYS_HERE(), 1, 0);
            }
        } else {
            evlog_record_input(RF_REFCAL_EVLOG_NO_DIVISOR, SYS_HERE(), 0, 0);
        }
        const s64 limit = divisor == 0 ? -1 : static_cast<s64>(g_m.frequency) / divisor;
        if (limit >= 0 && std::llabs(s64{sum}) <= limit) {
            if (g_m.verdict != nullptr) {
                g_m.verdict(1, g_m.tx_offset, g_m.rx_offset, sum);
            }
            raise(EV_VERDICT);
        } else {
            raise(EV_OUT_OF_TOLERANCE);
        }
        return;
    }
    case 7:  // the failure verdict
        if (g_m.verdict != nullptr) {
            g_m.verdict(0, g_m.tx_offset, g_m.rx_offset, 0);
        }
        raise(EV_VERDICT);
        return;
    default:
        return;
    }
}

void raise(u8 event) {
    if (!g_m.exists) {
        g_m = Machine{};
        g_m.exists = true;
    }
    const u8 action = kAction[g_m.state][event];
    if (action == IGN) {
        return;
    }
    if (action == UNX) {
        evlog_record(RF_REFCAL_EVLOG_UNEXPECTED, SYS_HERE(), g_m.state, event);
        return;
    }
    g_m.state = action;
    handler(action);
}

struct Request {
    u8 event;
    RfRefCalResult result;
    RfRefCalVerdict verdict;
    u32 frequency;
    s32 rx_offset;
    s32 tx_offset;
};

void request_in_cp(void *payload) {
    Request r;
    std::memcpy(&r, payload, sizeof r);
    if (!g_m.exists) {
        g_m = Machine{};
        g_m.exists = true;
    }
    // A request while one runs is not started: its callbacks get the failure verdict and the
    // running measurement stops.
    const bool busy = g_m.state == 1 || g_m.state == 2 || g_m.state == 4 || g_m.state == 5;
    g_m.result = r.result;
    g_m.verdict = r.verdict;
    if (busy) {
        g_m.measuring = false;
        if (g_m.settle != nullptr) {
            tmr_stop(g_m.settle);
        }
    } else if (r.event == EV_CALIBRATE) {
        g_m.frequency = r.frequency;
    } else {
        g_m.rx_offset = r.rx_offset;
        g_m.tx_offset = r.tx_offset;
    }
    raise(r.event);
}

void post_request(const Request &r) {
    void *p = msg_alloc_call(TASK_CP, request_in_cp, sizeof r);
    std::memcpy(p, &r, sizeof r);
    msg_post(TASK_CP);
}

void measure_in_cp(void *payload) {
    RfRefCalMeasured done;
    std::memcpy(&done, payload, sizeof done);
    if (!g_m.exists) {
        g_m = Machine{};
        g_m.exists = true;
    }
    g_m.measured = done;
    measure_start();
}

// Shifts a fraction right until the larger of its terms fits in bits.
void fit(u64 *num, u64 *den, u32 bits) {
    while (*num >= (u64{1} << bits) || *den >= (u64{1} << bits)) {
        *num >>= 1;
        *den >>= 1;
    }
}

s64 div_round_away(s64 a, s64 b) {
    if (b == 0) {
        return 0;
    }
    const bool negative = (a < 0) != (b < 0);
    const u64 ua = static_cast<u64>(a < 0 ? -a : a);
    const u64 ub = static_cast<u64>(b < 0 ? -b : b);
    const s64 q = static_cast<s64>((2 * ua + ub) / (2 * ub));
    return negative ? -q : q;
}

}  // namespace

void rf_refcal_request(RfRefCalResult result, RfRefCalVerdict verdict, u32 frequency) {
    post_request({EV_CALIBRATE, result, verdict, frequency, 0, 0});
}

void rf_refcal_verify(RfRefCalResult result, RfRefCalVerdict verdict, s32 rx_offset,
                      s32 tx_offset) {
    post_request({EV_VERIFY, result, verdict, 0, rx_offset, tx_offset});
}

void rf_refcal_measure(RfRefCalMeasured callback) {
    void *p = msg_alloc_call(TASK_CP, measure_in_cp, sizeof callback);
    std::memcpy(p, &callback, sizeof callback);
    msg_post(TASK_CP);
}

s32 rf_refcal_error_hz(s32 sum2) {
    return static_cast<s32>(div_round_away(s64{sum2} * 10275, 32'767'000));
}

s16 rf_refcal_offset(u32 f, s32 error_hz, const RfFrontEndSetup *setup) {
    // The receive frequency as a fraction of the oscillator: IF / X plus LO / X.
    u32 c_den = 0;
    u32 c_num = 0;
    rf_dsp_clock_ratio(&c_den, &c_num);
    s32 i_num = 0;
    u32 i_den = 0;
    rf_if_ratio(setup, &i_num, &i_den);
    u32 q_num = 0;
    u32 q_den = 0;
    rf_ref_ratio_of_part(&setup->ref, &q_num, &q_den);
    u64 s_num = 0;
    u64 s_den = 0;
    rf_synth_ratio(setup, &s_num, &s_den);
    if (c_num == 0 || i_den == 0 || q_den == 0 || s_den == 0) {
        return 0;
    }
    // P1 = I / C, signed by the injection side.
    const bool p1_negative = i_num < 0;
    u64 p1_num = u64{c_den} * static_cast<u64>(i_num < 0 ? -s64{i_num} : i_num);
    u64 p1_den = u64{c_num} * i_den;
    fit(&p1_num, &p1_den, 31);
    // P2 = Q x S (each term reduced first so the products fit 64 bits).
    u64 sn = s_num;
    u64 sd = s_den;
    fit(&sn, &sd, 32);
    u64 p2_num = u64{q_num} * sn;
    u64 p2_den = u64{q_den} * sd;
    fit(&p2_num, &p2_den, 31);
    // T = P2 + P1, in 128 bits until it is shifted to fit 32.
    using s128 = __int128;
    const s128 cross = s128{static_cast<s64>(p1_den)} * static_cast<s64>(p2_num) +
                       (p1_negative ? -1 : 1) * s128{static_cast<s64>(p2_den)} *
                           static_cast<s64>(p1_num);
    if (cross <= 0) {
        return 0;
    }
    unsigned __int128 tn = static_cast<unsigned __int128>(cross);
    unsigned __int128 td = static_cast<unsigned __int128>(p2_den) * p1_den;
    while (tn >= (u64{1} << 32) || td >= (u64{1} << 32)) {
        tn >>= 1;
        td >>= 1;
    }
    const u64 t_num = static_cast<u64>(tn);
    const u64 t_den = static_cast<u64>(td);
    if (t_num == 0) {
        return 0;
    }
    const s64 oscillator =
        div_round_away((static_cast<s64>(f) - error_hz) * static_cast<s64>(t_den),
                       static_cast<s64>(t_num));
    return static_cast<s16>(oscillator - static_cast<s64>(rf_ref_osc_freq()));
}

u32 rf_refcal_state(void) { return g_m.state; }
