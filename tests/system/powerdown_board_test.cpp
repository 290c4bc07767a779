// tests/system/powerdown_board_test.cpp: the power-down loop on the whole firmware under the
// supervisor, driven through the board's own inputs: the power switch on logical line 0 (GPIO 2,
// HAL inputs 26 and 27) and the supply on converter channel 2. The loop runs after every other
// task was killed, so it must read the line and the converter as they are, not the HAL's stored
// word. Each row powers the radio down and then changes the inputs on a script; the boot either
// restarts (into the boot loader, reason 0) or is still down in a given state when the script
// ends. HAL input 25 has no bit on this board and always reads 4, so the recent-power flag stays
// set; the emergency and line-function inputs are not configured in the default configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/adc.h"
#include "board/gpio.h"
#include "platform/byteorder.h"
#include "platform/hw/adc_model.h"
#include "platform/hw/board.h"
#include "platform/hw/gpio_model.h"
#include "platform/kernel/kernel.h"
#include "system/powerdown.h"
#include "runtime/timer.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

using sim::Board;
using sim::Ended;

constexpr u32 LINE0_GPIO = 2;
constexpr u32 SUPPLY_GOOD_MV = 7200;
constexpr u32 SUPPLY_HIGH_MV = 9500;    // above the supply's normal band
constexpr u32 SUPPLY_NONE_MV = 0;
constexpr u64 SETTLED_MS = 60'000;      // the start-up's work on a new flash is over
constexpr u32 WATCH_MS = 20'000;        // how long a row watches the loop
constexpr u32 STILL_DOWN = 0x100;       // RETURNED code: 0x100 | the loop's state
constexpr int KEEP = -1;

struct Step {
    u32 at_ms;   // after the power-down request
    int line0;   // 0/1, KEEP
    int supply;  // mV, KEEP
};

struct PdRow {
    const char *name;
    bool flag;                // sys_power_down(flag): request 2 when set, else 1
    int line0;                // at the request
    int supply;
    std::vector<Step> script;
    Ended ended;              // LOADER: restarted; RETURNED: still down
    u32 state;                // RETURNED: the loop's state
};

