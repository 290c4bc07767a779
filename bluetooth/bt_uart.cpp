// bluetooth/bt_uart.cpp
#include "bluetooth/bt_uart.h"

// MINIMAL BODY until bluetooth/ is built: the port is accepted; no transport runs on it.
int bt_uart_attach(PortHandle *handle, u32 service) {
    (void)handle;
    (void)service;
    return 0;
}

// MINIMAL BODY until bluetooth/ is built: there is no transport to stop.
void bt_uart_detach(PortHandle *handle) { (void)handle; }
