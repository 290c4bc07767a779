// tests/ui/engine/ui_knob_boot_test.cpp: the panel's knob 0 in a radio booted with the default
// configuration, in virtual time: turned through the panel model, the engine task gets one
// selector event (0x1CB9) 250 ms after the last movement, absolute with the position (wrapping
// within 16) or, in relative operation, with the signed step count; a resync of the knob reports
// its position again 250 ms later. The engine's handler of 0x1CB9 is wrapped at link time to see
// the events it takes.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>

#include "board/hal.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_selector.h"

namespace {

constexpr u32 kMax = 8;

struct Event {
    u64 at_ms;
    u32 index;
    u32 kind;
    u32 relative;
    u8 position;
    s16 steps;
};
struct Shared {
    u32 count;
    Event event[kMax];
    u64 turned_ms[4];   // when each step of the scenario began
    u8 start_position;  // knob 0's stored position after the start
    u32 count_at[4];    // events seen when each step began
};
Shared &shared() { return *shared_page<Shared>(); }

}  // namespace

extern "C" void __real__Z23uisvc_on_selector_eventPK11TaskMessage(const TaskMessage *msg);
extern "C" void __wrap__Z23uisvc_on_selector_eventPK11TaskMessage(const TaskMessage *msg) {
    Shared &s = shared();
    if (s.count < kMax) {
        s.event[s.count++] = Event{khw_now_ns() / 1'000'000,    uimsg_u32(msg, 12),
                                   uimsg_u32(msg, 16),          uimsg_u32(msg, 20),
                                   uimsg_u8(msg, 24),           static_cast<s16>(uimsg_u16(msg, 26))};
    }
    __real__Z23uisvc_on_selector_eventPK11TaskMessage(msg);
}

namespace {

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

int scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    Shared &s = shared();
    s.count = 0;  // the events of the start are not counted
    s.start_position = in_task(TASK_UIMMI_ENGINE, [] { return uisvc_selector_stored(0); });
    // 1: eighteen steps up, one at a time 50 ms apart: one event 250 ms after the last.
    s.turned_ms[0] = khw_now_ns() / 1'000'000;
    s.count_at[0] = s.count;
    for (int i = 0; i < 18; ++i) {
        sim::panel::knob(0, 1);
        delay_ms(50);
    }
    delay_ms(600);
    // 2: relative operation: three steps down at once.
    in_task(TASK_UIMMI_ENGINE, [] { uisvc_selector_set_relative(1); });
    s.turned_ms[1] = khw_now_ns() / 1'000'000;
    s.count_at[1] = s.count;
    sim::panel::knob(0, -3);
    delay_ms(600);
    in_task(TASK_UIMMI_ENGINE, [] { uisvc_selector_set_relative(0); });
    // 3: a resync reports the position again after the settle time.
    s.turned_ms[2] = khw_now_ns() / 1'000'000;
    s.count_at[2] = s.count;
    in_task(TASK_IO_HI, [] { hal_selector_resync(0); });
    delay_ms(600);
    s.count_at[3] = s.count;
    return 0;
}

TEST(KnobBoot, AKnobMoveReachesTheEngineAsOneSelectorEventAfterTheSettleTime) {
    std::memset(&shared(), 0, sizeof(Shared));  // mapped before the boot
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    ASSERT_EQ(s.count_at[1] - s.count_at[0], 1u) << "one event for the whole turn";
    ASSERT_EQ(s.count_at[2] - s.count_at[1], 1u);
    ASSERT_EQ(s.count_at[3] - s.count_at[2], 1u);
    const u8 p0 = s.start_position;
    ASSERT_GE(p0, 1u);

    const Event &up = s.event[s.count_at[0]];
    const u64 last_step_ms = s.turned_ms[0] + 17 * 50;
    EXPECT_GE(up.at_ms, last_step_ms + 250) << "250 ms after the last movement";
    EXPECT_LE(up.at_ms, last_step_ms + 350);
    EXPECT_EQ(up.index, 0u);
    EXPECT_EQ(up.kind, u32{UISVC_SELECTOR_KIND_CHANGE});
    EXPECT_EQ(up.relative, 0u);
    EXPECT_EQ(up.position, (p0 - 1 + 18) % 16 + 1) << "wrapped within 1..16";
    EXPECT_EQ(up.steps, 0);

    const Event &down = s.event[s.count_at[1]];
    EXPECT_GE(down.at_ms, s.turned_ms[1] + 250);
    EXPECT_EQ(down.relative, 1u);
    EXPECT_EQ(down.steps, -3) << "counter-clockwise steps are negative";
    EXPECT_EQ(down.position, (up.position - 1 + 16 - 3) % 16 + 1);

    const Event &again = s.event[s.count_at[2]];
    EXPECT_GE(again.at_ms, s.turned_ms[2] + 250) << "re-read after the settle time";
    EXPECT_LE(again.at_ms, s.turned_ms[2] + 350);
    EXPECT_EQ(again.relative, 0u);
    EXPECT_EQ(again.position, down.position) << "the position as it stands";
}

}  // namespace
