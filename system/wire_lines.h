// system/wire_lines.h: the wiring of the accessory lines' clients (lines/ioline_clients.h).
//
// Calls: sys_wire_layers at each start; tests that run the line module without the start routine.
#pragma once

void sys_wire_lines(void);
