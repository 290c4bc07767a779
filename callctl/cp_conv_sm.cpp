// callctl/cp_conv_sm.cpp
#include "callctl/cp_conv_sm.h"

#include <cstring>

#include "callctl/chan_record.h"
#include "callctl/chan_seq.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_conv.h"
#include "callctl/cp_job.h"
#include "callctl/cp_tx.h"
#include "callctl/dsp_rxtx.h"
#include "callctl/p25sig_ops.h"
#include "callctl/rfctl_tx.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "radio_hw/rf_txchan.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

using Handler = u32 (*)(u32 event);

// The request every access starts from: the voice requester, no type, no client.
constexpr RfChannelRequest kVoiceRequest{RFCTL_TYPE_NONE, RFCTL_SLOT_NONE, {0, 0, 0}, 4, 13, 0,
                                         0, 0, 0, 0};
constexpr u32 kAccessDefault = 16;
constexpr u32 kResultNoAccess = 0x1000;  // the arbitration never took the request: status 1
constexpr u32 kStatusRefusedTg0 = 0x400000;
constexpr MessageId kMsgStopRequester = 0x1004;  // the arbitration stops requester (byte 8)

// Queue slots in priority order and their kind classes.
enum : u32 { SLOT_A = 0, SLOT_B = 1, SLOT_C = 2, SLOT_D = 3, SLOTS = 4 };
enum : u32 { CLASS_B = 0, CLASS_A = 1, CLASS_C = 2, CLASS_D = 3 };

struct QueueNode {
    void *request;
    u16 type;
    u16 kind_class;
    QueueNode *next;
    QueueNode *prev;
};

struct Transmission {
    ConvTxRequest request;
    u32 access_value;
    u8 flag_a;
    u8 client_kind;
    u8 extended;
    u32 status;
    const RfChannelRequest *handle;  // the held access; null while no channel is held
};

struct Machines {
    Handler mode;
    Handler txq;
    Handler tx;
    Handler access;
    ConvTxRequest mode_request;
    Transmission t;
    RfChannelRequest access_request;
    u32 result_word;
    u8 lost;
    RfChannelRequest call;  // the queue's call record (slot A)
    QueueNode *slots[SLOTS];
    QueueNode *head;
    QueueNode *tail;
    u32 count;
    u32 current_class;
    ConvResultFn success;
    ConvResultFn failure;
};

u32 mode_inactive(u32);
u32 txq_idle(u32);
u32 tx_idle(u32);
u32 acc_idle(u32);

Machines g{mode_inactive, txq_idle, tx_idle, acc_idle, {}, {}, kVoiceRequest, 0, 0,
           kVoiceRequest, {}, nullptr, nullptr, 0, 0, nullptr, nullptr};
// A single block withdrawn while its hand-over was still posted to the idle queue: that posted
// event finds nothing to hand over and leaves the queue idle.
u8 g_enqueue_withdrawn;

// ---------------------------------------------------------------------------------------------
// Posting.

enum : u32 { M_MODE = 0, M_TXQ = 1, M_TX = 2, M_ACCESS = 3 };
struct Posted {
    u32 machine;
    u32 event;
};

void deliver(u32 machine, u32 event);

void posted_run(void *payload) {
    Posted p;
    std::memcpy(&p, payload, sizeof p);
    deliver(p.machine, p.event);
}

void post(u32 machine, u32 event) {
    const Posted p{machine, event};
    void *m = msg_alloc_call(TASK_CP, posted_run, sizeof p);
    std::memcpy(m, &p, sizeof p);
    msg_post(TASK_CP);
}

u32 state_of_mode(void);
u32 state_of_txq(void);
u32 state_of_tx(void);
u32 state_of_access(void);

void mode_event(u32 event) {
    if (g.mode(event) == 0) {
        evlog_record(CONV_EVLOG_MODE, SYS_HERE(), state_of_mode(), event);
    }
}
void txq_event(u32 event) {
    if (g.txq(event) == 0) {
        evlog_record(CONV_EVLOG_TXQ, SYS_HERE(), state_of_txq(), event);
    }
}
void tx_event(u32 event) {
    if (g.tx(event) == 0) {
        evlog_record(CONV_EVLOG_TX, SYS_HERE(), state_of_tx(), event);
    }
}
void access_event(u32 event) {
    if (g.access(event) == 0) {
        fatal(0x5300 | event, state_of_access(), SYS_HERE());
    }
}

void deliver(u32 machine, u32 event) {
    switch (machine) {
    case M_MODE: mode_event(event); return;
    case M_TXQ: txq_event(event); return;
    case M_TX: tx_event(event); return;
    default: access_event(event); return;
    }
}

void release_payload(void) {
    if (g.t.request.payload != nullptr && g.t.request.release != nullptr) {
        g.t.request.release(g.t.request.payload);
    }
    g.t.request.payload = nullptr;
}

void default_release(void *payload) { mem_free(payload); }

