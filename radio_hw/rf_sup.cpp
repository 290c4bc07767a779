// radio_hw/rf_sup.cpp: the RF supervision's cycle, its evaluation and the power decision.
#include "radio_hw/rf_sup.h"

#include <cstring>

#include "board/adc.h"
#include "board/battery.h"
#include "board/gpio.h"
#include "board/platform.h"
#include "BaseLibrary/numeric.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/rf_txchan.h"
#include "radio_hw/rf_txpower.h"
#include "radio_hw/rf_txchan.h"
#include "runtime/hrt.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 SUP_DB = 0;
constexpr u32 TEMP_THRESHOLDS = 4;
constexpr u32 TEMP_BANDS_LOADED = 3;
constexpr u8 TX_STOP_COUNTDOWN = 3;
constexpr u8 SUPPLY_READINGS = 3;
constexpr u32 OVERRUNS_QUIET = 2;

struct Supervision {
    u32 state;
    Timer *timer;
    u8 period;
    u8 overruns;
    u32 faults;
    u32 reasons;
    u8 tx_sample;
    u8 tx_supervised;
    u8 tx_stop_countdown;
    u8 detector_check;
    u8 detector_retry;
    u32 detector_step;
    u32 temp_band;
    u32 supply_result;
    u8 supply_latched;
    u8 disabled;
    u8 supply_check_disabled;
    u8 supply_eval;
    u8 supply_counter;
    u32 supply_level;
    u8 hold;
    u32 external;
    u16 threshold[TEMP_THRESHOLDS];
    u32 threshold_count;
    RfSupBandLimits limits[RF_SUP_BANDS];
    u32 band_count;
    RfSupLine line;
    u8 current_estimate;
    u32 last_row;
    u32 last_frequency;
    u32 variant_check;  // 0xFFFFFFFF until asked
    u16 adc1_samples[8];
    MovingAverage adc1;
};

Supervision g;
RfSupClientOps g_ops;
KMutex g_supply_mutex;
bool g_supply_mutex_ready;
u16 g_supply_reading;

// Elements of an optional database-0 array: 0 when the record, field or instance is missing.
u32 elements(u32 id, u32 instance) {
    return db_has_instance(nullptr, id, instance)
               ? db_field_element_count(nullptr, id, static_cast<u16>(instance))
               : 0;
}

void post(MsgCallFn fn) { msg_post_call(TASK_IO_HI, fn); }

u32 tx_state_is2(void) { return rf_fpga_reg2_state_is2(); }

RfSupTxChannel tx_channel(void) {
    RfSupTxChannel c{};
    if (g_ops.tx_channel != nullptr) {
        g_ops.tx_channel(&c);
    }
    return c;
}

void restart_timer(u8 period) {
    g.period = period;
    tmr_start_periodic(g.timer, period);
}

void resync(void) {
    switch (g.state) {
    case RF_SUP_STARTED:
    case RF_SUP_EVALUATING:
    case RF_SUP_EVALUATING_TX:
    case RF_SUP_OVERRUN:
        g.state = RF_SUP_IDLE;
        break;
    case 2:
        g.state = RF_SUP_STOPPED;
        break;
    default:
        break;
    }
}

void start_sampling(void) { adc_sample_cached(1); }

void set_reasons(u32 reasons) {
    if (reasons == g.reasons) {
        return;
    }
    const u32 before = g.reasons;
    g.reasons = reasons;
    if (g_ops.inhibit_token != nullptr) {
        if (before == 0 && reasons != 0) {
            g_ops.inhibit_token(1);
        } else if (before != 0 && reasons == 0) {
            g_ops.inhibit_token(0);
        }
    }
    if (g_ops.inhibit_reasons != nullptr) {
        g_ops.inhibit_reasons(reasons);
    }
}

void request_tx_cycle(u32 restore) {
    if (g_ops.tx_cycle != nullptr) {
        g_ops.tx_cycle(restore);
    }
}

