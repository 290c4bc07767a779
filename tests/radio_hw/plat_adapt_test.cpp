// tests/radio_hw/plat_adapt_test.cpp: the audio side's small adapters: the indication request
// (at once or after 300 ms), the selection's start with a failed listener registration, and the
// recorder's PERS side.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "radio_hw/plat_adapt.h"
#include "radio_hw/plat_sel.h"
#include "radio_hw/vann_pb.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/board/board_layer_fixture.h"

namespace {

std::string g_steps;
std::function<void()> g_body;

class PlatAdapt : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        for (u32 task : {u32{TASK_PERS}, u32{TASK_CP}}) {
            task_create(task, [](TaskMessage *) {});
            task_resume(task);
            run();
            task_release(task);
            run();
        }
        g_steps.clear();
        in_pers([] {
            plat_adapt_reset_for_tests();
            plat_set_indication_steps([] { g_steps += "prepare "; },
                                      [] { g_steps += "update " + std::to_string(
                                               plat_indication_value()) + " "; });
        });
        evlog_test_clear();
    }
    void TearDown() override {
        in_pers([] { plat_adapt_reset_for_tests(); });
        BoardLayerTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        g_body = std::move(body);
        msg_post_call(TASK_PERS, [](void *) { g_body(); });
        run();
    }
};

TEST_F(PlatAdapt, IndicationRunsAtOnceOrAfter300ms) {
    const PlatIndicationRequest later = {0, 7};
    plat_post_indication(&later);
    run();
    EXPECT_EQ(g_steps, "");
    advance_ms(290);
    EXPECT_EQ(g_steps, "");
    advance_ms(20);
    EXPECT_EQ(g_steps, "update 7 ");
    EXPECT_FALSE(recorded(PLAT_EVLOG_INDICATION_PENDING));

    g_steps.clear();
    const PlatIndicationRequest now = {1, 9};
    plat_post_indication(&now);
    run();
    EXPECT_EQ(g_steps, "prepare update 9 ");
    EXPECT_EQ(plat_indication_now(), 1);
    EXPECT_TRUE(recorded(PLAT_EVLOG_INDICATION_PENDING)) << "the timer exists since the first";
}

TEST_F(PlatAdapt, SelectionStartRecordsAFailedListenerAndClearsTheHooks) {
    in_pers([] {
        plat_set_active_sel_id(5);
        plat_set_sel_hook2([]() -> u16 { return 9; });
        EXPECT_EQ(plat_get_active_sel_id(), 9);
        plat_sel_init([](void (*)(u32)) { return false; });
        EXPECT_EQ(plat_get_active_sel_id(), 5);
    });
    EXPECT_TRUE(recorded(PLAT_SEL_EVLOG_LISTENER));
}

TEST_F(PlatAdapt, RecorderCheckAnswers4UntilEnabled) {
    msg_post_call(TASK_CP, [](void *) { vrec_init(); });
    run();
    in_pers([] {
        EXPECT_EQ(plat_vrec_check(), 4u);
        EXPECT_EQ(plat_vrec_probe(), 1u);
        EXPECT_EQ(plat_vrec_check(), 4u) << "present, not enabled";
        plat_vrec_enable();
        EXPECT_EQ(plat_vrec_check(), 1u);
        plat_vrec_disable();
        EXPECT_EQ(plat_vrec_enabled(), 0);
        EXPECT_EQ(plat_vrec_check(), 4u);
    });
    msg_post_call(TASK_CP, [](void *) { vrec_deinit(); });
    run();
}

}  // namespace
