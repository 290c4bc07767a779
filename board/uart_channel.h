// board/uart_channel.h: the UART channel driver's receive side as the secondary interrupt
// controller's dispatch sees it: three receive rings, one per UART unit (ring n serves unit n,
// source bit 1 << n).
//
// Calls: uart_rx_isr at interrupt level with interrupts masked; uart_rx_ring_service in the
// cascade's deferred part; uart_rx_ring_reset from irq2_attach.
#pragma once
#include "platform/types.h"

constexpr u32 UART_RX_RINGS = 3;

// The receive fast path: empties the receive FIFOs of the active rings' units into their rings
// (pending is the secondary controller's pending word, already read). Returns the source bits
// of the units that had data, so that their rings are served even when the pending word missed
// them.
u32 uart_rx_isr(u32 pending);
// The deferred handler of ring 0..2: hands what came in to the channel.
void uart_rx_ring_service(u32 ring);
// Empties ring 0..2 and marks it inactive.
void uart_rx_ring_reset(u32 ring);

// ---------------------------------------------------------------------------------------------
// For tests: times each ring's deferred handler has run since start.
u32 uart_rx_ring_services_for_tests(u32 ring);
