// tests/radio_hw/subaud_test.cpp: subaudible signalling against the DSP's model: the blocks of
// commands 47 to 50 as bytes, a block waiting for its participant, the transmit levels and their
// clamp, the forced states, the receive gate, the observers' order, and the transmit begin and
// end commands by type.
#include "radio_hw/subaud.h"

#include <cstring>
#include <vector>

#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "tests/radio_hw/dsp_fixture.h"

namespace {

std::vector<u32> &seen() {
    static std::vector<u32> v;
    return v;
}

SubaudibleConfig tone(u16 r1, u16 r2, u16 r3, u16 r4) {
    SubaudibleConfig c{SUBAUD_TONE, {}};
    const u16 v[4] = {r1, r2, r3, r4};
    std::memcpy(c.body + 4, v, 8);
    return c;
}
SubaudibleConfig tx_tone(u16 t1, u16 t2, u16 t3, u16 t4, u32 tail = 0) {
    SubaudibleConfig c{SUBAUD_TONE, {}};
    const u16 v[4] = {t1, t2, t3, t4};
    std::memcpy(c.body, v, 8);
    std::memcpy(c.body + 12, &tail, 4);
    return c;
}
SubaudibleConfig rx_code(u32 code) {
    SubaudibleConfig c{SUBAUD_CODE, {}};
    std::memcpy(c.body + 4, &code, 4);
    const u8 params[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(c.body + 8, params, 8);
    return c;
}
SubaudibleConfig tx_code(u32 code, u32 param, u16 atten, u16 param2) {
    SubaudibleConfig c{SUBAUD_CODE, {}};
    std::memcpy(c.body, &code, 4);
    std::memcpy(c.body + 4, &param, 4);
    std::memcpy(c.body + 8, &atten, 2);
    std::memcpy(c.body + 10, &param2, 2);
    return c;
}

class SubaudTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        start_dsp();
        audio_routes_reset_for_test();
        audio_path_reset_for_test();
        seen().clear();
        threads.run([] {
            audio_routes_init();
            subaud_init();
        });
    }
    static std::vector<u8> last_args(u16 command) {
        const std::vector<DspModelRequest> &r = dsp_model_requests();
        for (auto it = r.rbegin(); it != r.rend(); ++it) {
            if (it->command == command && !it->args.empty()) {
                return it->args[0].data;
            }
        }
        return {};
    }
    static u32 count(u16 command) { return dsp_model_count_of(command); }
    void prepare_rx() {
        threads.run([] { audio_prepare_rx_parts(); });
    }
};

}  // namespace

TEST(SubaudDcs, Code023AndTheBitsAboveBit8) {
    EXPECT_EQ(subaud_dcs_codeword(023), 0x763813u);
    EXPECT_EQ(subaud_dcs_codeword(023 | 0xE00), 0x763813u);
    EXPECT_EQ(subaud_dcs_codeword(0x1FF) & 0xFFFu, 0x9FFu);
}

TEST_F(SubaudTest, TransmitLevelsAndTheClamp) {
    const struct {
        u16 value;
        s16 level;
    } rows[] = {{17530, 0}, {8765, 16384}, {1, 32766}, {0, 32767}, {35060, -32768},
                {40000, -32768}, {65535, -32768}, {26295, -16384}};
    for (const auto &row : rows) {
        EXPECT_EQ(subaud_tx_level(row.value), row.level) << row.value;
    }
    EXPECT_TRUE(recorded(SUBAUD_EVLOG_LEVEL));
}

TEST_F(SubaudTest, TheReceiveCodeBlockJoinsThePathAndCarriesTheCodeword) {
    // Participant 2 is not in the path: it joins through a preparation of the receive path,
    // which sends its block.
    threads.run([] { subaud_rx_configure(rx_code(023)); });
    ASSERT_EQ(count(49), 1u);
    EXPECT_EQ(count(53), 1u);
    EXPECT_EQ(audio_participant_is_ready(AUDIO_PART_SUBAUD_RX2), 1u);
    EXPECT_EQ(last_args(49), (std::vector<u8>{0x00, 0x76, 0x38, 0x13, 1, 2, 3, 4, 5, 6, 7, 8}));
    SubaudibleConfig copy{};
    subaud_rx_config_copy(&copy);
    u32 stored;
    std::memcpy(&stored, copy.body + 4, 4);
    EXPECT_EQ(stored, 0x763813u) << "the stored configuration holds the codeword";

    // A tone: R3, R1, R4. In the path, a new block goes out at once and alone.
    threads.run([] { subaud_rx_configure(tone(1000, 2000, 3000, 4000)); });
    EXPECT_EQ(last_args(47), (std::vector<u8>{0x0B, 0xB8, 0x03, 0xE8, 0x0F, 0xA0}));
    const u32 codes = count(49);
    threads.run([] { subaud_rx_configure(tone(1001, 2000, 3000, 4000)); });
    EXPECT_EQ(count(47), 2u);
    EXPECT_EQ(count(51), 2u);
    EXPECT_EQ(count(49), codes) << "no preparation: the code block is not sent again";
}

