// radio_hw/rf_thr.cpp: the squelch threshold tables, the threshold requests to the DSP's
// threshold detector and the detector's result with its observers.
#include "radio_hw/rf_thr.h"

#include "BaseLibrary/numeric.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/rf_band.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 THR_DB = 0;
constexpr u32 FIELD_STEPS = 0x002a06;
constexpr u32 FIELD_VALUES = 0x002a07;
constexpr u32 FIELD_TABLE_STEPS = 0x002a0a;
constexpr u32 FIELD_CORRECTION[RF_THR_LEVELS] = {0x002a19, 0x002a1a, 0x002a1b};
constexpr u32 FIELD_FIXED = 0x002a1c;
constexpr u32 RECORD_BANDS = 0x002aff;
constexpr u32 RECORD_FIXED = 0x002bff;
constexpr u32 LINE_POINTS = 6;
constexpr s32 CORRECTION_STEPS[RF_THR_LEVELS] = {8, 12, 20};
constexpr u16 FIXED_DEFAULT[RF_THR_LEVELS] = {2750, 4750, 7000};
constexpr s32 QUADRATIC_L[RF_THR_LEVELS] = {343, 958, 1568};
constexpr s32 QUADRATIC_G[RF_THR_LEVELS] = {19500, 43670, 60610};

struct ThrBand {
    u8 step;
    u8 table_step[RF_THR_LEVELS];
    u32 pair_b;
    u32 pair_a;
    s16 x[LINE_POINTS];
    s16 y[LINE_POINTS];
    s16 correction[RF_THR_LEVELS][RF_THR_LEVELS];  // [level][point at steps 8, 12, 20]
    u16 pre[RF_THR_LEVELS][RF_THR_LEVELS][2];       // [step index][level] {A, B}
};

struct Tables {
    ThrBand band[RF_THR_BANDS];
    u32 bands_loaded;  // bands read from the database; 0 with the defaults only
    u16 fixed[RF_THR_FIXED_ROWS][RF_THR_LEVELS];
    u16 fixed_count;
    u8 defaults;
    SquelchRequest last;
    u8 override_armed;
    u16 override_a;
    u16 override_b;
};

Tables g;
RfThrReport g_report;
RfThrObserverFn g_observers[RF_THR_OBSERVERS_MAX];

u32 elements(u32 id, u32 instance) {
    return db_has_instance(nullptr, id, instance)
               ? db_field_element_count(nullptr, id, static_cast<u16>(instance))
               : 0;
}

u32 band_class(u32 band) { return g.bands_loaded > 0 ? rf_band_class(static_cast<u16>(band)) : 0; }

// The noise correction of level k at step s: the three-point line over steps 8, 12 and 20.
s32 correction_at(const ThrBand &b, u32 level, s32 s) {
    s32 ys[RF_THR_LEVELS];
    for (u32 i = 0; i < RF_THR_LEVELS; ++i) {
        ys[i] = b.correction[level][i];
    }
    PwlEntrySigned table[RF_THR_LEVELS];
    if (sys_pwl_build_signed(RF_THR_LEVELS, CORRECTION_STEPS, ys, table) != 1) {
        return 0;
    }
    return sys_pwl_eval_signed(s, RF_THR_LEVELS, table);
}

s32 line_at(u32 band, u32 level, s32 s) {
    const ThrBand &b = g.band[band];
    return rf_thr_line_value(band_class(band), level, s, b.x[2 * level], b.y[2 * level],
                             b.x[2 * level + 1], b.y[2 * level + 1]);
}

void precompute(u32 band) {
    ThrBand &b = g.band[band];
    for (u32 i = 0; i < RF_THR_LEVELS; ++i) {
        for (u32 j = 0; j < RF_THR_LEVELS; ++j) {
            const s32 low = line_at(band, j, b.table_step[i]);
            b.pre[i][j][1] = static_cast<u16>(low);
            b.pre[i][j][0] = static_cast<u16>(low + correction_at(b, j, b.table_step[i]));
        }
    }
    b.step = 0;
    b.pair_a = 0;
    b.pair_b = 0;
}

