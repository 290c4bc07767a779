// tests/radio_hw/squelch_test.cpp: squelch control and the analogue channel's subaudible match in
// the CP task against the DSP's model: the threshold detector's report opening and closing it,
// the hang machine's timing by mode, an open report within the hang time, the overrides, the
// audio states that listen to which source, what the PERS task and the receive gate are told,
// and the DSP's tone and code decoders against the air's CTCSS tone and DCS codeword.
#include "radio_hw/squelch.h"

#include <vector>

#include "radio_hw/audio_path.h"
#include "radio_hw/rf_level.h"
#include "radio_hw/rf_sup.h"
#include "radio_hw/rf_thr.h"
#include "radio_hw/subaud.h"
#include "tests/callctl/cp_fixture.h"

namespace {

constexpr u32 kHz = 851'012'500;

std::vector<u32> &gate_events() {
    static std::vector<u32> v;
    return v;
}
std::vector<u32> &observed() {
    static std::vector<u32> v;
    return v;
}
u32 &audio_state() {
    static u32 v = 1;
    return v;
}
u32 &network_type() {
    static u32 v = 0;
    return v;
}

class SquelchTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        gate_events().clear();
        observed().clear();
        audio_state() = 1;
        network_type() = 0;
        dsp_model_set_rx_frequency(kHz);
        in_cp([] {
            rf_sql_init();
            rf_sql_set_ops({.gate_event = [](u32 e) { gate_events().push_back(e); },
                            .sibt_closed = nullptr,
                            .open_window_ms = nullptr,
                            .audio_state = [] { return audio_state(); },
                            .network_type = [] { return network_type(); },
                            .channel_kind = nullptr});
            rf_sql_observer_add([](u32 s) { observed().push_back(s); }, 1);
        });
        pers().clear();
    }
    void TearDown() override {
        dsp_model_clear_rssi();
        CpTest::TearDown();
    }

    void apply_and_start(SquelchSetup s) {
        in_cp([s] {
            rf_sql_apply_setup(&s, kHz, 0);
            rf_sql_start();
        });
    }
    static void threshold_report(u16 v) {
        const u8 b[2] = {static_cast<u8>(v >> 8), static_cast<u8>(v)};
        dsp_model_send_unsolicited(5, b, 2);
    }
    static SquelchSetup setup(u32 mode) {
        SquelchSetup s{};
        s.mode = mode;
        s.detector = 1;
        return s;
    }
};

}  // namespace

TEST_F(SquelchTest, TheThresholdDetectorOpensAndClosesAndStopSendsOneClose) {
    dsp_model_set_rssi(kHz, -900);  // a carrier: command 75 answers opcode 5 with 1
    apply_and_start(setup(0));
    EXPECT_EQ(dsp_model_count_of(74), 1u);
    EXPECT_GE(dsp_model_count_of(75), 1u);
    EXPECT_EQ(rf_sql_is_active(), 1u);
    EXPECT_EQ(rf_sql_get_state(), RF_SQL_OPEN);
    EXPECT_EQ(pers_count(RF_SQL_MSG_OPEN), 1u);
    EXPECT_EQ(gate_events(), std::vector<u32>{0});

    threshold_report(0);  // the carrier drops; hang time 0 closes at once
    kernel_advance_ms(100);
    EXPECT_EQ(rf_sql_get_state(), RF_SQL_CLOSED);
    EXPECT_EQ(pers_count(RF_SQL_MSG_CLOSED), 1u);

    threshold_report(1);
    kernel_advance_ms(100);
    EXPECT_EQ(rf_sql_get_state(), RF_SQL_OPEN);
    in_cp([] { rf_sql_stop(1); });
    EXPECT_EQ(rf_sql_get_state(), RF_SQL_IDLE);
    EXPECT_EQ(pers_count(RF_SQL_MSG_CLOSED), 2u) << "the stop closes once";
    EXPECT_EQ(gate_events(), (std::vector<u32>{0, 1, 0, 2}));
    EXPECT_EQ(observed(), (std::vector<u32>{1, 2, 1, 0}));
    in_cp([] { rf_sql_stop(1); });
    EXPECT_EQ(pers_count(RF_SQL_MSG_CLOSED), 2u) << "a second stop does nothing";
}

