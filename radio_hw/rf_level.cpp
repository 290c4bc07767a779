// radio_hw/rf_level.cpp: receive level detectors, their observers, the signal-level monitors and
// the signal strength.
#include "radio_hw/rf_level.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_start.h"
#include "radio_hw/rf_sup.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 LEVEL_DB = 0;
constexpr u32 RECORD_BANDS = 0x002aff;
constexpr u32 FIELD_SQ_LEVELS = 0x002a0b;
constexpr u32 FIELD_SQ_HYST = 0x002a0c;
constexpr u32 FIELD_PAIR_B_ENABLED = 0x002b15;
constexpr u32 LEVELS = 3;
constexpr u32 SELECTABLE = 4;
constexpr u32 KINDS = 5;
constexpr u32 MONITORS_MAX = 8;
constexpr u32 POWER_MODE_LOW = 1;

struct Pair {
    s16 threshold;
    u16 hysteresis;
};

struct DetectorBand {
    s16 sq_level[LEVELS];
    u16 sq_hyst[LEVELS];
    Pair selectable[SELECTABLE];
    u32 selected;
    Pair a;
    Pair fixed;
    Pair b;
    u8 override_armed;
    Pair override_pair;
    u8 b_enabled;
};

struct Monitor {
    RfMonCallback callback;
    s16 high;
    s16 low;
    u32 source;
    s16 *samples;
    u16 window;
    u16 index;
    u8 full;
    u8 first_done;
    u8 state;
    s16 last_average;
    u16 repeat;
    u16 countdown;
    u32 timeout_ms;
    Timer *timer;
};

struct StatusObserver {
    u8 enabled;
    u32 filter;
    u32 kind;
    RfStatusObserver callback;
};

struct DetObserver {
    u32 kind;
    RfDetObserver callback;
};

DetectorBand g_bands[RF_DET_BANDS];
u32 g_band_count;
u16 g_count;
u32 g_kind[RF_DET_MAX];
u32 g_state[KINDS];
u32 g_sq_index;
StatusObserver g_status[RF_STATUS_OBSERVERS];
DetObserver g_det[RF_DET_OBSERVERS];
Monitor g_mon[MONITORS_MAX];

u32 elements(u32 id, u32 instance) {
    return db_has_instance(nullptr, id, instance)
               ? db_field_element_count(nullptr, id, static_cast<u16>(instance))
               : 0;
}

s16 field_s16(u32 field, u32 instance) {
    const u32 id = 0x002a00 | field;
    return db_has_instance(nullptr, id, instance)
               ? static_cast<s16>(db_read_field(nullptr, id, static_cast<u16>(instance), 0, 16, false, false))
               : s16{0};
}

Pair read_pair(u32 threshold_field, u32 hysteresis_field, u32 band) {
    return {static_cast<s16>(-field_s16(threshold_field, band)),
            static_cast<u16>(field_s16(hysteresis_field, band))};
}

void band_defaults(void) {
    DetectorBand &b = g_bands[0];
    b = DetectorBand{};
    for (u32 k = 0; k < LEVELS; ++k) {
        b.sq_level[k] = -110;
        b.sq_hyst[k] = 4;
    }
    for (Pair &p : b.selectable) {
        p = {-115, 4};
    }
    b.selected = RF_DET_LEVEL_NONE;
    b.a = {-120, 4};
    b.fixed = {-120, 4};
    b.b = {-30, 20};
    b.b_enabled = 0;
}

