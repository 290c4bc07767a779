// net/sndcp_tx.cpp
#include "net/sndcp_tx.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "keys/keystore.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_context.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_pdu.h"
#include "net/sndcp_proc.h"
#include "net/sndcp_s1.h"
#include "net/sndcp_trace.h"
#include "net/pdnet_sap.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {
u16 g_clear_port = SNDCP_CLEAR_PORT_AT_START;

// The LLC transmit slot: at most one SNDCP PDU is with the LLC.
enum : u32 { SLOT_SUBMITTING = 0, SLOT_OUTSTANDING = 1, SLOT_ABORT = 3 };
struct LlcSlot {
    u32 status;
    u8 id;
    ByteBuffer *unit;
    SndcpLlcResult result;
};
LlcSlot *g_slot = nullptr;

// The transmission in progress.
enum : u32 {
    JOB_FINISHED = 0, JOB_STARTED = 1, JOB_CHANNEL = 2, JOB_ANSWERED = 3, JOB_READY = 4,
    JOB_LLC = 5, JOB_CANCEL = 6,
};
struct Job {
    u32 state;
    SndcpTxDataReq request;
    u32 nsapi;
    u16 mtu;
    u32 pcomp;
    u32 dcomp;
    u32 priority;
    u8 confirmed;
    u8 encrypt;
    const KeyRecord *key;
    u8 header_added;
    u32 result;
    u32 reason;
};
Job *g_job = nullptr;

struct QueueNode {
    QueueNode *next;
    QueueNode *previous;
    u32 priority;
    SndcpTxDataReq request;
};
QueueNode *g_head = nullptr;
QueueNode *g_tail = nullptr;

void link_before(QueueNode *n, QueueNode *at) {  // at null: the tail
    n->next = at;
    n->previous = at != nullptr ? at->previous : g_tail;
    if (n->previous != nullptr) {
        n->previous->next = n;
    } else {
        g_head = n;
    }
    if (at != nullptr) {
        at->previous = n;
    } else {
        g_tail = n;
    }
}
void unlink(QueueNode *n) {
    if (n->previous != nullptr) {
        n->previous->next = n->next;
    } else {
        g_head = n->next;
    }
    if (n->next != nullptr) {
        n->next->previous = n->previous;
    } else {
        g_tail = n->previous;
    }
}
QueueNode *new_node(u32 priority, const SndcpTxDataReq *request) {
    auto *n = static_cast<QueueNode *>(mem_alloc(sizeof(QueueNode)));
    n->priority = priority;
    n->request = *request;
    return n;
}

void finish(void) {
    Job *j = g_job;
    j->state = JOB_FINISHED;
    if (j->header_added != 0) {
        sndcp_strip_data_header(j->request.data);
    }
    if (j->result != 0 && j->reason == SNDCP_TX_RETRY) {
        sndcp_hold(SNDCP_HOLD_GENERAL);
        u32 pdupm = 0;
        if (sndcp_context_pdupm_of_client(j->request.cl_id, &pdupm)) {
            sndcp_txq_push_front(pdupm, &j->request);
        } else {
            evlog_record(SNDCP_TX_EVLOG_RETRY_NO_CONTEXT, SYS_HERE(), j->request.cl_id, 0);
            sndcp_tx_confirm(j->request.cl_id, j->request.data, 1);
        }
    } else {
        sndcp_tx_confirm(j->request.cl_id, j->request.data, j->result);
    }
    mem_free(j);
    g_job = nullptr;
    sndcp_sched_kick_queued();
}

void fail(u32 reason) {
    g_job->result = 1;
    g_job->reason = reason;
    finish();
}

void llc_result(u32 id, u32 result) {
    if (id != 0) {
        evlog_record(SNDCP_TX_EVLOG_ID, SYS_HERE(), id, result);
    }
    if (g_job == nullptr || (g_job->state != JOB_LLC && g_job->state != JOB_CANCEL)) {
        return;
    }
    if (g_job->state == JOB_CANCEL) {
        finish();  // the cancel set the failure
        return;
    }
    if (result == 0) {
        g_job->result = 0;
        finish();
    } else {
        fail(result == 3 ? SNDCP_TX_RETRY : result == 4 ? SNDCP_TX_CANCELLED : SNDCP_TX_LLC_FAILED);
    }
}

