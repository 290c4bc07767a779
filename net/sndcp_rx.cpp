// net/sndcp_rx.cpp: SNDCP user-data reception (PERS task).
#include "net/sndcp_rx.h"

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "net/pdnet_sap.h"
#include "net/sndcp_context.h"
#include "net/sndcp_pdu.h"
#include "net/sndcp_provider.h"
#include "net/sndcp_s1.h"
#include "net/sndcp_trace.h"

namespace {

// Record states: created or ended; header being read; client found; indicated to the client.
enum : u32 { ST_ENDED = 0, ST_HEADER = 1, ST_CLIENT = 2, ST_INDICATED = 4 };

struct Record {
    Record *next;
    Record *previous;
    u32 state;
    u32 unconfirmed;
    ByteBuffer *unit;
    u32 nsapi;
    u32 pcomp;
    u32 dcomp;
    u8 cl_id;
    u32 failed;  // the status the unit goes back to the LLC with
};
Record *g_head = nullptr;
Record *g_tail = nullptr;

void append(Record *r) {
    r->next = nullptr;
    r->previous = g_tail;
    if (g_tail != nullptr) {
        g_tail->next = r;
    } else {
        g_head = r;
    }
    g_tail = r;
}

void unlink(Record *r) {
    if (r->previous != nullptr) {
        r->previous->next = r->next;
    } else {
        g_head = r->next;
    }
    if (r->next != nullptr) {
        r->next->previous = r->previous;
    } else {
        g_tail = r->previous;
    }
}

void destroy(Record *r) {
    r->state = ST_ENDED;
    pdnet_post_rx_release(r->unit, r->failed);
    unlink(r);
    mem_free(r);
}

void fail(Record *r) {
    if (r->state != ST_HEADER && r->state != ST_CLIENT) {
        evlog_record(SNDCP_RX_EVLOG_STATE, SYS_HERE(), r->state, 0);
        return;
    }
    r->failed = 1;
    destroy(r);
}

void deliver(Record *r) {
    switch (r->state) {
    case ST_CLIENT: {
        // A client that has deregistered hears nothing; the unit goes back at once.
        if (!sndcp_client_valid(r->cl_id)) {
            fail(r);
            return;
        }
        r->state = ST_INDICATED;
        ByteBuffer *const unit = r->unit;
        sndcp_s1_rx_data_ind(r->cl_id, &unit);
        return;
    }
    case ST_INDICATED:
        r->failed = 0;
        destroy(r);
        return;
    default:
        evlog_record(SNDCP_RX_EVLOG_STATE, SYS_HERE(), r->state, 0);
        return;
    }
}

bool read_octet(ByteBuffer *unit, u8 *out) {
    return bbuf_unread(unit) >= 1 && bbuf_read(unit, out, 1) == 1;
}

void parse(Record *r) {
    r->state = ST_HEADER;
    u8 o[2] = {};
    bool valid = true;
    if (!read_octet(r->unit, &o[0])) {
        evlog_record_input(SNDCP_RX_EVLOG_OCTET0, SYS_HERE(), 0, 0);
        valid = false;
    }
    if (!read_octet(r->unit, &o[1])) {
        evlog_record_input(SNDCP_RX_EVLOG_OCTET1, SYS_HERE(), 0, 0);
        valid = false;
    }
    const SndcpDataHeader h{
        r->unconfirmed != 0 ? SNDCP_DELIVERY_UNCONFIRMED : SNDCP_DELIVERY_CONFIRMED, o[0] & 0x0Fu,
        u32{o[1]} >> 4, o[1] & 0x0Fu};
    sndcp_trace_data_header(0, &h);
    if (!valid) {
        fail(r);
        return;
    }
    r->nsapi = h.nsapi;
    r->pcomp = h.pcomp;
    r->dcomp = h.dcomp;
    if (!sndcp_context_client_of_nsapi(r->nsapi, &r->cl_id)) {
        fail(r);
        return;
    }
    r->state = ST_CLIENT;
    if (r->pcomp == 1 || r->pcomp == 2) {  // an RFC 1144 header: SNDCP decompresses nothing
        fail(r);
        return;
    }
    deliver(r);
}

void receive(ByteBuffer *unit, u32 unconfirmed) {
    auto *r = static_cast<Record *>(mem_calloc(1, sizeof(Record)));
    r->state = ST_ENDED;
    r->unconfirmed = unconfirmed;
    r->unit = unit;
    append(r);
    parse(r);
}

void hand_back_all(bool (*which)(const Record *, u8), u8 cl_id) {
    for (Record *r = g_head; r != nullptr;) {
        Record *next = r->next;
        if (which(r, cl_id)) {
            r->failed = 1;
            destroy(r);
        }
        r = next;
    }
}

}  // namespace

void sndcp_rx_unconfirmed(ByteBuffer *unit) { receive(unit, 1); }
void sndcp_rx_confirmed(ByteBuffer *unit) { receive(unit, 0); }

void sndcp_rx_response(const SndcpRxDataRsp *response) {
    for (Record *r = g_head; r != nullptr; r = r->next) {
        if (r->state == ST_INDICATED && r->cl_id == response->cl_id && r->unit == response->data) {
            deliver(r);
            return;
        }
    }
    evlog_record_input(SNDCP_RX_EVLOG_UNKNOWN_UNIT, SYS_HERE(), response->cl_id, 0);
}

void sndcp_rx_remove_client(u8 cl_id) {
    hand_back_all([](const Record *r, u8 id) { return r->state == ST_INDICATED && r->cl_id == id; },
                  cl_id);
}

void sndcp_rx_init(void) {
    g_head = nullptr;
    g_tail = nullptr;
}

void sndcp_rx_release(void) {
    // The units are the LLC's: every one goes back, none is lost.
    hand_back_all([](const Record *, u8) { return true; }, 0);
}

u32 sndcp_rx_waiting(void) {
    u32 n = 0;
    for (const Record *r = g_head; r != nullptr; r = r->next) {
        ++n;
    }
    return n;
}
