// tests/board/iolo_boot_test.cpp: the whole radio under the supervisor with the supply outside
// 5750..9000 mV (nothing has sampled the converter's supply channel, so it reads 0 V): IO_LO_HP
// waits for the supply, and the radio keeps running meanwhile. The scenario thread runs at the
// lowest priority of all, below every task: it gets to return only if nothing starves it, and
// WDOG's supervision of BUSY_BEE would end the boot with a fatal error 40 s after start if
// IO_LO_HP kept the processor.
#include <gtest/gtest.h>

#include "board/gpio.h"
#include "runtime/timer.h"
#include "sim/supervisor.h"

namespace {

int wait_a_minute(void) {
    task_sleep_ms(60'000);
    return gpio_output_latch(GPIO_POLL_START) == 1 ? 7 : 1;  // still waiting for the supply
}

TEST(IoloBoot, RadioKeepsRunningWhileTheSupplyIsOutOfRange) {
    sim::Board board;
    const sim::Boot boot = board.boot(wait_a_minute);
    EXPECT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    EXPECT_EQ(boot.code, 7u);
}

}  // namespace
