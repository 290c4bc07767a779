// net/sndcp_tx.cpp
#include "net/sndcp_tx.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {
u16 g_clear_port = SNDCP_CLEAR_PORT_AT_START;
}  // namespace

// MINIMAL BODY until SNDCP user-data transmission is built: the port is stored and nothing
// reads it yet.
void sndcp_set_clear_port(u16 port) { g_clear_port = port; }

// MINIMAL BODY until SNDCP user-data transmission is built: nothing is ever sent or queued.
bool sndcp_tx_busy(void) { return false; }

// MINIMAL BODY until SNDCP user-data transmission is built: the transmit slot is never used.
bool sndcp_llc_outstanding(void) { return false; }

bool sndcp_is_clear_port_datagram(ByteBuffer *unit) {
    u8 first = 0;
    if (bbuf_peek(unit, 0, &first, 1) != 1) {
        evlog_record_input(SNDCP_TX_EVLOG_PEEK_VERSION, SYS_HERE(), 0, 0);
        return false;
    }
    if ((first >> 4) != 4) {
        evlog_record_input(SNDCP_TX_EVLOG_VERSION, SYS_HERE(), first >> 4, 0);
        return false;
    }
    u8 protocol = 0;
    if (bbuf_peek(unit, 9, &protocol, 1) != 1) {
        evlog_record_input(SNDCP_TX_EVLOG_PEEK_PROTOCOL, SYS_HERE(), 0, 0);
        return false;
    }
    if (protocol != 17) {
        return false;
    }
    const u16 offset = static_cast<u16>((first & 0x0F) * 4);
    u8 port[2] = {};
    if (bbuf_peek(unit, offset, port, 2) != 2) {
        evlog_record_input(SNDCP_TX_EVLOG_PEEK_PORT, SYS_HERE(), offset, 0);
        return false;
    }
    return static_cast<u16>(port[0] << 8 | port[1]) == g_clear_port;
}

// MINIMAL BODY until SNDCP user-data transmission is built: there is no transmit slot, so the
// unit is freed and the send reported as failed in a later call of the PERS task.
void sndcp_llc_send(const SndcpLlcSendRequest *request) {
    bbuf_free(request->unit);
    const SndcpLlcResult result = request->result;
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            SndcpLlcResult r;
            std::memcpy(&r, payload, sizeof r);
            r(0, 1);
        },
        sizeof result);
    std::memcpy(p, &result, sizeof result);
    msg_post(TASK_PERS);
}

// MINIMAL BODY until SNDCP user-data transmission is built: no send is ever outstanding.
void sndcp_llc_abort(void) {}

// MINIMAL BODY until SNDCP user-data transmission is built: the queue is always empty.
u32 sndcp_txq_pop(SndcpTxDataReq *) { return 0; }

// MINIMAL BODY until SNDCP user-data transmission is built: never called (the queue is empty).
void sndcp_tx_start(const SndcpTxDataReq *) {}
