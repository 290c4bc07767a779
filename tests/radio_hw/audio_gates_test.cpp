// tests/radio_hw/audio_gates_test.cpp: the audio line gates and the DSP's audio-line slots
// against the DSP's model: configurations built from database fields (the mapping, lines and
// modes outside it, the headset type), the override-bit sequences, gate B following gate A, the
// selection's slot commands, the slots after the connection list, and the route-request latch.
#include "radio_hw/audio_gates.h"

#include <vector>

#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_lines.h"
#include "storage/config_db.h"
#include "tests/radio_hw/dsp_fixture.h"

namespace {

class AudioGatesTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        start_dsp();
        db_init(true);  // no configuration
        audio_routes_reset_for_test();
        dsp_line_slots_reset();
        threads.run([] {
            audio_routes_init();
            audio_line_gates_init(0);  // database closed: no lines, recorded
        });
    }
    static std::vector<u16> words(u16 command) {
        const std::vector<DspModelRequest> &r = dsp_model_requests();
        for (auto it = r.rbegin(); it != r.rend(); ++it) {
            if (it->command == command) {
                std::vector<u16> w;
                for (const auto &a : it->args) {
                    w.push_back(static_cast<u16>(a.data[0] << 8 | a.data[1]));
                }
                return w;
            }
        }
        return {};
    }
    static u16 gate_a_word() { return words(34).at(0); }
    static u16 gate_b_word() { return words(33).at(0); }
};

}  // namespace

TEST_F(AudioGatesTest, ConfigurationsFromTheDatabaseFields) {
    EXPECT_TRUE(recorded(AUDIO_GATES_EVLOG_NO_DB));
    const struct {
        u32 index;
        AudioConfigFields f;
        u8 mapping;
        u32 a_line, a_mode, b_line, b_mode, type;
        u8 headset;
        s32 event;
    } rows[] = {
        {0, {1, 5, 2, 1, 30, 5, 2}, 1, 6, 3, 0, 7, 1, 0, 0},    // line 30 maps to no line
        {1, {2, 31, 1, 1, 12, 4, 1}, 1, 0, 0, 16, 6, 2, 0, AUDIO_GATES_EVLOG_LINE},
        {1, {2, 3, 6, 1, 0, 0, 0}, 1, 0, 0, 0, 0, 2, 0, AUDIO_GATES_EVLOG_MODE},
        {0, {9, 5, 2, 1, 4, 1, 1}, 0, 0, 3, 0, 1, 1, 1, 0},     // mapping off; headset type
        {1, {9, 0, 0, 0, 0, 0, 0}, 1, 0, 0, 0, 0, 2, 1, 0},
        {3, {9, 0, 0, 0, 0, 0, 0}, 1, 0, 0, 0, 0, 1, 0, AUDIO_GATES_EVLOG_HEADSET},
    };
    for (const auto &row : rows) {
        evlog_test_clear();
        AudioConfig c{};
        threads.run([&] { c = audio_config_build(row.index, row.f, row.mapping); });
        EXPECT_EQ(c.a_line, row.a_line) << row.index;
        EXPECT_EQ(c.a_mode, row.a_mode) << row.index;
        EXPECT_EQ(c.b_line, row.b_line) << row.index;
        EXPECT_EQ(c.b_mode, row.b_mode) << row.index;
        EXPECT_EQ(c.output_type, row.type) << row.index;
        EXPECT_EQ(c.headset_capable, row.headset) << row.index;
        if (row.event != 0) {
            EXPECT_TRUE(recorded(row.event)) << row.index;
        }
    }
    EXPECT_EQ(audio_find_config(7), AUDIO_CONFIG_DEFAULT);
}