void load_defaults(void) {
    static constexpr s16 kX[LINE_POINTS] = {8, 20, 8, 20, 8, 20};
    static constexpr s16 kY[LINE_POINTS] = {2583, 555, 3713, 1536, 5801, 2400};
    ThrBand &b = g.band[0];
    b = ThrBand{};
    for (u32 i = 0; i < LINE_POINTS; ++i) {
        b.x[i] = kX[i];
        b.y[i] = kY[i];
    }
    b.table_step[0] = 8;
    b.table_step[1] = 12;
    b.table_step[2] = 20;
    precompute(0);
    g.defaults = 1;
}

// Band j's tables from instance j of record 0x2a; false on the first thing that does not hold.
bool load_band(u32 j) {
    ThrBand b{};
    const u32 n_steps = elements(FIELD_STEPS, j);
    if (n_steps < LINE_POINTS) {
        evlog_record(RF_THR_EVLOG_STEPS_SHORT, SYS_HERE(), j, n_steps);
        return false;
    }
    const u32 n_values = elements(FIELD_VALUES, j);
    if (n_values < LINE_POINTS) {
        evlog_record(RF_THR_EVLOG_VALUES_SHORT, SYS_HERE(), j, n_values);
        return false;
    }
    u16 x[LINE_POINTS];
    u16 y[LINE_POINTS];
    db_read_array(nullptr, FIELD_STEPS, static_cast<u16>(j), LINE_POINTS, DB_OUT_16, x, false);
    db_read_array(nullptr, FIELD_VALUES, static_cast<u16>(j), LINE_POINTS, DB_OUT_16, y, false);
    for (u32 k = 0; k < RF_THR_LEVELS; ++k) {
        if (!(y[2 * k] > y[2 * k + 1] && y[2 * k + 1] >= 1 && y[2 * k] <= 32767)) {
            return false;
        }
    }
    for (u32 i = 0; i < LINE_POINTS; ++i) {
        b.x[i] = static_cast<s16>(x[i]);
        b.y[i] = static_cast<s16>(y[i]);
    }
    for (u32 k = 0; k < RF_THR_LEVELS; ++k) {
        if (elements(FIELD_CORRECTION[k], j) < RF_THR_LEVELS) {
            return false;
        }
        u16 c[RF_THR_LEVELS];
        db_read_array(nullptr, FIELD_CORRECTION[k], static_cast<u16>(j), RF_THR_LEVELS, DB_OUT_16, c,
                      false);
        for (u32 i = 0; i < RF_THR_LEVELS; ++i) {
            b.correction[k][i] = static_cast<s16>(c[i]);
        }
    }
    if (elements(FIELD_TABLE_STEPS, j) < RF_THR_LEVELS) {
        return false;
    }
    db_read_array(nullptr, FIELD_TABLE_STEPS, static_cast<u16>(j), RF_THR_LEVELS, DB_OUT_8,
                  b.table_step, false);
    for (u8 s : b.table_step) {
        if (s < 4 || s > 24) {
            return false;
        }
    }
    g.band[j] = b;
    precompute(j);
    return true;
}

void load_fixed(void) {
    g.fixed_count = 0;
    const u32 n = db_is_open(THR_DB) ? db_record_count(nullptr, RECORD_FIXED) : 0;
    if (n > RF_THR_FIXED_ROWS) {
        // More rows than the table holds: a patched configuration keeps the built-in row.
        evlog_record(RF_THR_EVLOG_FIXED_ROWS, SYS_HERE(), n, RF_THR_FIXED_ROWS);
    } else {
        for (u32 i = 0; i < n; ++i) {
            const u32 have = elements(FIELD_FIXED, i);
            if (have < RF_THR_LEVELS) {
                evlog_record(RF_THR_EVLOG_FIXED_ROW, SYS_HERE(), i, have);
                g.fixed_count = 0;
                break;
            }
            db_read_array(nullptr, FIELD_FIXED, static_cast<u16>(i), RF_THR_LEVELS, DB_OUT_16,
                          g.fixed[i], false);
            g.fixed_count = static_cast<u16>(i + 1);
        }
    }
    if (g.fixed_count == 0) {
        for (u32 k = 0; k < RF_THR_LEVELS; ++k) {
            g.fixed[0][k] = FIXED_DEFAULT[k];
        }
    }
}

