// services/pers_ports.h: the PERS task's serial-port roles: which service gets which port.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// The external port id named by the boot loader's port character: 'B' 1, 'C' 2, anything else 4.
u32 pers_boot_port_id(void);
// Assigns a port to a port-manager service with that service's client operations.
void pers_open_port_service(u32 service, u32 port);
// The test start mode's ports: the console on the boot port.
void pers_open_test_ports(void);
// The start decision as far as the serial ports go: the test mode (boot mode '%') opens the test
// ports; every other mode leaves port 0 with its start-up owner.
void pers_start_ports(void);
