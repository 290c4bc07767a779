// radio_hw/rf_vco_cal.cpp: the transmit VCO sensitivity table and the start report.
#include "radio_hw/rf_vco_cal.h"

#include <cstdlib>
#include <cstring>

#include "BaseLibrary/numeric.h"
#include "board/adc.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_fe.h"
#include "radio_hw/rf_lock.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_synth.h"
#include "radio_hw/rf_thr.h"
#include "radio_hw/rf_txchan.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"

namespace {

PwlEntry g_table[RF_VCO_POINTS];
bool g_table_built;
u16 g_sens[RF_VCO_POINTS];

// Builds the table from the stored items; a table whose frequencies fall is not built and the
// previous one stays.
void table_load(void) {
    u8 freqs[4 * RF_VCO_POINTS] = {};
    u8 sens[2 * RF_VCO_POINTS] = {};
    nv_read(RF_NV_VCO_SENS, sens, sizeof sens);
    nv_read(RF_NV_VCO_FREQS, freqs, sizeof freqs);
    u32 xs[RF_VCO_POINTS];
    u32 ys[RF_VCO_POINTS];
    for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
        xs[i] = be32_get(freqs + 4 * i);
        ys[i] = be16_get(sens + 2 * i);
    }
    PwlEntry table[RF_VCO_POINTS];
    if (sys_pwl_build(RF_VCO_POINTS, xs, ys, table) == 0) {
        return;
    }
    for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
        g_table[i] = table[i];
        g_sens[i] = static_cast<u16>(ys[i]);
    }
    g_table_built = true;
}

void report(u8 result) {
    msg_send_byte(TASK_PERS, RF_MSG_VCO_CAL_REPORT, rf_thr_defaults_used() != 0 ? 0 : result);
}

// The procedure, in IO_HI.
struct Procedure {
    RfVcoCalDone done;
    bool running;
    u32 status;
    u8 result;
    RfVcoCalRecord *record;
    Timer *settle;
    RfTxChannel *channel;
    u8 tolerance;  // the request's, taken by the start step
};
Procedure g_proc;
RfVcoCalRecord g_record_storage;  // the one procedure's record; null in g_proc.record when free

void channel_done(const RfModeResult *r, const RfTxParams *params);
void idle_done(const RfModeResult *r, const RfTxParams *params);

void step_to(u32 point) {
    rf_chan_configure(g_proc.channel, nullptr, g_proc.record->freqs[point], 0, 0);
    rf_request_rx(g_proc.channel, channel_done);
}

// Ends through the release of the test channel; finish runs on its answer.
void end_procedure(void) { rf_request_idle(g_proc.channel, idle_done); }

void finish(void) {
    tmr_delete(&g_proc.settle);
    rf_lock_suppress_off();
    g_proc.running = false;
    RfVcoCalRecord *record = g_proc.record;
    g_proc.record = nullptr;
    const RfVcoCalDone done = g_proc.done;
    g_proc.done = nullptr;
    if (done != nullptr) {
        done(g_proc.status, g_proc.status == RF_VCO_CAL_OK ? g_proc.result : 0, record);
    }
}

// The unexpected answers of a mode request: 9, 10, 8 or a non-zero status.
void note_answer(const RfModeResult *r, s32 first_line) {
    if (r->code == 9) {
        evlog_record(first_line, SYS_HERE(), r->code, r->reason);
    } else if (r->code == 10) {
        evlog_record(first_line + 1, SYS_HERE(), r->code, r->reason);
    } else if (r->code == 8) {
        evlog_record(first_line + 2, SYS_HERE(), r->code, r->reason);
    } else if (r->reason != 0) {
        evlog_record(first_line + 3, SYS_HERE(), r->code, r->reason);
    }
}

void next_point(const RfModeResult *r, const RfTxParams *) {
    note_answer(r, RF_VCO_EVLOG_IDLE_9);
    if (g_proc.running && g_proc.record != nullptr) {
        step_to(g_proc.record->point);
    }
}

void idle_done(const RfModeResult *r, const RfTxParams *) {
    note_answer(r, RF_VCO_EVLOG_IDLE_9);
    finish();
}

