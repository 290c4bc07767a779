// keys/kfl_link.h: the key-fill text link on the key-fill port (port service 2): single command
// characters from the key loader, and key-fill frames (keys/kfd_frame.h) carried as pairs of
// upper-case hex digits in both directions. The key-fill link (keys/kfd_link.h) drives it with
// link events.
//
// Characters received (lower case folded to upper case): 'H' hello, answered 'h' when ready;
// 'Q' query, ended by CR; 'S' a frame follows (the frame buffer is reset), 'K' its digits
// follow; hex digit pairs, each byte appended to the frame and the frame offered to the link
// (which takes a partial frame quietly); 'P' and a CR outside a query ignored; 'R' and 'T' the
// loader's errors 1 and 2; '^' power down. Sent: ':' once ready (750 ms after opening), 'h',
// 'k' before a reply frame, the reply's digits, then CR (or 'x' when the reply ends the
// exchange), and "<Enn>" before powering down on an error.
//
// A loader that falls silent for 5.1 s after it has talked powers the radio down.
//
// Calls: kfl_open and kfl_close in task 10 (the port manager's client operations); the port and
// timer callbacks post themselves to the PERS task, where everything else runs. A callback
// that arrives after the close (or for a port that no longer serves the link) does nothing.
#pragma once
#include "platform/types.h"

struct PortHandle;
struct PortClientOps;

constexpr u32 KFL_PORT_SERVICE = 2;
constexpr u32 KFL_FIRST_MS = 750;
constexpr u32 KFL_IDLE_MS = 1500;
constexpr u32 KFL_TALKING_MS = 5100;
constexpr u16 KFL_TX_NOTIFY_MAX = 1200;

// Connection states.
enum : u32 {
    KFL_READY = 0,
    KFL_QUERY = 1,
    KFL_SENDING_CHAR = 2,
    KFL_FRAME_EXPECTED = 3,
    KFL_FRAME_DIGITS = 4,
    KFL_SENDING_FRAME = 5,
    KFL_OPENED = 6,
    KFL_SENDING_ERROR = 7,
};

// Error codes of "<Enn>".
enum : u32 {
    KFL_ERR_LOADER_R = 1,
    KFL_ERR_LOADER_T = 2,
    KFL_ERR_HEX = 3,
    KFL_ERR_CHARACTER = 4,
    KFL_ERR_CRC = 6,         // link event 2
    KFL_ERR_NO_KEY = 7,      // link event 3
    KFL_ERR_EVENT_4 = 8,     // link event 4
    KFL_ERR_FULL = 9,
    KFL_ERR_BAD_FRAME = 10,  // link event 1
    KFL_ERR_EVENT = 11,      // any other link event
    KFL_ERR_SEQUENCE = 12,   // a reply outside a frame, a character without follow-up
};

// The port manager's client operations of port service 2.
int kfl_open(PortHandle *port, u32 service);
void kfl_close(PortHandle *port);
extern const PortClientOps KFL_PORT_OPS;

// The PERS task's work (posted by the port and timer callbacks).
void kfl_receive(u32 port);
void kfl_transmit_ready(u32 port);
void kfl_timer_expired(void);

// A link event (keys/kfd_frame.h: KFD_PORT_*): 0 and 5 nothing; 1..4 errors that end the
// connection; 6 a reply frame is ready; 7 the same, and the reply ends with 'x'.
void kfl_link_event(u32 code);

// The radio's power-down request (the power-down feature's one-shot request; the wiring sets it).
void kfl_set_power_down(void (*request)(void));

// Event lines (aux1, aux2).
enum : s32 {
    KFL_EVLOG_SHORT_WRITE = 8300,  // the port took fewer bytes than it had room for (asked, took)
    KFL_EVLOG_READ = 8301,         // a read gave nothing although bytes were waiting (waiting, 0)
    KFL_EVLOG_NO_LINK = 8302,      // a link event without a connection (code, 0)
    KFL_EVLOG_ERROR = 8303,        // the connection ends with an error (code, state)
};

// For tests: the connection's state (0xFFFF'FFFF without one); the number of link events so far
// and the last one; back to no connection and no timer.
u32 kfl_state_for_tests(void);
u32 kfl_link_events_for_tests(u32 *last);
void kfl_link_reset_for_tests(void);