void power_decision(void) {
    const u32 level = rf_sup_power_level(g.faults, g.hold, tx_channel().power_level);
    rf_tx_cutback(level, g.faults == RF_SUP_FAULT_DETECTOR ? 1 : 0);
    if ((g.faults & RF_SUP_FAULT_DETECTOR) != 0) {
        request_tx_cycle(0);
        g.faults &= ~RF_SUP_FAULT_DETECTOR;
    }
}

u32 detector_check(void) {
    if (g.variant_check == 0xFFFFFFFF) {
        g.variant_check = board_is_vrxl_model();
    }
    return g.variant_check;
}

u32 supply_check(void) {
    if (g.supply_eval == 0) {
        return 0;
    }
    const u16 reading = rf_sup_supply_reading();
    if (reading < RF_SUP_SUPPLY_MIN) {
        g.supply_counter = SUPPLY_READINGS;
        return 0;
    }
    adc_supply_band_update(&g.supply_level);
    if (g.supply_level == ADC_BAND_NORMAL && batt_voltage_ok() != 0) {
        g.supply_counter = SUPPLY_READINGS;
        return 0;
    }
    if (g.supply_counter > 0) {
        --g.supply_counter;
    }
    if (g.supply_counter != 0) {
        return 0;
    }
    adc_supply_band_update(&g.supply_level);
    return g.supply_level > ADC_BAND_NORMAL ? 2 : 1;
}

void temperature_step(void) {
    const u32 available = adc_temperature_sample();
    (void)available;
    u16 raw = 0;
    if (!db_is_open(SUP_DB) || adc_last_temperature(&raw) == 0) {
        return;
    }
    const u32 band = rf_sup_temperature_band(g.temp_band, raw, g.threshold, g.threshold_count);
    if (band == g.temp_band) {
        return;
    }
    g.temp_band = band;
    static constexpr u32 kFlags[4] = {0, RF_SUP_FAULT_TEMP1, RF_SUP_FAULT_TEMP2, RF_SUP_FAULT_TEMP3};
    g.faults = (g.faults & ~(RF_SUP_FAULT_TEMP1 | RF_SUP_FAULT_TEMP2 | RF_SUP_FAULT_TEMP3)) |
               kFlags[band];
    set_reasons(band == 3 ? g.reasons | RF_SUP_INHIBIT_TEMPERATURE
                          : g.reasons & ~RF_SUP_INHIBIT_TEMPERATURE);
    if (g_ops.temperature_band != nullptr) {
        g_ops.temperature_band(band);
    }
}

