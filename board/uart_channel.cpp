// board/uart_channel.cpp
#include "board/uart_channel.h"

namespace {
u32 g_services[UART_RX_RINGS] = {};
}  // namespace

// MINIMAL BODY until the UART channel driver is built: no ring is active, nothing is drained.
u32 uart_rx_isr(u32 pending) {
    return 0;
}

// MINIMAL BODY until the UART channel driver is built: the service is only counted.
void uart_rx_ring_service(u32 ring) {
    if (ring < UART_RX_RINGS) {
        ++g_services[ring];
    }
}

// MINIMAL BODY until the UART channel driver is built: there is no ring to empty.
void uart_rx_ring_reset(u32 ring) {}

// MINIMAL BODY until the UART channel driver is built.
u32 uart_rx_ring_services_for_tests(u32 ring) {
    return ring < UART_RX_RINGS ? g_services[ring] : 0;
}
