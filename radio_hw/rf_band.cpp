// radio_hw/rf_band.cpp
#include "radio_hw/rf_band.h"

#include "board/gpio.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "radio_hw/rf_ref.h"
#include "radio_hw/rf_synth.h"
#include "runtime/identity.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

struct BandClassInfo {
    u32 band_code;
    u32 default_if;
};
constexpr BandClassInfo kBandClasses[RF_BAND_CLASSES] = {
    {0, 21'400'000},  {1, 21'400'000},  {2, 21'400'000},  {3, 21'400'000},  {15, 45'100'000},
    {4, 45'100'000},  {12, 45'100'000}, {17, 45'100'000}, {9, 45'100'000},  {5, 45'100'000},
    {6, 45'100'000},  {7, 45'100'000},  {8, 45'100'000},  {10, 45'100'000},
};

// With database 0 closed (or without a usable record 0x2B): one band of code 5 (class 9).
constexpr u32 kDefaultBandCode = 5;
constexpr u32 kDefaultLower = 400'000'000;
constexpr u32 kDefaultUpper = 470'000'000;
constexpr u32 kDefaultSegmentUpper = 1'000'000'000;

// The 700/800 MHz band's gaps: receive 776-850 MHz; transmit 776-792 and 825-850 MHz.
constexpr u32 k700Top = 776'000'000;
constexpr u32 k800TxLow = 792'000'000;
constexpr u32 k800TxHigh = 825'000'000;
constexpr u32 k800Low = 850'000'000;

// Harmonic proximity: a frequency within 8 kHz of a multiple of the band's spacings.
constexpr u32 kRasterSpacing[RF_BAND_MAX][2] = {
    {128'000, 128'000}, {128'000, 128'000}, {128'000, 128'000}, {128'000, 128'000},
    {128'000, 128'000}, {128'000, 128'000}, {128'000, 128'000}, {128'000, 128'000},
    {128'000, 128'000}, {128'000, 128'000}, {128'000, 128'000}, {128'000, 128'000},
    {128'000, 128'000}, {128'000, 128'000},
};
constexpr u32 kRasterWindow = 8'000;

// A receive frequency in this window on a board with reference and synthesizer code 3 is
// always high-side.
constexpr u32 kHighSideLow = 851'050'000;   // exclusive
constexpr u32 kHighSideHigh = 851'150'000;  // inclusive

u32 g_variant = RF_VARIANT_UNKNOWN;
u8 g_class_of_code[RF_BAND_CODES];

RfBandEntry g_bands[RF_BAND_MAX];
bool g_built = false;
u16 g_band_count = 0;

RfFreqSegment *g_segments = nullptr;
u16 g_segment_capacity = 0;
u16 g_segment_count = 0;

u32 if_kind_of(u32 if_hz) {
    if (if_hz >= 21'395'000 && if_hz <= 21'405'000) {
        return RF_IF_KIND_21M4;
    }
    if (if_hz >= 45'095'000 && if_hz <= 45'105'000) {
        return RF_IF_KIND_45M1;
    }
    return RF_IF_KIND_OTHER;
}

u32 class_of_code(u32 code) { return code < RF_BAND_CODES ? g_class_of_code[code] : RF_BAND_CLASS_NONE; }

// A field of database 0, or the default when the database, the record, the field or the
// instance is not there.
u32 read_or(u32 id, u16 instance, u8 width, u32 fallback) {
    if (!db_has_instance(nullptr, id, instance)) {
        return fallback;
    }
    return db_read_field(nullptr, id, instance, 0, width, false, false);
}

void set_whole_band_ranges(RfBandEntry &e) {
    for (u32 r = 0; r < RF_BAND_RANGES; ++r) {
        e.rx[r] = RfFreqRange{0, 0};
        e.tx[r] = RfFreqRange{0, 0};
    }
    e.rx[0] = RfFreqRange{e.lower, e.upper};
    e.tx[0] = RfFreqRange{e.lower, e.upper};
    e.rx_range_count = 1;
    e.tx_range_count = 1;
    if (e.band_class == RF_BAND_CLASS_700_800) {
        e.rx[0] = RfFreqRange{e.lower, k700Top};
        e.rx[1] = RfFreqRange{k800Low, e.upper};
        e.rx_range_count = 2;
        e.tx[0] = RfFreqRange{e.lower, k700Top};
        e.tx[1] = RfFreqRange{k800TxLow, k800TxHigh};
        e.tx[2] = RfFreqRange{k800Low, e.upper};
        e.tx_range_count = 3;
    }
}

