// tests/ui/engine/uisvc_acc_test.cpp: the accessory outputs: the selector's HAL requests from the
// configured enable and mode (a table), the accessory line switched by the ownership of another
// node (granted through the ownership adapter in the CP task, answered in the PERS task) and by
// this unit's own, a result other than 0, 1 and 5 changing nothing, the feature level switching
// only while request B is recorded and owned here, and function 98's answer without a state
// leaving the kept state; the key-held hook by slot and the mirroring hook. The notices, UI events and indicators are stood in for (wrapped).
#include "ui/engine/uisvc_acc.h"

#include <vector>

#include "board/platform_table.h"
#include "radio_hw/plat_owner.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/uisvc_link.h"

namespace {

std::vector<u32> g_notices;
std::vector<u32> g_events;

}  // namespace

extern "C" void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }
extern "C" void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32) {
    g_events.push_back(start * 1000u + code);
}
extern "C" void __wrap__Z20ui_head_indicator_onjh(u32, u8) {}
extern "C" void __wrap__Z21ui_head_indicator_offjh(u32, u8) {}
extern "C" void __wrap__Z19ui_post_event_code6v() { g_events.push_back(6); }

namespace {

class UisvcAccTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        task_create(TASK_CP, [](TaskMessage *) {});
        task_resume(TASK_CP);
        run();
        task_release(TASK_CP);
        run();
        uisvc_acc_reset_for_tests();
        plat_owner_reset_for_tests();
        g_notices.clear();
        g_events.clear();
    }

    // The HAL requests sent since the last call.
    static std::vector<u32> hal() {
        run();
        std::vector<u32> ids;
        for (const Bytes &m : hal_) {
            ids.push_back(host_u16(m, 2));
        }
        hal_.clear();
        return ids;
    }
};

TEST_F(UisvcAccTest, SelectorFollowsEnableAndMode) {
    for (u32 v : {0u, 1u, 2u, 3u}) {
        uisvc_acc_select(v);
        EXPECT_EQ(hal(), v <= 2 ? std::vector<u32>{UISVC_HAL_SELECT_0 + v} : std::vector<u32>{})
            << v;
    }
    // Without database 2 both fields read 0: the default selection is 0.
    uisvc_acc_init();
    const auto at_init = hal();
    ASSERT_FALSE(at_init.empty());
    EXPECT_EQ(at_init[0], UISVC_HAL_SELECT_0);
    // select_mode: mode 0 selects the enable, mode 2 selects 2, mode 1 (and others) 0; the line
    // goes off after each.
    EXPECT_EQ(uisvc_acc_view().mode, 0u);
    uisvc_acc_select_mode();
    EXPECT_EQ(hal(), (std::vector<u32>{UISVC_HAL_SELECT_0, UISVC_HAL_ACC_OFF}));
}

TEST_F(UisvcAccTest, OwnershipSwitchesTheLine) {
    u32 levels = 0;
    static u32 *s_levels = &levels;
    uisvc_acc_set_level_hook([] { ++*s_levels; });
    uisvc_acc_owner_request(0x33, 1);  // another node: granted by the adapter, line on
    EXPECT_EQ(hal(), (std::vector<u32>{UISVC_HAL_ACC_ON}));
    EXPECT_EQ(uisvc_acc_view().line, 1);
    EXPECT_EQ(plat_owner_node(), 0x33);
    uisvc_acc_owner_request(0x33, 1);  // the owner already: no request
    EXPECT_TRUE(hal().empty());
    uisvc_acc_owner_result(4);  // informational
    EXPECT_TRUE(hal().empty());
    uisvc_acc_owner_request(0, 0);  // withdrawn: released, line off
    EXPECT_EQ(hal(), (std::vector<u32>{UISVC_HAL_ACC_OFF}));
    uisvc_acc_owner_request(board_local_platform(), 1);  // this unit: owned here, line off
    EXPECT_EQ(hal(), (std::vector<u32>{UISVC_HAL_ACC_OFF}));
    EXPECT_EQ(uisvc_acc_view().owned_here, 1);
    EXPECT_EQ(levels, 3u);
    // The feature level switches only while request B is recorded and owned here.
    uisvc_acc_on_feature_level(1, 1);
    EXPECT_TRUE(hal().empty());
    uisvc_acc_req_b_set(5);
    uisvc_acc_req_b_set(6);  // recorded once
    EXPECT_EQ(uisvc_acc_view().req_b, 5);
    uisvc_acc_on_feature_level(1, 1);
    uisvc_acc_on_feature_level(1, 0);
    uisvc_acc_on_feature_level(0, 1);
    EXPECT_EQ(hal(), (std::vector<u32>{UISVC_HAL_ACC_ON, UISVC_HAL_ACC_OFF}));
    uisvc_acc_set_level_hook(nullptr);
}

TEST_F(UisvcAccTest, Function98AnswerWithoutStateKeepsIt) {
    UiMessageBuf<24> m(0x1C5C);
    m.put32(16, 0);
    m.put8(20, 0);
    uisvc_feat98_on_state(m.msg());
    run();
    EXPECT_EQ(uisvc_feat98_state(), 1);
    EXPECT_EQ(g_events, (std::vector<u32>{6}));
    EXPECT_TRUE(g_notices.empty());
}

// A press holds its slot: every code of that slot reads held, codes of other slots do not.
TEST_F(UisvcAccTest, KeyHeldFollowsTheSlotOfTheCode) {
    struct Case {
        u32 pressed;
        std::vector<u32> held;
        std::vector<u32> free;
    };
    const Case cases[] = {
        {5, {5, 1, 28, 29, 40}, {17, 22, 23, 24, 25}},  // slot 2: keys 1..16, 28, 29, others
        {26, {25, 26, 27}, {5, 28, 17, 23}},            // slot 3
        {18, {18}, {17, 19, 5, 23}},                    // slots 4..9: one key each
    };
    const u8 node = board_local_platform();
    run();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pressed);
        ui_key_slot_event(c.pressed, 1, node);
        run();
        for (u32 code : c.held) EXPECT_EQ(ui_key_is_held(code), 1) << code;
        for (u32 code : c.free) EXPECT_EQ(ui_key_is_held(code), 0) << code;
        ui_key_slot_event(c.pressed, 0, node);
        run();
        EXPECT_EQ(ui_key_is_held(c.pressed), 0);
    }
    EXPECT_EQ(uisvc_acc_mirroring(), ui_frame_mirroring_enabled());
}

}  // namespace