void measure(void *) {
    if (!g_proc.running) {
        return;
    }
    if (rfseq_reg2_bit5() == 0) {
        g_proc.status = RF_VCO_CAL_SEQ_OFF;
        end_procedure();
        return;
    }
    RfVcoCalRecord *rec = g_proc.record;
    if (rec == nullptr) {
        g_proc.status = RF_VCO_CAL_NO_RECORD;
        end_procedure();
        return;
    }
    u32 sum = 0;
    for (u32 n = 0; n < RF_VCO_CAL_READS; ++n) {
        sum += adc_read(RF_VCO_CAL_ADC_CHANNEL, ADC_FORM_COUNT, 1);
    }
    rec->readings[rec->point] = static_cast<u16>(sum / RF_VCO_CAL_READS);
    ++rec->point;
    if (rec->point < RF_VCO_CAL_STEPS) {
        // The sequencer starts on a rising go: back to receive first, then the next frequency.
        rf_request_idle(g_proc.channel, next_point);
        return;
    }
    g_proc.result = 1;
    for (u32 i = 1; i < RF_VCO_CAL_STEPS; ++i) {
        rec->sens[i - 1] = rf_vco_cal_slope(rec->freqs[i - 1], rec->freqs[i], rec->readings[i - 1],
                                            rec->readings[i]);
        if (!rf_vco_cal_within(rec->sens[i - 1], rec->refs[i - 1], rec->tolerance)) {
            g_proc.result = 0;
        }
    }
    end_procedure();
}

void settled(void) {
    if (g_proc.record == nullptr) {
        evlog_record(RF_VCO_EVLOG_SETTLED, SYS_HERE(), 0, 0);
        return;
    }
    msg_post_call(TASK_IO_HI, measure);
}

void channel_done(const RfModeResult *r, const RfTxParams *) {
    note_answer(r, RF_VCO_EVLOG_CHAN_9);
    if (g_proc.running && g_proc.settle != nullptr) {
        tmr_start(g_proc.settle, RF_VCO_CAL_SETTLE_MS);
    }
}

void start_in_iohi(void *payload) {
    RfVcoCalDone done;
    u8 tolerance;
    std::memcpy(&done, payload, sizeof done);
    tolerance = static_cast<const u8 *>(payload)[sizeof done];
    g_proc.status = RF_VCO_CAL_OK;
    g_proc.result = 0;
    if (g_proc.running) {
        evlog_record(RF_VCO_EVLOG_TAKEOVER, SYS_HERE(), 0, 0);
    }
    if (g_proc.record != nullptr) {
        evlog_record(RF_VCO_EVLOG_RECORD, SYS_HERE(), 0, 0);
    }
    g_proc.done = done;
    if (g_proc.record == nullptr) {
        g_proc.record = &g_record_storage;
    }
    if (g_proc.channel == nullptr) {
        const RfTxParams none{.frequency = 0, .mode_index = 0, .power_level = 0};
        g_proc.channel = rf_chan_alloc(&none);
        if (g_proc.channel == nullptr) {
            evlog_record(RF_VCO_EVLOG_NO_CHANNEL, SYS_HERE(), 0, 0);
        }
    }
    g_proc.running = true;
    if (!db_is_open(0)) {
        g_proc.status = RF_VCO_CAL_NO_DB;
        end_procedure();
        return;
    }
    RfVcoCalRecord *rec = g_proc.record;
    *rec = RfVcoCalRecord{};
    db_read_array(nullptr, RF_CFG_VCO_CAL_FREQS, 0, RF_VCO_CAL_STEPS, DB_OUT_32, rec->freqs, false);
    for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
        rec->midpoints[i] = static_cast<u32>((u64{rec->freqs[i]} + rec->freqs[i + 1] + 1) / 2);
    }
    u8 refs[2 * RF_VCO_POINTS];
    if (nv_read(RF_NV_VCO_SENS, refs, sizeof refs) == 1) {
        rec->nv_read = 1;
        rec->tolerance = tolerance;
        for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
            rec->refs[i] = be16_get(refs + 2 * i);
        }
    } else {
        rec->tolerance = RF_VCO_CAL_TOLERANCE_DEFAULT;
        db_read_array(nullptr, RF_CFG_VCO_CAL_REFS, 0, RF_VCO_POINTS, DB_OUT_16, rec->refs, false);
    }
    if (g_proc.settle == nullptr) {
        g_proc.settle = tmr_create_callback(settled);
    }
    rf_lock_suppress_on();
    step_to(0);
}

}  // namespace

u16 rf_vco_cal_slope(u32 f0, u32 f1, u16 r0, u16 r1) {
    if (r0 == r1) {
        return 0xFFFF;
    }
    const s64 df = static_cast<s64>(f1) - static_cast<s64>(f0);
    const s64 dr = static_cast<s64>(r1) - static_cast<s64>(r0);
    const s64 q = (2 * std::llabs(df) + std::llabs(dr)) / (2 * std::llabs(dr));
    return static_cast<u16>((df < 0) != (dr < 0) ? -q : q);
}

