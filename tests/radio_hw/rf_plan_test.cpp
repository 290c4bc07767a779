// tests/radio_hw/rf_plan_test.cpp: the frequency plan, the reference oscillator and the
// synthesizer settings in one process with database 0 closed (the built-in defaults), plus band
// plans put in place directly: exact integer results, the band queries and their edges, the
// variant lookup and the second reference and synthesizer kinds.
#include <gtest/gtest.h>

#include <cstdlib>

#include "board/gpio.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_ref.h"
#include "radio_hw/rf_synth.h"
#include "runtime/identity.h"
#include "storage/config_db.h"
#include "tests/runtime/fatal_text.h"
#include "tests/support/boot_ladder.h"

namespace {

constexpr u32 MHz = 1'000'000;

class RfPlanTest : public testing::Test {
  protected:
    BoardDescription board = kBoardDescription;

    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        boot_ladder_up(BootRung::BOARD);
        db_init(true);  // database 0 closed: every reader takes its default
        board_set_product_code("VRXL4A0N");  // 'N' at character 7: the multi-band variant
        rf_hw_variant_reset_for_tests();
        rf_chip_image_reset();
    }
    void TearDown() override {
        board_description_use_for_tests(nullptr);
        rf_band_table_clear_for_tests();
        boot_ladder_down();
    }

    // A board whose reference code and synthesizer code are both 3 (the second kinds).
    void use_code3_board() {
        for (u8 &code : board.rf_band_a) {
            code = 3;
        }
        for (u8 &code : board.rf_band_b) {
            code = 3;
        }
        board_description_use_for_tests(&board);
    }

    // 136-174 MHz (21.4 MHz IF), 380-470 MHz and the 700/800 MHz band 764-870 MHz; segments
    // below 450 MHz low-side (selects 1), below 520 MHz high-side (selects 2), then selects 3.
    static void install_three_bands() {
        static const RfBandSpec bands[] = {
            {0, 136 * MHz, 174 * MHz, 0},
            {5, 380 * MHz, 470 * MHz, 0},
            {8, 764 * MHz, 870 * MHz, 0},
        };
        static const RfFreqSegment segments[] = {
            {450 * MHz, 0, 11, 1, 21},
            {520 * MHz, 1, 12, 2, 22},
            {1000 * MHz, 1, 13, 3, 23},
        };
        rf_band_table_install_for_tests(bands, 3, segments, 3);
    }
};

TEST_F(RfPlanTest, AClosedDatabaseBuildsOneDefaultBandAndSegment) {
    rf_band_table_build();
    EXPECT_EQ(rf_get_hw_variant(), RF_VARIANT_MULTIBAND);
    ASSERT_EQ(rf_get_band_count(), 1u);
    EXPECT_EQ(rf_band_class(0), 9u);  // band code 5
    EXPECT_EQ(rf_band_lower_edge(0), 400 * MHz);
    EXPECT_EQ(rf_band_upper_edge(0), 470 * MHz);
    EXPECT_EQ(rf_band_if_hz(0), 45'100'000u);
    EXPECT_EQ(rf_band_if_kind(0), RF_IF_KIND_45M1);
    EXPECT_EQ(rf_band_if_hz(7), 45'100'000u);  // beyond the table: entry 0
    EXPECT_EQ(rf_band_class(1), RF_BAND_CLASS_NONE);
    ASSERT_EQ(rf_segment_count_for_tests(), 1u);
    EXPECT_EQ(rf_segment_for_tests(0)->upper, 1000 * MHz);
    EXPECT_EQ(rf_segment_for_tests(0)->high_side, 1u);
    EXPECT_EQ(rf_ref_mode(), 0u);
    EXPECT_EQ(rf_synth_kind(), RF_SYNTH_KIND_A);
    // Not enabled yet: nothing may be received or transmitted.
    EXPECT_EQ(rf_band_rx_freq_ok(430 * MHz), 0u);
    rf_band_set_enabled(0, 1);
    EXPECT_EQ(rf_band_rx_freq_ok(430 * MHz), 1u);
    EXPECT_EQ(rf_band_rx_freq_ok(471 * MHz), 0u);
}

