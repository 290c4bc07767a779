// board/board_settings.h: small board settings the table-B test commands read and change: the
// calibration offset, the board test value (no effect on this board) and the low-voltage-shutdown
// override flag, which the IO_HI task keeps.
//
// Calls: board_cal_offset_get/set and board_test_value_set from any task (the CP task's commands);
// power_lowvolt_shutdown_enable/override post to IO_HI, which changes the flag;
// power_lowvolt_shutdown_overridden from any task.
#pragma once
#include "platform/types.h"

constexpr s16 BOARD_CAL_OFFSET_MIN = -1000;
constexpr s16 BOARD_CAL_OFFSET_MAX = 1000;

s16 board_cal_offset_get(void);
// Stores the offset; a value outside BOARD_CAL_OFFSET_MIN..MAX stores 0.
void board_cal_offset_set(s16 value);
// Nothing on this board uses the value.
void board_test_value_set(u16 value);

// Post to IO_HI the clearing (enable) or setting (override) of the override flag.
void power_lowvolt_shutdown_enable(void);
void power_lowvolt_shutdown_override(void);
u32 power_lowvolt_shutdown_overridden(void);  // 1 while the override flag is set