TEST_F(SquelchTest, ALevelDetectorSquelchKeepsTheDspsLevelReportsAndOpensOnThem) {
    // Mode 1 listens to the level detector: its setup starts the DSP's threshold reporting, and
    // the start re-arms only the reporting of the bits; stopping the DSP's reports there would
    // leave the squelch (and any measurement on the receiver) without a level.
    dsp_model_set_rssi(kHz, -400);
    static u32 stops;
    in_cp([] {
        rf_meas_register();
        rf_det_init();
        const SquelchSetup s = setup(1);
        rf_sql_apply_setup(&s, kHz, 0);
        stops = dsp_model_count_of(42);
        rf_sql_start();
    });
    EXPECT_EQ(dsp_model_count_of(42), stops) << "the start stops no threshold reporting";
    const u32 reports = dsp_model_reports_sent();
    kernel_advance_ms(500);
    EXPECT_GT(dsp_model_reports_sent(), reports);
    EXPECT_EQ(rf_sql_get_state(), RF_SQL_OPEN);
    EXPECT_EQ(pers_count(RF_SQL_MSG_OPEN), 1u);
}

TEST_F(SquelchTest, HangTimeByMode) {
    // Mode 3 holds at least 50 ms; the others hold the configured time.
    const struct {
        u32 mode;
        u32 hang_ms;
        u32 closed_by_ms;
    } rows[] = {{3, 10, 50}, {1, 10, 10}, {3, 80, 80}, {1, 0, 0}};
    audio_state() = 2;  // either source opens
    for (const auto &row : rows) {
        in_cp([row] {
            rf_sql_stop(1);
            rf_sql_set_hang_time_for_test(row.hang_ms);
        });
        apply_and_start(setup(row.mode));
        threads.run([] { rf_sql_post_external(1); });
        kernel_advance_ms(20);
        ASSERT_EQ(rf_sql_get_state(), RF_SQL_OPEN) << row.mode;
        threads.run([] { rf_sql_post_external(0); });
        kernel_advance_ms(1);
        if (row.closed_by_ms > 10) {
            kernel_advance_ms(row.closed_by_ms - 10);
            EXPECT_EQ(rf_sql_get_state(), RF_SQL_OPEN) << row.mode << " " << row.hang_ms;
            EXPECT_EQ(rf_sql_hang_state(), 2u);
        }
        kernel_advance_ms(20);
        EXPECT_EQ(rf_sql_get_state(), RF_SQL_CLOSED) << row.mode << " " << row.hang_ms;
    }
}

TEST_F(SquelchTest, AnOpenWithinTheHangTimeKeepsItOpenSilently) {
    audio_state() = 2;
    in_cp([] { rf_sql_set_hang_time_for_test(200); });
    apply_and_start(setup(1));
    threads.run([] { rf_sql_post_external(1); });
    kernel_advance_ms(10);
    const size_t messages = pers().size();
    const size_t events = gate_events().size();
    threads.run([] { rf_sql_post_external(0); });
    kernel_advance_ms(100);
    threads.run([] { rf_sql_post_external(1); });
    kernel_advance_ms(300);
    EXPECT_EQ(rf_sql_get_state(), RF_SQL_OPEN);
    EXPECT_EQ(pers().size(), messages);
    EXPECT_EQ(gate_events().size(), events);
}

