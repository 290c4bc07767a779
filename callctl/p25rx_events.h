// callctl/p25rx_events.h: the P25 receive events. When a P25 channel is applied (network types
// 0, 2, 3 and 6) the P25 layer installs p25rx_handle_result as the protocol mode manager's event
// hook; the receive side raises its results through the mode manager (sess_mode_event) and the
// hook turns them into actions of the trunking layer, the receive-audio gate, the signalling
// registry and the key selection.
//
// Events: 0 link re-evaluation, 1 link-state step and receiver status, 2 channel type, 3 traffic
// voice, 4 link check, 5 a decoded SignallingMessage (the argument) for the registry, 6 received
// status for the serial data interface, 7/8 transmit key selection and release, 9/10 receive key
// selection and release; above 10 ignored.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

enum : u32 {
    P25RX_RESULT_RECEIVER = 1,
    P25RX_RESULT_MESSAGE = 5,
    P25RX_RESULT_TX_KEY = 7,
    P25RX_RESULT_TX_KEY_RELEASE = 8,
    P25RX_RESULT_RX_KEY = 9,
    P25RX_RESULT_RX_KEY_RELEASE = 10,
    P25RX_RESULT_LAST = 10,
};

// Event lines (aux1, aux2).
enum : s32 {
    P25RX_EVLOG_BAD_ACTIVITY = 5124,  // event 1 with an activity outside 0..3 (mode, activity)
};

void p25rx_handle_result(u32 mode, u32 event, uintptr_t argument);

// The fatal code of a message event without its message (our own receive side went wrong).
constexpr u32 P25RX_FATAL_NO_MESSAGE = 0x5123;
