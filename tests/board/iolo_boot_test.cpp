// tests/board/iolo_boot_test.cpp: the whole radio under the supervisor. IO_LO_HP waits until the
// supply lies in 5750..9000 mV, reading the converter's cached supply channel, which the RF
// supervision samples from its start on:
// - a radio powered up on a charged battery leaves the wait at once and polls;
// - a radio on a flat battery waits; its low supply then asks for the power-down sequence, which
//   takes it into the power-down loop 5 s after the request, so the wait is read before that;
// - a radio whose on/off switch reads off waits too, and PERS's start-up wait ends in the halted
//   personality.
// The supervisor's boards power up switched on (logical line 0, GPIO 2, HAL input 27 reads 1). The scenario thread runs at the
//   lowest priority of all, below every task: it gets to return only if nothing starves it, and
//   WDOG's supervision of BUSY_BEE would end the boot with a fatal error 40 s after start if
//   IO_LO_HP kept the processor.
#include <gtest/gtest.h>

#include "board/adc.h"
#include "board/gpio.h"
#include "platform/hw/adc_model.h"
#include "platform/hw/gpio_model.h"
#include "runtime/timer.h"
#include "services/pers_state.h"
#include "services/pers_task.h"
#include "sim/supervisor.h"

namespace {

// 7 while IO_LO_HP still waits for the supply, 1 once it polls; the supply in mV as the
// converter's cache holds it in the upper bits.
int poll_state_after_a_minute(void) {
    task_sleep_ms(60'000);
    const int waiting = gpio_output_latch(GPIO_POLL_START) == 1 ? 7 : 1;
    return waiting | adc_read(ADC_CH_SUPPLY, ADC_FORM_SCALED_MV, 0) << 8;
}

TEST(IoloBoot, ChargedBatteryLeavesTheSupplyWaitOnceTheSupervisionSamples) {
    sim::Board board;
    const sim::Boot boot = board.boot(poll_state_after_a_minute);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    EXPECT_EQ(boot.code & 0xFF, 1u) << "IO_LO_HP still waits for the supply at " << (boot.code >> 8) << " mV";
    const u32 mv = boot.code >> 8;
    EXPECT_GT(mv, 7300u);  // the model's 7.4 V battery
    EXPECT_LT(mv, 7500u);
}

// The same after two seconds, before a power-down that the start asked for takes its final action.
int poll_state_after_two_seconds(void) {
    task_sleep_ms(2'000);
    const int waiting = gpio_output_latch(GPIO_POLL_START) == 1 ? 7 : 1;
    return waiting | adc_read(ADC_CH_SUPPLY, ADC_FORM_SCALED_MV, 0) << 8;
}

TEST(IoloBoot, RadioOnAFlatBatteryWaitsForTheSupply) {
    sim::BoardOptions options;
    options.models_ready = [] {
        adc_model_set_mv(ADC_MODEL_SUPPLY_INPUT, 1000);  // 3.2 V
    };
    sim::Board board(options);
    const sim::Boot boot = board.boot(poll_state_after_two_seconds);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    EXPECT_EQ(boot.code & 0xFF, 7u);
}

TEST(IoloBoot, RadioSwitchedOffWaitsAndPersHaltsAfterItsStartWait) {
    sim::BoardOptions options;
    options.switched_on = false;
    sim::Board board(options);
    const sim::Boot boot = board.boot([] {
        const int iolo = poll_state_after_a_minute() & 0xFF;
        const bool halted = pers_get_personality() == PERS_HALTED &&
                            pers_startup_fault() == PERS_FAULT_START_WAIT;
        return iolo | (halted ? 0x100 : 0);
    });
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    EXPECT_EQ(boot.code, 0x107u);
}

}  // namespace
