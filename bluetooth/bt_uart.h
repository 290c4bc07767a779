// bluetooth/bt_uart.h: the Bluetooth controller link on port 1 (service 16 of the port manager).
//
// Calls: the port manager's task, as service 16's attach and detach.
#pragma once
#include "platform/types.h"

struct PortHandle;

// Attach of service 16: hands the port to the Bluetooth transport; 0 (accepted).
int bt_uart_attach(PortHandle *handle, u32 service);
// Detach of service 16: the handle must be the one attached (else fatal).
void bt_uart_detach(PortHandle *handle);