void fill_band(RfBandEntry &e, u32 code, u32 lower, u32 upper, u32 if_hz) {
    e.band_code = code;
    e.band_class = class_of_code(code);
    e.enabled = 0;
    e.lower = lower;
    e.upper = upper;
    e.if_hz = if_hz;
    e.if_kind = if_kind_of(if_hz);
    set_whole_band_ranges(e);
}

void fill_default_band(RfBandEntry &e) {
    fill_band(e, kDefaultBandCode, kDefaultLower, kDefaultUpper,
              kBandClasses[class_of_code(kDefaultBandCode)].default_if);
}

// The bands of record 0x2B; false (nothing usable) when a band code has no class.
bool read_bands(u16 count) {
    for (u16 n = 0; n < count; ++n) {
        const u32 code = read_or(RF_CFG_BAND_CODE, n, 16, kDefaultBandCode);
        const u32 cls = class_of_code(code);
        if (cls >= RF_BAND_CLASSES) {
            evlog_record(RF_BAND_EVLOG_BAND_CODE, SYS_HERE(), code, n);
            return false;
        }
        const u32 lower = read_or(RF_CFG_BAND_LOWER, n, 32, kDefaultLower);
        const u32 upper = read_or(RF_CFG_BAND_UPPER, n, 32, kDefaultUpper);
        const u32 if_hz = read_or(RF_CFG_BAND_IF, n, 32, kBandClasses[cls].default_if);
        fill_band(g_bands[n], code, lower, upper, if_hz);
    }
    return true;
}

void ensure_segments(u16 count) {
    if (count <= g_segment_capacity) {
        return;
    }
    if (g_segments != nullptr) {
        mem_free(g_segments);
    }
    g_segments = static_cast<RfFreqSegment *>(mem_calloc(count, sizeof(RfFreqSegment)));
    g_segment_capacity = count;
}

void read_segments(bool open) {
    u16 count = open ? db_record_count(nullptr, RF_CFG_SEGMENT_RECORD) : 0;
    if (count == 0) {
        count = 1;
    }
    ensure_segments(count);
    g_segment_count = count;
    for (u16 n = 0; n < count; ++n) {
        RfFreqSegment &s = g_segments[n];
        s.upper = read_or(RF_CFG_SEGMENT_UPPER, n, 32, kDefaultSegmentUpper);
        s.high_side = read_or(RF_CFG_SEGMENT_LOW_SIDE, n, 16, 0) == 0 ? 1 : 0;
        s.tx_select = static_cast<u8>(read_or(RF_CFG_SEGMENT_TX_SELECT, n, 8, 0));
        s.rx_select = static_cast<u8>(read_or(RF_CFG_SEGMENT_RX_SELECT, n, 8, 0));
        s.shared_select = static_cast<u8>(read_or(RF_CFG_SEGMENT_SHARED, n, 8, 0));
    }
}

bool in_table(u16 i) { return g_built && i < g_band_count; }

u16 find(u32 f, bool enabled_only) {
    if (!g_built) {
        return RF_BAND_NONE;
    }
    for (u16 i = 0; i < g_band_count; ++i) {
        const RfBandEntry &e = g_bands[i];
        if (e.lower <= f && f <= e.upper && (!enabled_only || e.enabled != 0)) {
            return i;
        }
    }
    return RF_BAND_NONE;
}

// 1 when f lies in no gap between consecutive ranges (the band's own edges were checked).
u32 ranges_allow(const RfFreqRange *ranges, u16 count, u32 f) {
    for (u32 r = 0; r + 1 < count; ++r) {
        if (ranges[r].high < f && f < ranges[r + 1].low) {
            return 0;
        }
    }
    return 1;
}