const PdRow kRows[] = {
    {"switch_off_stays_down_in_state_2", true, 0, SUPPLY_GOOD_MV, {}, Ended::RETURNED,
     PD_STATE_HELD},
    {"switch_on_restarts", true, 0, SUPPLY_GOOD_MV, {{2'000, 1, KEEP}}, Ended::LOADER, 0},
    {"switch_on_at_the_request_restarts", true, 1, SUPPLY_GOOD_MV, {}, Ended::LOADER, 0},
    {"a_short_switch_pulse_is_debounced", true, 0, SUPPLY_GOOD_MV,
     {{2'000, 1, KEEP}, {2'050, 0, KEEP}}, Ended::RETURNED, PD_STATE_HELD},
    {"switch_on_without_supply_waits_for_it", true, 1, SUPPLY_NONE_MV, {}, Ended::RETURNED,
     PD_STATE_RESTART},
    {"switch_on_restarts_once_the_supply_returns", true, 1, SUPPLY_NONE_MV,
     {{3'000, KEEP, SUPPLY_GOOD_MV}}, Ended::LOADER, 0},
    {"supply_above_its_band_holds_the_restart", true, 1, SUPPLY_HIGH_MV, {}, Ended::RETURNED,
     PD_STATE_RESTART},
    {"switch_on_then_off_before_the_supply_returns", true, 1, SUPPLY_NONE_MV,
     {{2'000, 0, KEEP}, {4'000, KEEP, SUPPLY_GOOD_MV}}, Ended::RETURNED, PD_STATE_HELD},
    {"request_1_ignores_the_switch", false, 0, SUPPLY_GOOD_MV, {{2'000, 1, KEEP}},
     Ended::RETURNED, PD_STATE_OFF},
};

void PrintTo(const PdRow &row, std::ostream *os) { *os << row.name; }

const PdRow *g_row;  // set before each boot; the fork carries it into the child

// ---- in the child ----------------------------------------------------------------------------

void set_supply_mv(u32 mv) {
    u32 code = 0;
    while (code < 4095 && adc_scale(ADC_CH_SUPPLY, code << 4) < mv) {
        ++code;
    }
    adc_model_set_code(ADC_CH_SUPPLY, static_cast<u16>(code));
}

void apply(int line0, int supply) {
    if (line0 != KEEP) {
        gpio_model_set_input(LINE0_GPIO, line0 != 0);
    }
    if (supply != KEEP) {
        set_supply_mv(static_cast<u32>(supply));
    }
}

// The world around the radio: a kernel thread that is no task, so the power-down survives it.
// It plays the row's script and, when the loop has not restarted by the end, ends the boot with
// the loop's state.
KThread g_world;
std::vector<u8> g_world_stack;
void world(uintptr_t) {
    u32 now_ms = 0;
    for (const Step &s : g_row->script) {
        kthread_delay((s.at_ms - now_ms) / KCLOCK_TICK_MS);
        now_ms = s.at_ms;
        apply(s.line0, s.supply);
    }
    kthread_delay((WATCH_MS - now_ms) / KCLOCK_TICK_MS);
    board_end_boot(BootEnd::RETURNED, STILL_DOWN | pd_state_word());
}

int power_down_on_script() {
    while (sys_time_ms() < SETTLED_MS) {
        task_sleep_ms(100);
    }
    apply(g_row->line0, g_row->supply);
    task_sleep_ms(200);  // the line's debounce and IO_LO_HP's refresh: the word agrees
    g_world_stack.assign(KSTACK_BYTES(16 * 1024), 0);
    kthread_create(&g_world, 30, world, 0, "world", g_world_stack.data(), g_world_stack.size());
    kthread_resume(&g_world);
    sys_power_down(g_row->flag);
}

// ---- on the host -----------------------------------------------------------------------------

std::string boot_arg(const u8 *ram, u32 i) {
    const u32 vector = be32_get(ram + 4) - BOARD_RAM_BASE;
    return reinterpret_cast<const char *>(ram + (be32_get(ram + vector + 4 * i) - BOARD_RAM_BASE));
}

class PowerDownBoard : public testing::TestWithParam<PdRow> {};

TEST_P(PowerDownBoard, EndsAsTheInputsSay) {
    const PdRow &row = GetParam();
    g_row = &row;
    Board board;
    const sim::Boot b = board.boot(power_down_on_script);
    ASSERT_EQ(b.ended, row.ended) << "code 0x" << std::hex << b.code;
    if (row.ended == Ended::RETURNED) {
        EXPECT_EQ(b.code, STILL_DOWN | row.state);
        return;
    }
    // Restart reason 0 in normal mode: "n", the flag character, '-'; the loader's port; "L".
    const u8 *ram = board.kept_ram().data();
    EXPECT_EQ(boot_arg(ram, 1), "nE-");
    EXPECT_EQ(boot_arg(ram, 3), "L");
}

// While down, the converter that reads the supply and the switch keeps its supply switched on
// (GPIO 3): the loop starts the board again after releasing every supply user.
void report_supply(uintptr_t) {
    kthread_delay(1'000 / KCLOCK_TICK_MS);
    board_end_boot(BootEnd::RETURNED, STILL_DOWN | (gpio_model_output(GPIO_SUPPLY) ? 1u : 0u));
}

int power_down_and_report_the_supply() {
    while (sys_time_ms() < SETTLED_MS) {
        task_sleep_ms(100);
    }
    apply(0, KEEP);      // switched off: the loop holds the radio down
    task_sleep_ms(200);
    g_world_stack.assign(KSTACK_BYTES(16 * 1024), 0);
    kthread_create(&g_world, 30, report_supply, 0, "world", g_world_stack.data(),
                   g_world_stack.size());
    kthread_resume(&g_world);
    sys_power_down(true);
}

TEST(PowerDownBoardSupply, TheLoopKeepsTheConverterSupplied) {
    Board board;
    const sim::Boot b = board.boot(power_down_and_report_the_supply);
    ASSERT_EQ(b.ended, Ended::RETURNED) << "code 0x" << std::hex << b.code;
    EXPECT_EQ(b.code, STILL_DOWN | 1u);
}

INSTANTIATE_TEST_SUITE_P(Inputs, PowerDownBoard, testing::ValuesIn(kRows),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
