// tests/radio_hw/rf_lock_test.cpp: the lock watches against the FPGA model's lock flags, in IO_HI.
#include "radio_hw/rf_lock.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "radio_hw/rf_fe.h"
#include "tests/board/board_tasks_fixture.h"

namespace {

std::vector<u32> g_codes[7];
template <int N>
void subscriber(const u32 *code) {
    g_codes[N].push_back(*code);
}

class RfLockTest : public BoardTasksTest {
  protected:
    void SetUp() override {
        BoardTasksTest::SetUp();
        for (auto &c : g_codes) {
            c.clear();
        }
        start_tasks({TASK_IO_HI});
        rf_lock_set_readers(rf_lock_status_rx, rf_lock_status_tx);
    }
    static void in_iohi(void (*fn)(void *)) {
        msg_post_call(TASK_IO_HI, fn);
        run();
    }
};

TEST_F(RfLockTest, SubscriptionsAnswerTheStateAtOnceAndRefuseDuplicatesAndASixth) {
    rf_post_rx_lock_subscribe(subscriber<0>);
    rf_post_rx_lock_subscribe(subscriber<0>);
    rf_post_rx_lock_subscribe(subscriber<1>);
    rf_post_rx_lock_subscribe(subscriber<2>);
    rf_post_rx_lock_subscribe(subscriber<3>);
    rf_post_rx_lock_subscribe(subscriber<4>);
    rf_post_rx_lock_subscribe(subscriber<5>);
    run();
    EXPECT_EQ(g_codes[0], (std::vector<u32>{RF_LOCK_LOCKED, RF_LOCK_ALREADY}));
    EXPECT_EQ(g_codes[4], (std::vector<u32>{RF_LOCK_LOCKED}));
    EXPECT_EQ(g_codes[5], (std::vector<u32>{RF_LOCK_FULL}));
    // After a removal the slot is free again; the transmit watch is a list of its own.
    rf_post_rx_lock_unsubscribe(subscriber<0>);
    rf_post_rx_lock_subscribe(subscriber<5>);
    rf_post_tx_lock_subscribe(subscriber<6>);
    run();
    EXPECT_EQ(g_codes[5], (std::vector<u32>{RF_LOCK_FULL, RF_LOCK_LOCKED}));
    EXPECT_EQ(g_codes[6], (std::vector<u32>{RF_LOCK_LOCKED}));
}

TEST_F(RfLockTest, LosingLockReportsUnlockedAndPollsFasterUntilItComesBack) {
    rf_post_rx_lock_subscribe(subscriber<0>);
    rf_post_tx_lock_subscribe(subscriber<1>);
    run();
    in_iohi([](void *) { rf_lock_poll_start_rx(); });
    EXPECT_EQ(rf_lock_view_rx().period_ms, RF_LOCK_PERIOD_LOCKED_MS);

    fpga_rf_model_knobs().rx_locked = false;  // register 5 bit 12 set, bit 4 clear
    advance_ms(60);
    EXPECT_EQ(g_codes[0], (std::vector<u32>{RF_LOCK_LOCKED, RF_LOCK_UNLOCKED}));
    EXPECT_EQ(rf_lock_view_rx().period_ms, RF_LOCK_PERIOD_UNLOCKED_MS);
    const u32 polls = rf_lock_view_rx().polls;
    advance_ms(100);
    EXPECT_GE(rf_lock_view_rx().polls - polls, 4u) << "every 20 ms while unlocked";

    fpga_rf_model_knobs().rx_locked = true;
    advance_ms(30);
    EXPECT_EQ(g_codes[0], (std::vector<u32>{RF_LOCK_LOCKED, RF_LOCK_UNLOCKED, RF_LOCK_LOCKED}));
    EXPECT_EQ(rf_lock_view_rx().period_ms, RF_LOCK_PERIOD_LOCKED_MS);
    EXPECT_EQ(g_codes[1], (std::vector<u32>{RF_LOCK_LOCKED})) << "the transmit watch heard nothing";
}

TEST_F(RfLockTest, InvalidFlagsReportLockedAfterFourPollsAndSuppressionHoldsTheState) {
    rf_post_rx_lock_subscribe(subscriber<0>);
    run();
    fpga_rf_model_knobs().rx_locked = false;
    in_iohi([](void *) { rf_lock_poll_start_rx(); });
    ASSERT_EQ(g_codes[0].back(), RF_LOCK_UNLOCKED);

    // Flags no longer valid: "locked" from the fourth poll on, at 50 ms.
    fpga_rf_model_knobs().rx_flags_valid = false;
    advance_ms(50);
    EXPECT_EQ(g_codes[0].back(), RF_LOCK_UNLOCKED) << "three polls are not enough";
    advance_ms(60);
    EXPECT_EQ(g_codes[0].back(), RF_LOCK_LOCKED);
    EXPECT_EQ(rf_lock_view_rx().period_ms, RF_LOCK_PERIOD_LOCKED_MS);

    // While suppressed a loss of lock is not reported; the next poll after it is.
    fpga_rf_model_knobs().rx_flags_valid = true;
    rf_lock_suppress_on();
    in_iohi([](void *) { rf_lock_poll_start_rx(); });
    advance_ms(200);
    EXPECT_EQ(g_codes[0].back(), RF_LOCK_LOCKED);
    rf_lock_suppress_off();
    advance_ms(30);
    EXPECT_EQ(g_codes[0].back(), RF_LOCK_UNLOCKED);
}

}  // namespace