void packet_release(void *payload) {
    auto *r = static_cast<ConvPacketRequest *>(payload);
    if (r->header != nullptr) {
        mem_free(r->header);
    }
    if (r->blocks != nullptr) {
        mem_free(r->blocks);
    }
    mem_free(r);
}

// The link supervision's restart acts only on a trunked network; the trunking layer takes it
// once it is built.
void post_link_restart(void) {}

// ---------------------------------------------------------------------------------------------
// Mode machine.

u32 mode_idle(u32);
u32 mode_tx(u32);
u32 mode_tx_done(u32);
u32 mode_stopping(u32);

void report_inactive(void) { sess_mode_event(CP_CONV_MODE, SESS_EV_INACTIVE, 0); }

u32 mode_inactive(u32 event) {
    switch (event) {
    case CONV_MODE_TX_FAILED:
        evlog_record(CONV_EVLOG_MODE_INACTIVE, SYS_HERE(), 0, 0);
        return 1;
    case CONV_MODE_ACTIVATE:
        g.mode = mode_idle;
        cp_conv_enter_receive();
        post_link_restart();
        return 1;
    case CONV_MODE_DEACTIVATE:
        report_inactive();
        return 1;
    default:
        return 0;
    }
}

u32 mode_idle(u32 event) {
    switch (event) {
    case CONV_MODE_TX_REQUEST:
        g.mode = mode_tx;
        cp_conv_tx_begin(&g.mode_request);
        return 1;
    case CONV_MODE_TX_FAILED:
        evlog_record(CONV_EVLOG_MODE_INACTIVE, SYS_HERE(), 1, 0);
        return 1;
    case CONV_MODE_ACTIVATE:
        return 1;
    case CONV_MODE_DEACTIVATE:
        g.mode = mode_inactive;
        cp_conv_rx_stop();
        report_inactive();
        return 1;
    default:
        return 0;
    }
}

u32 mode_tx(u32 event) {
    switch (event) {
    case CONV_MODE_TX_DONE:
        g.mode = mode_tx_done;
        return 1;
    case CONV_MODE_TX_FAILED:
        g.mode = mode_idle;
        post_link_restart();
        return 1;
    case CONV_MODE_DEACTIVATE:
        g.mode = mode_stopping;
        cp_conv_tx_abort(1);
        return 1;
    default:
        return 0;
    }
}

u32 mode_tx_done(u32 event) {
    switch (event) {
    case CONV_MODE_TX_REQUEST:
        g.mode = mode_tx;
        cp_conv_tx_begin(&g.mode_request);
        return 1;
    case CONV_MODE_TX_FAILED:
        g.mode = mode_idle;
        post_link_restart();
        return 1;
    case CONV_MODE_DEACTIVATE:
        g.mode = mode_stopping;
        cp_conv_tx_abort(1);
        return 1;
    default:
        return 0;
    }
}

