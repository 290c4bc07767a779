// radio_hw/rf_ref.cpp
#include "radio_hw/rf_ref.h"

#include "BaseLibrary/numeric.h"
#include "board/gpio.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_sup.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kDspClockHz = 24'576'000;
constexpr u32 kDspClock1Hz = 24'572'805;
constexpr u64 kRefWordScale = u64{1} << 28;
constexpr u32 kNcoDeviationHz = 7000;
constexpr u16 kNcoFixed = 34'062;

// Mode 0 defaults.
constexpr u32 kDefaultRefMode0 = 107'000'000;
constexpr u32 kDefaultOsc = 26'000'000;
// Mode 1 default.
constexpr u32 kDefaultRefMode1 = 52'000'000;

struct RefPathRow {
    u32 osc;
    u32 ref;
    u8 doubler;
    u16 pre_divider;
    u8 multiplier;
    u8 mult_high;
    u32 num;
    u32 den;
};
constexpr RefPathRow kPathRows[RF_REF_PATH_ROWS] = {
    {26'000'000, 52'000'000, 2, 1, 1, 0, 2, 1},   {26'000'000, 182'000'000, 1, 1, 7, 1, 7, 1},
    {52'000'000, 34'666'667, 2, 3, 1, 0, 2, 3},   {52'000'000, 69'333'333, 1, 3, 4, 0, 4, 3},
    {52'000'000, 78'000'000, 1, 2, 3, 0, 3, 2},   {52'000'000, 86'666'667, 1, 3, 5, 0, 5, 3},
    {52'000'000, 91'000'000, 1, 4, 7, 0, 7, 4},   {52'000'000, 104'000'000, 2, 1, 1, 0, 2, 1},
    {52'000'000, 121'333'333, 1, 3, 7, 1, 7, 3},  {52'000'000, 138'666'667, 1, 3, 8, 1, 8, 3},
    {52'000'000, 156'000'000, 1, 3, 9, 1, 9, 3},  {50'000'000, 100'000'000, 2, 1, 1, 0, 2, 1},
};

struct RefEntry {
    u32 ref;  // nominal synthesizer reference F
    u32 osc;  // X
    s32 tx_offset;
    s32 rx_offset;
    u32 nominal_row;
    u32 current_row;
};

u32 g_mode = RF_REF_MODE_NONE;
// Mode 0.
u32 g_ref = kDefaultRefMode0;
u32 g_osc = kDefaultOsc;
s32 g_tx_offset = 0;
s32 g_rx_offset = 0;
u32 g_tx_base = kDefaultOsc;
u32 g_rx_base = kDefaultOsc;
// Mode 1.
RefEntry g_entries[RF_BAND_MAX];
u16 g_entry_count = 0;

// Calibration curves and plan values.
struct BandCal {
    u8 set;
    u32 freqs[RF_CAL_POINTS];
    PwlEntry gain[RF_CAL_POINTS];
    PwlEntrySigned offset[RF_CAL_POINTS];
    u16 plan_a;
    u16 plan_b;
};
BandCal g_cal[RF_CAL_BANDS];
s16 g_adjust = 0;

constexpr u32 kDefaultCalFreqs[RF_CAL_POINTS] = {400'000'000, 417'500'000, 435'000'000,
                                                 452'500'000, 470'000'000};
constexpr u32 kDefaultGainY[RF_CAL_POINTS] = {0, 63, 126, 189, 252};
constexpr s32 kDefaultOffsetY[RF_CAL_POINTS] = {0, 10, 20, 30, 40};
constexpr u16 kDefaultPlanA = 1570;
constexpr u16 kDefaultPlanB = 220;

// Front-end gain table.
struct GainTable {
    u16 levels[RF_CAL_POINTS];  // mV
    u16 values[RF_CAL_POINTS];
};
GainTable g_gain[RF_CAL_BANDS];
constexpr GainTable kDefaultGain = {{1000, 1400, 1495, 1565, 1812}, {430, 120, 60, 30, 0}};

u32 read_or(u32 id, u16 instance, u8 width, bool is_signed, u32 fallback) {
    if (!db_has_instance(nullptr, id, instance)) {
        return fallback;
    }
    return db_read_field(nullptr, id, instance, 0, width, is_signed, false);
}