void evaluate(u32 tx_sample) {
    const u32 transmitting = tx_sample != 0 && tx_state_is2() != 0 ? 1 : 0;
    const u32 old = g.faults;
    const u16 threshold = static_cast<u16>(board_cap_query_j());
    if (transmitting != 0) {
        g.tx_supervised = 1;
        g.tx_stop_countdown = TX_STOP_COUNTDOWN;
        batt_hold(1);
        g.detector_step = 2;
        if (g.detector_check != 0) {
            const u16 reading = adc_read(ADC_CH_RF_POWER, ADC_FORM_COUNT, 0);
            if (reading < threshold) {
                g.faults |= RF_SUP_FAULT_DETECTOR;
                g.detector_check = 0;
                evlog_record(RF_SUP_EVLOG_DETECTOR, SYS_HERE(), reading, 0);
            }
        } else if (g.detector_retry != 0) {
            if (adc_read(ADC_CH_RF_POWER, ADC_FORM_COUNT, 0) < threshold) {
                g.detector_step = 3;
                request_tx_cycle(1);
                g.detector_retry = 0;
            }
        }
    } else if (g.tx_stop_countdown > 0) {
        if (--g.tx_stop_countdown == 0) {
            g.tx_supervised = 0;
            batt_hold(0);
            if (g.detector_retry != 0 && g.detector_step == 2) {
                g.detector_step = 3;
                request_tx_cycle(1);
                g.detector_retry = 0;
            } else {
                g.detector_step = 0;
            }
            g.supply_counter = SUPPLY_READINGS;
            if (g.external == 1) {
                g.external = 0;
                g.faults &= ~RF_SUP_FAULT_EXTERNAL;
                if (g_ops.external_condition != nullptr) {
                    g_ops.external_condition(0);
                }
            }
        }
    }
    g.adc1.sample = adc_read(ADC_CH_RF_POWER, ADC_FORM_COUNT, 0);
    sys_moving_average(g.adc1_samples, &g.adc1);
    {
        KMutexGuard guard(g_supply_mutex);
        g_supply_reading = adc_read(ADC_CH_SUPPLY, ADC_FORM_SCALED_MV, 0);
    }
    // The external condition's source always answers 0 on this board.
    if ((g.faults & RF_SUP_FAULT_EXTERNAL) == 0 && g.disabled == 0) {
        const u32 condition = 0;
        if (condition != g.external) {
            g.external = condition;
            if (condition != 0) {
                g.faults |= RF_SUP_FAULT_EXTERNAL;
            }
            if (g_ops.external_condition != nullptr) {
                g_ops.external_condition(condition);
            }
        }
    }
    temperature_step();
    if (g.supply_check_disabled == 0) {
        const u32 result = supply_check();
        if (result != g.supply_result) {
            g.supply_result = result;
            if ((result == 1 || result == 2) && g.supply_latched == 0) {
                g.supply_latched = 1;
                if (transmitting != 0) {
                    set_reasons(g.reasons | RF_SUP_INHIBIT_SUPPLY);
                }
                if (g_ops.supply_result != nullptr) {
                    g_ops.supply_result(result);
                }
            }
            if (result != 0) {
                g.faults |= RF_SUP_FAULT_SUPPLY;
            } else {
                g.faults &= ~RF_SUP_FAULT_SUPPLY;
            }
        }
    }
    if (g.faults != old) {
        power_decision();
    }
}

void refresh_band_limits(void) {
    const RfSupTxChannel c = tx_channel();
    if (c.row == g.last_row && c.frequency == g.last_frequency) {
        return;
    }
    g.last_row = c.row;
    g.last_frequency = c.frequency;
    if (c.band >= g.band_count) {
        return;
    }
    const RfSupBandLimits &l = g.limits[c.band];
    g.line = rf_sup_line_at(l, c.frequency, c.lower, c.upper);
    g.current_estimate = rf_sup_current_estimate(c.row < RF_SUP_POWER_ROWS ? l.row[c.row] : 0);
}

// ---- steps in IO_HI ----------------------------------------------------------------------------

void tick_step(void *) {
    switch (g.state) {
    case RF_SUP_STARTED:
    case RF_SUP_SAMPLING:
    case RF_SUP_TX_WHILE_SAMPLING:
    case RF_SUP_WAITING:
    case RF_SUP_TICK_IN_TX:
        g.state = RF_SUP_OVERRUN;
        if (++g.overruns > OVERRUNS_QUIET) {
            evlog_record(RF_SUP_EVLOG_OVERRUN, SYS_HERE(), g.overruns, g.state);
        }
        resync();
        break;
    case RF_SUP_SAMPLING_TX:
        g.state = RF_SUP_TICK_IN_TX;
        break;
    case RF_SUP_IDLE:
        g.state = RF_SUP_SAMPLING;
        g.tx_sample = static_cast<u8>(tx_state_is2());
        if (g.tx_sample == 0 && g.period == RF_SUP_PERIOD_TX_MS) {
            restart_timer(RF_SUP_PERIOD_MS);
        }
        start_sampling();
        break;
    default:
        break;
    }
}

void tx_on_step(void *) {
    const u32 state = g.state;
    if (state == RF_SUP_IDLE) {
        g.state = RF_SUP_SAMPLING_TX;
        const u32 in_tx = tx_state_is2();
        g.detector_check = detector_check() == 2 && in_tx != 0 && tx_channel().row > 3 ? 1 : 0;
        g.detector_retry = in_tx != 0 ? 1 : 0;
        g.detector_step = 1;
    } else if (state == RF_SUP_SAMPLING) {
        g.state = RF_SUP_TX_WHILE_SAMPLING;
    } else {
        return;
    }
    restart_timer(RF_SUP_PERIOD_TX_MS);
    refresh_band_limits();
    start_sampling();
}

