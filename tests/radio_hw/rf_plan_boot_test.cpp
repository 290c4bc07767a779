// tests/radio_hw/rf_plan_boot_test.cpp: the band table, reference and synthesizer built from
// database 0 in the booted radio: the default configuration (one 700/800 MHz band on the
// multi-band board), and configurations a patch could leave behind (more bands than the tables
// hold, an unsupported prescaler modulus, calibration points out of order, a band code without a
// class), each of which falls back with an event instead of stopping the radio.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <string>

#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_ref.h"
#include "radio_hw/rf_synth.h"
#include "radio_hw/rf_thr.h"
#include "radio_hw/rf_vco_cal.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "storage/evlog.h"
#include "storage/nv_store.h"
#include "tests/support/evlog_seen.h"

namespace {

constexpr u32 MHz = 1'000'000;
constexpr u32 kEvents = 4;

struct Event {
    s32 line;
    u32 aux1;
    u32 aux2;
};

// What the boot saw, in memory shared with the test.
struct Results {
    u32 variant;
    u32 bands;
    u32 band_class[2];
    u32 lower[2];
    u32 upper[2];
    u32 if_hz;
    u32 segments;
    u32 rx_ok_851;
    u32 tx_ok_806;
    u32 tx_ok_830;
    RfFrontEndSetup rx;
    RfFrontEndSetup tx;
    u32 gain_817;
    s32 offset_817;
    u32 gain_435;
    Event events[kEvents];  // the RF layer's, latest first
};
Results *results() {
    static Results *r = static_cast<Results *>(mmap(nullptr, sizeof(Results),
                                                    PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return r;
}
Results *const g_results_at_start = results();

bool rf_line(s32 line) {
    return line == RF_BAND_EVLOG_BAND_CAP || line == RF_BAND_EVLOG_BAND_CODE ||
           line == RF_REF_EVLOG_CURVE_ORDER || line == RF_REF_EVLOG_CAL_CAP ||
           line == RF_THR_EVLOG_FIXED_ROWS;
}

int read_plan() {
    while (!db_initialised()) {
        kthread_delay(1);
    }
    evlog_test_clear();
    Results *r = results();
    *r = Results{};
    rf_band_table_build();
    rf_cal_load();
    rf_thr_tables_load();  // the squelch rows share the band record
    r->variant = rf_get_hw_variant();
    r->bands = rf_get_band_count();
    for (u16 i = 0; i < 2; ++i) {
        r->band_class[i] = rf_band_class(i);
        r->lower[i] = rf_band_lower_edge(i);
        r->upper[i] = rf_band_upper_edge(i);
    }
    r->if_hz = rf_band_if_hz(0);
    r->segments = rf_segment_count_for_tests();
    rf_band_set_enabled(0, 1);
    r->rx_ok_851 = rf_band_rx_freq_ok(851'012'500);
    r->tx_ok_806 = rf_band_tx_freq_ok(806'025'000);
    r->tx_ok_830 = rf_band_tx_freq_ok(830 * MHz);
    rf_rx_tune(851'012'500, &r->rx);
    rf_tx_tune(851'012'500, &r->tx);
    r->gain_817 = rf_cal_gain(0, 817 * MHz);
    r->offset_817 = rf_cal_offset(0, 817 * MHz);
    r->gain_435 = rf_cal_gain(0, 435 * MHz);
    u32 n = 0;
    for (u32 back = 0; back < EVLOG_TEST_KEEP && n < kEvents; ++back) {
        const EvlogTestRecord *e = evlog_test_last(back);
        if (e == nullptr) {
            break;
        }
        if (rf_line(e->line)) {
            r->events[n++] = Event{e->line, e->aux1, e->aux2};
        }
    }
    return 0;
}

// The default configuration with database 0's records replaced by those of extra.
codeplug::Images images_with(const std::string &extra) {
    codeplug::Description d;
    codeplug::Description more;
    codeplug::Images images;
    std::string error;
    EXPECT_TRUE(codeplug::parse_file(codeplug::default_path(), &d, &error)) << error;
    EXPECT_TRUE(codeplug::parse("database 0\n" + extra, &more, &error)) << error;
    for (const codeplug::Record &r : more[0].records) {
        auto &records = d[0].records;
        auto at = std::find_if(records.begin(), records.end(),
                               [&](const codeplug::Record &o) { return o.number == r.number; });
        if (at != records.end()) {
            *at = r;
        } else {
            records.push_back(r);
        }
    }
    EXPECT_TRUE(codeplug::build_all(d, &images, &error)) << error;
    return images;
}

void boot_with(const std::string &extra) {
    sim::Board board;
    const sim::Boot programmed = codeplug::program(board, images_with(extra));
    ASSERT_EQ(programmed.ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(read_plan);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code " << b.code;
}

bool has_event(s32 line, u32 aux1, u32 aux2) {
    for (const Event &e : results()->events) {
        if (e.line == line && e.aux1 == aux1 && e.aux2 == aux2) {
            return true;
        }
    }
    return false;
}

// Record 43 with n bands of code `code`, each 40 MHz wide from 100 MHz on, and a prescaler
// modulus.
std::string bands_record(u32 n, u32 code, u32 modulus) {
    std::string s = "record 43\n  fields 25\n  fields 0-15 bits 32\n  field 16 bits 16\n"
                    "  fields 17-20 bits 32\n  fields 21-23 bits 8\n  field 24 bits 16\n";
    for (u32 i = 0; i < n; ++i) {
        const u32 lower = 100 * MHz + i * 50 * MHz;
        s += "  instance " + std::to_string(i) + "\n    13 = 26000000\n    15 = 45100000\n" +
             "    16 = " + std::to_string(modulus) + "\n    19 = " +
             std::to_string(lower + 40 * MHz) + "\n    20 = " + std::to_string(lower) +
             "\n    24 = " + std::to_string(code) + "\n";
    }
    return s;
}

// The transmit modulation word against the stored VCO sensitivity: with 400 Hz per count the
// quotient 145,640,000 / 400 = 364,100 does not fit the 16-bit word; with 4000 it does.
struct WordB {
    u16 word_b[2];
    bool saturated_event[2];
};
WordB *word_b_results() {
    static WordB *w = static_cast<WordB *>(mmap(nullptr, sizeof(WordB), PROT_READ | PROT_WRITE,
                                                MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return w;
}
WordB *const g_word_b_at_start = word_b_results();

int tune_with_sensitivities() {
    while (!db_initialised()) {
        kthread_delay(1);
    }
    while (!nv_begin()) {
        kthread_delay(1);
    }
    nv_end(nullptr);
    rf_band_table_build();
    const u16 sensitivities[2] = {400, 4000};
    for (u32 k = 0; k < 2; ++k) {
        u8 freqs[4 * RF_VCO_POINTS];
        u8 sens[2 * RF_VCO_POINTS];
        for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
            be32_put(freqs + 4 * i, 764 * MHz + i * 15 * MHz);
            be16_put(sens + 2 * i, sensitivities[k]);
        }
        while (!nv_begin()) {
            kthread_delay(1);
        }
        nv_write(RF_NV_VCO_FREQS, freqs, sizeof freqs);
        nv_write(RF_NV_VCO_SENS, sens, sizeof sens);
        nv_end(nullptr);
        rf_vco_cal_load();
        evlog_test_clear();
        RfFrontEndSetup s{};
        rf_tx_tune(851'012'500, &s);
        word_b_results()->word_b[k] = s.a.word_b;
        word_b_results()->saturated_event[k] = evlog_test_seen(RF_SYNTH_EVLOG_WORD_B);
    }
    return 0;
}

TEST(RfPlanBoot, TheTransmitModulationWordSaturatesAt16Bits) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, images_with("")).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(tune_with_sensitivities);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code " << b.code;
    EXPECT_EQ(word_b_results()->word_b[0], 0xFFFFu);
    EXPECT_TRUE(word_b_results()->saturated_event[0]);
    EXPECT_EQ(word_b_results()->word_b[1], 145'640'000u / 4000);
    EXPECT_FALSE(word_b_results()->saturated_event[1]);
}

TEST(RfPlanBoot, TheDefaultConfigurationIsOne700And800MHzBand) {
    boot_with("");
    const Results &r = *results();
    EXPECT_EQ(r.variant, RF_VARIANT_MULTIBAND);  // the board's product code has 'N' at 7
    ASSERT_EQ(r.bands, 1u);
    EXPECT_EQ(r.band_class[0], RF_BAND_CLASS_700_800);
    EXPECT_EQ(r.lower[0], 764 * MHz);
    EXPECT_EQ(r.upper[0], 870 * MHz);
    EXPECT_EQ(r.if_hz, 45'100'000u);
    EXPECT_EQ(r.segments, 1u);
    EXPECT_EQ(r.rx_ok_851, 1u);
    EXPECT_EQ(r.tx_ok_806, 1u);
    EXPECT_EQ(r.tx_ok_830, 0u);
    EXPECT_EQ(r.rx.lo_hz, 851'012'500u + 45'100'000u);  // high-side
    EXPECT_EQ(r.tx.lo_hz, 851'012'500u);
    EXPECT_EQ(r.rx.kind, RF_SYNTH_KIND_A);
    EXPECT_EQ(r.rx.a.den, 4'194'301u);
    // 5 × 896,112,500 / 107 MHz = 41.87...
    EXPECT_EQ(r.rx.a.n, 41u);
    EXPECT_EQ(r.gain_817, 126u);
    EXPECT_EQ(r.offset_817, 20);
    for (const Event &e : r.events) {
        EXPECT_EQ(e.line, 0) << "no fallback event expected";
    }
}

TEST(RfPlanBoot, MoreBandsThanTheTablesHoldAreLeftOutWithAnEvent) {
    // 21 bands, and the unsupported modulus 12 (taken as 8).
    boot_with(bands_record(21, 5, 12));
    const Results &r = *results();
    EXPECT_EQ(r.bands, RF_BAND_MAX);
    EXPECT_TRUE(has_event(RF_BAND_EVLOG_BAND_CAP, 21, RF_BAND_MAX));
    // The squelch thresholds' fixed rows, one an instance of the same record, keep the built-in
    // row rather than stopping the radio.
    EXPECT_TRUE(has_event(RF_THR_EVLOG_FIXED_ROWS, 21, RF_THR_FIXED_ROWS));
    EXPECT_EQ(r.band_class[1], 9u);
    EXPECT_EQ(r.lower[1], 150 * MHz);
    EXPECT_EQ(r.upper[1], 190 * MHz);
    // 851 MHz maps to the last band kept (750-790 MHz). N = 39: a modulus of 12 would have put
    // N & 11 = 3 into bits 13-16, the modulus 8 puts N & 7 = 7.
    const u32 n = r.tx.a.n;
    EXPECT_EQ(n, 39u);
    EXPECT_EQ((r.tx.a.words[RF_A_W0] >> 17) & 0x7F, n >> 3);
    EXPECT_EQ((r.tx.a.words[RF_A_W0] >> 13) & 0xF, n & 7);
}

TEST(RfPlanBoot, CalibrationPointsOutOfOrderFallBackToTheDefaults) {
    boot_with("record 42\n  fields 29\n  fields 0-2 bits 32 count 5\n  field 3 bits 16 count 5\n"
              "  fields 4-5 bits 16 count 5\n  fields 6-7 bits 8\n  fields 8-9 bits 16\n"
              "  fields 10-28 bits 8\n  instance 0\n"
              "    0 = 764000000, 790500000, 780000000, 843500000, 870000000\n"
              "    1 = 0, 63, 126, 189, 252\n"
              "    2 = 764000000, 790500000, 817000000, 843500000, 870000000\n"
              "    3 = 0, 10, 20, 30, 40\n    21 = 11\n");
    const Results &r = *results();
    EXPECT_TRUE(has_event(RF_REF_EVLOG_CURVE_ORDER, 0, 0));
    EXPECT_EQ(r.gain_435, 126u);  // the built-in curve over 400-470 MHz
    EXPECT_EQ(r.bands, 1u);       // the bands are not affected
}

TEST(RfPlanBoot, ABandCodeWithoutAClassGivesTheDefaultBand) {
    boot_with(bands_record(2, 5, 8));
    ASSERT_EQ(results()->bands, 2u);  // the same record with known codes
    std::string two = bands_record(2, 5, 8);
    const std::string last = "    24 = 5\n";
    two.replace(two.rfind(last), last.size(), "    24 = 11\n");  // code 11: no class
    boot_with(two);
    const Results &r = *results();
    EXPECT_TRUE(has_event(RF_BAND_EVLOG_BAND_CODE, 11, 1));
    ASSERT_EQ(r.bands, 1u);
    EXPECT_EQ(r.band_class[0], 9u);
    EXPECT_EQ(r.lower[0], 400 * MHz);
    EXPECT_EQ(r.upper[0], 470 * MHz);
}

}  // namespace