// Exactly RF_CAL_POINTS elements of an array field, else false.
bool read_five(u32 id, u16 instance, u8 format, void *out) {
    if (!db_has_instance(nullptr, id, instance) ||
        db_field_element_count(nullptr, id, instance) != RF_CAL_POINTS) {
        return false;
    }
    return db_read_array(nullptr, id, instance, RF_CAL_POINTS, format, out, false) ==
           RF_CAL_POINTS;
}

[[noreturn]] void bad_mode(const void *caller) { fatal(g_mode, board_rf_band(), caller); }

void require_mode(const void *caller) {
    if (g_mode > 1) {
        bad_mode(caller);
    }
}

u64 div_round(u64 x, u64 y) { return (x + y / 2) / y; }

void recompute_bases(void) {
    g_tx_base = static_cast<u32>(static_cast<s64>(g_osc) - g_tx_offset);
    g_rx_base = static_cast<u32>(static_cast<s64>(g_osc) - g_rx_offset);
}

u32 row_for(u32 osc, u32 ref) {
    for (u32 r = 0; r < RF_REF_PATH_ROWS; ++r) {
        if (kPathRows[r].osc == osc && kPathRows[r].ref == ref) {
            return r;
        }
    }
    return RF_REF_ROW_NONE;
}

void load_mode0(void) {
    g_ref = read_or(RF_CFG_SYNTH_REF, 0, 32, false, kDefaultRefMode0);
    g_osc = read_or(RF_CFG_OSC_FREQ, 0, 32, false, kDefaultOsc);
    g_tx_offset = static_cast<s32>(read_or(RF_CFG_TX_OFFSET, 0, 32, true, 0));
    g_rx_offset = static_cast<s32>(read_or(RF_CFG_RX_OFFSET, 0, 32, true, 0));
    recompute_bases();
}

void load_mode1(void) {
    u16 count = db_is_open(0) ? db_record_count(nullptr, RF_CFG_BAND_RECORD) : 0;
    if (count > RF_BAND_MAX) {
        evlog_record(RF_REF_EVLOG_ENTRIES_CAP, SYS_HERE(), count, RF_BAND_MAX);
        count = RF_BAND_MAX;
    }
    if (count == 0) {
        count = 1;
    }
    const u32 ref = read_or(RF_CFG_SYNTH_REF, 0, 32, false, kDefaultRefMode1);
    for (u16 n = 0; n < count; ++n) {
        RefEntry &e = g_entries[n];
        e.ref = ref;
        e.osc = read_or(RF_CFG_OSC_FREQ, n, 32, false, kDefaultOsc);
        e.tx_offset = static_cast<s32>(read_or(RF_CFG_TX_OFFSET, n, 32, true, 0));
        e.rx_offset = static_cast<s32>(read_or(RF_CFG_RX_OFFSET, n, 32, true, 0));
        const u32 row = row_for(e.osc, e.ref);
        e.nominal_row = row == RF_REF_ROW_NONE ? 0 : row;
        e.current_row = e.nominal_row;
    }
    g_entry_count = count;
}

RefEntry &entry_of_band(u16 band) { return g_entries[band < g_entry_count ? band : 0]; }

// The path row of an entry for offset o: the current row when it fits, else the first match,
// which becomes current; RF_REF_ROW_NONE when none fits.
u32 select_row(RefEntry &e, s32 o) {
    const u32 want = static_cast<u32>(static_cast<s64>(e.ref) + o);
    if (kPathRows[e.current_row].ref == want && kPathRows[e.current_row].osc == e.osc) {
        return e.current_row;
    }
    const u32 row = row_for(e.osc, want);
    if (row != RF_REF_ROW_NONE) {
        e.current_row = row;
    }
    return row;
}

// The row for a setting or a reference, falling back to the nominal row and offset 0.
u32 usable_row(RefEntry &e, s32 *offset, s32 line, u16 band) {
    u32 row = *offset == 0 ? e.current_row : select_row(e, *offset);
    if (row == RF_REF_ROW_NONE) {
        evlog_record(line, SYS_HERE(), band, static_cast<u32>(*offset));
        row = e.nominal_row;
        *offset = 0;
    }
    return row;
}

u16 chip_reg(u32 reg) {
    const RfChipReg *image = rf_chip_image();
    for (u32 i = 0; i < RF_CHIP_REGS; ++i) {
        if (image[i].reg == reg) {
            return image[i].value;
        }
    }
    return 0;
}