u32 request_band(const SquelchRequest &r) {
    const u32 band = g.bands_loaded > 0 ? rf_band_index(r.frequency) : 0;
    const u32 count = g.bands_loaded > 0 ? g.bands_loaded : 1;
    if (band >= count) {
        fatal(r.frequency, band, SYS_HERE());
    }
    if (r.level >= RF_THR_LEVELS) {
        fatal(r.level, 0, SYS_HERE());
    }
    return band;
}

u16 fixed_value(u32 band, u32 level) {
    const u32 row = band < RF_THR_FIXED_ROWS && band < (g.fixed_count > 0 ? g.fixed_count : 1u) ? band : 0;
    return g.fixed[row][level];
}

// The five words of a request; store: keep the step and pair in the band (the request itself).
void words_of(const SquelchRequest &r, u16 w[5], bool store) {
    const u32 band = request_band(r);
    ThrBand &b = g.band[band];
    w[0] = static_cast<u16>(r.level);
    switch (r.kind) {
    case RF_THR_TABLE: {
        if (r.step > 2) {
            fatal(r.kind, r.step, SYS_HERE());
        }
        w[1] = b.pre[r.step][r.level][0];
        w[2] = b.pre[r.step][r.level][1];
        if (store) {
            b.step = b.table_step[r.step];
        }
        break;
    }
    case RF_THR_INTERPOLATED: {
        if (r.step < 8 || r.step > 20) {
            fatal(r.kind, r.step, SYS_HERE());
        }
        const s32 low = line_at(band, r.level, static_cast<s32>(r.step));
        w[2] = static_cast<u16>(low);
        w[1] = static_cast<u16>(low + correction_at(b, r.level, static_cast<s32>(r.step)));
        if (store) {
            b.step = static_cast<u8>(r.step);
            b.pair_a = w[1];
            b.pair_b = w[2];
        }
        break;
    }
    case RF_THR_FIXED:
        w[1] = fixed_value(band, r.level);
        break;
    case RF_THR_OFFSET: {
        if (r.step > 20) {
            fatal(r.kind, r.step, SYS_HERE());
        }
        const s32 v = s32{fixed_value(band, r.level)} + 5000 - 500 * static_cast<s32>(r.step);
        w[1] = static_cast<u16>(v < 0 ? 0 : v);
        break;
    }
    default:
        fatal(r.kind, 0, SYS_HERE());
    }
    if (r.kind == RF_THR_TABLE || r.kind == RF_THR_INTERPOLATED) {
        w[3] = RF_THR_TABLE_WORD3;
        w[4] = RF_THR_TABLE_WORD4;
    } else {
        w[2] = RF_THR_FIXED_WORD2;
        w[3] = RF_THR_FIXED_WORD3;
        w[4] = RF_THR_FIXED_WORD4;
    }
}

}  // namespace

s16 rf_thr_line_value(u32 band_class, u32 level, s32 s, s16 x0, s16 y0, s16 x1, s16 y1) {
    if (band_class == RF_THR_CLASS_QUADRATIC && level < RF_THR_LEVELS) {
        if (s == x0) {
            return y0;
        }
        if (s == x1) {
            return y1;
        }
        const s32 d = (QUADRATIC_L[level] * (s * s - s32{x0} * x0) - QUADRATIC_G[level] * (s - x0)) / 100;
        return static_cast<s16>(y0 + d);
    }
    const s32 xs[2] = {x0, x1};
    const s32 ys[2] = {y0, y1};
    PwlEntrySigned table[2];
    if (sys_pwl_build_signed(2, xs, ys, table) != 1) {
        return y0;
    }
    return static_cast<s16>(sys_pwl_eval_signed(s, 2, table));
}