TEST_F(SquelchTest, OverrideBHoldsUntilASetupWithoutOverrides) {
    SquelchSetup s = setup(0);
    s.override_b_enable = 1;
    s.override_b_value = 1;
    apply_and_start(s);  // no carrier: the detector reports closed
    EXPECT_EQ(rf_sql_get_state(), RF_SQL_OPEN);
    threshold_report(0);
    kernel_advance_ms(100);
    EXPECT_EQ(rf_sql_get_state(), RF_SQL_OPEN) << "override B outlives the detector";

    s.override_b_enable = 0;
    apply_and_start(s);
    threshold_report(0);
    kernel_advance_ms(100);
    EXPECT_EQ(rf_sql_get_state(), RF_SQL_CLOSED);

    // Override A holds until the next real report (a repeated close is none).
    in_cp([] { rf_sql_set_override_a(1); });
    EXPECT_EQ(rf_sql_get_state(), RF_SQL_OPEN);
    threshold_report(0);
    kernel_advance_ms(100);
    EXPECT_EQ(rf_sql_get_state(), RF_SQL_OPEN);
    in_cp([] { rf_sql_set_override_a(0); });
    EXPECT_EQ(rf_sql_get_state(), RF_SQL_CLOSED);
    threshold_report(1);
    kernel_advance_ms(100);
    EXPECT_EQ(rf_sql_get_state(), RF_SQL_OPEN) << "the detector's open replaces override A";
}

TEST_F(SquelchTest, WhichSourceEachAudioStateHears) {
    const struct {
        u32 audio_state;
        u32 network;
        u32 expect;  // after an external open request
    } rows[] = {{1, 0, RF_SQL_CLOSED}, {2, 0, RF_SQL_OPEN}, {3, 0, RF_SQL_OPEN},
                {0, 3, 0xFF},          {0, 2, RF_SQL_OPEN}, {0, 6, RF_SQL_OPEN}, {4, 2, 0xFF}};
    for (const auto &row : rows) {
        audio_state() = 2;
        in_cp([] { rf_sql_stop(1); });
        apply_and_start(setup(1));
        threads.run([] { rf_sql_post_external(0); });  // a known closed state first
        kernel_advance_ms(20);
        ASSERT_EQ(rf_sql_get_state(), RF_SQL_CLOSED);
        audio_state() = row.audio_state;
        network_type() = row.network;
        threads.run([] { rf_sql_post_external(1); });
        kernel_advance_ms(20);
        const u32 want = row.expect == 0xFF ? RF_SQL_CLOSED : row.expect;  // ignored: unchanged
        EXPECT_EQ(rf_sql_get_state(), want) << row.audio_state << " " << row.network;
    }
}

TEST_F(SquelchTest, ThresholdRequestsFollowModeAndForcedStep) {
    const struct {
        u32 mode;
        u32 level;
        u8 force;
        u32 step_override;
        u32 kind;
        u32 step;
        bool request;
    } rows[] = {{0, 2, 0, 0, RF_THR_TABLE, 2, true},   {2, 1, 0, 0, RF_THR_FIXED, 1, true},
                {0, 1, 1, 12, RF_THR_INTERPOLATED, 12, true},
                {2, 0, 1, 7, RF_THR_OFFSET, 7, true},  {0, 3, 0, 0, RF_THR_TABLE, 0, true},
                {0, 0, 1, 30, RF_THR_INTERPOLATED, 20, true}, {1, 2, 0, 0, 0, 0, false}};
    for (const auto &row : rows) {
        const u32 before = dsp_model_count_of(74);
        SquelchSetup s = setup(row.mode);
        s.level = row.level;
        s.force_level = row.force;
        s.step_override = row.step_override;
        in_cp([s] { rf_sql_apply_setup(&s, kHz, 1); });
        EXPECT_EQ(dsp_model_count_of(74) - before, row.request ? 1u : 0u) << row.mode;
        if (row.request) {
            SquelchRequest r{};
            rf_thr_last_request(&r);
            EXPECT_EQ(r.kind, row.kind);
            EXPECT_EQ(r.step, row.step);
            EXPECT_EQ(r.level, 1u);
        }
    }
    EXPECT_TRUE(recorded(RF_SQL_EVLOG_STEP)) << "a step the line lacks";
}

// The channel mode is the threshold request's level; the tables know 0 to 2, and a programmed
// mode above that (3, or a byte all ones) asks for level 2 with an event instead of stopping the
// radio.
TEST_F(SquelchTest, AChannelModeAboveTheThresholdLevelsAsksForLevelTwo) {
    const struct {
        u32 mode;
        u32 level;
        bool recorded;
    } rows[] = {{0, 0, false}, {2, 2, false}, {3, 2, true}, {0xFF, 2, true}, {0xFFFF, 2, true}};
    for (const auto &row : rows) {
        evlog_test_clear();
        static u32 mode;
        mode = row.mode;
        const SquelchSetup s = setup(0);
        in_cp([s] { rf_sql_apply_setup(&s, kHz, mode); });
        SquelchRequest r{};
        rf_thr_last_request(&r);
        EXPECT_EQ(r.level, row.level) << row.mode;
        EXPECT_EQ(recorded(RF_SQL_EVLOG_LEVEL), row.recorded) << row.mode;
    }
}