void adc_done_step(void *) {
    switch (g.state) {
    case RF_SUP_STARTED:
        g.state = RF_SUP_IDLE;
        return;
    case RF_SUP_SAMPLING:
        g.state = RF_SUP_EVALUATING;
        evaluate(g.tx_sample);
        break;
    case RF_SUP_SAMPLING_TX:
    case RF_SUP_WAITING:
    case RF_SUP_TICK_IN_TX:
        g.state = RF_SUP_EVALUATING_TX;
        evaluate(1);
        break;
    case RF_SUP_TX_WHILE_SAMPLING:
        g.state = RF_SUP_WAITING;
        return;
    default:
        return;
    }
    g.overruns = 0;
    resync();
}

void supply_check_step(void *payload) {
    u32 enabled = 0;
    std::memcpy(&enabled, payload, sizeof enabled);
    g.supply_check_disabled = enabled != 0 ? 0 : 1;
}

void tick_expired(void) { post(tick_step); }
void tx_on_expired(void) { post(tx_on_step); }

void load_thresholds(void) {
    g.threshold_count = 0;
    if (!db_is_open(SUP_DB)) {
        return;
    }
    u16 celsius[TEMP_THRESHOLDS] = {};
    const u32 n = elements(RF_SUP_TEMP_THRESHOLD_FIELD, 0);
    if (n < TEMP_THRESHOLDS) {
        // A database without the four thresholds runs with supervision by temperature off
        // rather than failing every start until it is reprogrammed.
        evlog_record(RF_SUP_EVLOG_THRESHOLDS, SYS_HERE(), n, 0);
        return;
    }
    db_read_array(nullptr, RF_SUP_TEMP_THRESHOLD_FIELD, 0, TEMP_THRESHOLDS, DB_OUT_16, celsius,
                  false);
    for (u32 i = 0; i < TEMP_THRESHOLDS; ++i) {
        if (adc_temperature_to_count(static_cast<s16>(celsius[i]), &g.threshold[i]) != 0) {
            // Likewise a threshold beyond the sensor's range.
            evlog_record(RF_SUP_EVLOG_TEMP_CONVERT, SYS_HERE(), celsius[i], i);
            return;
        }
    }
    g.threshold_count = TEMP_BANDS_LOADED;
}

void load_band_limits(void) {
    g.band_count = 0;
    if (!db_is_open(SUP_DB)) {
        return;
    }
    const u32 record = RF_SUP_LIMIT_VALUE_FIELD & 0xFFFF00;
    u32 bands = db_record_count(nullptr, record | 0xFF);
    bands = bands > RF_SUP_BANDS ? RF_SUP_BANDS : bands;
    for (u32 b = 0; b < bands; ++b) {
        u16 p[5] = {};
        u16 a[4] = {};
        if (elements(RF_SUP_LIMIT_ROWS_FIELD, b) < 5 || elements(RF_SUP_LIMIT_POINTS_FIELD, b) < 4 ||
            !db_has_instance(nullptr, RF_SUP_LIMIT_VALUE_FIELD, b)) {
            evlog_record(RF_SUP_EVLOG_LIMITS, SYS_HERE(), b, 0);
            break;
        }
        const u16 value = static_cast<u16>(
            db_read_field(nullptr, RF_SUP_LIMIT_VALUE_FIELD, static_cast<u16>(b), 0, 16, false, false));
        db_read_array(nullptr, RF_SUP_LIMIT_ROWS_FIELD, static_cast<u16>(b), 5, DB_OUT_16, p, false);
        db_read_array(nullptr, RF_SUP_LIMIT_POINTS_FIELD, static_cast<u16>(b), 4, DB_OUT_16, a, false);
        g.limits[b] = rf_sup_band_limits(value, p, a);
        g.band_count = b + 1;
    }
}

}  // namespace

