// net/sndcp_dispatch.h: the receive handler of both SNDCP SAPs (6 control, 0 user data): a
// received PDU is told apart by its type alone (octet 0, bits 7-4) and becomes a call of the
// context table, the context procedures, the channel-access client and the mobility timers;
// user-data PDUs go to the user-data reception (sndcp_rx.h).
//
// Every control PDU goes back to the LLC here, with status 0 when processed and 1 when refused
// or invalid; user-data PDUs go back through the user-data reception. What the network sends
// never stops the radio: a PDU without octets, of a type the network never sends, cut short, or
// with options the radio does not take is recorded (at the input rate) and refused. An accept
// whose MTU code has no MTU (0, 5-15) for an activation awaiting its answer fails that
// activation and asks the network to deactivate the NSAPI again.
//
// Calls: the PERS task (the SAP registry runs the handler there).
#pragma once
#include "platform/types.h"

struct ByteBuffer;
struct KeyRecord;

// A SAP client's receive handler; the unit is taken, the other arguments are not used.
void sndcp_pdu_receive(ByteBuffer *unit, u32 source_llid, u32 llid, const KeyRecord *key);

// Event lines (at the input rate unless noted).
enum : s32 {
    SNDCP_RX_EVLOG_NO_OCTET = 263,  // a PDU without octets (0, 0), then:
    SNDCP_RX_EVLOG_NO_TYPE = 223,   // its type could not be read (0, 0)
    SNDCP_RX_EVLOG_TYPE = 215,      // a type the network never sends (type, 0)
    // The first field of a PDU that was cut short (octets received, 0):
    SNDCP_RX_EVLOG_ACCEPT_OCTET1 = 307,
    SNDCP_RX_EVLOG_ACCEPT_OCTET2 = 311,
    SNDCP_RX_EVLOG_ACCEPT_ADDRESS = 315,
    SNDCP_RX_EVLOG_ACCEPT_OCTET7 = 322,
    SNDCP_RX_EVLOG_ACCEPT_OCTET8 = 325,
    SNDCP_RX_EVLOG_ACCEPT_OCTET9 = 329,
    SNDCP_RX_EVLOG_ACCEPT_OCTET10 = 333,
    SNDCP_RX_EVLOG_ACCEPT_DAC = 336,
    SNDCP_RX_EVLOG_ACCEPT_APN = 358,
    SNDCP_RX_EVLOG_ACCEPT_PCO = 369,
    SNDCP_RX_EVLOG_CMD_OCTET1 = 627,
    SNDCP_RX_EVLOG_CMD_OCTET2 = 631,
    SNDCP_RX_EVLOG_CMD_APN = 637,
    SNDCP_RX_EVLOG_CMD_ADDRESS = 644,
    SNDCP_RX_EVLOG_REJECT_OCTET1 = 504,
    SNDCP_RX_EVLOG_DEACT_OCTET1 = 565,
    // An accept's options the radio does not take (value, 0):
    SNDCP_RX_EVLOG_IPHC = 395,
    SNDCP_RX_EVLOG_UDPC = 406,
    SNDCP_RX_EVLOG_MTU = 12351,
    // The refusal of an invalid PDU (type, 0):
    SNDCP_RX_EVLOG_ACCEPT_INVALID = 452,
    SNDCP_RX_EVLOG_REJECT_INVALID = 530,
    SNDCP_RX_EVLOG_DEACT_INVALID = 589,
    // An ActivationCmd naming no NSAPI the radio could deactivate (NSAPI, octets received):
    SNDCP_RX_EVLOG_CMD_NSAPI = 12350,
    // The channel access refused the network's DAC (result, value); not input-rated:
    SNDCP_RX_EVLOG_DAC = 794,
};