bool load_band(u32 j) {
    if (elements(FIELD_SQ_LEVELS, j) != LEVELS || elements(FIELD_SQ_HYST, j) != LEVELS) {
        return false;
    }
    DetectorBand &b = g_bands[j];
    b = DetectorBand{};
    u16 levels[LEVELS];
    u16 hyst[LEVELS];
    db_read_array(nullptr, FIELD_SQ_LEVELS, static_cast<u16>(j), LEVELS, DB_OUT_16, levels, false);
    db_read_array(nullptr, FIELD_SQ_HYST, static_cast<u16>(j), LEVELS, DB_OUT_16, hyst, false);
    for (u32 k = 0; k < LEVELS; ++k) {
        b.sq_level[k] = static_cast<s16>(-static_cast<s16>(levels[k]));
        b.sq_hyst[k] = hyst[k];
    }
    b.selectable[0] = read_pair(0x13, 0x14, j);
    b.selectable[1] = read_pair(0x0d, 0x0e, j);
    b.selectable[2] = read_pair(0x0f, 0x10, j);
    b.selectable[3] = read_pair(0x11, 0x12, j);
    b.selected = RF_DET_LEVEL_NONE;
    b.a = read_pair(0x15, 0x16, j);
    b.fixed = {-120, 4};
    b.b = read_pair(0x17, 0x18, j);
    b.b_enabled = db_has_instance(nullptr, FIELD_PAIR_B_ENABLED, j) &&
                          db_read_field(nullptr, FIELD_PAIR_B_ENABLED, static_cast<u16>(j), 0, 8, false,
                                        false) != 0
                      ? 1
                      : 0;
    return true;
}

u32 band_of(u32 frequency) {
    const u16 band = rf_band_index(frequency);
    return band < g_band_count ? band : 0;
}

void monitor_report(Monitor &m, s16 average, u8 state, u8 reason) {
    if (m.callback != nullptr) {
        m.callback(average, state, reason);
    }
}

void monitor_timeout_call(void *payload) {
    RfMonCallback cb;
    std::memcpy(&cb, payload, sizeof cb);
    for (Monitor &m : g_mon) {
        if (m.callback == cb) {
            m.index = 0;
            m.full = 0;
            monitor_report(m, RF_MON_TIMEOUT_AVERAGE, 0, 3);
        }
    }
}

void monitor_timeout(uintptr_t *arg) {
    void *payload = msg_alloc_call(TASK_IO_HI, monitor_timeout_call, sizeof(RfMonCallback));
    std::memcpy(payload, arg, sizeof(RfMonCallback));
    msg_post(TASK_IO_HI);
}

struct MonitorRequest {
    s16 high;
    s16 low;
    u32 source;
    u32 window_ms;
    u32 repeat_ms;
    u32 timeout_ms;
    RfMonCallback callback;
};

void monitor_add_call(void *payload) {
    MonitorRequest r;
    std::memcpy(&r, payload, sizeof r);
    Monitor *free_slot = nullptr;
    for (Monitor &m : g_mon) {
        if (m.callback == r.callback) {
            return;
        }
        if (m.callback == nullptr && free_slot == nullptr) {
            free_slot = &m;
        }
    }
    if (free_slot == nullptr) {
        evlog_record(RF_MON_EVLOG_NO_SLOT, SYS_HERE(), 0, 0);
        return;
    }
    u32 n = (r.window_ms + RF_MON_SAMPLE_MS / 2) / RF_MON_SAMPLE_MS;
    n = n < 1 ? 1 : n > RF_MON_WINDOW_MAX ? RF_MON_WINDOW_MAX : n;
    u32 repeat = (r.repeat_ms + RF_MON_SAMPLE_MS / 2) / RF_MON_SAMPLE_MS;
    if (r.repeat_ms != 0 && repeat == 0) {
        repeat = 1;
    }
    Monitor &m = *free_slot;
    m = Monitor{};
    m.callback = r.callback;
    m.high = r.high;
    m.low = r.low;
    m.source = r.source;
    m.window = static_cast<u16>(n);
    m.samples = static_cast<s16 *>(mem_alloc(n * sizeof(s16)));
    m.repeat = static_cast<u16>(repeat);
    m.last_average = RF_MON_AVERAGE_START;
    m.timeout_ms = r.timeout_ms;
    if (r.timeout_ms != 0) {
        m.timer = tmr_create_callback_arg(monitor_timeout, reinterpret_cast<uintptr_t>(r.callback));
        if (m.timer != nullptr) {
            tmr_start(m.timer, r.timeout_ms);
        }
    }
}

void monitor_free(Monitor &m) {
    if (m.timer != nullptr) {
        tmr_delete(&m.timer);
    }
    if (m.samples != nullptr) {
        mem_free(m.samples);
    }
    m = Monitor{};
}

