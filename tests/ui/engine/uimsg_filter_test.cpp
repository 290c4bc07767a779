// tests/ui/engine/uimsg_filter_test.cpp: the UI message filter's five stages as one table over
// two registered heads (node 8, and node 7 the current one), an unknown node and the preview's
// capture, and the filter before any head is registered.
#include "ui/engine/uimsg_filter.h"

#include "board/platform_table.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_preview.h"
#include "ui/engine/uimsg_head.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

constexpr u8 kOther = 8;    // registered first, not current
constexpr u8 kCurrent = 7;  // registered second, current
constexpr u8 kUnknown = 9;

using Out = UiFilterOutcome;

struct Row {
    const char *name;
    u8 dest_sub;
    u8 src_node;
    MessageId id;
    bool capture;
    Out want;
};

const Row kRows[] = {
    // stage 1: the head-less class
    {"headless_other_id", 6, kCurrent, 0x1C46, false, Out::DROP_HEADLESS},
    {"headless_info_lines", 6, kCurrent, 0x1D5F, false, Out::DISPATCH},
    {"headless_call_status", 6, kOther, 0x1CAA, false, Out::DROP_OTHER_HEAD},
    // stage 2: an unknown node passes only with a system id, and stage 5 drops it then
    {"unknown_status", 0, kUnknown, 0x1C46, false, Out::DROP_UNKNOWN},
    {"unknown_system", 0, kUnknown, 0x1C81, false, Out::DROP_NO_HEAD},
    {"unknown_halt", 0, kUnknown, 0x1C00, false, Out::DROP_NO_HEAD},
    // stage 3: the preview holds the current head's messages only
    {"current_captured", 0, kCurrent, 0x1C46, true, Out::CAPTURED},
    {"other_not_captured", 0, kOther, 0x1C72, true, Out::DISPATCH},
    // stages 4 and 5
    {"current_status", 0, kCurrent, 0x1C46, false, Out::DISPATCH},
    {"other_status", 0, kOther, 0x1C46, false, Out::DROP_OTHER_HEAD},
    {"other_activity", 0, kOther, 0x1C72, false, Out::DISPATCH},
    {"other_restart_request", 0, kOther, 0x1C02, false, Out::DISPATCH},
    {"other_head_announcement", 0, kOther, 0x1C6A, false, Out::DROP_OTHER_HEAD},
};

class UiMessageFilterTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_preview_init();
    }
    static Out pass(u8 dest_sub, u8 src_node, MessageId id) {
        UiMessageBuf<20> m(id);
        m.address(board_local_platform(), dest_sub, src_node, 0);
        return uimsg_filter_pass(reinterpret_cast<const UiMessage *>(m.msg()));
    }
};

TEST_F(UiMessageFilterTest, EachStagePassesOrDropsAsItsTableSays) {
    ui_head_attach(board_platform_slot(kOther), 0, 1);
    ui_head_attach(board_platform_slot(kCurrent), 0, 1);
    run();
    ASSERT_EQ(ui_head_node(ui_current_head()), kCurrent);
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.name);
        // A capture row runs with the status preview armed (a selection named, no completion).
        ui_preview_init();
        if (r.capture) {
            ui_preview_arm(5);
        }
        EXPECT_EQ(pass(r.dest_sub, r.src_node, r.id), r.want);
        if (r.want == Out::CAPTURED) {
            MessageId held = 0;
            std::memcpy(&held, ui_preview_copy(r.id) + 2, sizeof held);
            EXPECT_EQ(held, r.id);
        }
    }
}

TEST_F(UiMessageFilterTest, BeforeAnyHeadNothingIsDispatched) {
    for (MessageId id : {MessageId{0x1C6A}, MessageId{0x1C00}, MessageId{0x1C7D}}) {
        EXPECT_EQ(pass(0, board_local_platform(), id), Out::DROP_NO_HEAD);
    }
    EXPECT_EQ(pass(0, board_local_platform(), 0x1C46), Out::DROP_UNKNOWN);
    UiMessageBuf<16> m(0x1C6A);
    m.address(board_local_platform(), 0, board_local_platform(), 0);
    EXPECT_EQ(UiMessageFilter(reinterpret_cast<const UiMessage *>(m.msg())), 0);
}

}  // namespace
