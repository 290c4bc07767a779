// callctl/p25rx_events.h: the P25 receive events. When a P25 channel is applied (network types
// 0, 2, 3 and 6) the P25 layer installs p25rx_handle_result as the protocol mode manager's event
// hook; the receive side raises its results through the mode manager (sess_mode_event) and the
// hook turns them into actions of the trunking layer, the receive-audio gate, the signalling
// registry and the key selection.
//
// Events: 0 link re-evaluation (the transmit side changed), 1 link-state step and receiver
// status, 2 channel type (the audio state of P25ChannelState), 3 traffic-channel voice, 4 voice
// indication (the trunking link check), 5 a decoded SignallingMessage (the argument) for the
// registry, 6 a unit received or sent (P25UnitReport) for the serial data interface, 7/8 transmit
// key selection and release, 9/10 receive key selection and release; above 10 ignored.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

enum : u32 {
    P25RX_RESULT_LINK = 0,
    P25RX_RESULT_RECEIVER = 1,
    P25RX_RESULT_CHANNEL_TYPE = 2,
    P25RX_RESULT_TRAFFIC_VOICE = 3,
    P25RX_RESULT_VOICE_LINK = 4,
    P25RX_RESULT_MESSAGE = 5,
    P25RX_RESULT_UNIT = 6,
    P25RX_RESULT_TX_KEY = 7,
    P25RX_RESULT_TX_KEY_RELEASE = 8,
    P25RX_RESULT_RX_KEY = 9,
    P25RX_RESULT_RX_KEY_RELEASE = 10,
    P25RX_RESULT_LAST = 10,
};

// The link check's code when a traffic-channel voice indication ends without confirmation
// (event 3 with argument 0).
constexpr u32 P25RX_LINK_CHECK_VOICE_LOST = 0x37;

// The argument of event 6: a unit received (direction 0, the receive path) or sent (direction 1,
// the transmit engine), for the air-interface log and the serial data interface. The record and
// the octets live only for the call.
struct P25UnitReport {
    u8 direction;
    u16 nac;
    u16 duid;
    u8 count;          // octets, at most 18; 0 for a unit without block
    const u8 *octets;  // null when count is 0
};

// Event lines (aux1, aux2).
enum : s32 {
    P25RX_EVLOG_BAD_ACTIVITY = 5124,  // event 1 with an activity outside 0..3 (mode, activity)
};

void p25rx_handle_result(u32 mode, u32 event, uintptr_t argument);

// The fatal codes of a message event without its message and of a unit event without its unit
// (our own receive or transmit side went wrong).
constexpr u32 P25RX_FATAL_NO_MESSAGE = 0x5123;
constexpr u32 P25RX_FATAL_NO_UNIT = 0x5124;
