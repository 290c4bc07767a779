// board/uart_port.cpp
#include "board/uart_port.h"

// MINIMAL BODY until board/ is built: there are no UART ports yet.
void uart_port_system_init(void) {}