void advance(void);

void access_answer(u8 tag, const SndcpChanAccess *a) {
    if (tag != 0) {
        evlog_record(SNDCP_TX_EVLOG_TAG, SYS_HERE(), tag, 0);
    }
    if (g_job == nullptr || g_job->state != JOB_CHANNEL) {
        return;
    }
    if (a->status != 0) {
        fail(SNDCP_TX_REFUSED);
        return;
    }
    g_job->confirmed = a->confirmed;
    g_job->encrypt = a->encryption_required;
    g_job->key = nullptr;
    if (a->key_reference != 0) {
        const KeyRecord *rec = nullptr;
        if (keystore_find_key(&rec, static_cast<u16>(a->key_reference), 0, KEY_KIND_TRAFFIC,
                              KEYSET_STATE_ANY)) {
            g_job->key = rec;
        }
    }
    g_job->state = JOB_ANSWERED;
    advance();
}

void advance(void) {
    Job *j = g_job;
    switch (j->state) {
    case JOB_STARTED:
        j->state = JOB_CHANNEL;
        sndcp_chan_request_access(0, 0, j->nsapi, j->request.data, access_answer);
        return;
    case JOB_ANSWERED: j->state = JOB_READY; [[fallthrough]];
    case JOB_READY: {
        j->state = JOB_LLC;
        const SndcpDataHeader h{j->confirmed != 0 ? SNDCP_DELIVERY_CONFIRMED : SNDCP_DELIVERY_UNCONFIRMED,
                                j->nsapi, j->pcomp, j->dcomp};
        if (sndcp_add_data_header(&h, j->request.data) == 0) {
            fail(SNDCP_TX_LLC_FAILED);
            return;
        }
        j->header_added = 1;
        sndcp_trace_data_header(1, &h);
        if (j->encrypt != 0 && j->key == nullptr) {
            fail(SNDCP_TX_CANCELLED);
            return;
        }
        const SndcpLlcSendRequest send{0, 0, 0, 0, j->confirmed != 0 ? 3u : 0u,
                                       j->encrypt != 0 ? j->key : nullptr, j->request.data,
                                       llc_result};
        sndcp_llc_send(&send);
        return;
    }
    default:
        evlog_record(SNDCP_TX_EVLOG_STATE, SYS_HERE(), j->state, 0);
        fatal(j->state, 0, SYS_HERE());
    }
}
}  // namespace

void sndcp_set_clear_port(u16 port) { g_clear_port = port; }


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


bool sndcp_llc_outstanding(void) { return g_slot != nullptr && g_slot->status != SLOT_SUBMITTING; }

