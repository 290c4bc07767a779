// tests/ui/engine/ui_event_test.cpp: UI events: the event table and its two variants, the gates,
// the sequence walk, silent starts, the exclusive group, parameterised tones and the tone request
// 0x1CA0 as the PERS task receives it.
#include "ui/engine/ui_event.h"

#include <array>

#include "board/expander.h"
#include "board/frontpanel.h"
#include "board/platform_table.h"
#include "board/spi.h"
#include "platform/hw/frontpanel_model.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

struct Tone {
    u32 tone_class;
    u32 word16;
    u16 first;
    u16 second;
    u32 stop;
    bool operator==(const Tone &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Tone &t) {
    return os << "{class " << t.tone_class << ", " << t.word16 << ", " << t.first << ", "
              << t.second << ", stop " << t.stop << "}";
}

class UiEventTest : public UiEngineTest {
  protected:
    static std::vector<Tone> tones() {
        std::vector<Tone> out;
        for (const Bytes &m : sent(pers_, UIMSG_TONE_REQUEST)) {
            out.push_back({be32(m, 12), be32(m, 16), be16(m, 20), be16(m, 22), be32(m, 24)});
        }
        pers_.clear();
        return out;
    }
    static void handle(u32 code, u8 start, u32 value) {
        UiEvent e{};
        e.kind = UI_EVENT_KIND_ALERT;
        e.word3 = code;
        e.start = start;
        e.value = value;
        ui_handle_event(&e);
        run();
    }
    static void tone2(u32 tone_class, u16 p1, u16 p2, u8 p3, u8 start, u32 value) {
        UiEvent e{};
        e.kind = UI_EVENT_KIND_TONE;
        e.subtype = tone_class;
        e.word3 = p1 | (static_cast<u32>(p2) << 16);
        e.word4 = p3;
        e.start = start;
        e.value = value;
        ui_handle_event(&e);
        run();
    }
    static Tone event_tone(u16 tone, u32 stop) { return {1, 0, tone, 0xFFFF, stop}; }
};

TEST_F(UiEventTest, TheToneRequestIsTwentyEightBytesFromTheOwnNode) {
    ui_tone_request_ex(0x1234, 0xABCD, 7, 1);
    run();
    const std::vector<Bytes> m = sent(pers_, UIMSG_TONE_REQUEST);
    ASSERT_EQ(m.size(), 1u);
    const u8 own = board_local_platform();
    const Bytes body(m[0].begin() + 8, m[0].end());
    const Bytes want = {own, 0, own, 0,  0, 0, 0, 2,  0, 0, 0, 7,
                        0x12, 0x34, 0xAB, 0xCD,  0, 0, 0, 1};
    EXPECT_EQ(host_u16(m[0], 0), UIMSG_TONE_REQUEST_BYTES);
    EXPECT_EQ(body, want);
}

TEST_F(UiEventTest, TheGatesLetStopsThroughAndOnlyCode14WhileAlertsAreOff) {
    ui_events_disable();
    handle(5, 1, 0);
    EXPECT_TRUE(tones().empty());
    handle(14, 1, 0);
    EXPECT_EQ(tones(), std::vector<Tone>{event_tone(16, 0)});

    ui_events_enable();
    EXPECT_EQ(ui_events_group_close(7), 7);
    handle(54, 1, 0);
    EXPECT_TRUE(tones().empty());
    handle(54, 0, 0);  // the stop of a gated code still passes
    EXPECT_EQ(tones(), std::vector<Tone>{event_tone(11, 1)});
    ui_events_group_open(0);
    handle(54, 1, 0);
    EXPECT_EQ(tones(), std::vector<Tone>{event_tone(11, 0)});
}

TEST_F(UiEventTest, ASilentStartSendsNoToneButItsStopDoes) {
    ui_events_enable();
    handle(0, 1, UI_EVENT_VALUE_SILENT);
    EXPECT_TRUE(tones().empty());
    handle(0, 0, UI_EVENT_VALUE_SILENT);
    EXPECT_EQ(tones(), std::vector<Tone>{event_tone(20, 1)});
}

TEST_F(UiEventTest, TheWalkFollowsTheStepTypes) {
    ui_events_enable();
    handle(20, 1, 0);  // step type 3: starting 20 stops 21 (tone 10)
    EXPECT_EQ(tones(), std::vector<Tone>{event_tone(10, 1)});
    handle(20, 0, 0);  // and stopping 20 starts 21
    EXPECT_EQ(tones(), std::vector<Tone>{event_tone(10, 0)});
    handle(11, 1, 0);  // step type 1 runs 11, 12, 13 together: only 11 has a tone
    EXPECT_EQ(tones(), std::vector<Tone>{event_tone(17, 0)});
    // 143 and 144 are both step type 3: the inverse is of the requested start, so a start of 143
    // stops 144 and 145 alike.
    handle(143, 1, 0);
    EXPECT_EQ(tones(), (std::vector<Tone>{event_tone(71, 0), event_tone(73, 1), event_tone(72, 1)}));
    handle(205, 1, 0);
    handle(184, 1, 0);  // tone id 0: no request
    EXPECT_TRUE(tones().empty());
}

TEST_F(UiEventTest, ParameterisedTonesCarryTheParametersOfTheirClass) {
    ui_events_enable();
    struct Row {
        u32 tone_class;
        u16 first;
        u16 second;
    };
    const Row rows[] = {{1, 0x11, 0x22}, {3, 0x22, 0}, {8, 0x22, 0x33}, {2, 0x11, 0},
                        {12, 0x11, 0}, {9, 0, 0}, {11, 0, 0}, {13, 0, 0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.tone_class);
        tone2(r.tone_class, 0x11, 0x22, 0x33, 1, 0);
        EXPECT_EQ(tones(), (std::vector<Tone>{{2, r.tone_class, r.first, r.second, 0}}));
    }
    tone2(1, 5, 6, 0, 1, 2);  // a start with a value is not forwarded
    EXPECT_TRUE(tones().empty());
    ui_events_disable();
    tone2(1, 5, 6, 0, 1, 0);  // nor while alerts are off
    EXPECT_TRUE(tones().empty());
    tone2(1, 5, 6, 0, 0, 2);  // a stop always is
    EXPECT_EQ(tones(), (std::vector<Tone>{{2, 1, 5, 6, 1}}));
}

TEST_F(UiEventTest, Event14EndingReportsToTheEngineAndTheEndedMessageCarriesTheCode) {
    ui_event_finished(14);
    ui_post_event_ended(0xC5);
    run();
    ASSERT_EQ(sent(engine_, UI_MSG_EVENT14_ENDED).size(), 1u);
    const std::vector<Bytes> ended = sent(engine_, UI_MSG_EVENT_ENDED);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].size(), UI_MSG_EVENT_ENDED_BYTES);
    EXPECT_EQ(host_u32(ended[0], 8), 0xC5u);
}

