// board/expander.h: the 4 x 4-bit output expander on bus device 5. Port p is written as one
// byte: its select bit (0x10, 0x20, 0x40, 0x80 for ports 0..3) ORed with the four data bits. A
// shadow per port (power-on 0) keeps what was sent; a write that changes nothing sends nothing.
//
// Calls: tasks only (the expander mutex, which is also bus device 5's owner lock); expander_init
// after spi_init (it waits for the bus). Failures: a port above 3 (port, 4) and a value or mask
// above 15 (value or mask, 16) are fatal; a write that would set bits before expander_init is
// recorded and refused (clearing bits then does nothing: every port is still 0).
#pragma once
#include "platform/types.h"

constexpr u32 EXPANDER_PORTS = 4;

// Creates the expander mutex, waits for the serial bus and makes the mutex device 5's owner lock.
// Later calls do nothing.
void expander_init(void);
// new = (value AND mask) OR (shadow AND NOT mask), sent when it differs from the shadow.
void expander_write(u32 port, u32 value, u32 mask);
// expander_write (port, on ? bits : NOT bits AND 0xF, bits).
void expander_set_bits(u32 port, u32 bits, u32 on);
u32 expander_bits_all_set(u32 port, u32 bits);  // 1 when every bit is set in the shadow
u32 expander_port2_bit2(void);                  // bit 2 of port 2's shadow

// Fixed operations of the board's users.
// The GPS side's start: expander_init; field 2 reports to the GPS side's input 2 and field 1 to
// its input 1 (each with the field's non-zero state); the two current states (0/1) go to
// *input_1 and *input_2; bits 0-1 of port 2 set.
void expander_gps_start(u32 *input_1, u32 *input_2);
// The GPS side's two inputs (the receiver driver's gps_input_set_1 and _2), registered by the
// system's wiring at start; they run in the front-panel status interrupt's deferred part. A null
// input hears nothing.
using ExpanderGpsInput = void (*)(u32 state);
void expander_set_gps_inputs(ExpanderGpsInput input_1, ExpanderGpsInput input_2);
void expander_gps_supply_on(void);   // port 2 bit 2
void expander_gps_supply_off(void);
void expander_port1_off(void);                  // port 1 := 0 (board_shutdown)
void expander_port1_mode(u32 flag);             // bits 0, 1, 3 := 1,1,0 (flag) or 1,0,1
void expander_port1_model_mode(u32 flag);       // as above on models 1 and 2, else 1,0,0
void expander_port1_default(void);              // bits 0, 1, 3 := 1,0,0
void expander_port1_start(void);                // port 1 := 4, then the default
void expander_port0_bits12(u32 value);          // bits 1 and 2 := value's bits 1 and 2
void expander_port0_bit2(u32 value);            // port 0 bit 2 := value != 0
void expander_port0_bit1(u32 value);            // port 0 bit 1 := value != 0
void expander_port0_bit0(u32 on);               // port 0 bit 0 := on != 0

// Event lines.
enum : s32 {
    EXPANDER_EVLOG_NOT_STARTED = 3195,  // a write setting bits before expander_init (port, value)
};
