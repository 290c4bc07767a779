// tests/radio_hw/audio_route_test.cpp: the route table against the DSP's model: the chain rule,
// what each apply sends, the groups of each path mode, the switching rules that interlock, and
// the fatal ends of a list the DSP cannot take.
#include <functional>
#include <set>

#include "radio_hw/audio_route.h"
#include "tests/radio_hw/dsp_fixture.h"

namespace {

using Pairs = std::set<std::pair<u16, u16>>;

class AudioRouteTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        start_dsp();
        audio_routes_reset_for_test();
        threads.run([] { audio_routes_init(); });
    }
    // Runs body in a task and returns the commands it sent, in order.
    std::vector<u16> sent_by(const std::function<void()> &body) {
        const size_t before = dsp_model_requests().size();
        EXPECT_TRUE(threads.run(body));
        std::vector<u16> cmds;
        for (size_t i = before; i < dsp_model_requests().size(); ++i) {
            cmds.push_back(dsp_model_requests()[i].command);
        }
        return cmds;
    }
    static Pairs connections() {
        const auto &c = dsp_model_audio().connections;
        return Pairs(c.begin(), c.end());
    }
    static bool has(u16 source, u16 sink) { return connections().count({source, sink}) != 0; }
    static bool sink_fed(u16 sink) {
        for (const auto &[src, snk] : dsp_model_audio().connections) {
            if (snk == sink) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace

TEST_F(AudioRouteTest, ChainSkipsASwitchedOffEntry) {
    // Transmit element 8 is off and 9 on at start: sink 40 takes what element 7 passes on (28).
    EXPECT_EQ(sent_by([] { audio_side_b_enable(); }), (std::vector<u16>{26, 38, 39}));
    EXPECT_TRUE(has(28, 40));
    EXPECT_FALSE(sink_fed(39));
    EXPECT_TRUE(trace_has("28>40"));
    // Element 8 on (and 9 off): sink 39 takes 28 and sink 40 is no longer fed.
    sent_by([] {
        audio_side_8_14_15_select();
        audio_apply_routes_b();
    });
    EXPECT_TRUE(has(28, 39));
    EXPECT_FALSE(sink_fed(40));
    EXPECT_TRUE(has(32, 45)) << "element 14 takes what element 12 passes on";
}

TEST_F(AudioRouteTest, ApplySendsTheListOnlyWhenItChanged) {
    EXPECT_EQ(sent_by([] { audio_apply_routes_a(); }), std::vector<u16>{})
        << "side A disabled: nothing at all";
    EXPECT_EQ(sent_by([] { audio_side_a_enable(); }), (std::vector<u16>{26, 38, 39}));
    EXPECT_EQ(sent_by([] { audio_apply_routes_a(); }), (std::vector<u16>{38, 39}));
    EXPECT_EQ(sent_by([] {
                  audio_route14_disable();
                  audio_route14_enable();
                  audio_apply_routes_a();
              }),
              (std::vector<u16>{38, 39}))
        << "a switch and its counterpart leave the list as sent";
    EXPECT_EQ(sent_by([] { audio_route14_set(0); }), (std::vector<u16>{26, 38, 39}));
    EXPECT_EQ(sent_by([] { audio_apply_routes_full(); }), (std::vector<u16>{7, 38, 39, 38, 39}))
        << "the full re-apply restarts the path and sends an unchanged list no more";
    EXPECT_EQ(dsp_model_audio_word(38), 0);
}

TEST_F(AudioRouteTest, PathModeChoosesTheGroupsOfEachSide) {
    struct Case {
        u32 mode;
        u16 a_source, a_sink;  // a pair only side A's groups give
        u16 b_source, b_sink;  // a pair only side B's groups give
    };
    const Case cases[] = {
        {0, 3, 7, 28, 40},   // receive main; transmit main
        {1, 38, 60, 41, 65}, // receive alternate; transmit alternate
        {2, 36, 58, 41, 65}, // receive main and extension; transmit alternate
        {3, 45, 70, 45, 70}, // shared and transmit tail on both sides
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        audio_routes_reset_for_test();
        sent_by([&] {
            audio_routes_init();
            audio_set_path_mode(c.mode);
            audio_side_a_enable();
        });
        EXPECT_EQ(dsp_model_audio_word(36), c.mode);
        EXPECT_TRUE(has(c.a_source, c.a_sink));
        EXPECT_FALSE(sink_fed(26)) << "side A leaves out the common group while state 39 is 0";
        sent_by([] { audio_side_b_enable(); });
        EXPECT_TRUE(has(c.b_source, c.b_sink));
        EXPECT_TRUE(has(19, 26)) << "side B always has the common group";
        EXPECT_EQ(sink_fed(56), false) << "side B has the final group only with state 38";
    }
    // Path mode 3, both sides on, state 39 requested: side A adds the common group too.
    sent_by([] {
        audio_state39_request(AUDIO_S39_SIGNALLING);
        audio_apply_routes_a();
    });
    EXPECT_TRUE(has(19, 26));
    EXPECT_TRUE(has(47, 74));
    EXPECT_EQ(dsp_model_audio_word(39), 1);
}

TEST_F(AudioRouteTest, InterlockedSwitches) {
    const AudioRouteEntry *t = audio_route_table();
    auto rx = [&](u32 e) { return t[63 + e].enabled; };  // receive main elements
    audio_set_output_select(1);
    audio_route23_enable();
    audio_route16_select();
    EXPECT_EQ(rx(16), 0) << "element 23 held: neither 16 nor 21";
    EXPECT_EQ(rx(21), 0);
    audio_route23_disable();
    EXPECT_EQ(rx(16), 1);
    EXPECT_EQ(rx(21), 0);

    // Mode 5 stores the mode and changes nothing; taking announcements out with mode 5 stored
    // does not set a mode again.
    const std::vector<AudioRouteEntry> before(t, t + AUDIO_ROUTE_ENTRIES);
    audio_set_mode(5);
    audio_vann_route_on();
    audio_vann_route_off();
    EXPECT_EQ(audio_get_state38(), 0u);
    for (u32 i = 0; i < AUDIO_ROUTE_ENTRIES; ++i) {
        EXPECT_EQ(t[i].enabled, before[i].enabled) << i;
    }
    // The external output takes transmit element 1 from element 10; an exclusive input releases it
    // and its release takes it back.
    auto tx = [&](u32 e) { return t[15 + e].enabled; };  // transmit main elements
    audio_ext_route_on();
    EXPECT_EQ(tx(1), 1);
    EXPECT_EQ(tx(10), 0);
    audio_side2_select();
    EXPECT_EQ(tx(1), 0);
    EXPECT_EQ(tx(10), 1);
    EXPECT_EQ(tx(2), 1);
    audio_side2_release();
    EXPECT_EQ(tx(1), 1);
    EXPECT_EQ(tx(10), 0);
    EXPECT_EQ(tx(2), 0);
}

TEST_F(AudioRouteTest, AListTheDspCannotTakeIsFatal) {
    // More than 76 pairs in one build.
    std::vector<AudioRouteEntry> long_group(DSP_CONN_PAIRS_MAX + 1, AudioRouteEntry{2, 1, 51, 1});
    EXPECT_EXIT(threads.run([&] {
                    audio_conn_list_clear();
                    audio_conn_list_add_group(long_group.data(), DSP_CONN_PAIRS_MAX + 1);
                }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(1, DSP_CONN_PAIRS_MAX));
    // One sink twice: the DSP's command refuses it.
    const AudioRouteEntry twice[2] = {{5, 1, 51, 1}, {5, 2, 51, 1}};
    EXPECT_EXIT(threads.run([&] {
                    audio_conn_list_clear();
                    audio_conn_list_add_group(twice, 2);
                    audio_conn_list_commit();
                }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(2, 5));
    // A transmit element beyond 28 is a programming error.
    EXPECT_EXIT(threads.run([] { audio_side_elem_set(29); }), testing::ExitedWithCode(EXIT_FATAL), fatal_text(29, 28));
    EXPECT_EXIT(threads.run([] { audio_final_alt_enter(2); }), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(2, 1));
}
