// radio_hw/rf_synth.cpp
#include "radio_hw/rf_synth.h"

#include "board/gpio.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_vco_cal.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

u32 g_kind = RF_SYNTH_KIND_NONE;
constexpr u32 kDefaultModNumerator = 145'640'000;
u32 g_mod_numerator = kDefaultModNumerator;

u32 read_or(u32 id, u8 width, u32 fallback) {
    if (!db_has_instance(nullptr, id, 0)) {
        return fallback;
    }
    return db_read_field(nullptr, id, 0, 0, width, false, false);
}

[[noreturn]] void bad_kind(const void *caller) { fatal(g_kind, board_rf_band_code(), caller); }

u32 field_set(u32 word, u32 width, u32 shift, u32 value) {
    const u32 mask = (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1)) << shift;
    return (word & ~mask) | ((value << shift) & mask);
}

u16 saturate16(u64 value, u32 frequency) {
    if (value > 0xFFFF) {
        evlog_record(RF_SYNTH_EVLOG_WORD_B, SYS_HERE(), frequency,
                     static_cast<u32>(value > 0xFFFFFFFFu ? 0xFFFFFFFFu : value));
        return 0xFFFF;
    }
    return static_cast<u16>(value);
}

// ---------------------------------------------------------------------------------------------
// Kind A.

constexpr u32 kA_W0 = 0xE000;
constexpr u32 kA_W3 = 0x3;
constexpr u32 kA_W5 = 0x83C285;
constexpr u32 kA_W7_TX = 0x7B0C87;
constexpr u32 kA_W7_RX = 0x730C87;
constexpr u32 kA_W9 = 0x20C549;
constexpr u32 kA_W11 = 0xB;
constexpr u32 kA_W13 = 0x3C000D;
constexpr u32 kA_DEN_MAX = 0x3FFFFF;
constexpr u32 kSpurWindow = 200'000;
constexpr u32 kSpurBandLow = 600'000;
constexpr u32 kSpurBandHigh = 1'500'000;
constexpr u32 kSpurNear = 30'000;
constexpr s32 kSpurNudge = 4'000;

struct KindA {
    u32 modulus = 8;
    u32 shift = 3;
    u32 r_tx = 5;
    u32 r_rx = 5;
    u32 den = 4'194'301;
    u32 w13_tx = 0;
    u32 w13_rx = 8500;
    u32 w7_tx = 11;
    u32 w7_rx = 3;
    u32 spur_step = 50'000;
    u32 w13_high_tx = 15;
    u32 w13_high_rx = 15;
    u32 w3 = kA_W3;   // with DEN bits 0-11 at initialisation
    u32 w11 = kA_W11; // with DEN bits 12-21
    u32 last_n = 0;
    u32 last_num = 0;
    bool override_set = false;
    s32 override_offset = 0;
};
KindA g_a;

void a_den_words(void) {
    g_a.w3 = field_set(field_set(g_a.w3, 12, 4, g_a.den & 0xFFF), 1, 22, 0);
    g_a.w11 = field_set(g_a.w11, 10, 14, (g_a.den >> 12) & 0x3FF);
}