TEST_F(UiEventTest, PostingInModeZeroDoesNothing) {
    ASSERT_EQ(ui_get_mode(), UI_MODE_STARTUP);
    ui_events_enable();
    UiPostEvent(1, 14, 0);
    ui_post_event_code5();
    run();
    EXPECT_TRUE(tones().empty());
}

TEST_F(UiEventTest, TheExclusiveGroupSilencesTheRunningMemberAndAnyStopForgetsIt) {
    ui_set_mode(UI_MODE_HOLD, 1);
    ui_events_enable();
    ui_event_exclusive(1, 149, 0);
    EXPECT_EQ(ui_event_exclusive(1, 150, 0), 1);
    run();
    // 149 starts; then its silent stop comes before the start of 150.
    EXPECT_EQ(tones(), (std::vector<Tone>{event_tone(56, 0), event_tone(56, 1), event_tone(54, 0)}));
    EXPECT_EQ(ui_event_exclusive_current(), 150u);
    EXPECT_EQ(ui_event_exclusive(0, 153, 0), 0);  // another member's stop forgets 150
    EXPECT_EQ(ui_event_exclusive_current(), UI_EVENT_NONE);
    run();
    tones();
    ui_event_exclusive(1, 152, 0);  // so 150 is not silenced now
    run();
    EXPECT_EQ(tones(), std::vector<Tone>{event_tone(53, 0)});
}

// The table: the default entry above 204, the two variants and the exclusive group.
TEST_F(UiEventTest, TheTableAnswersTheDefaultAbove204AndTheVariantByTheBoardByte) {
    EXPECT_EQ(key_map_kind(205), 0u);
    EXPECT_TRUE(recorded(UI_EVENT_TABLE_EVLOG_CODE));
    EXPECT_EQ(key_map_char(205), 0xFFFF);
    EXPECT_EQ(key_map_function(0xFFFFFFFF), 0u);

    ASSERT_EQ(board_hw_byte_1(), 1u);  // this board: variant B
    EXPECT_EQ(key_map_kind(15), 0u);
    EXPECT_EQ(key_map_char(98), 15);

    spi_init();
    frontpanel_model_set_revision_byte(0xC8);  // bit 3 set: the hardware byte reads 0
    run_in_thread([] {
        expander_init();  // the revision byte is read through the expander's chip select
        board_hw_revision();
    });
    advance_ms(50);  // the serial bus's transfer ends in virtual time
    ASSERT_EQ(board_hw_byte_1(), 0u);
    EXPECT_EQ(key_map_kind(15), 1u);
    EXPECT_EQ(key_map_char(15), 17);
    EXPECT_EQ(key_map_function(15), 18u);
    EXPECT_EQ(key_map_char(98), 78);
    EXPECT_EQ(key_map_char(97), 127);  // every other row is the same in both
}

TEST_F(UiEventTest, TheExclusiveGroupHasItsFourteenMembersOnly) {
    const std::array<u32, 14> members = {149, 150, 152, 153, 161, 168, 169,
                                         189, 190, 191, 193, 194, 197, 200};
    u32 count = 0;
    for (u32 code = 0; code <= 210; ++code) {
        count += ui_event_is_exclusive(code);
    }
    EXPECT_EQ(count, members.size());
    for (u32 code : members) {
        EXPECT_EQ(ui_event_is_exclusive(code), 1u) << code;
    }
    EXPECT_EQ(ui_event_is_exclusive(151), 0u);
    EXPECT_EQ(ui_event_is_exclusive(192), 0u);
}

}  // namespace
