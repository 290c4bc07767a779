// location/locrep_signal.h: the radio's position in a periodic signalling message of its own, on
// networks that carry it: the source the transmit scheduler polls for a 19-byte position block.
//
// The block (bytes in the order sent): 0 header (0x01 when the poll's mode word is 1, else 0x03);
// 1 and 2 with header 0x01 0x2A 0x2B and 0x2C 0x2D in turn, with 0x03 0x2A and byte 2 as the block
// before left it; 3 0xA4; 4 0x0E; 5-6 latitude minute fraction (1/10000 min), 7 latitude minutes
// (bit 7 south), 8 latitude degrees; 9-12 longitude alike (bit 7 west); 13-14 bits 15-0 of the UTC
// second of the day; 15 course bits 7-0 (tenths of a degree); 16 speed bits 7-0 (tenths of a
// knot); 17 course bits 11-8 and speed bits 11-8 above; 18 flags: 0x80 second-of-day bit 16, 0x40
// the poll's flag, 0x30 no GPS function configured, 0x10 valid fix, bits 3-0 satellites seen.
//
// Calls: locrep_signal_configure in the PERS task; the poll in the task that polls it.
#pragma once
#include "callctl/sess_mode.h"
#include "location/gps_fix.h"
#include "platform/types.h"

constexpr u32 LOCREP_SIGNAL_BLOCK = 19;
constexpr u32 LOCREP_FIELD_SIGNAL_RATE = 0x11578;   // per network: 0 none, 1 every poll, 2 flagged
constexpr u32 LOCREP_FIELD_GPS_CONFIGURED = 0x14518;

enum : u32 {
    LOCREP_SIGNAL_NEVER = 0,
    LOCREP_SIGNAL_IDLE = 1,
    LOCREP_SIGNAL_ACTIVE = 2,
};

// The channel changed: the source is (re)armed from the network's rate.
void locrep_signal_configure(void);
// The poll of the transmit scheduler: 1 with the block's builder when a block is due.
u32 locrep_signal_poll(const SessPeriodicContext *poll, SessPeriodicGetter *getter);
// Lays the block out from a fix (for the builder and for tests).
void locrep_signal_fill(u8 *block, const GpsFix *fix, u32 mode_word, u8 poll_flag,
                        u8 with_position, u8 *toggle);

u32 locrep_signal_state(void);
void locrep_signal_reset_for_tests(void);
// For tests: the source active with a rate and the GPS function's configuration.
void locrep_signal_activate_for_tests(u16 rate_mode, u8 with_position);
