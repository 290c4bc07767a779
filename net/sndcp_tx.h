// net/sndcp_tx.h: SNDCP user-data transmission: the clear port, whose UDP datagrams (key
// management's own, which carry their own protection) go out unencrypted.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

struct ByteBuffer;

constexpr u16 SNDCP_CLEAR_PORT_AT_START = 64414;
// Stores the clear port (key management's transport tells it the port it uses).
void sndcp_set_clear_port(u16 port);

// True while the data path has a transmission in progress or queued.
bool sndcp_tx_busy(void);
// True while a send is outstanding on the LLC transmit slot.
bool sndcp_llc_outstanding(void);

// True when the unit is an IPv4 UDP datagram whose source port is the clear port (the read
// position does not move; a unit too short for these fields is not one).
bool sndcp_is_clear_port_datagram(ByteBuffer *unit);
enum : s32 {
    SNDCP_TX_EVLOG_PEEK_VERSION = 1478,  // the version octet could not be read (0, 0)
    SNDCP_TX_EVLOG_VERSION = 1481,       // not IPv4 (version, 0)
    SNDCP_TX_EVLOG_PEEK_PROTOCOL = 1487, // the protocol octet could not be read (0, 0)
    SNDCP_TX_EVLOG_PEEK_PORT = 1499,     // the source port could not be read (offset, 0)
};

struct KeyRecord;
struct SndcpTxDataReq;

// A send on the LLC transmit slot; result(error, failed) runs in the PERS task.
using SndcpLlcResult = void (*)(u32 error, u32 failed);
struct SndcpLlcSendRequest {
    u8 id;
    u32 unused;
    u32 sap;
    u32 ext_llid;
    u32 mode;  // 3 confirmed delivery
    const KeyRecord *key;
    ByteBuffer *unit;  // taken
    SndcpLlcResult result;
};
void sndcp_llc_send(const SndcpLlcSendRequest *request);
// Aborts the outstanding send (nothing when none is outstanding).
void sndcp_llc_abort(void);
// 1 and the head of the user-data queue (removed); 0 when the queue is empty.
u32 sndcp_txq_pop(SndcpTxDataReq *out);
// Starts the user-data send of a request taken from the queue.
void sndcp_tx_start(const SndcpTxDataReq *request);