u32 mode_stopping(u32 event) {
    switch (event) {
    case CONV_MODE_TX_FAILED:
        g.mode = mode_inactive;
        cp_conv_rx_stop();
        report_inactive();
        return 1;
    case CONV_MODE_TX_DONE:
    case CONV_MODE_DEACTIVATE:
        return 1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Channel access machine.

u32 acc_ready(u32);
u32 acc_requesting(u32);
u32 acc_granted(u32);
u32 acc_granted_confirmed(u32);
u32 acc_releasing(u32);
u32 acc_lost(u32);
u32 acc_returning(u32);

u32 status_of_result(u32 word) {
    if ((word & 0x2030) != 0) {
        return 3;
    }
    if ((word & 0x8004) != 0) {
        return 4;
    }
    return 1;
}

void no_channel(u32 word) {
    g.t.status = status_of_result(word);
    tx_event(CONV_TX_NO_CHANNEL);
}

void lost_event(void) {
    if (g.lost != 0) {
        g.t.status = 2;
    }
    tx_event(CONV_TX_LOST);
}

u32 acc_idle(u32 event) {
    switch (event) {
    case CONV_ACC_RX_READY:
        g.access = acc_ready;
        return 1;
    case CONV_ACC_DENIED:
    case CONV_ACC_STOP:
        return 1;
    case CONV_ACC_DSP_CONFIRM:
        // The DSP confirms a transmission this mode did not start (another protocol mode's, or
        // one started before the mode became active): recorded, nothing to confirm here.
        evlog_record(CONV_EVLOG_CONFIRM_IDLE, SYS_HERE(), 0, 0);
        return 1;
    default:
        return 0;
    }
}

u32 acc_ready(u32 event) {
    switch (event) {
    case CONV_ACC_REQUEST:
        g.access = acc_requesting;
        g.result_word = 0;
        rfctl_submit_request(g.access_request, nullptr, 0);
        return 1;
    case CONV_ACC_STOP:
        g.access = acc_idle;
        return 1;
    case CONV_ACC_DENIED:
    case CONV_ACC_RX_READY:
    case CONV_ACC_APPLIED:
    case CONV_ACC_RF_RELEASED:
        return 1;
    default:
        return 0;
    }
}

u32 acc_requesting(u32 event) {
    switch (event) {
    case CONV_ACC_DENIED:
        g.access = acc_ready;
        no_channel(0);
        return 1;
    case CONV_ACC_RESULT:
        g.access = acc_ready;
        no_channel(g.result_word);
        return 1;
    case CONV_ACC_APPLIED:
        g.access = acc_granted;
        g.t.handle = &g.access_request;
        g.t.status = 0;
        tx_event(CONV_TX_CHANNEL);
        return 1;
    default:
        return 0;
    }
}

u32 acc_granted(u32 event) {
    switch (event) {
    case CONV_ACC_RELEASE:
        g.access = acc_releasing;
        msg_send_byte(TASK_CP, kMsgStopRequester, 4);  // the voice requester stops
        return 1;
    case CONV_ACC_DENIED:
        g.access = acc_lost;
        lost_event();
        return 1;
    case CONV_ACC_DSP_CONFIRM:
        g.access = acc_granted_confirmed;
        tx_event(CONV_TX_CONFIRMED);
        return 1;
    case CONV_ACC_RF_RELEASED:
        return 1;
    default:
        return 0;
    }
}

u32 acc_granted_confirmed(u32 event) {
    switch (event) {
    case CONV_ACC_RELEASE:
        g.access = acc_releasing;
        rfctl_end_request(13, 0);  // after its hold time
        return 1;
    case CONV_ACC_DENIED:
        g.access = acc_lost;
        lost_event();
        return 1;
    case CONV_ACC_DSP_CONFIRM:
    case CONV_ACC_RF_RELEASED:
        return 1;
    default:
        return 0;
    }
}

u32 acc_releasing(u32 event) {
    switch (event) {
    case CONV_ACC_RF_RELEASED:
        g.access = acc_returning;
        g.t.handle = nullptr;
        cp_conv_enter_receive();
        return 1;
    case CONV_ACC_DENIED:
    case CONV_ACC_RX_READY:
        return 1;
    default:
        return 0;
    }
}

u32 acc_lost(u32 event) {
    switch (event) {
    case CONV_ACC_RELEASE:
        g.access = acc_returning;
        g.t.handle = nullptr;
        cp_conv_enter_receive();
        return 1;
    case CONV_ACC_DENIED:
    case CONV_ACC_RX_READY:
    case CONV_ACC_DSP_CONFIRM:
    case CONV_ACC_RF_RELEASED:
        return 1;
    default:
        return 0;
    }
}

u32 acc_returning(u32 event) {
    switch (event) {
    case CONV_ACC_RX_READY:
        g.access = acc_ready;
        tx_event(CONV_TX_RX_BACK);
        return 1;
    case CONV_ACC_DENIED:
        return 1;
    default:
        return 0;
    }
}

// The conventional client operations of the arbitration.
void client_refused(const RfChannelRequest *, u32, u32, u32 status) {
    g.result_word = status;
    cp_conv_access_post(CONV_ACC_RESULT);
}
void client_accepted(const RfChannelRequest *, u32, u32, u32) {}
void client_ended(const RfChannelRequest *, u32, u32, u32) {
    g.lost = 0;
    cp_conv_access_post(CONV_ACC_DENIED);
}
void client_stopped(const RfChannelRequest *, u32, u32, u32) {
    g.lost = 1;
    cp_conv_access_post(CONV_ACC_DENIED);
}
const RfClientOps kClientOps{client_refused, client_accepted, client_ended, client_stopped};

void refuse_access_run(void *) {
    g.t.status = status_of_result(kResultNoAccess);
    tx_event(CONV_TX_NO_CHANNEL);
}

// ---------------------------------------------------------------------------------------------
// Transmission machine.

u32 tx_wait_channel(u32);
u32 tx_aborted(u32);
u32 tx_active(u32);
u32 tx_confirmed(u32);
u32 tx_unit(u32);
u32 tx_unit_done(u32);
u32 tx_hold(u32);
u32 tx_hold_next(u32);
u32 tx_ending(u32);
u32 tx_ending_next(u32);

void on_air_run(void *);

void give_back(void) {
    if (g.t.handle == nullptr) {
        evlog_record(CONV_EVLOG_NO_HANDLE, SYS_HERE(), 0, 0);
    }
    cp_conv_access_release();
}

void engine_start(void) {
    cp_tx_start(g.t.request.payload, g.t.request.type);
    release_payload();
}

void engine_end_step(void) {
    rfseq_hold_add(RFSEQ_HOLD_GIVEN);
    give_back();
}

void end_of_transmission_run(void *) {
    txq_event(CONV_TXQ_TX_ENDED);
    mode_event(CONV_MODE_TX_FAILED);
}

void ended(void) {
    if (g.t.status == 2) {
        cp_conv_tx_done(2);
    } else {
        msg_post_call(TASK_CP, end_of_transmission_run);
    }
}

void new_access_run(void *) { cp_conv_access_request(); }

u32 tx_idle(u32 event) {
    if (event != CONV_TX_START) {
        return 0;
    }
    g.tx = tx_wait_channel;
    g.t.status = 0;
    cp_conv_access_request();
    return 1;
}

u32 tx_wait_channel(u32 event) {
    switch (event) {
    case CONV_TX_NO_CHANNEL:
        g.tx = tx_idle;
        release_payload();
        cp_conv_tx_done(g.t.status);
        return 1;
    case CONV_TX_CHANNEL:
        g.tx = tx_active;
        engine_start();
        return 1;
    case CONV_TX_LOST:
    case CONV_TX_ABORT:
        g.tx = tx_aborted;
        release_payload();
        return 1;
    default:
        return 0;
    }
}

u32 tx_aborted(u32 event) {
    switch (event) {
    case CONV_TX_NO_CHANNEL:
        g.tx = tx_idle;
        cp_conv_tx_done(g.t.status);
        return 1;
    case CONV_TX_CHANNEL:
        g.tx = tx_ending;
        g.t.status = 2;
        give_back();
        return 1;
    case CONV_TX_LOST:
    case CONV_TX_ABORT:
        return 1;
    default:
        return 0;
    }
}

u32 tx_active(u32 event) {
    switch (event) {
    case CONV_TX_ENGINE_END:
        g.tx = tx_ending;
        g.t.status = 2;
        give_back();
        return 1;
    case CONV_TX_LOST:
    case CONV_TX_ABORT:
        if (dsp_tx_state() == DspTxState::IDLE) {
            evlog_record(CONV_EVLOG_NO_CANCEL, SYS_HERE(), 0, 0);
        }
        dsp_tx_cancel();
        return 1;
    case CONV_TX_CONFIRMED:
        g.tx = tx_confirmed;
        return 1;
    default:
        return 0;
    }
}

u32 tx_confirmed(u32 event) {
    switch (event) {
    case CONV_TX_ENGINE_STARTED:
        g.tx = tx_unit;
        msg_post_call(TASK_CP, on_air_run);
        return 1;
    case CONV_TX_ENGINE_END:
        g.tx = tx_ending;
        g.t.status = 2;
        give_back();
        return 1;
    case CONV_TX_LOST:
        g.tx = tx_hold;
        msg_post_call(TASK_CP, on_air_run);
        cp_tx_stop();
        return 1;
    default:
        return 0;
    }
}

u32 tx_unit(u32 event) {
    switch (event) {
    case CONV_TX_UNIT_DONE:
        g.tx = tx_unit_done;
        cp_conv_tx_done(g.t.status);
        return 1;
    case CONV_TX_ENGINE_STARTED:
        return 1;
    case CONV_TX_ENGINE_END:
        g.tx = tx_ending;
        g.t.status = 2;
        give_back();
        return 1;
    case CONV_TX_LOST:
        g.tx = tx_hold;
        cp_tx_stop();
        return 1;
    default:
        return 0;
    }
}

u32 tx_unit_done(u32 event) {
    switch (event) {
    case CONV_TX_START:
        g.tx = tx_confirmed;
        engine_start();
        return 1;
    case CONV_TX_ENGINE_END:
        g.tx = tx_ending;
        engine_end_step();
        return 1;
    case CONV_TX_LOST:
        g.tx = tx_hold;
        return 1;
    default:
        return 0;
    }
}

u32 tx_hold(u32 event) {
    switch (event) {
    case CONV_TX_START:
        g.tx = tx_hold_next;
        return 1;
    case CONV_TX_ENGINE_STARTED:
    case CONV_TX_LOST:
        return 1;
    case CONV_TX_UNIT_DONE:
        g.tx = tx_unit_done;
        cp_conv_tx_done(g.t.status);
        return 1;
    case CONV_TX_ENGINE_END:
        g.tx = tx_ending;
        g.t.status = 2;
        engine_end_step();
        return 1;
    default:
        return 0;
    }
}

u32 tx_hold_next(u32 event) {
    switch (event) {
    case CONV_TX_UNIT_DONE:
        g.tx = tx_confirmed;
        engine_start();
        g.t.status = 0;
        cp_conv_tx_done(0);
        return 1;
    case CONV_TX_ENGINE_STARTED:
        return 1;
    case CONV_TX_ENGINE_END:
        g.tx = tx_ending_next;
        give_back();
        return 1;
    case CONV_TX_LOST:
        g.tx = tx_hold;
        return 1;
    default:
        return 0;
    }
}

u32 tx_ending(u32 event) {
    switch (event) {
    case CONV_TX_RX_BACK:
        g.tx = tx_idle;
        ended();
        return 1;
    case CONV_TX_START:
        g.tx = tx_ending_next;
        return 1;
    case CONV_TX_LOST:
        return 1;
    default:
        return 0;
    }
}

u32 tx_ending_next(u32 event) {
    switch (event) {
    case CONV_TX_RX_BACK:
        g.tx = tx_wait_channel;
        ended();
        g.t.status = 0;
        msg_post_call(TASK_CP, new_access_run);
        return 1;
    case CONV_TX_LOST:
        g.tx = tx_ending;
        return 1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The transmit queue.

u32 txq_busy(u32);
u32 txq_sending(u32);
u32 txq_sending_next(u32);

bool queue_idle_or_busy(void) { return g.txq == txq_idle || g.txq == txq_busy; }

void unlink(QueueNode *n) {
    (n->prev != nullptr ? n->prev->next : g.head) = n->next;
    (n->next != nullptr ? n->next->prev : g.tail) = n->prev;
    --g.count;
}

void append(QueueNode *n) {
    n->next = nullptr;
    n->prev = g.tail;
    (g.tail != nullptr ? g.tail->next : g.head) = n;
    g.tail = n;
    ++g.count;
}

// The PERS notices of a voice call, as the default client table sends them for the call record.
void voice_refused(const RfChannelRequest &call, u32 status) {
    msg_send_byte(TASK_PERS, CONV_NOTE_CALL_DONE, 0);
    rfctl_default_client_ops()->client_refused(&call, call.client_slot, call.client_slot, status);
}

RfChannelRequest voice_record(const ConvVoiceRequest *r) {
    RfChannelRequest q = kVoiceRequest;
    q.type = r->access_value;
    q.client_slot = r->client_kind;
    q.flag_a = r->flag_a;
    return q;
}

// A newer request takes an occupied slot: the older one hears of its failure first.
void drop_older(u32 slot) {
    QueueNode *old = g.slots[slot];
    if (old == nullptr) {
        return;
    }
    evlog_record(CONV_EVLOG_REPLACED, SYS_HERE(), slot, old->type);
    unlink(old);
    g.slots[slot] = nullptr;
    switch (slot) {
    case SLOT_A: {
        auto *r = static_cast<ConvVoiceRequest *>(old->request);
        voice_refused(voice_record(r), 0);
        mem_free(r);
        break;
    }
    case SLOT_B: {
        auto *r = static_cast<ConvTsbkRequest *>(old->request);
        if (r->failure != nullptr) {
            r->failure(0);
        }
        mem_free(r);
        break;
    }
    default: {
        auto *r = static_cast<ConvPacketRequest *>(old->request);
        if (r->failure != nullptr) {
            r->failure(0);
        }
        packet_release(r);
        break;
    }
    }
    mem_free(old);
}

void store(u32 slot, void *request, u32 type, u32 kind_class) {
    drop_older(slot);
    auto *n = static_cast<QueueNode *>(mem_calloc(1, sizeof(QueueNode)));
    n->request = request;
    n->type = static_cast<u16>(type);
    n->kind_class = static_cast<u16>(kind_class);
    append(n);
    g.slots[slot] = n;
    post(M_TXQ, CONV_TXQ_ENQUEUED);
}

void end_step(void) {
    if (g.count == 0) {
        g.txq = txq_idle;
        P25ChannelState *s = cp_chanstate_modify();
        s->digital_tx_current = s->digital_tx_saved;
        return;
    }
    g.txq = txq_busy;
    (void)cp_conv_txq_next();
}

// Hands over what the idle queue kept during a hand-over (checked when it runs: another path
// may have taken the queue on meanwhile).
void resume_run(void *) {
    if (g.txq == txq_idle && g.count != 0) {
        txq_event(CONV_TXQ_ENQUEUED);
    }
}

u32 txq_idle(u32 event) {
    if (event != CONV_TXQ_ENQUEUED) {
        return 0;
    }
    const bool withdrawn = g_enqueue_withdrawn != 0;
    g_enqueue_withdrawn = 0;
    if (withdrawn && g.count == 0) {
        return 1;
    }
    if (g.mode == mode_inactive && chan_conv_start_pending() != 0) {
        // The loaded channel is being handed over to this mode: the request waits in its slot
        // for the end of the hand-over (cp_conv_txq_resume) instead of meeting the inactive mode.
        return 1;
    }
    g.txq = txq_busy;
    (void)cp_conv_txq_next();
    return 1;
}

u32 txq_busy(u32 event) {
    switch (event) {
    case CONV_TXQ_ENQUEUED:
        if (g.slots[SLOT_A] != nullptr || g.slots[SLOT_D] != nullptr) {
            cp_conv_post_tx_abort(1);
        }
        return 1;
    case CONV_TXQ_TX_STARTED:
        g.txq = txq_sending;
        return 1;
    case CONV_TXQ_RESULT_OK:
    case CONV_TXQ_TX_ENDED:
    case CONV_TXQ_RESULT_FAIL:
        end_step();
        return 1;
    default:
        return 0;
    }
}

u32 txq_sending(u32 event) {
    switch (event) {
    case CONV_TXQ_RESULT_OK:
        // The unit is out: the queue hands over the next request or waits for one, or for the
        // transmission's end, in sending-next (sending ignores the end).
        g.txq = txq_sending_next;
        (void)cp_conv_txq_next();
        return 1;
    case CONV_TXQ_RESULT_FAIL:
        end_step();
        return 1;
    case CONV_TXQ_ENQUEUED:
    case CONV_TXQ_TX_ENDED:
    case CONV_TXQ_TX_STARTED:
        return 1;
    default:
        return 0;
    }
}

u32 txq_sending_next(u32 event) {
    switch (event) {
    case CONV_TXQ_ENQUEUED:
        g.txq = txq_sending;
        if (cp_conv_txq_next() == 0) {
            g.txq = txq_sending_next;
        }
        return 1;
    case CONV_TXQ_TX_ENDED:
    case CONV_TXQ_RESULT_FAIL:
        end_step();
        return 1;
    default:
        return 0;
    }
}

void on_result(u32 status) {
    const u32 cls = g.current_class;
    ConvResultFn success = g.success;
    ConvResultFn failure = g.failure;
    g.success = nullptr;
    g.failure = nullptr;
    if (status == 0) {
        if (cls == CLASS_A) {
            msg_send_byte(TASK_PERS, CONV_NOTE_CALL_DONE, 0);
            rfctl_default_client_ops()->client_ended(&g.call, g.call.client_slot,
                                                     g.call.client_slot, 0);
            g.call.type = RFCTL_TYPE_NONE;
        } else if (cls == CLASS_D) {
            msg_send_byte(TASK_PERS, CONV_NOTE_D_DONE, 0);
        }
        if (success != nullptr) {
            success(0);
        }
        txq_event(CONV_TXQ_RESULT_OK);
        return;
    }
    if (cls == CLASS_A) {
        msg_send_byte(TASK_PERS, CONV_NOTE_CALL_DONE, 0);
        if (g.txq == txq_busy) {
            const u32 code = status == 3 ? 0x20 : status == 4 ? kStatusRefusedTg0 : 0;
            rfctl_default_client_ops()->client_refused(&g.call, g.call.client_slot,
                                                       g.call.client_slot, code);
        } else {
            rfctl_default_client_ops()->client_stopped(&g.call, g.call.client_slot,
                                                       g.call.client_slot, 0);
        }
    } else if (cls == CLASS_D) {
        msg_send_byte(TASK_PERS, CONV_NOTE_D_DONE, 0);
    }
    if (failure != nullptr) {
        failure(status);
    }
    txq_event(CONV_TXQ_RESULT_FAIL);
}

void failed_request_run(void *) { on_result(1); }

void on_air_run(void *) {
    if (g.current_class == CLASS_A) {
        rfctl_default_client_ops()->client_accepted(&g.call, g.call.client_slot,
                                                    g.call.client_slot, 0);
        msg_send_byte(TASK_PERS, CONV_NOTE_CALL_ON_AIR, 0);
    } else if (g.current_class == CLASS_D) {
        msg_send_byte(TASK_PERS, CONV_NOTE_D_ON_AIR, 0);
    }
    txq_event(CONV_TXQ_TX_STARTED);
}

u32 state_of_mode(void) {
    const Handler h[] = {mode_inactive, mode_idle, mode_tx, mode_tx_done, mode_stopping};
    for (u32 i = 0; i < 5; ++i) {
        if (g.mode == h[i]) return i;
    }
    return 0xFF;
}
u32 state_of_txq(void) {
    const Handler h[] = {txq_idle, txq_busy, txq_sending, txq_sending_next};
    for (u32 i = 0; i < 4; ++i) {
        if (g.txq == h[i]) return i;
    }
    return 0xFF;
}
u32 state_of_tx(void) {
    const Handler h[] = {tx_idle,      tx_wait_channel, tx_aborted, tx_active,
                         tx_confirmed, tx_unit,         tx_unit_done, tx_hold,
                         tx_hold_next, tx_ending,       tx_ending_next};
    for (u32 i = 0; i < 11; ++i) {
        if (g.tx == h[i]) return i;
    }
    return 0xFF;
}
u32 state_of_access(void) {
    const Handler h[] = {acc_idle,    acc_ready,     acc_requesting, acc_granted,
                         acc_granted_confirmed, acc_releasing, acc_lost, acc_returning};
    for (u32 i = 0; i < 8; ++i) {
        if (g.access == h[i]) return i;
    }
    return 0xFF;
}

void tx_abort_run(void *payload) { cp_conv_tx_abort(*static_cast<const u32 *>(payload)); }

}  // namespace

// ---------------------------------------------------------------------------------------------

u32 cp_conv_mode_sm(u32 event) { return g.mode(event); }
u32 cp_conv_txq_sm(u32 event) { return g.txq(event); }
u32 cp_conv_tx_sm(u32 event) { return g.tx(event); }
u32 cp_conv_access_sm(u32 event) { return g.access(event); }

void cp_conv_access_deliver(u32 event) { access_event(event); }
void cp_conv_access_post(u32 event) { post(M_ACCESS, event); }
void cp_conv_mode_deliver(u32 event) { mode_event(event); }
void cp_conv_tx_deliver(u32 event) { tx_event(event); }

void cp_conv_tx_abort(u32 flag) {
    if (flag != 0) {
        tx_event(CONV_TX_ABORT);
    } else {
        g.lost = 0;
        tx_event(CONV_TX_LOST);
    }
}

void cp_conv_post_tx_abort(u32 flag) {
    void *p = msg_alloc_call(TASK_CP, tx_abort_run, sizeof flag);
    std::memcpy(p, &flag, sizeof flag);
    msg_post(TASK_CP);
}

void cp_conv_mode_run_tx(const ConvTxRequest *request) {
    g.mode_request = *request;
    if (g.mode(CONV_MODE_TX_REQUEST) == 0) {
        evlog_record(CONV_EVLOG_TX_REQUEST, SYS_HERE(), request->type, state_of_mode());
        msg_post_call(TASK_CP, failed_request_run);
        if (request->release != nullptr && request->payload != nullptr) {
            request->release(request->payload);
        }
    }
}

void cp_conv_tx_begin(const ConvTxRequest *request) {
    if (g.t.request.payload != nullptr) {
        evlog_record(CONV_EVLOG_OVERWRITE, SYS_HERE(), request->type, 0);
    }
    g.t.request = *request;
    g.t.access_value = request->access_value;
    g.t.flag_a = 0;
    g.t.client_kind = 0;
    g.t.extended = 0;
    const auto *p = static_cast<const u8 *>(request->payload);
    if (p == nullptr) {
        fatal(0x5301, request->type, SYS_HERE());
    }
    if (request->type == 0) {
        evlog_record(CONV_EVLOG_TYPE0, SYS_HERE(), 0, 0);
    }
    switch (request->type) {
    case CONV_TYPE_GROUP:
    case CONV_TYPE_UNIT:
    case CONV_TYPE_PHONE:
        g.t.extended = 1;
        g.t.client_kind = p[1];
        g.t.flag_a = p[0];
        break;
    case CONV_TYPE_TSBK:
        g.t.flag_a = p[0];
        break;
    default:
        break;
    }
    if (g.tx(CONV_TX_START) == 0) {
        evlog_record(CONV_EVLOG_TX, SYS_HERE(), state_of_tx(), CONV_TX_START);
        release_payload();
        cp_conv_tx_done(1);
    }
}

void cp_conv_tx_done(u32 status) {
    mode_event(status == 0 ? CONV_MODE_TX_DONE : CONV_MODE_TX_FAILED);
    on_result(status);
}

void cp_conv_access_request(void) {
    g.access_request.type = g.t.access_value;
    g.access_request.flag_a = g.t.flag_a;
    if (g.access == acc_ready) {
        const u32 slot = g.t.extended != 0 ? rfctl_register_client(g.t.client_kind, &kClientOps)
                                           : rfctl_register_default_client(&kClientOps);
        g.access_request.client_slot = static_cast<u8>(slot);
        access_event(CONV_ACC_REQUEST);
        return;
    }
    // The receiver is not back yet (or the machine holds the channel): no client slot is taken
    // and the transmission hears that no channel was had.
    msg_post_call(TASK_CP, refuse_access_run);
}

void cp_conv_access_release(void) { access_event(CONV_ACC_RELEASE); }

u32 cp_conv_txq_can_send(void) {
    const P25ChannelState *s = cp_chanstate_get();
    if (s->network_type == P25_NET_TRUNKED) {
        // A trunked channel transmits on the control channel or on a traffic channel, never while
        // the hunt looks for a control channel.
        const u32 link = cp_p25sig_ops().link_state();
        if ((link != 2 && link != 4) || cp_p25sig_ops().hunt_searching() != 0) {
            return 0;
        }
    }
    if (s->audio_state != CP_AUDIO_DIGITAL && sess_mode_is_busy() != 0) {
        return 0;
    }
    if (chan_is_change_active() != 0 || cp_job_is_active() != 0) {
        return 0;
    }
    return 1;
}

u32 cp_conv_txq_offer_voice(ConvVoiceRequest *request, u32 type) {
    const P25ChannelState *s = cp_chanstate_get();
    const u32 kind = s->current_call_kind;
    const bool marked = (kind == 1 || kind == 2 || kind == 8) && s->second_mode_mark != 0;
    const bool tg0 = type == CONV_TYPE_GROUP && s->talkgroup == 0;
    if (cp_conv_txq_can_send() != 0 && !marked && !tg0) {
        store(SLOT_A, request, type, CLASS_A);
        return 1;
    }
    voice_refused(voice_record(request), tg0 ? kStatusRefusedTg0 : 0);
    mem_free(request);
    return 0;
}

u32 cp_conv_txq_offer_tsbk(ConvTsbkRequest *request) {
    if (cp_conv_txq_can_send() == 0) {
        if (request->failure != nullptr) {
            request->failure(1);
        }
        mem_free(request);
        return 0;
    }
    store(SLOT_B, request, CONV_TYPE_TSBK, CLASS_B);
    return 1;
}

u32 cp_conv_txq_offer_packet(ConvPacketRequest *request, u32 type) {
    u32 ok = cp_conv_txq_can_send();
    if (type == CONV_TYPE_PACKET_B && cp_chanstate_get()->network_type == P25_NET_TRUNKED &&
        cp_chanstate_get()->link_state == 2) {
        ok = 0;
    }
    if (ok == 0) {
        if (request->failure != nullptr) {
            request->failure(0);
        }
        packet_release(request);
        return 0;
    }
    store(SLOT_C, request, type, CLASS_C);
    return 1;
}

void cp_conv_txq_cancel_packet(void) {
    QueueNode *n = g.slots[SLOT_C];
    if (n == nullptr) {
        cp_conv_post_tx_abort(1);
        return;
    }
    if (n->request == nullptr) {
        fatal(0x5302, 0, SYS_HERE());
    }
    unlink(n);
    g.slots[SLOT_C] = nullptr;
    auto *r = static_cast<ConvPacketRequest *>(n->request);
    if (r->failure != nullptr) {
        r->failure(0);
    }
    packet_release(r);
    mem_free(n);
}

u32 cp_conv_txq_withdraw_tsbk(void) {
    QueueNode *n = g.slots[SLOT_B];
    if (n != nullptr) {
        if (g.txq == txq_idle) {
            g_enqueue_withdrawn = 1;  // its hand-over is still on the way
        }
        unlink(n);
        g.slots[SLOT_B] = nullptr;
        auto *r = static_cast<ConvTsbkRequest *>(n->request);
        if (r->failure != nullptr) {
            r->failure(0);
        }
        mem_free(r);
        mem_free(n);
        return 1;
    }
    return 0;
}

u32 cp_conv_txq_next(void) {
    if (g.count == 0) {
        return 0;
    }
    const bool sending = !queue_idle_or_busy();
    if (sending && (g.current_class == CLASS_A || g.current_class == CLASS_D)) {
        return 0;
    }
    if (sending && (g.slots[SLOT_A] != nullptr || g.slots[SLOT_D] != nullptr)) {
        return 0;
    }
    u32 slot = SLOTS;
    for (u32 i = 0; i < SLOTS; ++i) {
        if (g.slots[i] != nullptr) {
            slot = i;
            break;
        }
    }
    P25ChannelState *s = cp_chanstate_modify();
    if (slot == SLOTS) {
        s->digital_tx_current = 1;
        return 0;
    }
    QueueNode *n = g.slots[slot];
    g.slots[slot] = nullptr;
    unlink(n);
    ConvTxRequest r{kAccessDefault, n->type, n->request, default_release};
    switch (slot) {
    case SLOT_A: {
        auto *v = static_cast<ConvVoiceRequest *>(n->request);
        auto *payload = static_cast<ConvVoicePayload *>(mem_calloc(1, sizeof(ConvVoicePayload)));
        *payload = ConvVoicePayload{v->flag_a, v->client_kind, v->call_kind, v->target_unit};
        r.payload = payload;
        r.access_value = v->access_value;
        g.call.type = v->access_value;
        g.call.client_slot = v->client_kind;
        g.call.flag_a = v->flag_a;
        mem_free(v);
        g.current_class = CLASS_A;
        g.success = nullptr;
        g.failure = nullptr;
        break;
    }
    case SLOT_B: {
        auto *t = static_cast<ConvTsbkRequest *>(n->request);
        r.access_value = t->long_form != 0 ? 12 : 6;
        g.success = t->success;
        g.failure = t->failure;
        g.current_class = CLASS_B;
        break;
    }
    case SLOT_C: {
        auto *p = static_cast<ConvPacketRequest *>(n->request);
        if (p->call_kind == 7) {
            r.access_value = 0;
        }
        r.release = packet_release;
        g.success = p->success;
        g.failure = p->failure;
        g.current_class = CLASS_C;
        break;
    }
    default: {
        auto *p = static_cast<ConvPacketRequest *>(n->request);
        r.release = packet_release;
        g.success = p->success;
        g.failure = p->failure;
        g.current_class = CLASS_D;
        break;
    }
    }
    mem_free(n);
    cp_conv_mode_run_tx(&r);
    s->digital_tx_current = 1;
    return 1;
}

u8 cp_conv_txq_is_idle(void) { return g.txq == txq_idle ? 1 : 0; }

void cp_conv_txq_resume(void) { msg_post_call(TASK_CP, resume_run); }

ConvSmView cp_conv_sm_view(void) {
    return {state_of_mode(), state_of_txq(), state_of_tx(), state_of_access(), g.count,
            g.t.status, g.result_word};
}

void cp_conv_sm_reset_for_tests(void) {
    g_enqueue_withdrawn = 0;
    g = Machines{mode_inactive, txq_idle, tx_idle, acc_idle, {}, {}, kVoiceRequest, 0, 0,
                 kVoiceRequest, {}, nullptr, nullptr, 0, 0, nullptr, nullptr};
}
