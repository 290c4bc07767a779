// net/sndcp_rx.h: SNDCP user-data reception: a received user-data PDU's 2-octet header is read,
// the PDU goes to the client owning the context of its NSAPI as an RxDataInd, and the unit goes
// back to the LLC once that client has answered with an RxDataRsp naming it. Several PDUs may be
// with clients at once; each waits in a list in arrival order until its answer.
//
// SNDCP decompresses nothing: a PDU announcing an RFC 1144 header (PComp 1 or 2) is refused. A
// refused PDU (no context for its NSAPI, unreadable header, compressed header, or a client that
// has gone) goes back to the LLC at once with status 1 and the client hears nothing.
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"

struct ByteBuffer;
struct SndcpRxDataRsp;

// A received PDU of type 4 (unconfirmed) or 5 (confirmed); the unit is taken.
void sndcp_rx_unconfirmed(ByteBuffer *unit);
void sndcp_rx_confirmed(ByteBuffer *unit);
// The client's RxDataRsp: the first waiting PDU of that client with that unit goes back to the
// LLC with status 0; a unit SNDCP does not hold is recorded and left alone.
void sndcp_rx_response(const SndcpRxDataRsp *response);
// Hands back (status 1) every PDU still waiting for the client's answer: the client has gone.
void sndcp_rx_remove_client(u8 cl_id);
// Service start (an empty list) and release (every waiting PDU handed back with status 1).
void sndcp_rx_init(void);
void sndcp_rx_release(void);
// The PDUs waiting for their client's answer (tests and the console's view).
u32 sndcp_rx_waiting(void);

enum : s32 {
    // At the input rate (the network's PDUs, the clients' answers):
    SNDCP_RX_EVLOG_UNKNOWN_UNIT = 346,  // an RxDataRsp naming no waiting PDU (client, 0)
    SNDCP_RX_EVLOG_OCTET0 = 634,        // a user-data PDU without its first octet (0, 0)
    SNDCP_RX_EVLOG_OCTET1 = 637,        // a user-data PDU without its second octet (0, 0)
    // Our own state machine's mistake:
    SNDCP_RX_EVLOG_STATE = 804,  // a record event its state does not expect (state, 0)
};
