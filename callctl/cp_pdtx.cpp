// callctl/cp_pdtx.cpp
#include "callctl/cp_pdtx.h"

#include <cstring>

#include "callctl/cp_conv_sm.h"
#include "callctl/cp_tx.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"

namespace {

// The descriptor whose PDU is on its way (one at a time: the link control hands the next slot only
// when this one ended).
CpTxPduDescriptor g_current;
bool g_busy;

void ended(bool ok) {
    if (!g_busy) {
        return;
    }
    g_busy = false;
    const CpTxPduDescriptor d = g_current;
    if (ok) {
        if (d.done != nullptr) {
            d.done(d.slot);
        }
    } else if (d.failed != nullptr) {
        d.failed(d.slot);
    }
}

void on_success(u32) { ended(true); }
void on_failure(u32) { ended(false); }

void submit(const CpTxPduDescriptor *d, bool confirmed) {
    if (d == nullptr) {
        return;
    }
    const u32 block_size = confirmed ? 18 : 12;
    const u32 octets = u32{d->block_count} * block_size;
    if (g_busy || octets > CP_TX_BLOCK_DATA_MAX || d->header_length > CP_TX_PDU_HEADER_MAX ||
        d->copy_header == nullptr || (d->block_count != 0 && d->copy_block == nullptr)) {
        if (g_busy) {
            evlog_record(CP_PDTX_EVLOG_BUSY, SYS_HERE(), d->slot, g_current.slot);
        } else {
            evlog_record(CP_PDTX_EVLOG_TOO_LONG, SYS_HERE(), octets, 0);
        }
        if (d->failed != nullptr) {
            d->failed(d->slot);
        }
        return;
    }
    auto *r = static_cast<ConvPacketRequest *>(mem_calloc(1, sizeof(ConvPacketRequest)));
    r->call_kind = static_cast<u16>(confirmed ? CP_CALL_PACKET_CONFIRMED
                                    : d->kind == CP_PDTX_ALTERNATE ? CP_CALL_PACKET_7
                                                                   : CP_CALL_PACKET_5);
    r->packet_kind = d->kind;
    r->block_count = d->block_count;
    r->block_length = static_cast<u16>(octets);
    r->header_length = static_cast<u16>(d->header_length);
    r->header = static_cast<u8 *>(mem_calloc(1, CP_TX_PDU_HEADER_MAX));
    d->copy_header(d->slot, r->header);
    if (octets != 0) {
        r->blocks = static_cast<u8 *>(mem_calloc(1, octets));
        for (u16 i = 0; i < d->block_count; ++i) {
            d->copy_block(d->slot, i, r->blocks + i * block_size);
        }
    }
    r->success = on_success;
    r->failure = on_failure;
    g_current = *d;
    g_busy = true;
    // The queue answers a refusal through the failure callback (and frees the request). Only the
    // alternate path is the queue's second packet type, which a trunked control channel refuses: an
    // ordinary unconfirmed PDU (a multi-block trunking request, a tunnelled request) goes out on the
    // control channel like a confirmed one.
    (void)cp_conv_txq_offer_packet(r, d->kind == CP_PDTX_ALTERNATE ? CONV_TYPE_PACKET_B : CONV_TYPE_PACKET);
}

}  // namespace

void cp_tx_submit_unconfirmed(const CpTxPduDescriptor *descriptor) { submit(descriptor, false); }

void cp_tx_submit_confirmed(const CpTxPduDescriptor *descriptor) { submit(descriptor, true); }

void cp_tx_cancel(void) {
    if (g_busy) {
        cp_conv_txq_cancel_packet();
    }
}

// The channel record carries no setting that forbids clear packet data (encryption of packet
// data follows the selected talkgroup's secure mode), so no loaded channel forbids it.
u8 cp_secure_data_required(void) { return 0; }

void cp_pdtx_reset_for_tests(void) {
    g_busy = false;
    g_current = CpTxPduDescriptor{};
}