void monitor_sample(Monitor &m, s16 sample) {
    m.samples[m.index++] = sample;
    if (m.timer != nullptr) {
        tmr_start(m.timer, m.timeout_ms);
    }
    bool first = false;
    if (m.index >= m.window) {
        m.index = 0;
        m.full = 1;
        if (m.first_done == 0) {
            first = true;
        }
    }
    if (m.full == 0) {
        return;
    }
    s32 sum = 0;
    for (u32 i = 0; i < m.window; ++i) {
        sum += m.samples[i];
    }
    const s16 average = static_cast<s16>(sum / static_cast<s32>(m.window));
    m.last_average = average;
    if (first) {
        m.first_done = 1;
        m.state = m.low < average ? 1 : 0;
        monitor_report(m, average, m.state, 0);
        m.countdown = m.repeat;
        return;
    }
    if (m.state == 1 && average < m.low) {
        m.state = 0;
        monitor_report(m, average, 0, 2);
    } else if (m.state == 0 && average > m.high) {
        m.state = 1;
        monitor_report(m, average, 1, 2);
    }
    if (m.repeat != 0) {
        if (m.countdown <= 1) {
            m.countdown = m.repeat;
            monitor_report(m, average, m.state, 1);
        } else {
            --m.countdown;
        }
    }
}

}  // namespace

void rf_det_init(void) {
    rf_mon_list_init();
    {
        KSchedGuard guard;
        std::memset(g_status, 0, sizeof g_status);
        std::memset(g_det, 0, sizeof g_det);
    }
    g_band_count = 0;
    u32 bands = db_is_open(LEVEL_DB) ? db_record_count(nullptr, RECORD_BANDS) : 0;
    bands = bands > RF_DET_BANDS ? RF_DET_BANDS : bands;
    for (u32 j = 0; j < bands && load_band(j); ++j) {
        g_band_count = j + 1;
    }
    if (g_band_count == 0) {
        if (bands > 0) {
            evlog_record(RF_DET_EVLOG_CONFIG, SYS_HERE(), bands, 0);
        }
        band_defaults();
        g_band_count = 1;
    }
    RfDetectorSetup setup{};
    setup.use_band_thresholds = 1;
    rf_det_configure(setup, 0);
}

void rf_det_configure(const RfDetectorSetup &setup, u32 band) {
    if (band >= g_band_count) {
        band = 0;
    }
    DetectorBand &b = g_bands[band];
    s16 pairs[2 * RF_DET_MAX] = {};
    u16 kinds[RF_DET_MAX] = {};
    u32 n = 0;
    u32 wanted = 0;
    auto add = [&](u32 kind, s16 low, s16 high) {
        ++wanted;
        if (n < RF_DET_MAX) {
            pairs[2 * n] = low;
            pairs[2 * n + 1] = high;
            kinds[n] = static_cast<u16>(kind);
            ++n;
        }
    };
    {
        KSchedGuard guard;
        g_sq_index = setup.squelch_level;
    }
    if (setup.squelch_detector_on != 0) {
        if (b.selected < SELECTABLE) {
            const Pair &p = b.selectable[b.selected];
            add(0, static_cast<s16>(p.threshold - p.hysteresis), p.threshold);
        } else {
            add(0, -119, -115);
        }
    }
    if (setup.level_monitor_on != 0) {
        if (b.override_armed != 0) {
            add(1, static_cast<s16>(b.override_pair.threshold - b.override_pair.hysteresis),
                b.override_pair.threshold);
            b.override_armed = 0;
        } else {
            const u32 k = setup.squelch_level < LEVELS ? setup.squelch_level : 0;
            const s16 t = setup.use_band_thresholds != 0 ? b.sq_level[k] : setup.explicit_threshold;
            add(1, static_cast<s16>(t - b.sq_hyst[k]), t);
        }
    }
    if (setup.adjust != 0) {
        const s16 high = setup.use_band_thresholds != 0 ? b.a.threshold : setup.explicit_threshold;
        add(2, static_cast<s16>(high - b.a.hysteresis), high);
    }
    if (b.b_enabled != 0) {
        add(4, static_cast<s16>(b.b.threshold - b.b.hysteresis), b.b.threshold);
    }
    if (wanted > RF_DET_MAX) {
        evlog_record(RF_DET_EVLOG_TOO_MANY, SYS_HERE(), wanted, 0);
    }
    {
        KSchedGuard guard;
        g_count = static_cast<u16>(n);
        for (u32 i = 0; i < RF_DET_MAX; ++i) {
            g_kind[i] = i < n ? kinds[i] : RF_DET_KIND_NONE;
        }
    }
    for (u32 i = 0; i < 2 * n; ++i) {
        pairs[i] = static_cast<s16>(pairs[i] * 10);
    }
    rf_meas_thresholds_start(static_cast<u16>(band), pairs, kinds, static_cast<u16>(n));
}

