// tests/p25sig/p25call_console_test.cpp: the console's P25 call-parameter and option commands in
// the CP task: the transmit call parameters set field by field and shown space-padded (a field
// outside 0..5 changes nothing), the options' shapes and ranges, and the DSP commands' ranges.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "callctl/cp_chanstate.h"
#include "callctl/cp_tx.h"
#include "console/cmdarg.h"
#include "console/console.h"
#include "p25sig/debug/p25call_console.h"
#include "p25sig/debug/p25log.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/trunk_counters.h"
#include "storage/nv_store.h"
#include "tests/p25sig/hunt_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

using Handler = void (*)(const ConsoleCommandMessage *, ConsoleCommandMessage *);

class P25CallConsoleTest : public HuntTest {
  protected:
    void TearDown() override {
        if (nv_open_) {
            nv_test_unload();  // the open session is dropped with the store
        }
        HuntTest::TearDown();
    }
    // The store loaded and one outer session open, so no save reaches the DATABASE task.
    void load_nv() {
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
        nv_open_ = true;
    }
    bool nv_open_ = false;
    static ConsoleCommandMessage console(Handler h, u32 id, std::vector<s32> values) {
        ConsoleCommandMessage r{};
        in_cp([&values, &r, h, id] {
            ConsoleCommandMessage c{};
            c.reply_to = id;
            cmdarg_init(&c.body.arg, values.empty() ? CMDARG_TAG_EMPTY : CMDARG_TAG_INT);
            for (s32 v : values) {
                cmdarg_int_append(&c.body.arg, v);
            }
            cmdarg_reply_init(&r.body, id);
            h(&c, &r);
        });
        return r;
    }
    static u32 code(Handler h, u32 id, std::vector<s32> values) {
        return console(h, id, std::move(values)).body.code;
    }
    static std::vector<std::string> texts(u32 tag) {
        std::vector<std::string> out;
        for (const auto &m : fakes().ui_bytes) {
            if (m.size() < sizeof(ConsoleCommandMessage)) {
                continue;
            }
            const auto *r = reinterpret_cast<const ConsoleCommandMessage *>(m.data());
            if (r->head.id == CON_MSG_REPLY && r->reply_to == tag &&
                cmdarg_is_tag(&r->body.arg, CMDARG_TAG_TEXT) != 0) {
                out.emplace_back(cmdarg_text_get(&r->body.arg));
            }
        }
        return out;
    }
};