TEST_F(RfPlanTest, QueriesBeforeTheBuildAnswerNone) {
    EXPECT_EQ(rf_band_index(430 * MHz), RF_BAND_NONE);
    EXPECT_EQ(rf_band_find(430 * MHz), RF_BAND_NONE);
    EXPECT_EQ(rf_band_class(0), RF_BAND_CLASS_NONE);
    EXPECT_EQ(rf_band_if_hz(0), 3u);
    EXPECT_EQ(rf_band_if_kind(0), 3u);
    EXPECT_EQ(rf_band_lower_edge(0), 0u);
    EXPECT_EQ(rf_band_plan_kind(0), 0u);
    EXPECT_EQ(rf_band_tx_freq_ok(430 * MHz), 0u);
}

TEST_F(RfPlanTest, ExactIntegerTablesOfTheDefaults) {
    rf_band_table_build();

    // Kind A at 400 MHz: R = 5, F = 107 MHz, DEN = 4,194,301, M = 8.
    RfFrontEndSetup s{};
    s32 offset = -1;
    rf_synth_compute(400 * MHz, &offset, &s, 0, 0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(s.a.n, 18u);
    EXPECT_EQ(s.a.num, 2'900'732u);
    EXPECT_EQ(s.a.den, 4'194'301u);
    EXPECT_EQ(s.a.r, 5u);
    EXPECT_EQ((s.a.words[RF_A_W0] >> 17) & 0x7F, 2u);
    EXPECT_EQ((s.a.words[RF_A_W0] >> 13) & 0x7, 2u);
    EXPECT_EQ((s.a.words[RF_A_W0] >> 1) & 0xFFF, 2'900'732u & 0xFFF);
    EXPECT_EQ((s.a.words[RF_A_W11] >> 4) & 0x3FF, 2'900'732u >> 12);
    EXPECT_EQ((s.a.words[RF_A_W3] >> 4) & 0xFFF, 4'194'301u & 0xFFF);
    EXPECT_EQ((s.a.words[RF_A_W3] >> 16) & 0x3F, 5u);
    EXPECT_EQ((s.a.words[RF_A_W11] >> 14) & 0x3FF, 4'194'301u >> 12);
    EXPECT_EQ(s.a.words[RF_A_W7], 0x730C87u);                    // receive word-7 value 3
    EXPECT_EQ(s.a.words[RF_A_W13], 0x3C000Du | (8500u << 4));    // receive word-13 value 8500
    EXPECT_EQ(s.a.word_b, 0u);
    EXPECT_EQ(rf_synth_get_n(), 18u);
    EXPECT_EQ(rf_synth_get_num(), 2'900'732u);

    // Spur removal: 428.1 MHz lies 100 kHz above a multiple of 21.4 MHz, so the reference moves
    // by 50 kHz; 21,310,000 off a multiple of 21.41 MHz needs no second nudge.
    rf_synth_compute(428'100'000, &offset, &s, 0, 0);
    EXPECT_EQ(offset, 50'000);
    u32 n = 0;
    u32 num = 0;
    rf_synth_a_divide(428'100'000, 5, 107'050'000, 4'194'301, &n, &num);
    EXPECT_EQ(s.a.n, n);
    EXPECT_EQ(s.a.num, num);

    // The mode-0 reference word and the NCO conversions for X = 26 MHz.
    RfRefPart part{};
    rf_ref_rx_part(0, &part, 0);
    EXPECT_EQ(part.ref_word, 1'104'715'146u);
    EXPECT_EQ(part.nco_word, 0u);
    EXPECT_EQ(rf_nco_word(1000), 10'324u);
    EXPECT_EQ(rf_nco_hz(10'324), 999u);
    EXPECT_EQ(rf_nco_fixed(), 34'062u);

    // The transmit NCO word: round(8 × round(F × 7000 × 2^25 / X) / f), whose dividend is
    // wider than 64 bits before the division.
    rf_ref_tx_part(400 * MHz, 0, &part, 0);
    EXPECT_EQ(part.nco_word, 19'333u);

    // DSP clock divider 0 for X = 26 MHz, o = 0: p = 256, e = 6,656,000,000.
    EXPECT_EQ(rf_clock_divider_word(24'576'000, 0), (255u << 24) | (270u << 15) | 27'307u);
    u32 den = 0;
    rf_dsp_clock_ratio(&den, &num);
    EXPECT_EQ(den, 256u * 32768);
    EXPECT_EQ(num, 8'874'667u);
}

TEST_F(RfPlanTest, ClockDividersReachTheFpgaRegisters) {
    rf_band_table_build();
    // A receive offset of +100 Hz: the trim round(-100 × 32768 / 96,000) = -34 in register 11
    // bits 16-23; registers 14 and 15 hold the dividers of 24,576,000 and 24,572,805 Hz for
    // X - 100.
    rf_clock_apply_offset(100);
    EXPECT_EQ(fpga_read_field(11, 8, 16), 0xDEu);
    EXPECT_EQ(fpga_read_field(14, 32, 0), rf_clock_divider_word(24'576'000, 100));
    EXPECT_EQ(fpga_read_field(15, 32, 0), rf_clock_divider_word(24'572'805, 100));
    // 25,999,900 × 256 = 6,655,974,400 = 270 × 24,576,000 + 20,454,400.
    EXPECT_EQ(rf_clock_divider_word(24'576'000, 100),
              (255u << 24) | (270u << 15) | ((20'454'400ull * 32768 + 12'288'000) / 24'576'000));
    rf_clock_apply_offset(0);
    EXPECT_EQ(fpga_read_field(11, 8, 16), 0u);
    EXPECT_EQ(fpga_read_field(14, 32, 0), (255u << 24) | (270u << 15) | 27'307u);
}

TEST_F(RfPlanTest, TuningPlacesTheLocalOscillatorByInjectionSide) {
    install_three_bands();
    rf_ref_init();
    rf_synth_select_kind();
    struct Case {
        u32 f;
        u32 lo;
        u8 high_side;
        u8 band_select;
    } cases[] = {
        {150 * MHz, 150 * MHz - 21'400'000, 0, 1},   // segment 0: low-side, 21.4 MHz IF
        {460 * MHz, 460 * MHz + 45'100'000, 1, 2},   // segment 1
        {851 * MHz, 851 * MHz + 45'100'000, 1, 3},   // segment 2
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.f);
        RfFrontEndSetup s{};
        EXPECT_EQ(rf_rx_tune(c.f, &s), c.f);
        EXPECT_EQ(s.lo_hz, c.lo);
        EXPECT_EQ(s.high_side, c.high_side);
        EXPECT_EQ(s.band_select, c.band_select);
        EXPECT_EQ(s.is_tx, 0u);
        RfFrontEndSetup t{};
        rf_tx_tune(c.f, &t);
        EXPECT_EQ(t.lo_hz, c.f);
        EXPECT_EQ(t.band_select, static_cast<u8>(c.band_select + 10));
        EXPECT_EQ(t.is_tx, 1u);
        // No measured sensitivity: the modulation word saturates.
        EXPECT_EQ(t.a.word_b, 0xFFFFu);
    }
}

TEST_F(RfPlanTest, BandIndexTakesTheNearerBandAcrossAGap) {
    install_three_bands();
    const struct {
        u32 f;
        u16 band;
    } cases[] = {
        {100 * MHz, 0},          // below the first band
        {174 * MHz, 0},
        {277 * MHz, 0},          // the midpoint of 174 and 380 MHz stays below
        {277'000'001, 1},
        {380 * MHz, 1},
        {500 * MHz, 1},
        {617 * MHz, 1},          // midpoint of 470 and 764 MHz
        {617'000'001, 2},
        {2000 * MHz, 2},         // above the last band
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rf_band_index(c.f), c.band) << c.f;
    }
    EXPECT_EQ(rf_band_find(277 * MHz), RF_BAND_NONE);
    EXPECT_EQ(rf_band_find(380 * MHz), 1u);
    EXPECT_EQ(rf_band_plan_kind(2), 2u);
    EXPECT_EQ(rf_band_plan_kind(1), 1u);
    EXPECT_EQ(rf_band_plan_kind(3), 0u);
}

TEST_F(RfPlanTest, The700And800MHzGaps) {
    static const RfBandSpec band = {8, 764 * MHz, 870 * MHz, 0};
    static const RfFreqSegment segment = {1000 * MHz, 1, 0, 0, 0};
    rf_band_table_install_for_tests(&band, 1, &segment, 1);
    EXPECT_EQ(rf_band_rx_freq_ok(775 * MHz), 0u);  // never enabled
    rf_band_set_enabled(0, 1);
    const struct {
        u32 f;
        u32 rx;
        u32 tx;
    } cases[] = {
        {764 * MHz, 1, 1}, {775 * MHz, 1, 1}, {776 * MHz, 1, 1},   {776'000'001, 0, 0},
        {780 * MHz, 0, 0}, {792 * MHz, 0, 1}, {800 * MHz, 0, 1},   {806 * MHz, 0, 1},
        {825 * MHz, 0, 1}, {830 * MHz, 0, 0}, {849'999'999, 0, 0}, {850 * MHz, 1, 1},
        {851 * MHz, 1, 1}, {870 * MHz, 1, 1}, {870'000'001, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.f);
        EXPECT_EQ(rf_band_rx_freq_ok(c.f), c.rx);
        EXPECT_EQ(rf_band_tx_freq_ok(c.f), c.tx);
    }
    EXPECT_EQ(rf_band_rx_range_high(0, 0), 776 * MHz);
    EXPECT_EQ(rf_band_rx_range_low(0, 1), 850 * MHz);
    EXPECT_EQ(rf_band_rx_range_low(0, 2), 0u);
    EXPECT_EQ(rf_rx_profile_for_freq(851 * MHz), 3u);  // variant 15, class 12
}

TEST_F(RfPlanTest, IfKindEdgesSegmentsAndHarmonicFlag) {
    static const RfBandSpec bands[] = {
        {5, 380 * MHz, 400 * MHz, 21'405'000},
        {5, 401 * MHz, 420 * MHz, 21'405'001},
        {5, 421 * MHz, 430 * MHz, 45'095'000},
    };
    static const RfFreqSegment segments[] = {
        {450 * MHz, 1, 0, 1, 0},
        {520 * MHz, 1, 0, 2, 0},
        {530 * MHz, 1, 0, 3, 0},
    };
    rf_band_table_install_for_tests(bands, 3, segments, 3);
    EXPECT_EQ(rf_band_if_kind(0), RF_IF_KIND_21M4);
    EXPECT_EQ(rf_band_if_kind(1), RF_IF_KIND_OTHER);
    EXPECT_EQ(rf_band_if_kind(2), RF_IF_KIND_45M1);

    const struct {
        u32 f;
        u8 select;
    } seg_cases[] = {{449'999'999, 1}, {450 * MHz, 2}, {600 * MHz, 3}};
    for (const auto &c : seg_cases) {
        RfFrontEndSetup s{};
        rf_segment_lookup(c.f, &s, 0);
        EXPECT_EQ(s.band_select, c.select) << c.f;
    }

    EXPECT_EQ(rf_freq_on_raster(460 * MHz), 0u);  // 3,593.75 spacings: 32 kHz off
    EXPECT_EQ(rf_freq_on_raster(460'800'000), 1u);
    EXPECT_EQ(rf_freq_on_raster(460'807'999), 1u);
    EXPECT_EQ(rf_freq_on_raster(460'808'000), 0u);
    EXPECT_EQ(rf_freq_on_raster(0), 0u);
}

TEST_F(RfPlanTest, WithoutASegmentTableTheSettingIsHighSideWithZeroSelects) {
    RfFrontEndSetup s{};
    s.band_select = 9;
    s.shared_select = 9;
    rf_segment_lookup(460 * MHz, &s, 1);
    EXPECT_EQ(s.high_side, 1u);
    EXPECT_EQ(s.band_select, 0u);
    EXPECT_EQ(s.shared_select, 0u);
}

// The variant comes from characters 7 and 8 of the product code, cached for the whole run: each
// case runs in a process of its own and exits with the variant.
TEST_F(RfPlanTest, VariantFromTheProductCode) {
    const struct {
        const char *code;
        int variant;
    } cases[] = {
        {"VRXL4A0N", 15},     // 'N' at 7: no table look-up
        {"VRXL4A0NZZ", 15},
        {"VRXL4A0B0", 0},     // the board description's first code
        {"VRXL4A0B9", 9},
        {"VRXL4A0BC", 12},
        {"VRXL4A0BD", 13},
    };
    for (const auto &c : cases) {
        EXPECT_EXIT(
            {
                board_set_product_code(c.code);
                rf_hw_variant_reset_for_tests();
                std::_Exit(static_cast<int>(rf_get_hw_variant()));
            },
            testing::ExitedWithCode(c.variant), "")
            << c.code;
    }
    // A code in no table, and an empty code, stop the system.
    EXPECT_EXIT(
        {
            board_set_product_code("VRXL4A0ZY");
            rf_hw_variant_reset_for_tests();
            rf_get_hw_variant();
        },
        testing::ExitedWithCode(EXIT_FATAL), fatal_text(0x5A59, 0));
}

TEST_F(RfPlanTest, ReceiveProfileOfASingleBandVariant) {
    EXPECT_EXIT(
        {
            board_set_product_code("VRXL4A0BC");  // variant 12
            rf_hw_variant_reset_for_tests();
            install_three_bands();
            std::_Exit(static_cast<int>(rf_rx_profile_for_freq(150 * MHz)));
        },
        testing::ExitedWithCode(3), "");
}

TEST_F(RfPlanTest, SecondReferenceModeFollowsTheOscillatorOffset) {
    use_code3_board();
    rf_band_table_build();
    ASSERT_EQ(rf_ref_mode(), 1u);
    ASSERT_EQ(rf_synth_kind(), RF_SYNTH_KIND_B);
    EXPECT_EQ(rf_ref_osc_freq(), 26 * MHz);
    EXPECT_EQ(rf_ref_nominal(), 52 * MHz);
    rf_ref_set_rx_offset(100, 430 * MHz);
    EXPECT_EQ(rf_ref_synth_freq(0, 0, 0), 51'999'800u);  // 52 MHz - 100 × 2/1
    EXPECT_EQ(rf_ref_synth_freq(1, 0, 0), 52 * MHz);
    EXPECT_EQ(rf_nco_word(1000), 0u);

    // The alternate row of a 26 MHz oscillator is 182 MHz (offset 130 MHz).
    RfRefPart part{};
    rf_ref_rx_part(130 * MHz, &part, 0);
    EXPECT_EQ(part.multiplier, 7u);
    EXPECT_EQ(part.mult_high, 1u);
    EXPECT_EQ(part.offset, 130'000'000);
    u32 num = 0;
    u32 den = 0;
    rf_ref_ratio_of_part(&part, &num, &den);
    EXPECT_EQ(num, 7u);
    EXPECT_EQ(den, 1u);
    // An offset no row has: the nominal row with offset 0.
    rf_ref_rx_part(1234, &part, 0);
    EXPECT_EQ(part.doubler, 2u);
    EXPECT_EQ(part.offset, 0);
}

TEST_F(RfPlanTest, SecondSynthesizerKindDividersAndSettings) {
    const struct {
        u32 f;
        u32 divider;
        u8 code;
    } dividers[] = {
        {400 * MHz, 16, 5}, {450 * MHz, 8, 3}, {1600 * MHz, 4, 1}, {0, 256, 14}, {10 * MHz, 256, 14},
    };
    for (const auto &c : dividers) {
        u8 code = 0xFF;
        EXPECT_EQ(rf_synth_b_out_divider(c.f, &code), c.divider) << c.f;
        EXPECT_EQ(code, c.code) << c.f;
    }
    EXPECT_EQ(rf_synth_b_pd_delay(4'899'999'999), 2u);
    EXPECT_EQ(rf_synth_b_pd_delay(4'900'000'000), 3u);

    use_code3_board();
    rf_band_table_build();
    RfFrontEndSetup s{};
    s32 offset = -1;
    rf_synth_compute(430 * MHz, &offset, &s, 1, 0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(s.kind, RF_SYNTH_KIND_B);
    EXPECT_EQ(s.b.divider, 8u);
    EXPECT_EQ(s.b.r, 1u);
    EXPECT_EQ(s.b.gain, 13u);
    EXPECT_EQ(s.b.den, 3'803'313u);
    EXPECT_EQ(s.b.regs[RF_B_R36], s.b.n);
    EXPECT_EQ((u32{s.b.regs[RF_B_R42]} << 16) | s.b.regs[RF_B_R43], s.b.num);
    EXPECT_EQ((s.b.regs[RF_B_R44] >> 6) & 3, 0b10u);  // transmit
    EXPECT_EQ((s.b.regs[RF_B_R114] >> 10) & 1, 1u);
    EXPECT_EQ((s.b.regs[RF_B_R37] >> 8) & 0x3F, 2u);  // V = 3.44 GHz
    EXPECT_EQ(s.b.word_b, (7000ull * 3'803'313 * 8 + 26'000'000) / 52'000'000);
    // The VCO lies within one fraction step of f × divider.
    const u64 vco = (52'000'000ull * (u64{s.b.n} * s.b.den + s.b.num)) / s.b.den;
    EXPECT_LE(vco > 3440ull * MHz ? vco - 3440ull * MHz : 3440ull * MHz - vco, 52ull);

    // 416 MHz = 8 × 52 MHz: near a multiple of the comparison frequency, the alternate row.
    rf_synth_compute(416 * MHz, &offset, &s, 0, 0);
    EXPECT_EQ(offset, 130'000'000);
    EXPECT_EQ(s.b.r, 2u);
    EXPECT_EQ((s.b.regs[RF_B_R44] >> 6) & 3, 0b01u);
    rf_setup_set_tx(0, &s);
    EXPECT_EQ((s.b.regs[RF_B_R44] >> 6) & 3, 0b11u);

    // The chip start-up image: (0, 2), then the 126 registers, then the end.
    rf_synth_chip_iter_reset();
    u32 reg = 9;
    u32 value = 9;
    ASSERT_EQ(rf_synth_chip_iter_next(&reg, &value), 1u);
    EXPECT_EQ(reg, 0u);
    EXPECT_EQ(value, 2u);
    u32 entries = 0;
    while (rf_synth_chip_iter_next(&reg, &value) != 0) {
        ++entries;
    }
    EXPECT_EQ(entries, RF_CHIP_REGS);
}

TEST_F(RfPlanTest, TestSettersRefuseOutOfRangeValues) {
    rf_band_table_build();
    RfFrontEndSetup s{};
    s32 offset = 0;
    rf_synth_compute(400 * MHz, &offset, &s, 0, 0);
    const struct {
        const char *name;
        u32 (*set)(u32, RfFrontEndSetup *);
        u32 max;
        u32 word;
        u32 shift;
        u32 mask;
    } setters[] = {
        {"rx word-13 high", rf_synth_set_rx_w13_high, 15, RF_A_W13, 18, 0xF},
        {"tx word-13 high", rf_synth_set_tx_w13_high, 15, RF_A_W13, 18, 0xF},
        {"rx word-13", rf_synth_set_rx_w13, 0x3FFF, RF_A_W13, 4, 0x3FFF},
        {"tx word-13", rf_synth_set_tx_w13, 0x3FFF, RF_A_W13, 4, 0x3FFF},
        {"rx word-7", rf_synth_set_rx_w7, 15, RF_A_W7, 16, 0xF},
        {"tx word-7", rf_synth_set_tx_w7, 15, RF_A_W7, 16, 0xF},
    };
    for (const auto &c : setters) {
        SCOPED_TRACE(c.name);
        const u32 before = s.a.words[c.word];
        EXPECT_EQ(c.set(c.max + 1, &s), 0u);
        EXPECT_EQ(s.a.words[c.word], before);
        EXPECT_EQ(c.set(c.max, &s), 1u);
        EXPECT_EQ((s.a.words[c.word] >> c.shift) & c.mask, c.max);
    }
    EXPECT_EQ(rf_synth_set_rx_r(64), 0u);
    EXPECT_EQ(rf_synth_set_rx_r(0), 0u);  // a zero divider would divide by zero at the next tune
    EXPECT_EQ(rf_synth_set_rx_r(63), 1u);
    EXPECT_EQ(rf_synth_get_rx_r(), 63u);
    EXPECT_EQ(rf_synth_set_den(0), 0u);
    EXPECT_EQ(rf_synth_set_den(0x400000), 0u);
    EXPECT_EQ(rf_synth_set_den(0x3FFFFF), 1u);
    rf_synth_compute(400 * MHz, &offset, &s, 0, 0);
    EXPECT_EQ((s.a.words[RF_A_W3] >> 4) & 0xFFF, 0xFFFu);
    EXPECT_EQ((s.a.words[RF_A_W11] >> 14) & 0x3FF, 0x3FFu);
    EXPECT_EQ((s.a.words[RF_A_W3] >> 16) & 0x3F, 63u);
    EXPECT_EQ(rf_synth_set_pd_delay(3), 0u);  // kind A has none
    EXPECT_EQ(rf_synth_get_out_divider(), 1u);
}

TEST_F(RfPlanTest, AKindOrModeBeforeTheBuildIsFatal) {
    RfFrontEndSetup s{};
    s32 offset = 0;
    EXPECT_EXIT(rf_synth_compute(400 * MHz, &offset, &s, 0, 0),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(RF_SYNTH_KIND_NONE, 2));
    EXPECT_EXIT(rf_nco_word(1000), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(RF_REF_MODE_NONE, 2));
}

}  // namespace
