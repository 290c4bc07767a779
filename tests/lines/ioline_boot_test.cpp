// tests/lines/ioline_boot_test.cpp: the accessory lines in the booted radio programmed with the
// default configuration: the radio services' start reads database 1 records 54 to 56 into the
// line module (the emergency and PTT side keys' inputs), and a cadence started by message 0x2C04 follows the programmed pattern (3 flashes of
// 0.2 s, 0.3 s apart, then a 2 s pause) on output function 25 in virtual time.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>

#include "lines/cadence.h"
#include "lines/ioline_config.h"
#include "lines/ioline_func.h"
#include "lines/ioline_msg.h"
#include "lines/ioline_out.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/program.h"
#include "storage/config_db.h"

namespace {

// The child's findings, in memory shared with the test.
struct Shared {
    IolineConfig config;
    u32 started;
    u32 changes;
    u64 at_ms[16];  // times of the first changes of output 25, from the 0x2C04
    u32 level[16];
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

volatile bool g_pers_done = false;

// Runs in PERS after its start call, which brought the line module up from database 1.
void start_in_pers(void *) {
    cadence_enable(1);
    g_pers_done = true;
}

int scenario() {
    while (!db_initialised() || !db_is_open(1) || ioline_active_config().line_count == 0) {
        kthread_delay(1);
    }
    ioline_config_read(&shared()->config);
    msg_post_call(TASK_PERS, start_in_pers);
    while (!g_pers_done) {
        kthread_delay(1);
    }
    IolineMsg m;
    std::memset(m.b, 0, sizeof m.b);
    ioline_put32(m.b + 12, 14);  // kind 14: pattern id 1, side 0 only
    ioline_msg_send(TASK_PERS, CADENCE_MSG_START, &m, 28);
    const u64 t0 = sys_time_ms();
    u32 level = ioline_output_state(25);
    for (u32 tick = 0; tick < 500 && shared()->changes < 16; ++tick) {
        kthread_delay(1);
        const u32 now = ioline_output_state(25);
        if (now != level) {
            shared()->at_ms[shared()->changes] = sys_time_ms() - t0;
            shared()->level[shared()->changes] = now;
            ++shared()->changes;
            level = now;
        }
    }
    shared()->started = 1;
    return 0;
}

void expect_about(u64 got, u64 ms, const char *what) {
    EXPECT_GE(got, ms) << what;
    EXPECT_LE(got, ms + 30) << what;
}

TEST(IolineBoot, TheDefaultConfigurationReachesTheLinesAndItsCadenceRuns) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED);
    const Shared &s = *shared();
    ASSERT_EQ(s.started, 1u);

    const IolineConfig &c = s.config;
    ASSERT_EQ(c.line_count, 3u);  // the two free inputs and IOP_GPIO4
    EXPECT_EQ(c.lines[0].id, 22u);
    EXPECT_EQ(c.lines[0].function, 4u);
    EXPECT_EQ(c.lines[0].polarity, 1u);
    EXPECT_EQ(c.lines[1].id, 23u);  // the PTT side key
    EXPECT_EQ(c.lines[1].function, 20u);
    EXPECT_EQ(c.lines[1].polarity, 1u);
    EXPECT_EQ(c.lines[2].id, 32u);  // watched for the I/O group's observers
    EXPECT_EQ(c.lines[2].function, 0u);
    ASSERT_EQ(c.output_line_count, 5u);
    EXPECT_EQ(c.output_lines[2].id, 36u);
    EXPECT_EQ(c.output_lines[2].kind, 2u);
    EXPECT_EQ(c.output_lines[3].id, 31u);  // IOP_GPIO3, an output of the I/O group
    EXPECT_EQ(c.output_lines[3].kind, 2u);
    EXPECT_EQ(c.output_lines[4].id, 32u);  // IOP_GPIO4, an input there
    EXPECT_EQ(c.output_lines[4].kind, 1u);
    ASSERT_EQ(c.output_count, 3u);
    EXPECT_EQ(c.outputs[1].function, 14u);
    EXPECT_EQ(c.outputs[1].mode, 1u);
    EXPECT_STREQ(c.outputs[1].name, "Aux relay");

    // After the 0.5 s start delay: on 200, off 300, on, off, on, off, 2 s pause, on.
    ASSERT_GE(s.changes, 7u);
    expect_about(s.at_ms[0], 500, "start delay");
    EXPECT_EQ(s.level[0], 1u);
    expect_about(s.at_ms[1] - s.at_ms[0], 200, "on");
    expect_about(s.at_ms[2] - s.at_ms[1], 300, "off");
    expect_about(s.at_ms[4] - s.at_ms[3], 300, "off");
    expect_about(s.at_ms[6] - s.at_ms[5], 2300, "off and the pause");
}

}  // namespace