TEST_F(P25CallConsoleTest, TheTransmitCallParametersAreSetAndShownSpacePadded) {
    const auto set = [](s32 field, s32 value) {
        return code(p25call_tx_params_console, P25CALL_TX_PARAMS_ID, {field, value});
    };
    EXPECT_EQ(set(0, 0x293), CMDARG_STATUS_DONE);
    EXPECT_EQ(set(1, 0x10042), CMDARG_STATUS_DONE);  // taken as 16 bits
    EXPECT_EQ(set(2, 74565), CMDARG_STATUS_DONE);
    EXPECT_EQ(set(3, 0x90), CMDARG_STATUS_DONE);
    EXPECT_EQ(set(4, 0x84), CMDARG_STATUS_DONE);
    EXPECT_EQ(set(5, 0x1A), CMDARG_STATUS_DONE);
    const P25ChannelState before = in_cp_chanstate();
    EXPECT_EQ(set(6, 5), CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(set(-1, 5), CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(code(p25call_tx_params_console, P25CALL_TX_PARAMS_ID, {1}),
              CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(in_cp_chanstate().talkgroup, before.talkgroup);
    EXPECT_EQ(before.target_unit_id, 74565u);
    EXPECT_EQ(code(p25call_tx_params_console, P25CALL_TX_PARAMS_ID, {}), CMDARG_STATUS_DONE);
    EXPECT_EQ(texts(P25CALL_TX_PARAMS_ID),
              (std::vector<std::string>{
                  "0:NAC(293) 1:TG(  42) 2:TRG( 12345) 3:MFID(90) 4:ALGID(84) 5:LSD(1a)"}));
    EXPECT_EQ(in_cp_value(cp_get_lsd), 0x1Au);
}

TEST_F(P25CallConsoleTest, TheLastReceivedCallByItsType) {
    const auto report = [](u32 mode, u32 kind, std::vector<s32> values = {}) {
        fakes().ui_bytes.clear();
        in_cp([mode, kind] {
            P25ChannelState *s = cp_chanstate_modify();
            s->dsp_activity = mode;
            s->rx_call_kind = kind;
            s->rx_nac = 0x293;
            s->rx_talkgroup = 0x42;
            s->rx_source_unit = 0x1234;
            s->rx_target_unit = 0xABCDEF;
            s->rx_mfid = 0;
            s->rx_algid = 0x80;
        });
        const u32 c = code(p25call_rx_call_console, P25CALL_RX_CALL_ID, std::move(values));
        const std::vector<std::string> t = texts(P25CALL_RX_CALL_ID);
        return std::make_pair(c, t.empty() ? std::string() : t.front());
    };
    using R = std::pair<u32, std::string>;
    const std::string lsd = " LSD( 0)";
    EXPECT_EQ(report(0, 1), (R{0, "Not an APCO Channel"}));
    EXPECT_EQ(report(1, 1, {5}), (R{0, "Not an APCO Channel"}));  // values not looked at
    EXPECT_EQ(report(2, 1), (R{0, "NAC(293) TG(  42) SRC(  1234) MFID( 0) ALGID(80)" + lsd}));
    EXPECT_EQ(report(2, 2), (R{0, "NAC(293) TRG(abcdef) SRC(  1234) MFID( 0) ALGID(80)" + lsd}));
    EXPECT_EQ(report(2, 3), (R{0, "TSBK: NAC(293) SRC(1234)"}));
    EXPECT_EQ(report(2, 8), (R{0, "INVALID Call Type"}));
    EXPECT_EQ(report(2, 1, {5}), (R{CMDARG_STATUS_BAD_PARAMETERS, ""}));
}

TEST_F(P25CallConsoleTest, TheOptionsAndTheDspSettingsCheckTheirShapes) {
    struct Case {
        u32 id;
        std::vector<s32> values;
        u32 code;
    };
    const std::vector<Case> cases = {
        {P25CALL_DEFAULT_MODE_ID, {}, CMDARG_STATUS_DONE},
        {P25CALL_DEFAULT_MODE_ID, {3}, CMDARG_STATUS_DONE},
        {P25CALL_DEFAULT_MODE_ID, {4}, CMDARG_STATUS_BAD_PARAMETERS},
        {P25CALL_TX_LIMIT_ID, {65535}, CMDARG_STATUS_DONE},
        {P25CALL_TX_LIMIT_ID, {}, CMDARG_STATUS_DONE},
        {P25CALL_HOLD_ID, {7}, CMDARG_STATUS_DONE},
        {P25CALL_HOLD_ID, {7, 1}, CMDARG_STATUS_BAD_PARAMETERS},
        {P25CALL_MODE3_ID, {2}, CMDARG_STATUS_DONE},
        {P25CALL_MODE3_ID, {-1}, CMDARG_STATUS_BAD_PARAMETERS},
    };
    for (const Case &c : cases) {
        const ConsoleCommandMessage r = console(p25call_option_console, c.id, c.values);
        EXPECT_EQ(r.body.code, c.code) << c.id << " " << c.values.size();
        if (c.values.empty()) {
            // Off: an empty integer list, so the answer shows no values.
            EXPECT_EQ(cmdarg_is_tag(&r.body.arg, CMDARG_TAG_INT), 1) << c.id;
            EXPECT_EQ(cmdarg_int_count(&r.body.arg), 0u) << c.id;
        }
    }
    // The DSP commands' values outside their ranges are refused before anything is sent.
    EXPECT_EQ(code(p25call_dsp_switch_console, P25CALL_DSP_SWITCH_ID, {2}),
              CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(code(p25call_dsp_switch_console, P25CALL_DSP_SWITCH_ID, {}),
              CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(code(p25call_dsp_setting_console, P25CALL_DSP_SETTING_ID, {6}),
              CMDARG_STATUS_BAD_PARAMETERS);
}

TEST_F(P25CallConsoleTest, TheReceiveCountersEnableClearAndReset) {
    load_nv();
    const auto ask = [](std::vector<s32> values) {
        const ConsoleCommandMessage r = console(p25call_counters_console, P25CALL_COUNTERS_ID, values);
        const bool value = cmdarg_is_tag(&r.body.arg, CMDARG_TAG_INT) != 0 &&
                           cmdarg_int_count(&r.body.arg) == 1;
        return std::make_pair(r.body.code, value ? static_cast<s64>(cmdarg_int_get(&r.body.arg, 0))
                                                 : s64{-1});
    };
    using R = std::pair<u32, s64>;
    EXPECT_EQ(ask({1}), (R{0, -1}));
    EXPECT_EQ(ask({}), (R{0, 1}));
    in_cp([] {
        cp_stats_count_tsbk();
        cp_stats_count_tsbk();
        cp_stats_count_group();
        const u8 five[4] = {0, 0, 0, 5};
        const u8 seven[4] = {0, 0, 0, 7};
        nv_begin();
        nv_write(29, five, 4);  // counter A
        nv_write(26, seven, 4); // counter D
        nv_end(nullptr);
    });
    EXPECT_EQ(ask({2}), (R{0, 5}));
    EXPECT_EQ(ask({5}), (R{0, 7}));
    EXPECT_EQ(ask({1}), (R{0, -1}));  // clears the trunking counters only
    EXPECT_EQ(ask({2}), (R{0, 0}));
    EXPECT_EQ(ask({5}), (R{0, 0}));
    EXPECT_EQ(ask({7}), (R{0, -1}));
    EXPECT_EQ(ask({8}), (R{0, -1}));  // resets call control's counters
    EXPECT_EQ(ask({7}), (R{0, -1}));
    EXPECT_EQ(texts(P25CALL_COUNTERS_ID),
              (std::vector<std::string>{"RESET(0) TSBK(2) GRP(1) UU(0) DP(0)",
                                        "RESET(0) TSBK(0) GRP(0) UU(0) DP(0)"}));
    EXPECT_EQ(ask({0}), (R{0, -1}));
    EXPECT_EQ(ask({}), (R{0, 0}));
    EXPECT_EQ(ask({9}).first, CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(ask({1, 2}).first, CMDARG_STATUS_BAD_PARAMETERS);
}

TEST_F(P25CallConsoleTest, TheMetricsPrintRightAlignedOrAQuestionMark) {
    const auto metric = [](s32 which) {
        fakes().ui_bytes.clear();
        const u32 c = code(p25call_metric_console, P25CALL_METRIC_ID, {which});
        const std::vector<std::string> t = texts(P25CALL_METRIC_ID);
        return std::make_pair(c, t.empty() ? std::string() : t.front());
    };
    using R = std::pair<u32, std::string>;
    EXPECT_EQ(metric(1), (R{0, "?"})) << "no DSP measurement yet";
    EXPECT_EQ(metric(2), (R{0, "?"})) << "no quality measured yet";
    in_cp([] {
        const P25RxDspMetrics m{12, static_cast<u16>(-5), 7};
        p25rx_store_dsp_metrics(&m);
    });
    EXPECT_EQ(metric(1), (R{0, " -5"}));
    EXPECT_EQ(metric(3).first, CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(metric(0).first, CMDARG_STATUS_BAD_PARAMETERS);
}

TEST_F(P25CallConsoleTest, TheSymbolWindowAndTheChannelModeWord) {
    const auto window = [] { return in_cp_value<CpSymbolWindow>(cp_get_dsp_symbol_window); };
    EXPECT_EQ(code(p25call_symbol_window_console, P25CALL_SYMBOL_WINDOW_ID, {1000}), CMDARG_STATUS_DONE);
    EXPECT_EQ(window().flag, 1u);
    EXPECT_EQ(window().value, 1000u);
    EXPECT_EQ(code(p25call_symbol_window_console, P25CALL_SYMBOL_WINDOW_ID, {1001}),
              CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(window().value, 1000u) << "a refused value changes nothing";
    const ConsoleCommandMessage off = console(p25call_symbol_window_console, P25CALL_SYMBOL_WINDOW_ID, {});
    EXPECT_EQ(off.body.code, CMDARG_STATUS_DONE);
    EXPECT_EQ(cmdarg_int_count(&off.body.arg), 0u);
    EXPECT_EQ(window().flag, 0u);

    // 715 3: the channel-mode word 1, then P25 mode 1 asked of call control.
    EXPECT_EQ(code(p25call_rx_mode_console, P25CALL_RX_MODE_ID, {3}), CMDARG_STATUS_DONE);
    EXPECT_EQ(in_cp_chanstate().channel_kind, 1u);
    EXPECT_EQ(code(p25call_rx_mode_console, P25CALL_RX_MODE_ID, {7}), CMDARG_STATUS_BAD_PARAMETERS);
}

TEST_F(P25CallConsoleTest, TheMonitorModeIsShownSetAndModeFourOnlyInTheTestPersonality) {
    const auto mode = [] {
        const ConsoleCommandMessage r = console(p25call_monitor_console, P25CALL_MONITOR_ID, {});
        return cmdarg_int_count(&r.body.arg) == 1 ? cmdarg_int_get(&r.body.arg, 0) : -1;
    };
    EXPECT_EQ(mode(), 0);
    EXPECT_EQ(code(p25call_monitor_console, P25CALL_MONITOR_ID, {1}), CMDARG_STATUS_DONE);
    EXPECT_EQ(mode(), 1);
    EXPECT_EQ(code(p25call_monitor_console, P25CALL_MONITOR_ID, {10}), CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(code(p25call_monitor_console, P25CALL_MONITOR_ID, {2}), CMDARG_STATUS_DONE);
    EXPECT_EQ(mode(), 1) << "mode 2 is kept as mode 1";
    evlog_test_clear();
    EXPECT_EQ(code(p25call_monitor_console, P25CALL_MONITOR_ID, {4}), CMDARG_STATUS_DONE);
    EXPECT_EQ(mode(), 1) << "refused outside the test personality";
    EXPECT_TRUE(evlog_test_seen(P25LOG_EVLOG_MODE4_REFUSED));
    EXPECT_EQ(in_cp_chanstate().audio_open_mode, 0u);
    EXPECT_EQ(code(p25call_monitor_console, P25CALL_MONITOR_ID, {0}), CMDARG_STATUS_DONE);
    EXPECT_EQ(mode(), 0);
}

}  // namespace
