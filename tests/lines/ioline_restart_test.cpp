// tests/lines/ioline_restart_test.cpp: a latched output keeps its level across a restart of the
// whole firmware, through NV item 47 in flash. Each boot is a child process of the supervisor.
#include <gtest/gtest.h>

#include "board/gpio.h"
#include "board/ioline.h"
#include "platform/hw/gpio_model.h"
#include "runtime/timer.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"

namespace {

// This board's lines have no output GPIO; line 1 gets GPIO 20 here, used both ways, active low.
constexpr u32 LINE = 1;
constexpr u32 LINE_GPIO = 20;
constexpr u32 WAIT_ROUNDS = 600;  // 100 ms each: a minute of radio time at most

BoardDescription g_board;

void use_board(void) {
    g_board = kBoardDescription;
    g_board.lines[LINE] = {LINE_GPIO, LINE_GPIO, BOARD_LINE_KIND_BOTH_WAYS};
    board_description_use_for_tests(&g_board);
}

// Waits for the NV store's load by the DATABASE task; true with a session open.
bool store_session(void) {
    for (u32 i = 0; i < WAIT_ROUNDS; ++i) {
        if (nv_begin()) {
            return true;
        }
        task_sleep_ms(100);
    }
    return false;
}

volatile bool g_saved = false;
void on_saved(NvCompletion *, void *) { g_saved = true; }
NvCompletion g_completion = {nullptr, nullptr, on_saved};

// First boot: the line is claimed, latched and driven active; the store's save reaches flash.
int drive_latched_active(void) {
    use_board();
    if (!store_session()) {
        return 100;
    }
    if (ioline_claim_output(LINE, IOLINE_ACTIVE_LOW) != IOLINE_OK) {
        return 101;
    }
    ioline_set_latched(1u << LINE);
    if (gpio_model_output(LINE_GPIO) != true) {  // nothing stored yet: inactive, high
        return 102;
    }
    if (ioline_set_output(LINE, 1) != IOLINE_OK) {
        return 103;
    }
    nv_end(&g_completion);
    for (u32 i = 0; i < WAIT_ROUNDS && !g_saved; ++i) {
        task_sleep_ms(100);
    }
    return g_saved ? 0 : 104;
}

// Second boot: the owner claims the line and restores the latched lines.
int restore_latched(void) {
    use_board();
    if (!store_session()) {
        return 100;
    }
    nv_end(nullptr);
    if (ioline_claim_output(LINE, IOLINE_ACTIVE_LOW) != IOLINE_OK) {
        return 101;
    }
    gpio_set(LINE_GPIO);
    ioline_set_latched(1u << LINE);
    // Active on an active-low line: the pin is low.
    return gpio_model_output(LINE_GPIO) ? 1 : 2;
}

}  // namespace

TEST(IolineRestart, ALatchedLineComesBackAfterARestart) {
    sim::Board board;
    const sim::Boot first = board.boot(drive_latched_active);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED);
    ASSERT_EQ(first.code, 0u);
    const sim::Boot second = board.boot(restore_latched);
    ASSERT_EQ(second.ended, sim::Ended::RETURNED);
    EXPECT_EQ(second.code, 2u);
}
