// otap/transfer/otap_tx.h: the file transfer engine's send side: a peer's GET_FILE is answered
// by offering "ru/t/%08X.dat" with a PUT_FILE and sending its blocks as broadcast data PDUs, one
// per pass, paced by the bearer's send queue; HoleList, Done and Abort from the peer; Abort after
// the response time.
//
// Calls: the FS_CLIENT task (task 3).
#pragma once
#include "platform/types.h"

struct OtapAddress;
struct OtapBuffer;

constexpr u32 OTAP_TX_RETRY_MS = 100;
constexpr u32 OTAP_TX_MAX_ABORTS = 10;

// Reasons of an Abort the send side sends.
enum : u8 {
    OTAP_TX_ABORT_TIMEOUT = 0,
    OTAP_TX_ABORT_BUSY = 2,
    OTAP_TX_ABORT_BAD_FILE = 4,
    OTAP_TX_ABORT_MISSING = 255,
};

// Transfer events of the send side.
enum : u32 {
    OTAP_EV_TX_CREATED = 0,
    OTAP_EV_TX_BLOCK = 1,
    OTAP_EV_TX_OFFER = 2,
    OTAP_EV_TX_ABORT = 3,
    OTAP_EV_TX_HOLELIST = 4,
    OTAP_EV_TX_PEER_ABORT = 5,
    OTAP_EV_TX_PEER_DONE = 6,
    OTAP_EV_TX_DESTROYED_DONE = 7,
    OTAP_EV_TX_DESTROYED_FAILED = 8,
};

void otap_tx_handle_pdu(const OtapAddress *source, const OtapBuffer *datagram);
void otap_tx_abort_all(void);
int otap_tx_exists(u32 sufi);
void otap_tx_service(void);
u32 otap_tx_count(void);

struct OtapTxTransfer;
// The response window in seconds: max(1, (H + 1) * T * 300 / (1000 * K)).
u32 otap_tx_window(const OtapTxTransfer *transfer);