// ---- the analogue channel: the DSP's subaudible decoders against the air's tone and code -------

namespace {

struct AirChannel {
    s16 level = DSP_MODEL_NOISE_FLOOR;
    u16 tone_dhz = 0;
    u32 codeword = 0;
};
AirChannel &air() {
    static AirChannel a;
    return a;
}
const DspModelAir kTestAir = {
    nullptr, nullptr, nullptr, nullptr, [](u32) { return air().level; },
    [](u32, u16 *tone, u32 *codeword) {
        *tone = air().tone_dhz;
        *codeword = air().codeword;
    }};

class AnalogTest : public SquelchTest {
  protected:
    void SetUp() override {
        SquelchTest::SetUp();
        air() = AirChannel{};
        dsp_model_set_air(&kTestAir);
        enter_p25();  // call control running: the decoders' reports reach subaudible signalling
        in_cp([] {
            subaud_init();
            audio_participant_set_active(AUDIO_PART_SUBAUD_RX);
            audio_participant_set_active(AUDIO_PART_SUBAUD_RX2);
            audio_prepare_rx_parts();
        });
    }
    void TearDown() override {
        dsp_model_set_air(nullptr);
        SquelchTest::TearDown();
    }
};

SubaudibleConfig rx_tone_dhz(u16 r3) {
    SubaudibleConfig c{SUBAUD_TONE, {}};
    std::memcpy(c.body + 8, &r3, 2);
    return c;
}
SubaudibleConfig rx_dcs(u32 code) {
    SubaudibleConfig c{SUBAUD_CODE, {}};
    std::memcpy(c.body + 4, &code, 4);
    return c;
}

}  // namespace

TEST_F(AnalogTest, ACtcssToneWithinHalfAHertzMatchesAndTheCarrierDropEndsIt) {
    const struct {
        u16 air_dhz;
        u32 want;
    } rows[] = {{1000, SUBAUD_MATCH}, {1005, SUBAUD_MATCH}, {948, SUBAUD_NO_MATCH},
                {1006, SUBAUD_NO_MATCH}};
    for (const auto &row : rows) {
        air() = AirChannel{-800, row.air_dhz, 0};
        in_cp([] {
            subaud_rx_configure(rx_tone_dhz(1000));  // 100.0 Hz
            subaud_rx_enable();
        }, 200);
        EXPECT_EQ(subaud_rx_match_state(), row.want) << row.air_dhz;
        in_cp([] { subaud_rx_disable(); });
    }
    air() = AirChannel{-800, 1000, 0};
    in_cp([] {
        subaud_rx_configure(rx_tone_dhz(1000));
        subaud_rx_enable();
    }, 200);
    EXPECT_TRUE(trace_has("subaudible tone match"));
    air().level = DSP_MODEL_NOISE_FLOOR;  // the carrier drops
    kernel_advance_ms(200);
    EXPECT_EQ(subaud_rx_match_state(), SUBAUD_NO_MATCH);
}

TEST_F(AnalogTest, ADcsCodeMatchesItsCodeword) {
    air() = AirChannel{-800, 0, subaud_dcs_codeword(023)};
    in_cp([] {
        subaud_rx_configure(rx_dcs(023));
        subaud_rx_enable();
    }, 200);
    EXPECT_EQ(dsp_model_analog().codeword, 0x763813u) << "command 49 carries the codeword";
    EXPECT_EQ(subaud_rx_match_state(), SUBAUD_MATCH);
    air().codeword = subaud_dcs_codeword(025);
    kernel_advance_ms(200);
    EXPECT_EQ(subaud_rx_match_state(), SUBAUD_NO_MATCH);
}