void sndcp_llc_send(const SndcpLlcSendRequest *request) {
    if (g_slot != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_slot = static_cast<LlcSlot *>(mem_alloc(sizeof(LlcSlot)));
    *g_slot = LlcSlot{SLOT_SUBMITTING, request->id, request->unit, request->result};
    pdnet_sap_send(request->sap, 0, request->unit, request->mode, request->ext_llid, request->key);
    if (g_slot != nullptr && g_slot->status == SLOT_SUBMITTING) {
        g_slot->status = SLOT_OUTSTANDING;
        sndcp_ready_timer_stop();
    }
}

void sndcp_llc_event(ByteBuffer *unit, u32 result) {
    if (g_slot == nullptr || unit != g_slot->unit) {
        bbuf_free(unit);
        return;
    }
    if (g_slot->status == SLOT_SUBMITTING) {
        evlog_record(SNDCP_TX_EVLOG_SLOT_STATE, SYS_HERE(), 0, 0);
        fatal(0, 0, SYS_HERE());
    }
    if (g_slot->status > SLOT_ABORT) {
        return;
    }
    g_slot->status = SLOT_SUBMITTING;
    sndcp_ready_timer_refresh();
    const u8 id = g_slot->id;
    const SndcpLlcResult callback = g_slot->result;
    mem_free(g_slot);
    g_slot = nullptr;
    callback(id, result);
}

void sndcp_llc_abort(void) {
    if (g_slot == nullptr || g_slot->status == SLOT_ABORT) {
        return;
    }
    if (g_slot->status == SLOT_SUBMITTING) {
        fatal(0, 0, SYS_HERE());
    }
    g_slot->status = SLOT_ABORT;
    sndcp_chan_request_abort(0, nullptr);
}

void sndcp_llc_init(void) { g_slot = nullptr; }

void sndcp_llc_free(void) {
    mem_free(g_slot);
    g_slot = nullptr;
}

bool sndcp_tx_job_busy(void) { return g_job != nullptr && g_job->state != JOB_FINISHED; }

bool sndcp_tx_busy(void) { return sndcp_tx_job_busy() || g_head != nullptr; }

void sndcp_tx_request(const SndcpTxDataReq *request) {
    u32 pdupm = 0;
    if (!sndcp_context_pdupm_of_client(request->cl_id, &pdupm)) {
        sndcp_tx_confirm(request->cl_id, request->data, 1);
        return;
    }
    sndcp_txq_insert_by_priority(pdupm, request);
    sndcp_sched_kick();
}

void sndcp_tx_start(const SndcpTxDataReq *request) {
    if (g_job != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    u32 nsapi = 0;
    u16 mtu = 0;
    u32 pcomp = 0;
    u32 dcomp = 0;
    u32 pdupm = 0;
    if (!sndcp_context_params_of_client(request->cl_id, &nsapi, &mtu, &pcomp, &dcomp, &pdupm)) {
        sndcp_tx_confirm(request->cl_id, request->data, 1);
        return;
    }
    g_job = static_cast<Job *>(mem_alloc(sizeof(Job)));
    *g_job = Job{};
    g_job->request = *request;
    g_job->nsapi = nsapi;
    g_job->mtu = mtu;
    g_job->pcomp = pcomp;
    g_job->dcomp = dcomp;
    g_job->priority = pdupm;
    g_job->state = JOB_STARTED;
    if (bbuf_unread(request->data) > mtu) {
        fail(SNDCP_TX_TOO_LONG);
        return;
    }
    advance();
}

void sndcp_tx_cancel(void) {
    if (g_job == nullptr) {
        return;
    }
    g_job->result = 1;
    g_job->reason = SNDCP_TX_CANCELLED;
    if (g_job->state >= JOB_STARTED && g_job->state <= JOB_READY) {
        finish();
    } else if (g_job->state == JOB_LLC) {
        g_job->state = JOB_CANCEL;
        sndcp_llc_abort();
    }
}

void sndcp_tx_remove_client(u8 cl_id) {
    sndcp_txq_remove_client(cl_id);
    if (g_job != nullptr && g_job->request.cl_id == cl_id && g_job->state != JOB_FINISHED) {
        sndcp_tx_cancel();
    }
}

void sndcp_tx_confirm(u8 cl_id, ByteBuffer *unit, u32 failed) {
    const SndcpTxDataCnf cnf{unit, failed != 0 ? 1u : 0u};
    sndcp_s1_tx_data_cnf(cl_id, &cnf);
}

void sndcp_tx_init(void) {
    g_job = nullptr;
    g_head = nullptr;
    g_tail = nullptr;
}

void sndcp_tx_release(void) {
    mem_free(g_job);
    g_job = nullptr;
    while (g_head != nullptr) {
        QueueNode *n = g_head;
        unlink(n);
        mem_free(n);
    }
}

void sndcp_txq_insert_by_priority(u32 priority, const SndcpTxDataReq *request) {
    QueueNode *at = g_head;
    while (at != nullptr && at->priority >= priority) {
        at = at->next;
    }
    link_before(new_node(priority, request), at);
}

void sndcp_txq_push_front(u32 priority, const SndcpTxDataReq *request) {
    link_before(new_node(priority, request), g_head);
}

u32 sndcp_txq_pop(SndcpTxDataReq *out) {
    QueueNode *n = g_head;
    if (n == nullptr) {
        return 0;
    }
    unlink(n);
    *out = n->request;
    mem_free(n);
    return 1;
}

void sndcp_txq_remove_client(u8 cl_id) {
    for (QueueNode *n = g_head; n != nullptr;) {
        QueueNode *next = n->next;
        if (n->request.cl_id == cl_id) {
            unlink(n);
            bbuf_free(n->request.data);  // the client is gone: nobody takes the unit back
            mem_free(n);
        }
        n = next;
    }
}

u32 sndcp_txq_is_empty(void) { return g_head == nullptr ? 1 : 0; }
