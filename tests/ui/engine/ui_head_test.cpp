// tests/ui/engine/ui_head_test.cpp: the control-head registry: two heads from nodes 8 and 7,
// their slots, records and the requests sent for them; the third head and a repeated slot
// refused; a second head of another type or with a clear attach flag restarting the radio; head
// switching; the settle timer; names cut at character boundaries.
#include "ui/engine/ui_head.h"

#include <string>

#include "board/platform_table.h"
#include "runtime/bootargs.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

constexpr u8 kNode8 = 8;  // slot 1, the own unit
constexpr u8 kNode7 = 7;  // slot 2
constexpr u8 kNode9 = 9;  // slot 3

class UiHeadTest : public UiEngineTest {
  protected:
    static void attach(u8 node, u32 kind = 0, u8 flag = 1) {
        ui_head_attach(board_platform_slot(node), kind, flag);
        run();
    }
    // The 0x1C7E head-state values sent since the last call, as (destination node, value).
    static std::vector<std::pair<u8, u16>> head_states() {
        std::vector<std::pair<u8, u16>> out;
        for (const Bytes &m : sent(pers_, UIMSG_HEAD_STATE)) {
            EXPECT_EQ(be32(m, 12), 1u);
            out.emplace_back(m[8], be16(m, 16));
        }
        std::erase_if(pers_, [](const Bytes &m) { return host_u16(m, 2) == UIMSG_HEAD_STATE; });
        return out;
    }
    static UiMessageBuf<16> from(u8 node, MessageId id = 0x1C46) {
        UiMessageBuf<16> m(id);
        m.address(board_local_platform(), 0, node, 0);
        return m;
    }
};

TEST_F(UiHeadTest, NodesEightThenSevenGetSlotsRecordsAndTheSecondBecomesCurrent) {
    u8 index = 0;
    EXPECT_EQ(ui_head_from_node(kNode8, &index), 0);
    EXPECT_EQ(index, UI_HEAD_INDEX_NONE);
    EXPECT_EQ(ui_head_node_registered(kNode8), 0);

    attach(kNode8);
    attach(kNode7);
    ASSERT_EQ(ui_head_count_get(), 2);
    EXPECT_EQ(ui_head_node_registered(kNode8), 1);
    EXPECT_EQ(ui_head_node_registered(kNode7), 1);
    EXPECT_EQ(ui_head_node_registered(kNode9), 0);
    EXPECT_EQ(ui_head_node_registered(200), 0);
    EXPECT_EQ(ui_has_two_heads(), 1);
    for (u8 node : {kNode8, kNode7}) {
        SCOPED_TRACE(static_cast<int>(node));
        ASSERT_EQ(ui_head_from_node(node, &index), 1);
        const UiHeadRecord *r = ui_head_record(index);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->node, node);
        EXPECT_EQ(r->slot, board_platform_slot(node));
        EXPECT_EQ(r->type, 0u);
        ASSERT_NE(r->state, nullptr);
        EXPECT_NE(r->key_table, nullptr);
        EXPECT_EQ(r->state->operating_state, 5u);  // the state record is initialised
        EXPECT_EQ(r->state->dial_state, UI_HS_DIAL_NONE);
        EXPECT_EQ(r->name[0], '\0');
    }
    EXPECT_EQ(ui_head_node(0), kNode8);
    EXPECT_EQ(ui_head_node(1), kNode7);
    EXPECT_EQ(ui_current_head(), 1);
    EXPECT_EQ(ui_current_head_slot(), 2);
    EXPECT_EQ(ui_first_noncurrent_head(), 0);
    u8 node = 0;
    EXPECT_EQ(ui_current_head_node(&node), 1);
    EXPECT_EQ(node, kNode7);
    EXPECT_EQ(ui_msg_from_current_head(reinterpret_cast<const UiMessage *>(from(kNode7).msg())), 1);
    EXPECT_EQ(ui_msg_from_current_head(reinterpret_cast<const UiMessage *>(from(kNode8).msg())), 0);
    EXPECT_EQ(ui_msg_from_known_head(reinterpret_cast<const UiMessage *>(from(kNode8).msg())), 1);
    EXPECT_EQ(ui_msg_from_known_head(reinterpret_cast<const UiMessage *>(from(kNode9).msg())), 0);

    // Each head is asked for its name; each selection is reported.
    const std::vector<Bytes> asks = sent(pers_, UIMSG_HEAD_ITEM_REQUEST);
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0][8], kNode8);
    EXPECT_EQ(asks[1][8], kNode7);
    EXPECT_EQ(be32(asks[1], 12), UI_HEAD_ITEM_NAME);
    const std::vector<Bytes> selected = sent(pers_, UIMSG_HEAD_SELECTED);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(be32(selected[1], 12), 2u);
}