void rf_det_configure_for_freq(const RfDetectorSetup &setup, u32 frequency) {
    rf_det_configure(setup, band_of(frequency));
}

void rf_det_override(s16 threshold, u16 hysteresis, u32 frequency) {
    DetectorBand &b = g_bands[band_of(frequency)];
    b.override_pair = {threshold, hysteresis};
    b.override_armed = 1;
}

void rf_det_level_reset(u32 frequency) { g_bands[band_of(frequency)].selected = RF_DET_LEVEL_NONE; }

void rf_det_level_select(u32 level, u32 frequency) {
    if (level >= SELECTABLE) {
        fatal(level, 0, SYS_HERE());
    }
    DetectorBand &b = g_bands[band_of(frequency)];
    if (b.selected >= SELECTABLE || b.selectable[level].threshold < b.selectable[b.selected].threshold) {
        b.selected = level;
    }
}

void rf_det_on_report(u16 a, u32 b, u16 bits) {
    StatusObserver copy[RF_STATUS_OBSERVERS];
    u32 state[KINDS];
    {
        KSchedGuard guard;
        for (u32 &s : g_state) {
            s = 0;
        }
        for (u32 i = 0; i < g_count; ++i) {
            if (g_kind[i] < KINDS) {
                g_state[g_kind[i]] = (bits & (1u << i)) != 0 ? 2 : 1;
            }
        }
        std::memcpy(copy, g_status, sizeof copy);
        std::memcpy(state, g_state, sizeof state);
    }
    const bool all = rf_meas_reporting_active() != 0;
    for (const StatusObserver &o : copy) {
        if (o.callback == nullptr || (o.enabled == 0 && !all) || (o.filter != 0 && o.filter != b)) {
            continue;
        }
        if (o.kind < KINDS) {
            o.callback(a, b, o.kind, state[o.kind]);
        } else {
            o.callback(a, b, RF_STATUS_KIND_OTHER, 0);
        }
    }
}

void rf_det_on_change(u16 a, u32 b, u16 changed, u16 bits) {
    DetObserver copy[RF_DET_OBSERVERS];
    u32 kinds[RF_DET_MAX];
    u32 count = 0;
    {
        KSchedGuard guard;
        for (u32 i = 0; i < g_count; ++i) {
            if ((changed & (1u << i)) != 0 && g_kind[i] < KINDS) {
                g_state[g_kind[i]] = (bits & (1u << i)) != 0 ? 2 : 1;
            }
        }
        std::memcpy(copy, g_det, sizeof copy);
        std::memcpy(kinds, g_kind, sizeof kinds);
        count = g_count;
    }
    if (rf_meas_reporting_active() == 0) {
        return;
    }
    const bool low_power = rf_power_mode_get() == static_cast<s32>(POWER_MODE_LOW);
    for (u32 i = 0; i < count && kinds[i] != RF_DET_KIND_NONE; ++i) {
        if ((changed & (1u << i)) == 0 || (kinds[i] != 1 && kinds[i] != 2 && low_power)) {
            continue;
        }
        for (const DetObserver &o : copy) {
            if (o.callback != nullptr && o.kind == kinds[i]) {
                o.callback(a, b, (static_cast<u32>(bits) >> i) & 1u);
            }
        }
    }
}

u32 rf_det_kind_state(u32 kind) { return kind < KINDS ? g_state[kind] : 0; }

