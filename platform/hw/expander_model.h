// platform/hw/expander_model.h: the 4 x 4-bit output expander on the front-panel link (chip
// select 0x0004, selected low, mode 0x43), leading byte 0x01. Each byte after the leading byte
// writes one port: its high nibble selects the port (0x10, 0x20, 0x40, 0x80 for ports 0..3,
// exactly one bit) and its low nibble sets the port's four outputs. A high nibble with no bit or
// with more than one fails the test. Power-on: every output 0.
//
// Calls: attach after spi_model_attach.
#pragma once
#include "platform/types.h"

constexpr u8 EXPANDER_MODEL_LEAD = 0x01;
constexpr u32 EXPANDER_MODEL_PORTS = 4;

void expander_model_attach(void);

// ----------------------------------------------------------------------------------------------
// For tests.
u8 expander_model_port(u32 port);  // the four outputs of port 0..3
u32 expander_model_writes(void);   // port writes since attach
// Called after every write that changes an output (from the thread that drives the SPI bus);
// null stops it.
void expander_model_set_observer(void (*observer)(void));

// Every change of an output, in order, with the virtual time it was written at: the last
// EXPANDER_MODEL_LOG of them (older ones drop out).
constexpr u32 EXPANDER_MODEL_LOG = 4096;
struct ExpanderTransition {
    u64 at_ns;  // virtual time
    u8 port;
    u8 bit;
    u8 on;
};
u32 expander_model_transitions(ExpanderTransition *out, u32 max);  // oldest first; the count
