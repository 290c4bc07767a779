// board/board_audio.cpp
#include "board/board_audio.h"

#include "platform/kernel/kernel.h"

namespace {
u32 g_output1 = 0;
bool g_powered_down = false;
// This board's identity reports no external selector: the automatic choice is the internal one.
constexpr bool HAS_EXTERNAL_SELECTOR = false;
constexpr u32 POWER_DOWN_WAIT_TICKS = 3;  // at least 21 ms of 10 ms ticks
}  // namespace

void board_audio_sel_ext(u32 flag) { g_output1 = flag != 0 ? 3 : 9; }

void board_audio_sel_auto(u32 flag) {
    if (HAS_EXTERNAL_SELECTOR) {
        board_audio_sel_ext(flag);
    } else {
        g_output1 = 1;
    }
}

void board_audio_sel_off(void) { g_output1 = 1; }

void board_audio_power_down(void) {
    if (g_powered_down) {
        return;
    }
    g_powered_down = true;
    g_output1 = 0;
    kthread_delay(POWER_DOWN_WAIT_TICKS);
}

u32 board_audio_selector(void) { return g_output1; }

void board_audio_reset_for_test(void) {
    g_output1 = 0;
    g_powered_down = false;
}