void rf_status_observer_set(RfStatusObserver callback, u32 filter, u32 kind, u8 enabled) {
    KSchedGuard guard;
    const u32 stored = kind == 6 ? 1 : kind;
    StatusObserver *slot = nullptr;
    for (StatusObserver &o : g_status) {
        if (o.callback == callback) {
            slot = &o;
            break;
        }
    }
    for (u32 i = 0; slot == nullptr && i < RF_STATUS_OBSERVERS; ++i) {
        if (g_status[i].callback == nullptr) {
            slot = &g_status[i];
        }
    }
    if (slot == nullptr) {
        fatal(RF_STATUS_OBSERVERS, 0, SYS_HERE());
    }
    *slot = {enabled, filter, stored, callback};
}

void rf_status_observer_remove(RfStatusObserver callback) {
    KSchedGuard guard;
    for (StatusObserver &o : g_status) {
        if (o.callback == callback) {
            o = StatusObserver{};
        }
    }
}

void rf_det_observer_add(u32 kind, RfDetObserver callback) {
    KSchedGuard guard;
    for (const DetObserver &o : g_det) {
        if (o.kind == kind && o.callback == callback) {
            return;
        }
    }
    for (DetObserver &o : g_det) {
        if (o.callback == nullptr) {
            o = {kind, callback};
            return;
        }
    }
    fatal(RF_DET_OBSERVERS, kind, SYS_HERE());
}

void rf_det_observer_remove(u32 kind, RfDetObserver callback) {
    KSchedGuard guard;
    for (DetObserver &o : g_det) {
        if (o.kind == kind && o.callback == callback) {
            o = DetObserver{};
        }
    }
}

void rf_mon_add(s16 high, s16 low, u32 source, u32 window_ms, u32 repeat_ms, u32 timeout_ms,
                RfMonCallback callback) {
    const MonitorRequest r = {high, low, source, window_ms, repeat_ms, timeout_ms, callback};
    void *payload = msg_alloc_call(TASK_IO_HI, monitor_add_call, sizeof r);
    std::memcpy(payload, &r, sizeof r);
    msg_post(TASK_IO_HI);
}

void rf_mon_remove(RfMonCallback callback) {
    for (Monitor &m : g_mon) {
        if (m.callback == callback) {
            monitor_free(m);
        }
    }
}

void rf_mon_sample(u32 source, s16 sample) {
    for (Monitor &m : g_mon) {
        if (m.callback != nullptr && m.source == source) {
            monitor_sample(m, sample);
        }
    }
}

void rf_mon_list_init(void) { rf_mon_list_destroy(); }

void rf_mon_list_destroy(void) {
    for (Monitor &m : g_mon) {
        if (m.callback != nullptr) {
            monitor_free(m);
        }
    }
}

u32 rf_mon_count(void) {
    u32 n = 0;
    for (const Monitor &m : g_mon) {
        n += m.callback != nullptr ? 1 : 0;
    }
    return n;
}

void rf_get_rssi_raw(RfRssiRaw *out) {
    const u32 v = rf_read_cmd43_values();
    out->first = static_cast<u16>(v >> 16);
    out->second = static_cast<u16>(v);
}

u16 rf_get_rssi_cached(void) { return rf_meas_rssi(); }
// The detectors' states of the last report, two bits a kind (kind k at bits 2k and 2k + 1):
// 0 not reported, 1 below, 2 above.
u32 rf_get_status_word(void) {
    u32 word = 0;
    KSchedGuard guard;
    for (u32 k = 0; k < KINDS; ++k) {
        word |= (g_state[k] & 3u) << (2 * k);
    }
    return word;
}

// Kinds 0 to 3 of the status word: 0 until a detector report has come.
u8 rf_status_byte(void) { return static_cast<u8>(rf_get_status_word()); }

// A channel's word is its frequency in Hz, which the status records and reports carry.
u32 rf_get_channel_word(const RfRxChannel *channel) { return rf_rxchan_get_frequency(channel); }

void rf_rx_stop_detect(void) {
    rf_meas_reporting_off();
    fpga_level_set(0, 0);
}

void rf_rx_start_detect(void) {
    fpga_level_set(0, 0);
    rf_meas_reporting_on();
}
