// tests/system/outside_input_boot_test.cpp: the default radio in its normal start, booted under the
// supervisor in simulated time, against input from outside: a stray '^' on any of its ports
// switches nothing off (the power-down request is the command console's, and the console has a
// port only in the test start).
#include <gtest/gtest.h>

#include <string>

#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/config_mutation.h"

namespace {

struct Shared {
    u32 home;               // the home screen was up before the input
    u32 home_after;         // and after it
};
Shared *const g_shared_at_start = shared_page<Shared>();

// A board programmed with the default configuration; a power-down ends the boot (nobody would
// press the power key again).
std::unique_ptr<sim::Board> default_board() {
    sim::BoardOptions options;
    options.end_at_power_down = true;
    auto board = std::make_unique<sim::Board>(options);
    EXPECT_EQ(codeplug::program(*board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    return board;
}

bool wait_for_home() {
    while (msg_seq_current() < MSG_SEQ_RUNNING) {
        kthread_delay(1);
    }
    return wait_for([] { return cfgmut::home_is_up(); }, cfgmut::HOME_WAIT_MS);
}

// "x^", then a lone '^' and one ending a line, on each serial port well after the start-up
// owner's grace; the radio must still show its home screen. (The default radio's normal start
// gives no service the network serial ports.)
int carets_on_every_port() {
    Shared &s = *shared_page<Shared>();
    s.home = wait_for_home() ? 1 : 0;
    kthread_delay(2 * KCLOCK_TICKS_PER_S);
    for (unsigned unit = 0; unit < UART_UNITS; ++unit) {
        uart_model_test_inject(unit, "x^", 2);
        kthread_delay(KCLOCK_TICKS_PER_S);
        uart_model_test_inject(unit, "^\r^", 3);
        kthread_delay(KCLOCK_TICKS_PER_S);
    }
    kthread_delay(5 * KCLOCK_TICKS_PER_S);
    s.home_after = cfgmut::home_is_up() ? 1 : 0;
    return 0;
}

TEST(OutsideInputBoot, AStrayCaretOnAnyPortOfANormalStartSwitchesNothingOff) {
    auto board = default_board();
    const sim::Boot b = board->boot(carets_on_every_port);
    const Shared &s = *shared_page<Shared>();
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code " << b.code;
    EXPECT_EQ(s.home, 1u);
    EXPECT_EQ(s.home_after, 1u);
}

}  // namespace
