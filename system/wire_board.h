// system/wire_board.h: the callbacks through which the board layer's drivers and tasks reach the
// serial ports, the DSP link, the audio services, the RF layer and the GPS receiver.
//
// Calls: sys_wire_board from sys_wire_layers (the start routine), and from a test that brings the
// board layer up in its own process, before irq2_attach and before the board tasks start.
#pragma once

void sys_wire_board(void);
