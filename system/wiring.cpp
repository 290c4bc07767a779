// system/wiring.cpp
#include "system/wiring.h"

#include "board/platform.h"
#include "radio_hw/dsp_link.h"
#include "runtime/bootargs.h"
#include "system/wire_board.h"

void sys_wire_layers(void) {
    // The shutdown before a restart into the loader or a power-down stops the DSP link first and
    // the board's devices last.
    sys_set_shutdown_hooks({.stop_links = dsp_mark_stopped, .stop_devices = board_shutdown});
    // The board layer's drivers and tasks reach the serial ports, the radio hardware and the GPS
    // receiver.
    sys_wire_board();
}