TEST_F(SubaudTest, EnableSwitchesTheDecoderElementAndDisableReportsNoMatchThenOff) {
    threads.run([] {
        subaud_rx_configure(tone(1000, 0, 0, 0));
        audio_prepare_rx_parts();
        subaud_rx_set_report_hook([](u32 r) { seen().push_back(r); });
        subaud_rx_enable();
    });
    EXPECT_EQ(audio_route_table()[63 + SUBAUD_RX_TONE_ELEMENT].enabled, 1);
    EXPECT_EQ(subaud_rx_match_state(), SUBAUD_OFF);
    EXPECT_EQ(subaud_rx_gate(), 0u) << "a configured tone that does not match keeps it closed";
    threads.run([] { subaud_rx_on_report(1); });
    EXPECT_EQ(subaud_rx_match_state(), SUBAUD_MATCH);
    EXPECT_EQ(subaud_rx_gate(), 1u);
    threads.run([] { subaud_rx_on_report(0); });
    threads.run([] { subaud_rx_disable(); });
    EXPECT_EQ(audio_route_table()[63 + SUBAUD_RX_TONE_ELEMENT].enabled, 0);
    EXPECT_EQ(seen(), (std::vector<u32>{1, 2, 2, 0}));
    threads.run([] { subaud_rx_on_report(1); });
    EXPECT_EQ(seen().size(), 4u) << "no reports while disabled";
}

// A receive tone or code enabled while the prepared path leaves its participant out (a channel
// programmed with one on a path that holds none): recorded, the decoder's start is not sent and
// the radio goes on; the element is switched, and the receive path's preparation sends the block
// and the start.
TEST_F(SubaudTest, AnEnableWithoutItsParticipantWaitsForThePath) {
    for (const SubaudibleConfig &c : {tone(1000, 0, 0, 0), rx_code(023)}) {
        static SubaudibleConfig config;
        config = c;
        const u16 start = c.type == SUBAUD_TONE ? 51 : 53;
        const u32 element = c.type == SUBAUD_TONE ? SUBAUD_RX_TONE_ELEMENT : SUBAUD_RX_CODE_ELEMENT;
        evlog_test_clear();
        threads.run([] {
            subaud_rx_configure(config);
            audio_prepare_tx_parts();  // the receive participants leave the path
        });
        const u32 before = count(start);
        threads.run([] { subaud_rx_enable(); });
        EXPECT_EQ(count(start), before) << c.type;
        EXPECT_TRUE(recorded(SUBAUD_EVLOG_RX_NOT_READY)) << c.type;
        EXPECT_EQ(audio_route_table()[63 + element].enabled, 1) << c.type;
        prepare_rx();
        EXPECT_EQ(count(start), before + 1) << c.type;
        threads.run([] { subaud_rx_disable(); });
    }
}

TEST_F(SubaudTest, TypeThreeIsNoneAndTheGateOpensWithoutAType) {
    for (u32 type : {0u, 3u}) {
        threads.run([type] {
            subaud_rx_configure(SubaudibleConfig{type, {}});
            subaud_rx_enable();
        });
        EXPECT_EQ(subaud_rx_type(), 0u);
        EXPECT_EQ(subaud_rx_is_configured(), 0u);
        EXPECT_EQ(subaud_rx_gate(), 1u);
        EXPECT_EQ(count(51) + count(53), 0u);
    }
}

