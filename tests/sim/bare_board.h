// tests/sim/bare_board.h: a boot of the bare board, without the firmware's start-up: its crash
// recorder on the trap vectors, its watchdog task and its use of the flash stay out of the way,
// and the scenario brings up only what it tests.
#pragma once
#include "sim/supervisor.h"

inline sim::BoardOptions bare() {
    sim::BoardOptions o;
    o.firmware = false;
    return o;
}