bool rf_vco_cal_within(u16 s, u16 ref, u8 tolerance) {
    const u64 t = u64{tolerance} * ref;
    const u64 v = u64{s} * 100;
    const u64 r = u64{ref} * 100;
    return !(v > r + t || v + t < r);
}

void rf_vco_cal_request(RfVcoCalDone done, u8 tolerance) {
    if (rf_synth_kind() == RF_SYNTH_KIND_B) {
        const RfVcoCalRecord zero{};
        if (done != nullptr) {
            done(RF_VCO_CAL_OK, 1, &zero);
        }
        return;
    }
    u8 *p = static_cast<u8 *>(msg_alloc_call(TASK_IO_HI, start_in_iohi, sizeof done + 1));
    std::memcpy(p, &done, sizeof done);
    p[sizeof done] = tolerance;
    msg_post(TASK_IO_HI);
}

namespace {

// The start-up calibration: its receive channel on band 0's lower edge (kept from the first
// start), the retry timer and the measured table handed from IO_HI to the CP task.
struct StartState {
    RfRxChannel *rx;
    Timer *retry;
};
StartState g_start;

struct Measured {
    u32 status;
    u8 ok;
    u8 final_attempt;
    u32 midpoints[RF_VCO_POINTS];
    u16 sens[RF_VCO_POINTS];
};

// Writes items 49 and 50 in one session, only when they differ from what is stored, and
// rebuilds the table from them.
void save_table(const u32 midpoints[RF_VCO_POINTS], const u16 values[RF_VCO_POINTS]) {
    u8 freqs[4 * RF_VCO_POINTS];
    u8 sens[2 * RF_VCO_POINTS];
    for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
        be32_put(freqs + 4 * i, midpoints[i]);
        be16_put(sens + 2 * i, values[i]);
    }
    u8 old_freqs[sizeof freqs] = {};
    u8 old_sens[sizeof sens] = {};
    const bool same = nv_read(RF_NV_VCO_FREQS, old_freqs, sizeof old_freqs) == 1 &&
                      nv_read(RF_NV_VCO_SENS, old_sens, sizeof old_sens) == 1 &&
                      std::memcmp(freqs, old_freqs, sizeof freqs) == 0 &&
                      std::memcmp(sens, old_sens, sizeof sens) == 0;
    if (!same && nv_begin()) {
        nv_write(RF_NV_VCO_SENS, sens, sizeof sens);
        nv_write(RF_NV_VCO_FREQS, freqs, sizeof freqs);
        nv_end(nullptr);
    }
    table_load();
}

void start_attempt(RfVcoCalDone done);
void first_done(u32 status, u8 ok, const RfVcoCalRecord *record);
void final_done(u32 status, u8 ok, const RfVcoCalRecord *record);

void retry_in_cp(void *) { start_attempt(final_done); }
void retry_expired(void) { msg_post_call(TASK_CP, retry_in_cp); }

// CP task: what the completion of an attempt decides.
void measured_in_cp(void *payload) {
    Measured m;
    std::memcpy(&m, payload, sizeof m);
    const bool good = m.status == RF_VCO_CAL_OK && m.ok == 1;
    if (good) {
        save_table(m.midpoints, m.sens);
    }
    if (good || m.final_attempt != 0) {
        rf_fe_hold_end();
        // The band-edge receive channel was the calibration's alone: it is given back, so the
        // channel the radio loads next has the receiver to itself.
        if (g_start.rx != nullptr) {
            rf_post_chan_release(g_start.rx, nullptr);
        }
        report(good ? 1 : 0);
        return;
    }
    if (g_start.retry == nullptr) {
        g_start.retry = tmr_create_callback(retry_expired);
    }
    tmr_start(g_start.retry, RF_VCO_CAL_RETRY_MS);
}

// IO_HI: the procedure's record is freed after this returns, so what the CP task needs is copied.
void hand_over(u32 status, u8 ok, const RfVcoCalRecord *record, u8 final_attempt) {
    Measured m{};
    m.status = status;
    m.ok = ok;
    m.final_attempt = final_attempt;
    if (record != nullptr) {
        std::memcpy(m.midpoints, record->midpoints, sizeof m.midpoints);
        std::memcpy(m.sens, record->sens, sizeof m.sens);
    }
    void *p = msg_alloc_call(TASK_CP, measured_in_cp, sizeof m);
    std::memcpy(p, &m, sizeof m);
    msg_post(TASK_CP);
}
void first_done(u32 status, u8 ok, const RfVcoCalRecord *record) {
    hand_over(status, ok, record, 0);
}
void final_done(u32 status, u8 ok, const RfVcoCalRecord *record) {
    hand_over(status, ok, record, 1);
}

