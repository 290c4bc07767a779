// system/wiring.h: the callbacks through which lower layers reach higher ones, registered once
// at each start before anything runs that could call them.
//
// Calls: sys_wire_layers from the start routine only (sys_user_start), first of all.
#pragma once

void sys_wire_layers(void);