u16 cal_band(u32 f) {
    const u16 i = rf_band_index(f);
    return i < RF_CAL_BANDS ? i : 0;
}

u32 largest_pow2_at_most(u64 v) {
    u32 p = 1;
    while (u64{p} * 2 <= v && p < (u32{1} << 31)) {
        p *= 2;
    }
    return p;
}

u32 dsp_clock_pow2(u32 osc) { return largest_pow2_at_most(u64{kDspClockHz} * 512 / osc); }

// round(a × 7000 × 2^25 / x) without a 64-bit overflow (a × 7000 × 2^25 exceeds 64 bits).
u64 nco_scale(u64 a, u32 x) {
    const u64 ad = a * kNcoDeviationHz;
    const u64 q = ad / x;
    const u64 r = ad % x;
    return (q << 25) + ((r << 25) + x / 2) / x;
}

bool build_curves(BandCal &c, const u32 *gain_x, const u32 *gain_y, const u32 *freqs,
                  const s32 *offset_y) {
    s32 fx[RF_CAL_POINTS];
    for (u32 k = 0; k < RF_CAL_POINTS; ++k) {
        fx[k] = static_cast<s32>(freqs[k]);
        c.freqs[k] = freqs[k];
    }
    return sys_pwl_build(RF_CAL_POINTS, gain_x, gain_y, c.gain) != 0 &&
           sys_pwl_build_signed(RF_CAL_POINTS, fx, offset_y, c.offset) != 0;
}