TEST_F(AudioGatesTest, OverrideSequencesOfGateA) {
    threads.run([] { audio_gate_override(1, 1); });
    EXPECT_EQ(gate_a_word(), 0) << "forced active";
    threads.run([] { audio_gate_override(0, 1); });
    EXPECT_EQ(gate_a_word(), 1) << "bit 0 wins while set";
    threads.run([] { audio_gate_override(0, 0); });
    EXPECT_EQ(gate_a_word(), 0) << "bit 1 still set: active again";
    threads.run([] { audio_gate_override(1, 0); });
    EXPECT_EQ(gate_a_word(), 1) << "evaluated: condition 0 in configuration 3 is inactive";

    threads.run([] { audio_gate_override(3, 1); });
    EXPECT_EQ(gate_b_word(), 0);
    threads.run([] { audio_gate_force_b_off(); });
    EXPECT_EQ(gate_b_word(), 1);
    EXPECT_EQ(audio_gates_view().route_requests & 1u, 1u) << "bit 4 holds route request 0";
    threads.run([] { audio_gate_force_release(); });
    EXPECT_EQ(gate_b_word(), 0) << "the base copy's bit 3 again";
    EXPECT_EQ(audio_gates_view().route_requests & 1u, 0u);
}

TEST_F(AudioGatesTest, GateBFollowsGateAWithLineMode4AndSelectionSetsTheSlots) {
    AudioConfig c{};
    c.output_type = 2;
    c.a_line = 9;
    c.a_mode = 4;  // gate B follows gate A
    c.a_cond = 0;  // always, outside configuration 3
    c.b_line = 12;
    c.b_mode = 6;  // split: slot C (12, 0) and slot B (12, 3)
    c.b_cond = 5;  // never, on its own
    audio_config_put_for_test(1, c);
    threads.run([] { audio_select_config(1); });
    EXPECT_EQ(gate_a_word(), 0);
    EXPECT_EQ(gate_b_word(), 0) << "follows gate A";
    EXPECT_EQ(audio_gates_view().output_type, 2u);
    EXPECT_EQ(dsp_line_slot(2).line, 12u);
    EXPECT_EQ(dsp_line_slot(2).mode, 0u);
    EXPECT_EQ(dsp_line_slot(1).line, 9u) << "gate A's plain line goes into slot B last";
    EXPECT_EQ(dsp_line_slot(1).mode, 4u);
    EXPECT_EQ(words(27), (std::vector<u16>{12, 0, 2289}));
    EXPECT_EQ(words(28), (std::vector<u16>{9, 4, 5961}));

    threads.run([] { audio_select_config(AUDIO_CONFIG_DEFAULT); });
    EXPECT_EQ(gate_a_word(), 1);
    EXPECT_EQ(gate_b_word(), 1);
}

TEST_F(AudioGatesTest, SlotsFollowTheConnectionListAndRefuseLinesAbove48) {
    threads.run([] {
        dsp_line_slot_c_set(20, 1);
        dsp_line_slot_b_set(2, 3);
        dsp_line_slot_b_stop();
    });
    EXPECT_EQ(dsp_model_count_of(31), 1u);
    const u32 c_before = dsp_model_count_of(27);
    const u32 b_before = dsp_model_count_of(28);
    threads.run([] {
        audio_side_a_enable();
        audio_route_elem_on(5);
        audio_apply_routes_a();
    });
    EXPECT_GT(dsp_model_count_of(27), c_before) << "slot C again after each list";
    EXPECT_EQ(dsp_model_count_of(28), b_before) << "slot B stopped";
    EXPECT_EQ(words(27), (std::vector<u16>{20, 1, 2000}));
    threads.run([] { dsp_line_slot_a_set(49, 1, 0, 0); });
    EXPECT_TRUE(recorded(DSP_LINES_EVLOG_A_LINE));
    EXPECT_EQ(dsp_line_slot(0).line, DSP_LINE_OFF);
    EXPECT_EQ(dsp_model_count_of(29), 0u);
    EXPECT_EQ(dsp_line_gain_b(30), 30228);
    EXPECT_EQ(dsp_line_gain_c(17), 6450);
}

TEST_F(AudioGatesTest, RouteRequestBit4AloneLatches) {
    threads.run([] { audio_route_request_apply(0, 0x10); });
    EXPECT_EQ(audio_gates_view().latch, 1);
    threads.run([] { audio_route_request_apply(0, 0x02); });
    EXPECT_EQ(audio_gates_view().latch, 0) << "the next request applies side B";
    threads.run([] {
        audio_route_request_apply(1, 0x12);
        audio_route_request_apply(0, 0x08);
    });
    EXPECT_EQ(audio_gates_view().route_requests, 0x08u);
    threads.run([] { audio_route_request_apply(1, 0x08); });
    EXPECT_EQ(audio_gates_view().route_requests, 0u);
}
