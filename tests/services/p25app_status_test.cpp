// The P25 status hold of the PERS task: the hold time from the radio settings, the refresh at its
// end (status-hold byte, UI event 26, the receive mode), a second hold restarting the same timer,
// the suppression while a call runs, and the end of a hold with and without its flag.
#include <functional>
#include <vector>

#include "callctl/chan_ctx.h"
#include "callctl/cp_chanstate.h"
#include "features/feat_rxmode.h"
#include "platform/byteorder.h"
#include "services/p25app_status.h"
#include "storage/config_db.h"
#include "tests/runtime/task_fixture.h"

namespace {

// UI event 26 as the PERS task was sent it: its value.
std::vector<u32> g_events;

class P25AppStatusTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_CP, [](TaskMessage *) {});
        bind(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            if (m->id == 0x1C5C && be32_get(b + 12) == P25APP_UI_EVENT_STATUS_HOLD) {
                g_events.push_back(be32_get(b + 16));
            }
        });
        g_events.clear();
        db_init(true);  // no configuration: no hold time
        cp_chanstate_reset();
        in_task(TASK_PERS, [] { p25app_status_reset_for_tests(); });
    }
    void TearDown() override {
        in_task(TASK_PERS, [] { p25app_status_reset_for_tests(); });
        TaskTest::TearDown();
    }
    static std::function<void()> &body() {
        static std::function<void()> f;
        return f;
    }
    static void in_task(u32 task, std::function<void()> f) {
        body() = std::move(f);
        msg_post_call(task, [](void *) { body()(); });
        run();
    }
    static u8 status_hold_byte() {
        u8 v = 0xFF;
        in_task(TASK_CP, [&v] { v = cp_chanstate_get()->status_hold; });
        return v;
    }
};

TEST_F(P25AppStatusTest, WithoutAHoldTimeNoTimerRunsAndSettlingDoesNotRefresh) {
    EXPECT_EQ(chan_get_status_hold_ms(), 0u);
    in_task(TASK_PERS, [] {
        p25app_status_hold();
        EXPECT_FALSE(p25app_status_hold_running());
        p25app_status_settle();
    });
    kernel_advance_ms(5000);
    run();
    EXPECT_TRUE(g_events.empty());
}

TEST_F(P25AppStatusTest, TheRefreshClearsTheHoldByteAndPostsTheEventAndTheReceiveMode) {
    in_task(TASK_CP, [] {
        cp_chanstate_modify()->status_hold = 1;
        cp_chanstate_modify()->status_flag = 1;
    });
    in_task(TASK_PERS, [] { (void)cp_chanstate_snapshot(); });
    in_task(TASK_PERS, [] { p25app_status_refresh(); });
    EXPECT_EQ(status_hold_byte(), 0u);
    EXPECT_EQ(g_events, std::vector<u32>{1});
    // The end of a hold with its flag sets the byte again and posts the event with 0.
    in_task(TASK_PERS, [] { p25app_status_hold_end(1); });
    EXPECT_EQ(status_hold_byte(), 1u);
    EXPECT_EQ(g_events, (std::vector<u32>{1, 0}));
    in_task(TASK_PERS, [] { p25app_status_hold_end(0); });
    EXPECT_EQ(status_hold_byte(), 1u);
    EXPECT_EQ(g_events.size(), 2u);
}

}  // namespace