void set_default_cal(void) {
    for (BandCal &c : g_cal) {
        c = BandCal{};
    }
    build_curves(g_cal[0], kDefaultCalFreqs, kDefaultGainY, kDefaultCalFreqs, kDefaultOffsetY);
    g_cal[0].set = 1;
    g_cal[0].plan_a = kDefaultPlanA;
    g_cal[0].plan_b = kDefaultPlanB;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reference.

void rf_ref_init(void) {
    const u32 code = board_rf_band();
    if (code == 2) {
        g_mode = 0;
        load_mode0();
    } else if (code == 3) {
        g_mode = 1;
        load_mode1();
    } else {
        fatal(RF_REF_MODE_NONE, code, SYS_HERE());
    }
}

u32 rf_ref_mode(void) { return g_mode; }

u32 rf_ref_synth_freq(u32 is_tx, u16 band, s32 offset) {
    require_mode(SYS_HERE());
    if (g_mode == 0) {
        return static_cast<u32>(static_cast<s64>(g_ref) + offset);
    }
    RefEntry &e = entry_of_band(band);
    const u32 row = usable_row(e, &offset, RF_REF_EVLOG_ROW_SYNTH, band);
    const s32 cal = is_tx != 0 ? e.tx_offset : e.rx_offset;
    const s32 shift = cal * static_cast<s32>(kPathRows[row].num) / static_cast<s32>(kPathRows[row].den);
    return static_cast<u32>(offset + static_cast<s32>(e.ref) - shift);
}

namespace {

void fill_part_mode0(u32 is_tx, u32 frequency, s32 offset, RfRefPart *part) {
    const u32 base = is_tx != 0 ? g_tx_base : g_rx_base;
    const u64 ref = static_cast<u64>(static_cast<s64>(g_ref) + offset);
    if (base == 0) {
        evlog_record(RF_REF_EVLOG_BASE_ZERO, SYS_HERE(), is_tx, static_cast<u32>(offset));
        part->ref_word = 0;
    } else {
        part->ref_word = static_cast<u32>(div_round(ref * kRefWordScale, base));
    }
    part->nco_word = 0;
    if (is_tx != 0 && frequency != 0) {
        u64 m = 0;
        if (g_osc == 0) {
            evlog_record(RF_REF_EVLOG_OSC_ZERO, SYS_HERE(), g_mode, 0);
        } else {
            m = 8 * nco_scale(ref, g_osc);
        }
        const u64 word = div_round(m, frequency);
        part->nco_word = static_cast<u16>(word > 0xFFFF ? 0xFFFF : word);
    }
    part->offset = offset;
}

void fill_part_mode1(s32 offset, RfRefPart *part, u16 band) {
    RefEntry &e = entry_of_band(band);
    const u32 row = usable_row(e, &offset, RF_REF_EVLOG_ROW_PART, band);
    const RefPathRow &p = kPathRows[row];
    part->doubler = p.doubler;
    part->mult_high = p.mult_high;
    part->multiplier = p.multiplier;
    part->pre_divider = p.pre_divider;
    part->reg9 = static_cast<u16>((chip_reg(9) & 0xAFFF) | (p.doubler == 2 ? 0x1000 : 0) |
                                  (p.mult_high << 14));
    part->reg10 = static_cast<u16>((chip_reg(10) & ~0xF80u) | (u32{p.multiplier} << 7));
    part->reg12 = static_cast<u16>((chip_reg(12) & 0xF000) | (p.pre_divider & 0xFFF));
    part->zero = 0;
    part->offset = offset;
}

}  // namespace

void rf_ref_rx_part(s32 offset, RfRefPart *part, u16 band) {
    require_mode(SYS_HERE());
    if (g_mode == 0) {
        fill_part_mode0(0, 0, offset, part);
    } else {
        fill_part_mode1(offset, part, band);
    }
}

void rf_ref_tx_part(u32 frequency, s32 offset, RfRefPart *part, u16 band) {
    require_mode(SYS_HERE());
    if (g_mode == 0) {
        fill_part_mode0(1, frequency, offset, part);
    } else {
        fill_part_mode1(offset, part, band);
    }
}

u32 rf_ref_osc_freq(void) {
    require_mode(SYS_HERE());
    return g_mode == 0 ? g_osc : g_entries[0].osc;
}

u32 rf_ref_nominal(void) {
    require_mode(SYS_HERE());
    return g_mode == 0 ? g_ref : g_entries[0].ref;
}

void rf_ref_set_tx_offset(s32 value, u32 frequency) {
    require_mode(SYS_HERE());
    if (g_mode == 0) {
        g_tx_offset = value;
        recompute_bases();
    } else {
        entry_of_band(rf_band_index(frequency)).tx_offset = value;
    }
}

s32 rf_ref_get_tx_offset(u32 frequency) {
    require_mode(SYS_HERE());
    return g_mode == 0 ? g_tx_offset : entry_of_band(rf_band_index(frequency)).tx_offset;
}

void rf_ref_set_rx_offset(s32 value, u32 frequency) {
    require_mode(SYS_HERE());
    if (g_mode == 0) {
        g_rx_offset = value;
        recompute_bases();
    } else {
        entry_of_band(rf_band_index(frequency)).rx_offset = value;
    }
}

s32 rf_ref_get_rx_offset(u32 frequency) {
    require_mode(SYS_HERE());
    return g_mode == 0 ? g_rx_offset : entry_of_band(rf_band_index(frequency)).rx_offset;
}

s32 rf_ref_offset_of_part(const RfRefPart *part) { return part->offset; }

void rf_ref_ratio_of_part(const RfRefPart *part, u32 *num, u32 *den) {
    require_mode(SYS_HERE());
    if (g_mode == 0) {
        *num = part->ref_word;
        *den = static_cast<u32>(kRefWordScale);
    } else {
        *num = u32{part->doubler} * part->multiplier;
        *den = part->pre_divider;
    }
}

// ---------------------------------------------------------------------------------------------
// NCO and DSP clocks.

u16 rf_nco_word(u32 hz) {
    require_mode(SYS_HERE());
    if (g_mode != 0 || g_osc == 0) {
        return 0;
    }
    return static_cast<u16>(div_round(u64{hz} * kRefWordScale, g_osc));
}

u16 rf_nco_hz(u16 word) {
    require_mode(SYS_HERE());
    if (g_mode != 0) {
        return 0;
    }
    return static_cast<u16>((u64{g_osc} * word) >> 28);
}

u16 rf_nco_fixed(void) {
    require_mode(SYS_HERE());
    return g_mode == 0 ? kNcoFixed : 0;
}

void rf_dsp_clock_ratio(u32 *den, u32 *num) {
    const u32 x = rf_ref_osc_freq();
    if (x == 0) {
        evlog_record(RF_REF_EVLOG_OSC_ZERO, SYS_HERE(), g_mode, 0);
        *den = 0;
        *num = 0;
        return;
    }
    const u32 p = dsp_clock_pow2(x);
    *den = p * 32768;
    *num = static_cast<u32>(div_round(u64{x} * p * 32768, kDspClockHz));
}

u32 rf_clock_divider_word(u32 c, s32 offset) {
    const s64 xo = static_cast<s64>(rf_ref_osc_freq()) - offset;
    if (xo <= 0 || c == 0) {
        evlog_record(RF_REF_EVLOG_OSC_ZERO, SYS_HERE(), g_mode, static_cast<u32>(offset));
        return 0;
    }
    const u32 p = largest_pow2_at_most(u64{c} * 512 / static_cast<u64>(xo));
    const u64 e = static_cast<u64>(xo) * p;
    u64 whole = e / c;
    u64 fraction = div_round((e % c) * 32768, c);
    if (fraction > 0x7FFF) {
        // A remainder within half a step of c rounds up to a whole: carry it.
        fraction -= 0x8000;
        ++whole;
    }
    return (u32{p - 1} << 24) | static_cast<u32>((whole & 0x1FF) << 15) |
           static_cast<u32>(fraction);
}

void rf_clock_apply_offset(s32 offset) {
    const u32 x = rf_ref_osc_freq();
    if (x == 0) {
        evlog_record(RF_REF_EVLOG_OSC_ZERO, SYS_HERE(), g_mode, 0);
        return;
    }
    const s32 q = static_cast<s32>(kDspClockHz / dsp_clock_pow2(x));
    const s64 trim = sys_div_round64(-static_cast<s64>(offset) * 32768, q);
    fpga_write_field(11, 8, 16, static_cast<u32>(trim) & 0xFF);
    fpga_write_field(14, 32, 0, rf_clock_divider_word(kDspClockHz, offset));
    fpga_write_field(15, 32, 0, rf_clock_divider_word(kDspClock1Hz, offset));
}

// ---------------------------------------------------------------------------------------------
// Calibration curves.

void rf_cal_load(void) {
    set_default_cal();
    g_adjust = 0;
    if (!db_is_open(0)) {
        return;
    }
    u16 count = db_record_count(nullptr, RF_CFG_CAL_RECORD);
    if (count > RF_CAL_BANDS) {
        evlog_record(RF_REF_EVLOG_CAL_CAP, SYS_HERE(), count, RF_CAL_BANDS);
        count = RF_CAL_BANDS;
    }
    if (count == 0) {
        return;
    }
    BandCal loaded[RF_CAL_BANDS] = {};
    for (u16 n = 0; n < count; ++n) {
        u32 gain_x[RF_CAL_POINTS];
        u32 gain_y[RF_CAL_POINTS];
        u32 freqs[RF_CAL_POINTS];
        s32 offset_y[RF_CAL_POINTS];
        if (!read_five(RF_CFG_CAL_GAIN_X, n, DB_OUT_32, gain_x) ||
            !read_five(RF_CFG_CAL_GAIN_Y, n, DB_OUT_32, gain_y) ||
            !read_five(RF_CFG_CAL_FREQS, n, DB_OUT_32, freqs) ||
            !read_five(RF_CFG_CAL_OFFSET_Y, n, DB_OUT_32 | DB_OUT_SIGNED, offset_y)) {
            return;  // a short array: the defaults stand
        }
        if (!build_curves(loaded[n], gain_x, gain_y, freqs, offset_y)) {
            // Points that do not ascend: a patched configuration must not stop the radio.
            evlog_record(RF_REF_EVLOG_CURVE_ORDER, SYS_HERE(), n, 0);
            return;
        }
        loaded[n].set = 1;
        loaded[n].plan_a = static_cast<u16>(read_or(RF_CFG_PLAN_A, n, 16, false, 0));
        loaded[n].plan_b = static_cast<u16>(read_or(RF_CFG_PLAN_B, n, 16, false, 0));
    }
    for (u16 n = 0; n < RF_CAL_BANDS; ++n) {
        g_cal[n] = loaded[n];
    }
}

u32 rf_cal_gain(u16 band, u32 f) {
    if (band >= RF_CAL_BANDS || g_cal[band].set == 0) {
        return 0;
    }
    return sys_pwl_eval(f, RF_CAL_POINTS, g_cal[band].gain);
}

s32 rf_cal_offset(u16 band, u32 f) {
    if (band >= RF_CAL_BANDS || g_cal[band].set == 0) {
        return 0;
    }
    return sys_pwl_eval_signed(static_cast<s32>(f), RF_CAL_POINTS, g_cal[band].offset);
}

void rf_cal_send_plan(u16 band) {
    const BandCal &c = g_cal[band < RF_CAL_BANDS ? band : 0];
    const s32 a = c.plan_a;
    const s32 b = c.plan_b;
    dsp_send_cmd45(static_cast<u16>(-(g_adjust + a)), static_cast<u16>(b - a - g_adjust));
}

void rf_cal_set_plan_b(u32 f, u16 value) {
    const u16 band = cal_band(f);
    g_cal[band].plan_b = value;
    rf_cal_send_plan(band);
}

void rf_cal_set_adjust(u32 f, s16 value) {
    g_adjust = value;
    rf_cal_send_plan(cal_band(f));
}

s16 rf_cal_get_adjust(void) { return g_adjust; }

void rf_cal_reset_offsets(void) {
    constexpr s32 zero[RF_CAL_POINTS] = {};
    for (BandCal &c : g_cal) {
        if (c.set == 0) {
            continue;
        }
        s32 fx[RF_CAL_POINTS];
        for (u32 k = 0; k < RF_CAL_POINTS; ++k) {
            fx[k] = static_cast<s32>(c.freqs[k]);
        }
        if (sys_pwl_build_signed(RF_CAL_POINTS, fx, zero, c.offset) == 0) {
            fatal(0, 0, SYS_HERE());  // the points were accepted at the load
        }
    }
    g_adjust = 0;
    rf_cal_send_plan(0);
}

void rf_cal_reset_plan_a(void) {
    for (BandCal &c : g_cal) {
        c.plan_a = 0;
    }
    rf_cal_send_plan(0);
}

// ---------------------------------------------------------------------------------------------
// Front-end gain table.

void rf_gain_table_load(void) {
    const bool open = db_is_open(0);
    const u16 bands = rf_get_band_count();
    for (u16 n = 0; n < RF_CAL_BANDS; ++n) {
        g_gain[n] = kDefaultGain;
        if (!open || n >= bands) {
            continue;
        }
        GainTable t;
        if (!read_five(RF_CFG_GAIN_LEVELS, n, DB_OUT_16, t.levels)) {
            evlog_record(RF_REF_EVLOG_GAIN_LEVELS, SYS_HERE(), n, 0);
            continue;
        }
        if (!read_five(RF_CFG_GAIN_VALUES, n, DB_OUT_16, t.values)) {
            evlog_record(RF_REF_EVLOG_GAIN_VALUES, SYS_HERE(), n, 0);
            continue;
        }
        g_gain[n] = t;
    }
    rf_gain_table_send(0);
}

void rf_gain_table_send(u16 band) {
    const GainTable &t = g_gain[band < RF_CAL_BANDS ? band : 0];
    u8 levels[2 * RF_CAL_POINTS];
    u8 values[2 * RF_CAL_POINTS];
    for (u32 k = 0; k < RF_CAL_POINTS; ++k) {
        be16_put(levels + 2 * k, static_cast<u16>(fpga_level_mv_to_raw(2, t.levels[k])));
        be16_put(values + 2 * k, static_cast<u16>(-static_cast<s32>(t.values[k])));
    }
    dsp_send_cmd44(levels, values);
}

u32 rf_gain_table_set(const u16 levels[RF_CAL_POINTS], const u16 values[RF_CAL_POINTS], u32 f) {
    const u16 band = rf_band_index(f);
    if (band >= RF_CAL_BANDS) {
        return 0;
    }
    for (u32 k = 0; k < RF_CAL_POINTS; ++k) {
        g_gain[band].levels[k] = levels[k];
        g_gain[band].values[k] = values[k];
    }
    const bool reporting = rf_meas_reporting_active() != 0;
    if (reporting) {
        rf_meas_reporting_off();
    }
    rf_gain_table_send(band);
    if (reporting) {
        rf_meas_reporting_on();
    }
    return 1;
}

void rf_gain_table_get(u16 band, u16 levels[RF_CAL_POINTS], u16 values[RF_CAL_POINTS]) {
    const GainTable &t = g_gain[band < RF_CAL_BANDS ? band : 0];
    for (u32 k = 0; k < RF_CAL_POINTS; ++k) {
        levels[k] = t.levels[k];
        values[k] = t.values[k];
    }
}