TEST_F(SubaudTest, ForcedStates) {
    threads.run([] {
        subaud_rx_set_report_hook([](u32 r) { seen().push_back(r); });
        SubaudChannelBlock b{};
        b.rx = tone(1000, 0, 0, 0);
        b.forced_b = 1;
        b.value_b = 1;
        subaud_rx_configure_from_channel(b);
        audio_prepare_rx_parts();
        subaud_rx_enable();
    });
    // Permanent: the decoder's reports are stored, never reported; the forced state is read.
    EXPECT_EQ(seen(), std::vector<u32>{1}) << "enable reports the forced state";
    threads.run([] { subaud_rx_on_report(0); });
    EXPECT_EQ(seen().size(), 1u);
    EXPECT_EQ(subaud_rx_match_state(), SUBAUD_MATCH);

    // One-shot: the first report clears it; later reads give the decoder's state.
    seen().clear();
    threads.run([] {
        SubaudChannelBlock b{};
        b.rx = tone(1000, 0, 0, 0);
        b.forced_a = 1;
        b.value_a = 1;
        subaud_rx_configure_from_channel(b);
        subaud_rx_enable();
    });
    EXPECT_EQ(subaud_forced_mode(), SUBAUD_FORCED_ONCE);
    EXPECT_EQ(subaud_rx_match_state(), SUBAUD_MATCH);
    threads.run([] { subaud_rx_on_report(0); });
    EXPECT_EQ(subaud_forced_mode(), SUBAUD_FORCED_NONE);
    EXPECT_EQ(subaud_rx_match_state(), SUBAUD_NO_MATCH);
    EXPECT_EQ(seen(), (std::vector<u32>{1, 2}));
}

TEST_F(SubaudTest, ObserversEarlyBeforeLateAndTheDetectorHookOnce) {
    static std::vector<int> order;
    order.clear();
    threads.run([] {
        subaud_rx_observer_add([](u32) { order.push_back(1); }, 1);
        subaud_rx_observer_add([](u32) { order.push_back(2); }, 0);
        subaud_rx_set_detector_hook([](u32) { order.push_back(9); });
        subaud_rx_configure(tone(1000, 0, 0, 0));
        audio_prepare_rx_parts();
        subaud_rx_enable();
        subaud_rx_on_report(1);
        subaud_rx_on_report(1);
    });
    EXPECT_EQ(order, (std::vector<int>{9, 2, 1, 2, 1}));
}

TEST_F(SubaudTest, TransmitBlocksBeginAndEndByType) {
    threads.run([] {
        audio_participant_set_active(AUDIO_PART_SUBAUD_TX);
        audio_prepare_tx_parts();
        subaud_tx_configure(tx_tone(1, 2, 3, 8765, 250));
    });
    EXPECT_EQ(last_args(48), (std::vector<u8>{0, 1, 0, 2, 0, 3, 0x22, 0x3D}));
    EXPECT_EQ(dsp_model_requests().back().command, 52);
    EXPECT_EQ(last_args(54), (std::vector<u8>{0x40, 0x00}));
    EXPECT_EQ(subaud_tail_time_ms(), 250);
    static std::vector<u32> hook;
    hook.clear();
    threads.run([] {
        subaud_tx_begin([](u32 type, u32 value) { hook.push_back(type * 10 + value); });
        subaud_tx_hook_call(1);
        subaud_tx_end();
    });
    EXPECT_EQ(count(55), 1u);
    EXPECT_EQ(count(57), 1u);
    EXPECT_EQ(hook, std::vector<u32>{11});

    threads.run([] {
        subaud_tx_configure(tx_code(023, 0x01020304, 17530, 0x0506));
        audio_prepare_tx_parts();
    });
    EXPECT_EQ(last_args(50),
              (std::vector<u8>{0x00, 0x76, 0x38, 0x13, 1, 2, 3, 4, 0x44, 0x7A, 5, 6}));
    EXPECT_EQ(last_args(54), (std::vector<u8>{0, 0}));
    threads.run([] {
        subaud_tx_begin(nullptr);
        subaud_tx_end();
    });
    EXPECT_EQ(count(56), 1u);
    EXPECT_EQ(count(58), 1u);
    EXPECT_EQ(count(55), 1u) << "the tone's commands are not sent for a code";

    // Suppressed by the test command: an end without the participant in the path is quiet.
    threads.run([] {
        EXPECT_EQ(subaud_disable_all(), 0u);
        audio_prepare_rx_parts();  // the transmit participants leave the path
        subaud_tx_end();
        EXPECT_EQ(subaud_enable_by_type(2), 1u);
        EXPECT_EQ(subaud_enable_by_type(3), 0u);
    });
    EXPECT_EQ(count(58), 2u) << "the test command's own end, not the later one";
}

TEST_F(SubaudTest, AnEndWithoutItsParticipantIsOurFault) {
    EXPECT_DEATH(threads.run([] {
        subaud_tx_configure(tx_code(023, 0, 0, 0));
        audio_prepare_rx_parts();
        subaud_tx_end();
    }),
                 "");
}