void start_attempt(RfVcoCalDone done) { rf_vco_cal_request(done, RF_VCO_CAL_TOLERANCE); }

void receiving_in_cp(void *) {
    rf_fe_hold_begin();
    start_attempt(first_done);
}
// IO_HI: the receive channel's answer; the calibration goes on whatever it was.
void receiving(const RfRxRequestResult *, const RfRxParams *) {
    msg_post_call(TASK_CP, receiving_in_cp);
}

}  // namespace

void rf_vco_cal_start(void) {
    if (g_start.rx == nullptr) {
        const RfRxParams none{.frequency = 0, .type = 0, .sub_index = RF_RX_SUB_KEEP};
        g_start.rx = rf_rxchan_create(&none);
    }
    if (g_start.rx == nullptr) {
        // No receive channel object is free: calibrate on whatever the receiver does.
        evlog_record(RF_VCO_EVLOG_NO_CHANNEL, SYS_HERE(), 1, 0);
        receiving_in_cp(nullptr);
        return;
    }
    rf_rxchan_configure(g_start.rx, nullptr, rf_band_lower_edge(0), 0, RF_RX_SUB_KEEP, 0);
    rf_post_chan_request(g_start.rx, receiving);
}

void rf_vco_cal_load(void) {
    if (g_proc.record != nullptr) {
        evlog_record(RF_VCO_EVLOG_LOAD_BUSY, SYS_HERE(), 0, 0);
    }
    table_load();
    report(1);
}

u16 rf_tx_sensitivity(u32 f) {
    if (!g_table_built) {
        return 0;
    }
    const u32 v = sys_pwl_eval(f, RF_VCO_POINTS, g_table);
    return static_cast<u16>(v > 0xFFFF ? 0xFFFF : v);
}

void rf_tx_sensitivity_get(u16 values[RF_VCO_POINTS]) {
    for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
        values[i] = g_table_built ? g_sens[i] : 0;
    }
}

namespace {
u32 g_dev_cal_hz = 0;
}  // namespace

void rf_tx_dev_cal(RfTxDevCalDone done, u32 n) {
    (void)n;
    g_dev_cal_hz = RF_TX_DEV_CAL_HZ;
    if (done != nullptr) {
        done(0, g_dev_cal_hz);
    }
}

u32 rf_tx_dev_cal_frequency(void) { return g_dev_cal_hz; }

// ---------------------------------------------------------------------------------------------
// The calibration values of the instrumentation: the eight are the VCO sensitivities, the four
// the oscillator's values, which this board does not calibrate.

namespace {

RfCalValuesDone g_values_done;

void values_in_cp(void *payload) {
    Measured m;
    std::memcpy(&m, payload, sizeof m);
    const u32 status = m.status == RF_VCO_CAL_OK       ? RF_CALVALUES_OK
                       : m.status == RF_VCO_CAL_NO_DB ? RF_CALVALUES_DB_ERROR
                                                      : RF_CALVALUES_LOCK_ERROR;
    RfCalValuesRecord record{};
    std::memcpy(record.block, m.midpoints, sizeof record.block);
    std::memcpy(record.values, m.sens, sizeof record.values);
    const RfCalValuesDone done = g_values_done;
    g_values_done = nullptr;
    if (done != nullptr) {
        done(status, m.ok, &record);
    }
}

// IO_HI: the procedure's outcome, copied to the CP task.
void values_measured(u32 status, u8 ok, const RfVcoCalRecord *record) {
    Measured m{};
    m.status = status;
    m.ok = ok;
    if (record != nullptr) {
        std::memcpy(m.midpoints, record->midpoints, sizeof m.midpoints);
        std::memcpy(m.sens, record->sens, sizeof m.sens);
    }
    void *p = msg_alloc_call(TASK_CP, values_in_cp, sizeof m);
    std::memcpy(p, &m, sizeof m);
    msg_post(TASK_CP);
}

}  // namespace

void rf_calvalues_read4(u16 out[RF_CALVALUES_FOUR]) {
    for (u32 i = 0; i < RF_CALVALUES_FOUR; ++i) {
        out[i] = 0;
    }
}

void rf_calvalues_read8(u16 out[RF_VCO_POINTS]) { rf_tx_sensitivity_get(out); }

void rf_calvalues_cal_start(RfCalValuesDone done, u8 tolerance) {
    g_values_done = done;
    rf_vco_cal_request(values_measured, tolerance);
}

void rf_calvalues_apply(const u32 block[RF_VCO_POINTS], const u16 values[RF_VCO_POINTS]) {
    save_table(block, values);
}