void rf_synth_init_a(void) {
    g_a = KindA{};
    g_a.modulus = read_or(RF_CFG_SYNTH_MODULUS, 16, 8);
    if (g_a.modulus != 8 && g_a.modulus != 16) {
        g_a.modulus = 8;
    }
    g_a.shift = g_a.modulus == 16 ? 4 : 3;
    g_a.r_tx = g_a.r_rx = read_or(RF_CFG_SYNTH_R, 32, 5);
    g_a.den = read_or(RF_CFG_SYNTH_DEN, 32, 4'194'301);
    if (g_a.den == 0 || g_a.den > kA_DEN_MAX) {
        g_a.den = 4'194'301;
    }
    g_a.w13_tx = read_or(RF_CFG_SYNTH_TX_W13, 32, 0);
    g_a.w13_rx = read_or(RF_CFG_SYNTH_RX_W13, 32, 8500);
    g_a.w7_tx = read_or(RF_CFG_SYNTH_TX_W7, 32, 11);
    g_a.w7_rx = read_or(RF_CFG_SYNTH_RX_W7, 32, 3);
    g_a.spur_step = read_or(RF_CFG_SYNTH_SPUR_STEP, 16, 50'000);
    a_den_words();
}

s32 a_spur_offset(u32 f, u32 f0, u32 r) {
    if (g_a.override_set) {
        return g_a.override_offset;
    }
    const u32 p = f0 / r;
    s32 offset = 0;
    if (p != 0) {
        const u32 m = f % p;
        if (!(m > kSpurWindow && m + kSpurWindow < p)) {
            offset = static_cast<s32>(g_a.spur_step);
        }
    }
    const u32 p2 = static_cast<u32>((static_cast<s64>(f0) + offset) / r);
    if (p2 != 0) {
        const u32 m2 = f % p2;
        if (m2 >= kSpurBandLow && m2 <= kSpurBandHigh) {
            const u32 q = p2 / 6;
            const u32 rem = f % q;
            if (rem <= kSpurNear || rem + kSpurNear >= q) {
                offset += kSpurNudge;
            }
        }
    }
    return offset;
}

void a_compute(u32 f, s32 *offset_out, RfFrontEndSetup *setup, u32 is_tx, u16 band) {
    RfSynthA &a = setup->a;
    a.words[RF_A_W0] = kA_W0;
    a.words[RF_A_W3] = g_a.w3;
    a.words[RF_A_W5] = kA_W5;
    a.words[RF_A_W7] = is_tx != 0 ? kA_W7_TX : kA_W7_RX;
    a.words[RF_A_W9] = kA_W9;
    a.words[RF_A_W11] = g_a.w11;
    a.words[RF_A_W13] = kA_W13;

    u32 r = is_tx != 0 ? g_a.r_tx : g_a.r_rx;
    if (r == 0) {
        r = 1;  // a zero R is refused by its setter; never divide by it
    }
    const u32 f0 = rf_ref_synth_freq(is_tx, band, 0);
    const s32 offset = a_spur_offset(f, f0, r);
    const u32 reference = rf_ref_synth_freq(is_tx, band, offset);

    u32 n = 0;
    u32 num = 0;
    rf_synth_a_divide(f, r, reference, g_a.den, &n, &num);
    a.n = n;
    a.num = num;
    a.den = g_a.den;
    a.r = static_cast<u16>(r);
    g_a.last_n = n;
    g_a.last_num = num;

    u32 w0 = a.words[RF_A_W0];
    w0 = field_set(w0, 7, 17, n >> g_a.shift);
    w0 = field_set(w0, 4, 13, n & (g_a.modulus - 1));
    w0 = field_set(w0, 12, 1, num & 0xFFF);
    a.words[RF_A_W0] = field_set(w0, 1, 0, 0);
    a.words[RF_A_W11] = field_set(a.words[RF_A_W11], 10, 4, (num >> 12) & 0x3FF);
    a.words[RF_A_W7] = field_set(a.words[RF_A_W7], 4, 16, is_tx != 0 ? g_a.w7_tx : g_a.w7_rx);
    a.words[RF_A_W3] = field_set(a.words[RF_A_W3], 6, 16, r);
    a.words[RF_A_W13] =
        field_set(a.words[RF_A_W13], 4, 18, is_tx != 0 ? g_a.w13_high_tx : g_a.w13_high_rx);
    a.words[RF_A_W13] = field_set(a.words[RF_A_W13], 14, 4, is_tx != 0 ? g_a.w13_tx : g_a.w13_rx);

    a.word_b = 0;
    if (is_tx != 0) {
        // The modulation word scales by the measured VCO sensitivity at f; a zero sensitivity or
        // a quotient beyond the 16-bit field saturates.
        const u16 v = rf_tx_sensitivity(f);
        a.word_b = v == 0 ? 0xFFFF : saturate16(g_mod_numerator / v, f);
    }
    *offset_out = offset;
}

// ---------------------------------------------------------------------------------------------
// Kind B.

struct AltRow {
    u32 osc;
    u32 ref;
    u32 r;
    u32 gain_tx;
    u32 gain_rx;
};
constexpr AltRow kAltRows[RF_SYNTH_ALT_ROWS] = {
    {26'000'000, 52'000'000, 1, 13, 13}, {26'000'000, 182'000'000, 2, 3, 3},
    {52'000'000, 34'666'667, 1, 1, 15},  {52'000'000, 69'333'333, 1, 1, 15},
    {52'000'000, 78'000'000, 1, 1, 15},  {52'000'000, 86'666'667, 1, 1, 15},
    {52'000'000, 91'000'000, 1, 1, 15},  {52'000'000, 104'000'000, 1, 1, 15},
    {52'000'000, 121'333'333, 1, 1, 15}, {52'000'000, 138'666'667, 1, 1, 15},
    {52'000'000, 156'000'000, 1, 1, 15}, {50'000'000, 100'000'000, 1, 1, 15},
};
struct SpurRow {
    u32 osc;
    u32 threshold_tx;
    u32 threshold_rx;
    u32 alt_offset;
};
constexpr SpurRow kSpurRows[2] = {
    {26'000'000, 750'000, 50'000, 130'000'000},
    {52'000'000, 100'000, 50'000, 17'333'333},
};
struct DividerRow {
    u32 t_max;
    u16 divider;
    u8 code;
};
constexpr DividerRow kDividers[] = {
    {2, 2, 0}, {4, 4, 1}, {8, 8, 3}, {16, 16, 5}, {32, 32, 7}, {64, 64, 9}, {128, 128, 12},
};
constexpr u64 kPdDelayThreshold = 4'900'000'000;
constexpr u32 kB_Deviation = 7000;

struct Override {
    bool set = false;
    u32 value = 0;
};
struct KindB {
    u32 den = 3'803'313;
    u32 spur_row = 0;
    u32 nominal_row = 0;
    u32 alt_row = 0;
    s32 alt_offset = 0;
    s32 offset_in_use = 0;
    bool hold = false;
    u32 r_nominal = 1;
    u32 gain_tx_nominal = 13;
    u32 gain_rx_nominal = 13;
    u32 r_tx = 1;
    u32 r_rx = 1;
    u32 gain_tx = 13;
    u32 gain_rx = 13;
    Override r_tx_override, r_rx_override, gain_tx_override, gain_rx_override;
    Override pd_override;
    u32 w13_high_tx = 0;
    u32 w13_tx = 0;
    u32 w13_rx = 0;
    u32 pd_delay = 2;
    u32 divider = 1;
    u32 last_n = 0;
    u32 last_num = 0;
};
KindB g_b;
u32 g_chip_iter = 0;

void b_use_row(u32 row) {
    g_b.r_tx = g_b.r_rx = kAltRows[row].r;
    g_b.gain_tx = kAltRows[row].gain_tx;
    g_b.gain_rx = kAltRows[row].gain_rx;
}

void b_use_nominal(void) {
    g_b.r_tx = g_b.r_rx = g_b.r_nominal;
    g_b.gain_tx = g_b.gain_tx_nominal;
    g_b.gain_rx = g_b.gain_rx_nominal;
}

void rf_synth_init_b(void) {
    const u32 spur_row = g_b.spur_row;
    g_b = KindB{};
    const u32 x = rf_ref_osc_freq();
    const u32 f = rf_ref_nominal();
    g_b.spur_row = spur_row;
    if (x == kSpurRows[0].osc || x == kSpurRows[1].osc) {
        g_b.spur_row = x == kSpurRows[0].osc ? 0 : 1;
        g_b.alt_offset = static_cast<s32>(kSpurRows[g_b.spur_row].alt_offset);
    }
    bool alt_found = false;
    for (u32 row = 0; row < RF_SYNTH_ALT_ROWS; ++row) {
        if (kAltRows[row].osc != x) {
            continue;
        }
        if (kAltRows[row].ref == f) {
            g_b.nominal_row = row;
        }
        if (static_cast<s64>(kAltRows[row].ref) == static_cast<s64>(f) + g_b.alt_offset) {
            g_b.alt_row = row;
            alt_found = true;
        }
    }
    if (!alt_found) {
        g_b.alt_offset = 0;
        g_b.alt_row = g_b.nominal_row;
    }
    g_b.den = read_or(RF_CFG_SYNTH_DEN, 32, 3'803'313);
    if (g_b.den == 0) {
        g_b.den = 3'803'313;
    }
    const AltRow &nominal = kAltRows[g_b.nominal_row];
    g_b.r_nominal = read_or(RF_CFG_SYNTH_R, 32, nominal.r);
    g_b.gain_tx_nominal = read_or(RF_CFG_SYNTH_TX_W7, 32, nominal.gain_tx);
    g_b.gain_rx_nominal = read_or(RF_CFG_SYNTH_RX_W7, 32, nominal.gain_rx);
    if (g_b.r_nominal == 0) {
        g_b.r_nominal = nominal.r;
    }
    b_use_nominal();
}

bool near_multiple(u32 f, u32 c, u32 threshold) {
    if (c == 0) {
        return false;
    }
    const u32 m = f % c;
    return m <= threshold || u64{m} + threshold >= c;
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

void b_compute(u32 f, s32 *offset_out, RfFrontEndSetup *setup, u32 is_tx, u16 band) {
    s32 offset = g_b.offset_in_use;
    if (!g_b.hold) {
        const u32 f0 = rf_ref_synth_freq(is_tx, band, 0);
        const u32 p0 = f0 / (g_b.r_nominal != 0 ? g_b.r_nominal : 1);
        const SpurRow &s = kSpurRows[g_b.spur_row];
        const u32 t = is_tx != 0 ? s.threshold_tx : s.threshold_rx;
        if (near_multiple(f, p0, t) || near_multiple(f, p0 / 2, t)) {
            offset = g_b.alt_offset;
            b_use_row(g_b.alt_row);
        } else {
            offset = 0;
            b_use_nominal();
        }
    }
    if (g_b.gain_tx_override.set) {
        g_b.gain_tx = g_b.gain_tx_override.value;
    }
    if (g_b.gain_rx_override.set) {
        g_b.gain_rx = g_b.gain_rx_override.value;
    }
    if (g_b.r_tx_override.set) {
        g_b.r_tx = g_b.r_tx_override.value;
    }
    if (g_b.r_rx_override.set) {
        g_b.r_rx = g_b.r_rx_override.value;
    }
    u32 r = is_tx != 0 ? g_b.r_tx : g_b.r_rx;
    if (r == 0) {
        r = 1;
    }
    const u32 gain = is_tx != 0 ? g_b.gain_tx : g_b.gain_rx;
    const u32 reference = rf_ref_synth_freq(is_tx, band, offset);
    const u32 p = reference / r;

    u8 code = 0;
    const u32 divider = rf_synth_b_out_divider(f, &code);
    const u64 v = u64{f} * divider;

    RfSynthB &b = setup->b;
    b.word_b = 0;
    u64 n = 0;
    u64 num = 0;
    if (p != 0) {
        if (is_tx != 0) {
            b.word_b = saturate16((u64{kB_Deviation} * g_b.den * divider + p / 2) / p, f);
        }
        n = v / p;
        num = ((v % p) * g_b.den + p / 2) / p;
    }
    g_b.divider = divider;
    g_b.last_n = static_cast<u32>(n);
    g_b.last_num = static_cast<u32>(num);

    b.gain = static_cast<u16>(gain);
    b.r = static_cast<u16>(r);
    b.n = static_cast<u32>(n);
    b.num = static_cast<u32>(num);
    b.den = g_b.den;
    b.divider = static_cast<u16>(divider);
    b.divider_code = code;
    b.regs[RF_B_R0] = chip_reg(0);
    b.regs[RF_B_R11] = static_cast<u16>(field_set(chip_reg(11), 8, 4, r));
    b.regs[RF_B_R14] = static_cast<u16>(field_set(chip_reg(14), 4, 3, gain));
    b.regs[RF_B_R36] = static_cast<u16>(n);
    b.regs[RF_B_R38] = static_cast<u16>(g_b.den >> 16);
    b.regs[RF_B_R39] = static_cast<u16>(g_b.den & 0xFFFF);
    b.regs[RF_B_R42] = static_cast<u16>(num >> 16);
    b.regs[RF_B_R43] = static_cast<u16>(num & 0xFFFF);
    b.regs[RF_B_R45] = chip_reg(45);
    b.regs[RF_B_R75] = static_cast<u16>(field_set(chip_reg(75), 5, 6, code));

    g_b.pd_delay = g_b.pd_override.set ? g_b.pd_override.value : rf_synth_b_pd_delay(v);
    b.regs[RF_B_R37] = static_cast<u16>(field_set(chip_reg(37), 6, 8, g_b.pd_delay));
    u32 r44 = chip_reg(44);
    r44 = field_set(r44, 2, 6, is_tx != 0 ? 0b10 : 0b01);
    b.regs[RF_B_R44] = static_cast<u16>(r44);
    b.regs[RF_B_R114] = static_cast<u16>(field_set(chip_reg(114), 1, 10, is_tx != 0 ? 1 : 0));
    *offset_out = offset;
}

bool is_a(const void *caller) {
    if (g_kind == RF_SYNTH_KIND_A) {
        return true;
    }
    if (g_kind != RF_SYNTH_KIND_B) {
        bad_kind(caller);
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pure arithmetic.

void rf_synth_a_divide(u32 f, u32 r, u32 reference, u32 den, u32 *n, u32 *num) {
    if (reference == 0) {
        *n = 0;
        *num = 0;
        return;
    }
    const u64 x = u64{r} * f;
    *n = static_cast<u32>(x / reference);
    *num = static_cast<u32>(((x % reference) * den + reference / 2) / reference);
}

u32 rf_synth_b_out_divider(u32 f, u8 *code) {
    if (f != 0) {
        const u32 t = 3'200'000'000u / f + 1;
        for (const DividerRow &row : kDividers) {
            if (t <= row.t_max) {
                *code = row.code;
                return row.divider;
            }
        }
    }
    *code = 14;
    return 256;
}

u32 rf_synth_b_pd_delay(u64 v) { return v >= kPdDelayThreshold ? 3 : 2; }

// ---------------------------------------------------------------------------------------------
// Kind selection and tunes.

void rf_synth_select_kind(void) {
    g_mod_numerator = read_or(RF_CFG_MOD_NUMERATOR, 32, kDefaultModNumerator);
    const u32 code = board_rf_band_code();
    if (code == 2) {
        g_kind = RF_SYNTH_KIND_A;
        rf_synth_init_a();
    } else if (code == 3) {
        g_kind = RF_SYNTH_KIND_B;
        rf_synth_init_b();
    } else {
        fatal(g_kind, code, SYS_HERE());
    }
}

u32 rf_synth_kind(void) { return g_kind; }

u32 rf_synth_mod_numerator(void) { return g_mod_numerator; }

void rf_synth_set_mod_numerator(u32 value) { g_mod_numerator = value; }

void rf_synth_compute(u32 frequency, s32 *offset_out, RfFrontEndSetup *setup, u32 is_tx,
                      u16 band) {
    if (is_a(SYS_HERE())) {
        setup->kind = RF_SYNTH_KIND_A;
        a_compute(frequency, offset_out, setup, is_tx, band);
    } else {
        setup->kind = RF_SYNTH_KIND_B;
        b_compute(frequency, offset_out, setup, is_tx, band);
    }
}

u32 rf_rx_tune(u32 frequency, RfFrontEndSetup *setup) {
    const u16 band = rf_band_index(frequency);
    const u32 if_hz = rf_band_if_hz(band);
    setup->if_kind = rf_band_if_kind(band);
    rf_segment_lookup(frequency, setup, 0);
    const u32 lo = setup->high_side != 0 ? frequency + if_hz : frequency - if_hz;
    s32 offset = 0;
    rf_synth_compute(lo, &offset, setup, 0, band);
    rf_ref_rx_part(offset, &setup->ref, band);
    setup->is_tx = 0;
    setup->lo_hz = lo;
    return frequency;
}

void rf_tx_tune(u32 frequency, RfFrontEndSetup *setup) {
    const u16 band = rf_band_index(frequency);
    rf_segment_lookup(frequency, setup, 1);
    s32 offset = 0;
    rf_synth_compute(frequency, &offset, setup, 1, band);
    rf_ref_tx_part(frequency, offset, &setup->ref, band);
    setup->lo_hz = frequency;
    setup->is_tx = 1;
}

void rf_rx_setup_build(const RfRxSetupParams *params, RfRxSetup *rx_setup) {
    const u32 f = params->frequency;
    const u16 band = rf_band_index(f);
    const u32 gain = rf_cal_gain(band, f);
    rx_setup->gain = static_cast<u8>(gain > 255 ? 255 : gain);
    rx_setup->harmonic = params->harmonic;
    rx_setup->bit16 = params->bit16;
    rx_setup->bit19 = 0;
    const s32 offset = rf_cal_offset(band, f);
    rx_setup->cal_offset = static_cast<s16>(offset > 32767 ? 32767 : offset < -32768 ? -32768 : offset);
    rf_rx_tune(f, &rx_setup->fe);
}

void rf_setup_set_tx(u32 is_tx, RfFrontEndSetup *setup) {
    setup->is_tx = is_tx != 0 ? 1 : 0;
    if (!is_a(SYS_HERE())) {
        setup->b.regs[RF_B_R44] =
            static_cast<u16>(field_set(setup->b.regs[RF_B_R44], 2, 6, is_tx != 0 ? 0b10 : 0b11));
    }
}

void rf_synth_ratio(const RfFrontEndSetup *setup, u64 *num, u64 *den) {
    if (is_a(SYS_HERE())) {
        const RfSynthA &a = setup->a;
        *num = u64{a.n} * a.den + a.num;
        *den = u64{a.den} * a.r;
    } else {
        const RfSynthB &b = setup->b;
        *num = u64{b.n} * b.den + b.num;
        *den = u64{b.r} * b.divider * b.den;
    }
}

s64 rf_synth_freq_of_setup(u32 reference, u32 is_tx, const RfFrontEndSetup *setup) {
    s64 n = 0;
    s64 num = 0;
    s64 den = 0;
    s64 r = 0;
    if (is_a(SYS_HERE())) {
        n = setup->a.n;
        num = setup->a.num;
        den = g_a.den;
        r = is_tx != 0 ? g_a.r_tx : g_a.r_rx;
    } else {
        n = setup->b.n;
        num = setup->b.num;
        den = g_b.den;
        r = is_tx != 0 ? g_b.r_tx : g_b.r_rx;
    }
    if (r == 0 || den == 0) {
        return 0;
    }
    return static_cast<s64>(reference) * (n * den + num) / (r * den);
}

void rf_if_ratio(const RfFrontEndSetup *setup, s32 *num, u32 *den) {
    const s32 value = setup->if_kind != RF_IF_KIND_21M4 ? 481'067 : 228'267;
    *num = setup->high_side != 0 ? -value : value;
    *den = 262'144;
}

s32 rf_if_residual(const RfFrontEndSetup *setup) {
    const s32 value = rf_band_if_kind(0) != RF_IF_KIND_21M4 ? 96'955 : 98'375;
    return setup->high_side == 0 ? -value : value;
}

u32 rf_ref_offset_override(s32 offset) {
    if (is_a(SYS_HERE())) {
        g_a.override_set = true;
        g_a.override_offset = offset;
        return 1;
    }
    const u32 x = rf_ref_osc_freq();
    const s64 want = static_cast<s64>(rf_ref_nominal()) + offset;
    for (const AltRow &row : kAltRows) {
        if (row.osc == x && static_cast<s64>(row.ref) == want) {
            b_use_row(g_b.alt_row);
            g_b.offset_in_use = offset;
            g_b.hold = true;
            return 1;
        }
    }
    return 0;
}

void rf_ref_offset_release(void) {
    if (is_a(SYS_HERE())) {
        g_a.override_set = false;
        g_a.override_offset = 0;
        return;
    }
    g_b.offset_in_use = 0;
    g_b.hold = false;
    g_b.r_tx = g_b.r_rx = g_b.r_nominal;
}

void rf_synth_chip_iter_reset(void) {
    if (!is_a(SYS_HERE())) {
        g_chip_iter = 0;
    }
}

u32 rf_synth_chip_iter_next(u32 *reg, u32 *value) {
    if (is_a(SYS_HERE())) {
        *reg = 0;
        *value = 0;
        return 0;
    }
    if (g_chip_iter == 0) {
        ++g_chip_iter;
        *reg = 0;
        *value = 2;
        return 1;
    }
    if (g_chip_iter <= RF_CHIP_REGS) {
        const RfChipReg &entry = rf_chip_image()[g_chip_iter - 1];
        ++g_chip_iter;
        *reg = entry.reg;
        *value = entry.value;
        return 1;
    }
    *reg = 0;
    *value = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Test parameter operations.

namespace {

void a_update_word(RfFrontEndSetup *setting, u32 index, u32 width, u32 shift, u32 value) {
    if (setting != nullptr) {
        setting->a.words[index] = field_set(setting->a.words[index], width, shift, value);
    }
}

}  // namespace

u32 rf_synth_set_rx_r(u32 value) {
    if (is_a(SYS_HERE())) {
        if (value > 63 || value == 0) {
            return 0;
        }
        g_a.r_rx = value;
        return 1;
    }
    if (value > 255 || value == 0) {
        return 0;
    }
    g_b.r_rx_override = Override{true, value};
    return 1;
}

u32 rf_synth_get_rx_r(void) { return is_a(SYS_HERE()) ? g_a.r_rx : g_b.r_rx; }

u32 rf_synth_set_tx_r(u32 value) {
    if (is_a(SYS_HERE())) {
        if (value > 63 || value == 0) {
            return 0;
        }
        g_a.r_tx = value;
        return 1;
    }
    if (value > 255 || value == 0) {
        return 0;
    }
    g_b.r_tx_override = Override{true, value};
    return 1;
}

u32 rf_synth_get_tx_r(void) { return is_a(SYS_HERE()) ? g_a.r_tx : g_b.r_tx; }

u32 rf_synth_set_rx_w13_high(u32 value, RfFrontEndSetup *setting) {
    if (value > 15) {
        return 0;
    }
    if (is_a(SYS_HERE())) {
        g_a.w13_high_rx = value;
        a_update_word(setting, RF_A_W13, 4, 18, value);
    }
    return 1;
}

u32 rf_synth_get_rx_w13_high(void) { return is_a(SYS_HERE()) ? g_a.w13_high_rx : 0; }

u32 rf_synth_set_tx_w13_high(u32 value, RfFrontEndSetup *setting) {
    if (value > 15) {
        return 0;
    }
    if (is_a(SYS_HERE())) {
        g_a.w13_high_tx = value;
        a_update_word(setting, RF_A_W13, 4, 18, value);
    } else {
        g_b.w13_high_tx = value;
    }
    return 1;
}

u32 rf_synth_get_tx_w13_high(void) { return is_a(SYS_HERE()) ? g_a.w13_high_tx : g_b.w13_high_tx; }

u32 rf_synth_set_rx_w13(u32 value, RfFrontEndSetup *setting) {
    if (value > 0x3FFF) {
        return 0;
    }
    if (is_a(SYS_HERE())) {
        g_a.w13_rx = value;
        a_update_word(setting, RF_A_W13, 14, 4, value);
    } else {
        g_b.w13_rx = value;
    }
    return 1;
}

u32 rf_synth_get_rx_w13(void) { return is_a(SYS_HERE()) ? g_a.w13_rx : g_b.w13_rx; }

u32 rf_synth_set_tx_w13(u32 value, RfFrontEndSetup *setting) {
    if (value > 0x3FFF) {
        return 0;
    }
    if (is_a(SYS_HERE())) {
        g_a.w13_tx = value;
        a_update_word(setting, RF_A_W13, 14, 4, value);
    } else {
        g_b.w13_tx = value;
    }
    return 1;
}

u32 rf_synth_get_tx_w13(void) { return is_a(SYS_HERE()) ? g_a.w13_tx : g_b.w13_tx; }

u32 rf_synth_set_rx_w7(u32 value, RfFrontEndSetup *setting) {
    if (value > 15) {
        return 0;
    }
    if (is_a(SYS_HERE())) {
        g_a.w7_rx = value;
        a_update_word(setting, RF_A_W7, 4, 16, value);
    } else {
        g_b.gain_rx_override = Override{true, value};
    }
    return 1;
}

u32 rf_synth_get_rx_w7(void) {
    if (is_a(SYS_HERE())) {
        return g_a.w7_rx;
    }
    return g_b.gain_rx_override.set ? g_b.gain_rx_override.value : g_b.gain_rx;
}

u32 rf_synth_set_tx_w7(u32 value, RfFrontEndSetup *setting) {
    if (value > 15) {
        return 0;
    }
    if (is_a(SYS_HERE())) {
        g_a.w7_tx = value;
        a_update_word(setting, RF_A_W7, 4, 16, value);
    } else {
        g_b.gain_tx_override = Override{true, value};
    }
    return 1;
}

u32 rf_synth_get_tx_w7(void) {
    if (is_a(SYS_HERE())) {
        return g_a.w7_tx;
    }
    return g_b.gain_tx_override.set ? g_b.gain_tx_override.value : g_b.gain_tx;
}

u32 rf_synth_set_den(u32 value) {
    if (is_a(SYS_HERE())) {
        if (value == 0 || value > kA_DEN_MAX) {
            return 0;
        }
        g_a.den = value;
        a_den_words();
        return 1;
    }
    if (value == 0) {
        return 0;
    }
    g_b.den = value;
    return 1;
}

u32 rf_synth_get_n(void) { return is_a(SYS_HERE()) ? g_a.last_n : g_b.last_n; }

u32 rf_synth_get_num(void) { return is_a(SYS_HERE()) ? g_a.last_num : g_b.last_num; }

u32 rf_synth_get_den(void) { return is_a(SYS_HERE()) ? g_a.den : g_b.den; }

u32 rf_synth_get_pd_delay(void) { return is_a(SYS_HERE()) ? 0 : g_b.pd_delay; }

u32 rf_synth_set_pd_delay(u32 value) {
    if (is_a(SYS_HERE()) || value > 15) {
        return 0;
    }
    g_b.pd_override = Override{true, value};
    return 1;
}

u32 rf_synth_get_out_divider(void) { return is_a(SYS_HERE()) ? 1 : g_b.divider; }
