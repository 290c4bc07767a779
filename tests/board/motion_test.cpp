// tests/board/motion_test.cpp: the accelerometer driver and the motion filter on the
// accelerometer model, with IO_HI (configuration and the settle completion) and PERS (reports)
// running and a thread that polls every 50 ms as IO_LO_HP does.
#include "board/motion.h"
#include "tests/board/board_tasks_fixture.h"
#include "platform/hw/accel_model.h"

namespace {

constexpr u16 REPORT_ID = 0x9A17;

struct Report {
    u64 ms;  // since the configuration
    u32 value;
};

class MotionTest : public BoardTasksTest {
  protected:
    void SetUp() override {
        BoardTasksTest::SetUp();
        start_tasks({TASK_IO_HI, TASK_PERS});
    }

    // Message 0x9002 to IO_HI; the poll thread runs from then on.
    void configure(u32 mode, u8 tilt_angle = 0, u8 upright_angle = 0) {
        u8 m[MOTION_CONFIGURE_BYTES] = {};
        const TaskMessage head = {MOTION_CONFIGURE_BYTES, MOTION_MSG_CONFIGURE, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        std::memcpy(m + 8, &mode, 4);
        std::memcpy(m + 12, &REPORT_ID, 2);
        m[14] = tilt_angle;
        m[15] = upright_angle;
        msg_send_copy(TASK_IO_HI, reinterpret_cast<TaskMessage *>(m));
        configured_ms_ = sys_time_ms();
        if (!polling_) {
            polling_ = true;
            runner_.start_only(
                [] {
                    for (;;) {
                        motion_poll();
                        task_sleep_ms(MOTION_POLL_MS);
                    }
                },
                25);
        }
        run();
    }

    std::vector<Report> reports() {
        std::vector<Report> out;
        for (const auto &m : pers_messages_with(REPORT_ID)) {
            EXPECT_EQ(m.size(), MOTION_REPORT_BYTES);
            u32 value = 0;
            std::memcpy(&value, m.data() + 8, 4);
            out.push_back({0, value});
        }
        return out;
    }
    // Advances in 10 ms steps; the time of each new report since the configuration.
    std::vector<Report> watch(u32 ms) {
        std::vector<Report> out;
        size_t seen = reports().size();
        for (u32 t = 0; t < ms; t += 10) {
            advance_ms(10);
            const auto now = reports();
            for (; seen < now.size(); ++seen) {
                out.push_back({sys_time_ms() - configured_ms_, now[seen].value});
            }
        }
        return out;
    }

    bool polling_ = false;
    u64 configured_ms_ = 0;
};

// Blocks of 5 samples (one poll's worth at 100 Hz) swinging +-200 counts on x and y.
std::vector<AccelModelSample> swinging(u32 blocks) {
    std::vector<AccelModelSample> out;
    for (u32 b = 0; b < blocks; ++b) {
        const s16 v = b % 2 == 0 ? 200 : -200;
        for (u32 i = 0; i < 5; ++i) {
            out.push_back({v, v, 256});
        }
    }
    return out;
}

}  // namespace

TEST_F(MotionTest, StillIsReportedAfterOneSecondOfStillDecisions) {
    configure(MOTION_MODE_MOTION);
    const std::vector<Report> seen = watch(3'000);
    ASSERT_EQ(seen.size(), 1u) << "a radio at rest is never reported moving";
    EXPECT_EQ(seen[0].value, MOTION_STILL);
    // Two polls bring the sensor up (start-up writes, 50 ms settling); the 20th still decision
    // follows 19 polls after the first.
    EXPECT_GE(seen[0].ms, 1'000u);
    EXPECT_LE(seen[0].ms, 1'200u);
}

TEST_F(MotionTest, MovingIsReportedAtOnce) {
    accel_model_feed(swinging(400));
    configure(MOTION_MODE_MOTION);
    const std::vector<Report> seen = watch(1'500);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].value, MOTION_MOVING);
    EXPECT_LE(seen[0].ms, 250u) << "at the second decision: one entry has no spread";
    EXPECT_EQ(seen.size(), 1u) << "reported once while it keeps moving";
}

TEST_F(MotionTest, MovingThenStillAgain) {
    accel_model_feed(swinging(40));  // 2 s of swinging, then at rest on the last sample
    accel_model_feed({{0, 0, 256}});
    configure(MOTION_MODE_MOTION);
    const std::vector<Report> seen = watch(6'000);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].value, MOTION_MOVING);
    EXPECT_EQ(seen[1].value, MOTION_STILL);
    EXPECT_GT(seen[1].ms, 2'000u);
}

// Tilt mode on x: upright above 256 x cos 25 (231), tilted below 256 x cos 60 (128); in between
// the state stays. The driver negates the averages, so the model's x is the negative.
TEST_F(MotionTest, TiltKeepsItsStateBetweenTheThresholds) {
    accel_model_feed({{-250, 0, 0}});
    configure(MOTION_MODE_TILT, 60, 25);
    std::vector<Report> seen = watch(1'000);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value, MOTION_UPRIGHT);

    accel_model_feed({{-180, 0, 0}});
    seen = watch(3'000);
    EXPECT_TRUE(seen.empty()) << "between the thresholds";

    accel_model_feed({{-60, 0, 0}});
    seen = watch(3'000);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value, MOTION_TILTED);
}

TEST_F(MotionTest, StartUpWritesTheRegistersAndSettlesInIoHi) {
    std::vector<u32> results;
    s16 thresholds[ACCEL_THRESHOLDS] = {};
    accel_request_start(thresholds);
    EXPECT_EQ(thresholds[0], -512);
    EXPECT_EQ(thresholds[7], 128);
    runner_.start_only([&] {
        s16 xyz[3];
        u32 sources = 0;
        for (u32 i = 0; i < 12; ++i) {
            results.push_back(accel_read(xyz, &sources));
            task_sleep_ms(10);
        }
    });
    advance_ms(200);
    ASSERT_EQ(results.size(), 12u);
    // The registers written: stream mode with watermark 22, 100 Hz, +-2 g, measuring, all sources.
    EXPECT_EQ(accel_model_reg(0x38), 0x96);
    EXPECT_EQ(accel_model_reg(0x2C), 0x0A);
    EXPECT_EQ(accel_model_reg(0x31), 0x00);
    EXPECT_EQ(accel_model_reg(0x2D), 0x08);
    EXPECT_EQ(accel_model_reg(0x1D), 0x30);
    EXPECT_EQ(accel_model_reg(0x21), 0x20);
    EXPECT_EQ(accel_model_reg(0x2A), 0x07);
    EXPECT_EQ(accel_model_reg(0x2E), 0xFF);
    // 50 ms settling (6 ticks of the timer), then the completion in IO_HI.
    u32 starting = 0;
    while (starting < results.size() && results[starting] == ACCEL_STARTING) {
        ++starting;
    }
    EXPECT_GE(starting, 5u);
    EXPECT_LE(starting, 7u);
    for (u32 i = starting; i < results.size(); ++i) {
        EXPECT_TRUE(results[i] == ACCEL_OK || results[i] == ACCEL_FIFO_EMPTY) << i;
    }
    // A second request leaves the thresholds alone.
    s16 again[ACCEL_THRESHOLDS] = {1, 2, 3, 4, 5, 6, 7, 8};
    accel_request_start(again);
    EXPECT_EQ(again[0], 1);
}

TEST_F(MotionTest, AngleThresholdsAndRefusals) {
    const struct {
        u32 angle;
        s16 threshold;
    } cases[] = {{25, 231}, {30, 221}, {40, 195}, {45, 180}, {55, 146}, {60, 128},
                 {0, 0},    {35, 0},   {90, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(motion_angle_threshold(c.angle), c.threshold) << c.angle;
    }
    s16 xyz[3];
    u32 sources = 0;
    EXPECT_EQ(accel_read(xyz, &sources), ACCEL_NOT_REQUESTED);
    u8 buffer[8];
    EXPECT_EXIT(accel_transfer(0x39, buffer, 2), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0x39, 2));
    EXPECT_EXIT(accel_transfer(0x1D, buffer, 1), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0x1D, 1));
    u8 m[MOTION_CONFIGURE_BYTES] = {};
    const TaskMessage head = {MOTION_CONFIGURE_BYTES, MOTION_MSG_CONFIGURE, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    EXPECT_EXIT(motion_configure(reinterpret_cast<TaskMessage *>(m)),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
}