TEST_F(UiHeadTest, AThirdHeadAndARepeatedSlotAreRefusedAndNothingChanges) {
    attach(kNode8);
    attach(kNode7);
    pers_.clear();
    attach(kNode9);
    EXPECT_TRUE(recorded(UI_HEAD_EVLOG_NO_ROOM));
    attach(kNode8, 1);
    EXPECT_TRUE(recorded(UI_HEAD_EVLOG_DUPLICATE_SLOT));
    EXPECT_EQ(ui_head_count_get(), 2);
    u8 index = 0;
    EXPECT_EQ(ui_head_from_node(kNode9, &index), 0);
    EXPECT_EQ(ui_head_node_registered(kNode9), 0);
    EXPECT_EQ(ui_current_head(), 1);
    EXPECT_EQ(ui_head_record(0)->type, 0u);
    EXPECT_TRUE(pers_.empty());  // no name request, no selection
    EXPECT_EQ(sys_restart_reason(), RESTART_REASON_NONE);
}

TEST_F(UiHeadTest, ASecondHeadOfAnotherTypeRestartsTheRadioAndStaysRegistered) {
    attach(kNode8, 1);  // type 1
    attach(kNode7, 0);  // type 0
    EXPECT_TRUE(recorded(UI_HEAD_EVLOG_TYPE_MISMATCH));
    EXPECT_EQ(sys_restart_reason(), RESTART_REASON_2);
    EXPECT_EQ(ui_head_count_get(), 2);
    EXPECT_EQ(ui_current_head(), 0);  // the second was not selected
}

TEST_F(UiHeadTest, ATakeoverHeadWhileTheFirstHasNoAttachFlagReportsAndRestarts) {
    attach(kNode8, 0, 0);
    pers_.clear();
    attach(kNode7, 5, 1);
    EXPECT_EQ(sent(pers_, 0x1C6D).size(), 1u);
    EXPECT_EQ(sys_restart_reason(), RESTART_REASON_2);
    EXPECT_EQ(ui_head_count_get(), 1);
}

TEST_F(UiHeadTest, SwitchingTellsBothHeadsAndWrapsToTheFirst) {
    attach(kNode8);
    ui_switch_head();  // one head: nothing
    run();
    EXPECT_TRUE(head_states().empty());
    EXPECT_EQ(ui_current_head(), 0);

    attach(kNode7);
    pers_.clear();
    ui_switch_head();
    run();
    EXPECT_EQ(ui_current_head(), 0);
    EXPECT_EQ(head_states(), (std::vector<std::pair<u8, u16>>{{kNode7, 1}, {kNode8, 0}}));
    EXPECT_EQ(sent(engine_, UI_MSG_HEAD_SCREENS).size(), 1u);
    ui_switch_head_to(0);  // already current
    run();
    EXPECT_EQ(ui_current_head(), 0);
}

TEST_F(UiHeadTest, TheSettleTimerTellsTheOtherHeadAfterOneAndAHalfSeconds) {
    attach(kNode8);
    advance_ms(700);
    attach(kNode7);
    advance_ms(700);
    EXPECT_TRUE(head_states().empty());
    advance_ms(200);
    EXPECT_EQ(head_states(), (std::vector<std::pair<u8, u16>>{{kNode8, 1}}));
}

