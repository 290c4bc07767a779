// board/board_settings.cpp
#include "board/board_settings.h"

#include "runtime/message.h"
#include "runtime/task.h"

namespace {

s16 g_cal_offset = 0;
volatile u32 g_lowvolt_override = 0;

void lowvolt_clear(void *) { g_lowvolt_override = 0; }
void lowvolt_set(void *) { g_lowvolt_override = 1; }

}  // namespace

s16 board_cal_offset_get(void) { return g_cal_offset; }

void board_cal_offset_set(s16 value) {
    g_cal_offset = value < BOARD_CAL_OFFSET_MIN || value > BOARD_CAL_OFFSET_MAX ? 0 : value;
}

void board_test_value_set(u16) {}

void power_lowvolt_shutdown_enable(void) { msg_post_call(TASK_IO_HI, lowvolt_clear); }
void power_lowvolt_shutdown_override(void) { msg_post_call(TASK_IO_HI, lowvolt_set); }
u32 power_lowvolt_shutdown_overridden(void) { return g_lowvolt_override; }