u32 rf_sup_start(void) {
    if (g.state != RF_SUP_STOPPED || g.timer != nullptr) {
        return 0;
    }
    g.timer = tmr_create_callback(tick_expired);
    if (g.timer == nullptr) {
        return 0;
    }
    g.state = RF_SUP_STARTED;
    g.detector_step = 0;
    // The period starts now; its expiries post the ticks to IO_HI.
    restart_timer(RF_SUP_PERIOD_MS);
    g.reasons = 0;
    g.tx_sample = 0;
    g.hold = 0;
    g.overruns = 0;
    g.tx_supervised = 0;
    g.variant_check = 0xFFFFFFFF;
    g.supply_level = ADC_BAND_NORMAL;
    g.supply_eval = 1;
    load_thresholds();
    load_band_limits();
    if (!g_supply_mutex_ready) {
        kmutex_init(&g_supply_mutex);
        g_supply_mutex_ready = true;
    }
    g.adc1 = {0, 0, static_cast<u16>(sizeof g.adc1_samples / sizeof g.adc1_samples[0]), 0, 0};
    g.supply_counter = SUPPLY_READINGS;
    // One sampling now: the supply reading that the IO_LO_HP task waits on is there at once.
    adc_sample_cached(0);
    {
        KMutexGuard guard(g_supply_mutex);
        g_supply_reading = adc_read(ADC_CH_SUPPLY, ADC_FORM_SCALED_MV, 0);
    }
    resync();
    return 1;
}

void rf_sup_adc_done(void) {
    // The supervision's own samplings complete in IO_HI itself: the step runs at once there.
    if (task_current() == TASK_IO_HI) {
        adc_done_step(nullptr);
    } else {
        post(adc_done_step);
    }
}

void rf_sup_tx_on(void) {
    if (tmr_hr_call_after(RF_SUP_TX_ON_DELAY_US, tx_on_expired) != 0) {
        fatal(RF_SUP_TX_ON_DELAY_US, 0, SYS_HERE());
    }
}

void rf_sup_rx_reached(void) { g.detector_step = 0; }

u32 rf_sup_inhibit_reasons(void) { return g.reasons; }
u32 rf_sup_tx_inhibited(void) { return g.reasons != 0 ? 1 : 0; }
u8 rf_sup_tx_current_estimate(void) { return tx_state_is2() != 0 ? g.current_estimate : 0; }
u8 rf_sup_tx_supervised(void) { return g.tx_supervised; }

void rf_sup_hold_power_on(void) {
    if (g.hold != 1) {
        g.hold = 1;
        if ((g.faults & RF_SUP_FAULT_EXTERNAL) != 0) {
            power_decision();
        }
    }
}

void rf_sup_hold_power_off(void) {
    if (g.hold != 0) {
        g.hold = 0;
        if ((g.faults & RF_SUP_FAULT_EXTERNAL) != 0) {
            power_decision();
        }
    }
}

void rf_sup_test_disable(u32 disabled) { g.disabled = disabled != 0 ? 1 : 0; }
u32 rf_sup_test_disabled(void) { return g.disabled; }

void rf_sup_test_supply_check(u32 enabled) {
    void *payload = msg_alloc_call(TASK_IO_HI, supply_check_step, sizeof enabled);
    std::memcpy(payload, &enabled, sizeof enabled);
    msg_post(TASK_IO_HI);
}

void rf_sup_supply_eval_enable(void) { g.supply_eval = 1; }

u16 rf_sup_supply_reading(void) {
    if (!g_supply_mutex_ready) {
        return 0;
    }
    KMutexGuard guard(g_supply_mutex);
    return g_supply_reading;
}

void rf_sup_set_client_ops(const RfSupClientOps &ops) { g_ops = ops; }

u32 rf_sup_state(void) { return g.state; }
u32 rf_sup_faults(void) { return g.faults; }
u32 rf_sup_temperature_band_now(void) { return g.temp_band; }
u32 rf_sup_overruns(void) { return g.overruns; }

void rf_sup_reset_for_tests(void) {
    if (g.timer != nullptr) {
        tmr_delete(&g.timer);
    }
    g = Supervision{};
}