TEST_F(UiHeadTest, TheArrangementStepsOneTwoOneAndResetsWithItsReports) {
    attach(kNode8);
    attach(kNode7);  // current
    pers_.clear();
    engine_.clear();
    auto flags = [] {
        std::vector<u8> out;
        for (const Bytes &m : sent(pers_, UIMSG_HEAD_ARRANGEMENT)) {
            out.push_back(m[12]);
        }
        return out;
    };
    ui_head_arrangement_step();  // 0 -> 1: the other head hears 0
    run();
    EXPECT_EQ(ui_head_arrangement_get(), 1u);
    EXPECT_EQ(head_states(), (std::vector<std::pair<u8, u16>>{{kNode8, 0}}));
    EXPECT_EQ(sent(engine_, UI_MSG_HEAD_ARRANGE_1).size(), 1u);
    ui_head_arrangement_step();  // 1 -> 2: the flag is set and reported
    run();
    EXPECT_EQ(ui_head_arrangement_is_2(), 1);
    EXPECT_EQ(ui_head_arrangement_flag_get(), 1);
    EXPECT_EQ(sent(engine_, UI_MSG_HEAD_ARRANGE_2).size(), 1u);
    ui_head_arrangement_step();  // 2 -> 1: the flag is cleared again
    run();
    EXPECT_EQ(ui_head_arrangement_get(), 1u);
    EXPECT_EQ(ui_head_arrangement_flag_get(), 0);
    EXPECT_EQ(sent(engine_, UI_MSG_HEAD_ARRANGE_OFF).size(), 1u);
    ui_head_arrangement_reset();  // back to 0: the other head hears 1
    run();
    EXPECT_EQ(ui_head_arrangement_active(), 0);
    EXPECT_EQ(head_states(), (std::vector<std::pair<u8, u16>>{{kNode8, 1}}));
    EXPECT_EQ(sent(engine_, UI_MSG_HEAD_ARRANGE_RESET).size(), 1u);
    EXPECT_EQ(flags(), (std::vector<u8>{0, 1, 0, 0}));
}

TEST_F(UiHeadTest, NamesAreCutAtTheLastWholeCharacterThatFitsNineBytes) {
    attach(kNode8);
    struct Row {
        const char *given;
        const char *kept;
    };
    const Row rows[] = {
        {"Front", "Front"},
        {"ABCDEFGHIJKL", "ABCDEFGHI"},
        {"ABCDEFGH\xC3\xA9", "ABCDEFGH"},          // a 2-byte character would end at byte 10
        {"ABCDEF\xE2\x82\xAC", "ABCDEF\xE2\x82\xAC"},  // a 3-byte character ending at byte 9
        {"ABCDEFG\xE2\x82\xAC", "ABCDEFG"},
        {"\xF0\x9F\x93\xBB\xF0\x9F\x93\xBB\xF0\x9F\x93\xBB", "\xF0\x9F\x93\xBB\xF0\x9F\x93\xBB"},
        {"", ""},
    };
    char name[UI_HEAD_NAME_BYTES + 4];
    for (const Row &r : rows) {
        SCOPED_TRACE(r.given);
        ui_head_set_name(r.given, kNode8);
        ui_head_name(name, 0, sizeof name);
        EXPECT_EQ(std::string(name), std::string(r.kept));
    }
    ui_head_set_name("Other", kNode7);  // no such head: nothing changes
    ui_head_name(name, 0, 4);           // bounded by the caller's size
    EXPECT_EQ(std::string(name), "");
    ui_head_set_name("Front", kNode8);
    ui_head_name(name, 0, 4);
    EXPECT_EQ(std::string(name), "Fro");
}

// The same through the engine: start-up reports 0x1C6A as the PERS task forwards them.
class UiHeadEngineTest : public UiHeadTest {
  protected:
    void SetUp() override {
        UiHeadTest::SetUp();
        ui_engine_init();
        run();
    }
    static void startup_report(u8 node) {
        UiMessageBuf<36> m(0x1C6A);
        m.address(board_local_platform(), 0, node, 0);
        m.put32(16, 2);  // no emergency
        m.put32(28, 1);
        m.put8(32, 1);   // attach flag
        ui_engine_handle_message(m.msg());
        run();
    }
};

TEST_F(UiHeadEngineTest, StartUpReportsFromNodesEightAndSevenRegisterTwoHeadsAndAThirdIsRefused) {
    startup_report(kNode8);
    startup_report(kNode7);
    ASSERT_EQ(ui_head_count_get(), 2);
    u8 index = 0;
    ASSERT_EQ(ui_head_from_node(kNode8, &index), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(ui_head_record(0)->slot, 1);
    ASSERT_EQ(ui_head_from_node(kNode7, &index), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(ui_head_record(1)->slot, 2);
    EXPECT_NE(ui_hs_record(0), nullptr);
    EXPECT_NE(ui_hs_record(1), nullptr);
    EXPECT_EQ(ui_head_node(ui_current_head()), kNode7);

    startup_report(kNode9);  // a third head: recorded and refused, the engine goes on
    EXPECT_TRUE(recorded(UI_HEAD_EVLOG_NO_ROOM));
    EXPECT_EQ(ui_head_count_get(), 2);
    EXPECT_EQ(ui_head_from_node(kNode9, &index), 0);
}

}  // namespace