void enable_all_in_iohi(void * /*payload*/) {
    for (u16 i = 0; i < g_band_count; ++i) {
        g_bands[i].enabled = 1;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The variant.

u32 rf_hw_variant_lookup(void) {
    if (g_variant != RF_VARIANT_UNKNOWN) {
        return g_variant;
    }
    if (rf_is_multiband_variant() != 0) {
        g_variant = RF_VARIANT_MULTIBAND;
        return g_variant;
    }
    if (board_product_code()[0] == '\0') {
        fatal(0, 0, SYS_HERE());
    }
    const u16 key = board_pc_chars_7_8();
    const u16 *codes = board_description()->rf_variant_codes;
    for (u32 v = 0; v < RF_BAND_CLASSES; ++v) {
        if (codes[v] == key) {
            g_variant = v;
            return g_variant;
        }
    }
    fatal(key, 0, SYS_HERE());
}

u32 rf_get_hw_variant(void) { return rf_hw_variant_lookup(); }

u32 rf_is_multiband_variant(void) { return board_pc_char7_is_n(); }

void rf_hw_variant_reset_for_tests(void) { g_variant = RF_VARIANT_UNKNOWN; }

// ---------------------------------------------------------------------------------------------
// The tables.

void rf_band_table_build(void) {
    rf_hw_variant_lookup();

    for (u8 &c : g_class_of_code) {
        c = RF_BAND_CLASS_NONE;
    }
    for (u32 cls = 0; cls < RF_BAND_CLASSES; ++cls) {
        g_class_of_code[kBandClasses[cls].band_code] = static_cast<u8>(cls);
    }

    const bool open = db_is_open(0);
    u16 count = open ? db_record_count(nullptr, RF_CFG_BAND_RECORD) : 0;
    if (count > RF_BAND_MAX) {
        // The per-band tables of the RF section hold RF_BAND_MAX bands.
        evlog_record(RF_BAND_EVLOG_BAND_CAP, SYS_HERE(), count, RF_BAND_MAX);
        count = RF_BAND_MAX;
    }
    if (count == 0 || !read_bands(count)) {
        // Closed database, no band records, or a band code without a class: the default band.
        count = 1;
        fill_default_band(g_bands[0]);
    }
    g_band_count = count;
    read_segments(open);
    g_built = true;

    rf_ref_init();
    rf_synth_select_kind();
}

u16 rf_get_band_count(void) { return g_built ? g_band_count : 0; }

u16 rf_band_find(u32 f) { return find(f, false); }

u16 rf_band_find_enabled(u32 f) { return find(f, true); }

u16 rf_band_index(u32 f) {
    if (!g_built) {
        return RF_BAND_NONE;
    }
    for (u16 i = 0; i < g_band_count; ++i) {
        const RfBandEntry &e = g_bands[i];
        if (i + 1 == g_band_count || e.upper >= f) {
            return i;
        }
        const u32 next_lower = g_bands[i + 1].lower;
        if (e.upper < next_lower && f <= e.upper + (next_lower - e.upper) / 2) {
            return i;
        }
    }
    return 0;
}

u32 rf_band_class(u16 i) { return in_table(i) ? g_bands[i].band_class : RF_BAND_CLASS_NONE; }

u32 rf_band_is_enabled(u16 i) { return in_table(i) ? g_bands[i].enabled : 0; }

void rf_band_set_enabled(u16 i, u8 value) {
    if (in_table(i)) {
        g_bands[i].enabled = value;
    }
}

void rf_enable_all_bands(void) { msg_post_call(TASK_IO_HI, enable_all_in_iohi); }

u32 rf_band_plan_kind(u16 i) {
    if (!in_table(i)) {
        return 0;
    }
    return g_bands[i].band_class == RF_BAND_CLASS_700_800 ? 2 : 1;
}

u32 rf_band_class_of_freq(u32 f) { return rf_band_class(rf_band_find(f)); }

u32 rf_band_class_of_enabled_freq(u32 f) { return rf_band_class(rf_band_find_enabled(f)); }

u32 rf_band_lower_edge(u16 i) { return in_table(i) ? g_bands[i].lower : 0; }

u32 rf_band_upper_edge(u16 i) { return in_table(i) ? g_bands[i].upper : 0; }

u32 rf_band_rx_range_low(u16 i, u32 r) {
    return in_table(i) && r < RF_BAND_RANGES ? g_bands[i].rx[r].low : 0;
}

u32 rf_band_rx_range_high(u16 i, u32 r) {
    return in_table(i) && r < RF_BAND_RANGES ? g_bands[i].rx[r].high : 0;
}

u32 rf_band_rx_freq_ok(u32 f) {
    const u16 i = rf_band_find_enabled(f);
    if (!in_table(i)) {
        return 0;
    }
    return ranges_allow(g_bands[i].rx, g_bands[i].rx_range_count, f);
}

u32 rf_band_tx_freq_ok(u32 f) {
    const u16 i = rf_band_find_enabled(f);
    if (!in_table(i)) {
        return 0;
    }
    return ranges_allow(g_bands[i].tx, g_bands[i].tx_range_count, f);
}

u32 rf_band_if_hz(u16 i) {
    if (!g_built || g_band_count == 0) {
        return 3;
    }
    return g_bands[i < g_band_count ? i : 0].if_hz;
}

u32 rf_band_if_kind(u16 i) {
    if (!g_built || g_band_count == 0) {
        return 3;
    }
    return g_bands[i < g_band_count ? i : 0].if_kind;
}

void rf_segment_lookup(u32 f, RfFrontEndSetup *setting, u32 is_tx) {
    if (!g_built || g_segment_count == 0) {
        setting->band_select = 0;
        setting->shared_select = 0;
        setting->high_side = 1;
        return;
    }
    u16 n = 0;
    while (n < g_segment_count && g_segments[n].upper <= f) {
        ++n;
    }
    const bool found = n < g_segment_count;
    const RfFreqSegment &s = g_segments[found ? n : g_segment_count - 1];
    setting->high_side = s.high_side;
    setting->shared_select = s.shared_select;
    setting->band_select = is_tx != 0 ? s.tx_select : s.rx_select;
    if (found && is_tx == 0 && board_rf_band() == 3 && board_rf_band_code() == 3 &&
        f > kHighSideLow && f <= kHighSideHigh) {
        setting->high_side = 1;
    }
}

u32 rf_freq_on_raster(u32 f) {
    if (f == 0) {
        return 0;
    }
    const u16 i = rf_band_index(f);
    if (i >= RF_BAND_MAX) {
        // The table holds at most RF_BAND_MAX bands, so only a missing table gets here.
        return 0;
    }
    for (u32 k = 0; k < 2; ++k) {
        const u32 s = kRasterSpacing[i][k];
        if (k == 1 && s == kRasterSpacing[i][0]) {
            break;
        }
        const u64 m = (u64{f} + s / 2) / s * s;
        const u64 d = m > f ? m - f : f - m;
        if (d < kRasterWindow) {
            return 1;
        }
    }
    return 0;
}

u32 rf_rx_profile_for_freq(u32 f) {
    const u32 variant = rf_get_hw_variant();
    if (variant == RF_VARIANT_MULTIBAND) {
        return rf_band_class(rf_band_find(f)) == RF_BAND_CLASS_700_800 ? 3 : 1;
    }
    return variant == RF_BAND_CLASS_700_800 ? 3 : 1;
}

// ---------------------------------------------------------------------------------------------
// For tests.

u16 rf_segment_count_for_tests(void) { return g_built ? g_segment_count : 0; }

const RfFreqSegment *rf_segment_for_tests(u16 i) {
    return g_built && i < g_segment_count ? &g_segments[i] : nullptr;
}

void rf_band_table_install_for_tests(const RfBandSpec *bands, u16 band_count,
                                     const RfFreqSegment *segments, u16 segment_count) {
    for (u32 cls = 0; cls < RF_BAND_CLASSES; ++cls) {
        g_class_of_code[kBandClasses[cls].band_code] = static_cast<u8>(cls);
    }
    g_band_count = band_count < RF_BAND_MAX ? band_count : RF_BAND_MAX;
    for (u16 n = 0; n < g_band_count; ++n) {
        const RfBandSpec &b = bands[n];
        const u32 cls = class_of_code(b.band_code);
        fill_band(g_bands[n], b.band_code, b.lower, b.upper,
                  b.if_hz != 0 ? b.if_hz : cls < RF_BAND_CLASSES ? kBandClasses[cls].default_if : 0);
    }
    ensure_segments(segment_count);
    g_segment_count = segment_count;
    for (u16 n = 0; n < segment_count; ++n) {
        g_segments[n] = segments[n];
    }
    g_built = true;
}

void rf_band_set_rx_ranges_for_tests(u16 i, const RfFreqRange *ranges, u16 count) {
    if (!in_table(i)) {
        return;
    }
    RfBandEntry &e = g_bands[i];
    const u16 n = count < RF_BAND_RANGES ? count : static_cast<u16>(RF_BAND_RANGES);
    for (u16 r = 0; r < RF_BAND_RANGES; ++r) {
        e.rx[r] = r < n ? ranges[r] : RfFreqRange{0, 0};
    }
    e.rx_range_count = n;
}

void rf_band_table_clear_for_tests(void) {
    if (g_segments != nullptr) {
        mem_free(g_segments);
    }
    g_segments = nullptr;
    g_segment_capacity = 0;
    g_built = false;
    g_band_count = 0;
    g_segment_count = 0;
}
