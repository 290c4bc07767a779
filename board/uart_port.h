// board/uart_port.h: the UART ports.
//
// uart_port_system_init: once, from the DATABASE init hook, before any port is created.
#pragma once
#include "platform/types.h"

void uart_port_system_init(void);
