// tests/board/iolo_test.cpp: the IO_LO_HP task with IO_HI, CP and PERS running: it waits for a
// supply inside 5750..9000 mV without starving the tasks below it or letting the hardware
// watchdog run out, then polls every 50 ms with the DSP's job B at polls 11, 31, 51 and job A at
// polls 21, 41, 61.
#include "board/gpio.h"
#include "platform/byteorder.h"
#include "platform/hw/gpio_model.h"
#include "tests/board/board_tasks_fixture.h"
#include "radio_hw/dsp_diag.h"

namespace {

class IoloTest : public BoardTasksTest {
  protected:
    // HAL input 27 (logical line 0 reads 1) lets the radio run; the supply decides.
    void start() {
        gpio_model_set_input(2, true);
        start_tasks({TASK_IO_HI, TASK_IO_LO_HP, TASK_CP, TASK_PERS});
    }

    // Reservation times (raw counts) of the calls of fn handled by CP so far.
    static std::vector<u64> cp_calls_of(void (*fn)(void *)) {
        std::vector<u64> out;
        for (u32 i = 0; i < mbox_history_count(); ++i) {
            const MessageHistoryRecord *r = mbox_history_at(i);
            if (r->mailbox == task_mailbox(TASK_CP) && r->id == reinterpret_cast<uintptr_t>(fn)) {
                out.push_back(r->header.reserved_raw);
            }
        }
        return out;
    }
};

}  // namespace

TEST_F(IoloTest, WaitingForTheSupplyStarvesNoLowerTaskAndFeedsTheWatchdog) {
    leon2_model_set_watchdog_running(true);  // an expiry ends this process
    // A flat battery from power-up (the converter model's own default is a charged one, which
    // the RF supervision samples at once): the radio waits, here for a minute.
    set_supply_mv(3000);
    start();
    // A task below IO_LO_HP, as BUSY_BEE and the storage tasks are.
    u32 lower_runs = 0;
    runner_.start_only(
        [&] {
            for (;;) {
                ++lower_runs;
                task_sleep_ms(100);
            }
        },
        26);
    advance_ms(60'000);
    EXPECT_GE(lower_runs, 590u);
    EXPECT_EQ(gpio_output_latch(GPIO_POLL_START), 1u) << "GPIO 10 set while waiting";
    EXPECT_TRUE(cp_calls_of(dsp_peakmon_poll).empty());

    set_supply_mv(9000);  // the middle band ends below 9000 mV
    advance_ms(2'000);
    EXPECT_EQ(gpio_output_latch(GPIO_POLL_START), 1u);
    EXPECT_TRUE(cp_calls_of(dsp_peakmon_poll).empty());

    leon2_model_set_watchdog_running(false);  // once the radio runs, HAL's tick feeds it
    set_supply_mv(8990);
    advance_ms(2'000);
    EXPECT_EQ(gpio_output_latch(GPIO_POLL_START), 0u) << "polling";
    EXPECT_FALSE(cp_calls_of(dsp_peakmon_poll).empty());
    const u32 before = lower_runs;
    advance_ms(10'000);
    EXPECT_GE(lower_runs - before, 99u);
}

TEST_F(IoloTest, DspJobsGoOutOnceASecondHalfASecondApart) {
    start();
    set_supply_mv(7200);
    const u64 supply_raw = sys_time_raw();
    advance_ms(3'200);
    const std::vector<u64> a = cp_calls_of(dsp_peakmon_poll);
    const std::vector<u64> b = cp_calls_of(dsp_resmon_poll);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    // The supply's watch wakes the waiting round at once, so the poll starts when the supply came
    // into the band; poll n runs n x 50 ms after that, the first sleep ending on a tick.
    const u64 first_b_ms = (b[0] - supply_raw) / SYS_RAW_PER_MS;
    EXPECT_GE(first_b_ms, 540u);
    EXPECT_LE(first_b_ms, 550u);
    for (u32 k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const u64 poll_b = ((b[k] - b[0]) / SYS_RAW_PER_MS + 25) / IOLO_POLL_MS + 11;
        const u64 poll_a = ((a[k] - b[0]) / SYS_RAW_PER_MS + 25) / IOLO_POLL_MS + 11;
        EXPECT_EQ(poll_b, 11u + 20u * k);
        EXPECT_EQ(poll_a, 21u + 20u * k);
    }
}

TEST_F(IoloTest, AnAbsentGpsReceiverIsReportedToPers) {
    start();
    const auto reports = pers_messages_with(IOLO_MSG_INPUT);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].size(), IOLO_MSG_INPUT_BYTES);
    const u32 state = be32_get(reports[0].data() + 12);  // UI message words are big-endian
    const u32 id = be32_get(reports[0].data() + 16);
    EXPECT_EQ(state, 1u) << "receiver absent: released";
    EXPECT_EQ(id, IOLO_INPUT_ID_GPS);
    EXPECT_EQ(reports[0][9], 0);
    EXPECT_EQ(reports[0][11], 0);
    EXPECT_EQ(reports[0][8], reports[0][10]);
}