void rf_thr_tables_load(void) {
    g = Tables{};
    u32 bands = 0;
    if (db_is_open(THR_DB)) {
        bands = db_record_count(nullptr, RECORD_BANDS);
        bands = bands > RF_THR_BANDS ? RF_THR_BANDS : bands;
    }
    u32 loaded = 0;
    while (loaded < bands && load_band(loaded)) {
        ++loaded;
    }
    g.bands_loaded = loaded;
    if (loaded < bands || bands == 0) {
        load_defaults();  // band 0; bands loaded before a failure keep their tables
    }
    load_fixed();
    for (RfThrObserverFn &slot : g_observers) {
        slot = nullptr;
    }
}

void rf_thr_words(const SquelchRequest &request, u16 words[5]) { words_of(request, words, false); }

void rf_set_threshold(const SquelchRequest &request) {
    u16 w[5];
    words_of(request, w, true);
    g.last = request;
    if ((request.kind == RF_THR_TABLE || request.kind == RF_THR_INTERPOLATED) &&
        g.override_armed != 0) {
        w[1] = g.override_a;
        w[2] = g.override_b;
        g.override_armed = 0;
    }
    u8 bytes[10];
    for (u32 i = 0; i < 5; ++i) {
        be16_put(bytes + 2 * i, w[i]);
    }
    g_report.valid = 0;
    dsp_send_cmd74(bytes);
    dsp_send_cmd75();
}

void rf_thr_arm_override(u16 step, u16 level, u32 frequency) {
    u16 w[5];
    words_of({frequency, level, RF_THR_INTERPOLATED, step}, w, false);
    g.override_a = w[1];
    g.override_b = w[2];
    g.override_armed = 1;
}

void rf_thr_last_request(SquelchRequest *out) { *out = g.last; }

u8 rf_thr_band_step(u32 frequency) {
    const u32 band = g.bands_loaded > 0 ? rf_band_index(frequency) : 0;
    return band < RF_THR_BANDS ? g.band[band].step : 0;
}

u8 rf_thr_defaults_used(void) { return g.defaults; }

// The receive route's element 3 (the detector path) follows start and stop once the audio route
// table carries it; until then only the result and the DSP side change.
void rf_thr_start(void) {
    g_report.valid = 0;
    dsp_send_cmd75();
}

void rf_thr_stop(void) { g_report.valid = 0; }

RfThrReport *rf_thr_report_words(void) { return &g_report; }

RfThrReport rf_thr_report_get(void) { return g_report; }

void rf_thr_observer_add(RfThrObserverFn fn) {
    for (RfThrObserverFn slot : g_observers) {
        if (slot == fn) {
            return;
        }
    }
    for (RfThrObserverFn &slot : g_observers) {
        if (slot == nullptr) {
            slot = fn;
            return;
        }
    }
    evlog_record(RF_THR_EVLOG_OBSERVERS, SYS_HERE(), static_cast<u32>(reinterpret_cast<uintptr_t>(fn)),
                 0);
}

void rf_thr_observer_remove(RfThrObserverFn fn) {
    for (RfThrObserverFn &slot : g_observers) {
        if (slot == fn) {
            slot = nullptr;
        }
    }
}

void rf_thr_observers_notify(const u8 *state) {
    RfThrObserverFn copy[RF_THR_OBSERVERS_MAX];
    for (u32 i = 0; i < RF_THR_OBSERVERS_MAX; ++i) {
        copy[i] = g_observers[i];
    }
    for (RfThrObserverFn fn : copy) {
        if (fn != nullptr) {
            fn(state);
        }
    }
}
