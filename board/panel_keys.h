// board/panel_keys.h: the front panel's keys as this board wires them, part of the board
// description: each key's name, the HAL input that reads it (board/hal.h), or the logical line
// whose input GPIO it drives (board/ioline.h). The keypad and fixed keys are HAL inputs read
// through the front panel's status word (a pressed key's bit is set); the side keys EMERGENCY and
// PTT close logical lines 4 and 5 to high.
//
// Calls: any context; the table is constant.
#pragma once
#include <span>

#include "platform/types.h"

constexpr u8 BOARD_KEY_NO_INPUT = 0xFF;
constexpr u8 BOARD_KEY_NO_LINE = 0xFF;

struct BoardPanelKey {
    const char *name;   // as a person or a test names it: the key id ("15") or the side key
    u8 input;           // HAL input 1..29, or BOARD_KEY_NO_INPUT
    u8 line;            // logical line, or BOARD_KEY_NO_LINE
    u8 active_high;     // a line key: 1 when pressing drives the line high
};

std::span<const BoardPanelKey> board_panel_keys(void);
// The key of that name, or null.
const BoardPanelKey *board_panel_key(const char *name);
