// net/llc.cpp
#include "net/llc.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "BaseLibrary/bytebuffer.h"
#include "BaseLibrary/random.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_pdtx.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "keys/crypto_job.h"
#include "keys/keystore.h"
#include "net/llc_rx.h"
#include "net/pdnet_sap.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/dsp_req.h"
#include "runtime/svcfw.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u32 NO_SLOT = LLC_SLOTS;
constexpr u32 ACCESS_USERS = 2;
constexpr u32 PACKET_DATA_MODE = 2;  // the protocol mode of packet data
constexpr u32 SESS_EVENT_INACTIVE = 12;

struct Request {
    u32 sap;
    u32 mfid;
    ByteBuffer *unit;
    u32 extended_llid;
    const KeyRecord *key;
    u32 mode;
    u16 preamble_ms;
};

struct Node {
    Request request;
    Node *next;
    Node *prev;
};

struct State {
    // The queue and the request being served.
    Node *head;
    Node *tail;
    u16 count;
    Request current;
    bool has_current;
    u32 state;
    u8 paused;
    // Fragments.
    u16 total;
    u16 last_length;
    u16 fragments;
    u16 next_fragment;
    u8 single;
    // Encryption of the current request.
    u8 encrypted_in_use;
    ByteBuffer *encrypted;
    u16 algorithm_id;
    u16 key_id;
    u16 mi[LLC_MI_OCTETS];
    // Slots and the transmitter.
    LlcTxPdu *slots[LLC_SLOTS];
    u32 transmitter;
    u32 on_air = NO_SLOT;
    // Confirmed delivery.
    u32 confirmed;
    u32 outstanding = NO_SLOT;
    u16 attempts;
    u16 working_limit;
    u32 working_time;
    Timer *timer;
    u16 last_class;
    u8 sack[LLC_SACK_FLAG_OCTETS];
    u8 selective;
    // Channel access.
    u32 access;
    u8 access_registered;
};

State g;
u16 g_retry_limit = LLC_DEFAULT_RETRY_LIMIT;
u16 g_ack_timeout = LLC_DEFAULT_ACK_TIMEOUT_MS;
LlcRxSideOps g_rx{};

// ---- the DSP's cipher service ----------------------------------------------------------------
constexpr u16 MI_OCTETS_ASKED = 8;
bool g_mi_outstanding;  // the DSP's word request is in flight (CP task)

void mi_answer(const u8 *result64, u32) {
    g_mi_outstanding = false;
    u16 words[4];
    for (u32 i = 0; i < 4; ++i) {
        words[i] = be16_get(result64 + 2 * i);
    }
    llc_tx_on_mi(words);
}

// The word slot is shared with the key-management transport over UDP: while its word is in
// flight the request waits and tries again.
constexpr u32 MI_SLOT_WAIT_MS = 20;
SvcfwTimerHandle g_mi_wait;  // CP task
bool g_mi_wait_ready;
void send_mi_word(void);
void mi_wait_over(SvcfwTimerHandle *) { send_mi_word(); }
void send_mi_word(void) {
    if (dsp_req_word_busy(0)) {
        if (!g_mi_wait_ready) {
            svcfw_timer_init(&g_mi_wait, mi_wait_over);
            g_mi_wait_ready = true;
        }
        svcfw_timer_start(&g_mi_wait, MI_SLOT_WAIT_MS);
        return;
    }
    u8 word[DSP_REQ_WORD_BYTES];
    be16_put(word, MI_OCTETS_ASKED);
    be16_put(word + 2, 0);
    feat_dsp_send_word(word, mi_answer);
}

u32 dsp_request_mi(void) {
    if (!g_mi_outstanding) {
        g_mi_outstanding = true;
        send_mi_word();
    }
    return 1;
}

void keystream_done(const CryptoKeystreamResult *result) { llc_tx_on_crypto_done(result->status); }

u32 dsp_run_keystream(const KeyRecord *key, ByteBuffer *unit, u16 offset, u16 length,
                      const u16 *mi_words4) {
    CryptoKeystreamJob job{};
    job.key = key;
    job.buffer = unit;
    job.start = offset;
    job.length = length;
    for (u32 i = 0; i < 4; ++i) {
        be16_put(job.iv + 2 * i, mi_words4[i]);  // the MI's octets 1 to 8
    }
    job.done = keystream_done;
    crypto_submit_keystream(&job);
    return 1;
}

void store_key_ids(const KeyRecord *key, u16 *algorithm_id, u16 *key_id) {
    u8 keyset = 0;
    u8 algid = KEY_ALG_CLEAR;
    u16 sln = 0;
    keystore_get_key_ids(key, &keyset, &algid, &sln, key_id);
    *algorithm_id = algid;
}

constexpr LlcCipherOps kDspCipher{dsp_request_mi, dsp_run_keystream, store_key_ids,
                                  cp_secure_data_required};
LlcCipherOps g_cipher = kDspCipher;
LlcMonitorFn g_monitor;
constexpr LlcTransmitter kCallControl{cp_tx_submit_unconfirmed, cp_tx_submit_confirmed, cp_tx_cancel};
const LlcTransmitter *g_transmitter = &kCallControl;

// The PERS side of channel access (any task: under the scheduler lock).
struct AccessUser {
    u32 user;
    LlcAccessFn callback[3];
};
AccessUser g_users[ACCESS_USERS];
u32 g_holder;

void take_next(void);
void send_next_fragment(void);
void abort_slot(u32 index);
void abort_everything(void);
void give_up(void);

bool clear_sap(u32 sap) { return sap == 40 || sap == 41 || sap == 29; }

bool confirmed_format(u32 kind) { return kind == LLC_PDU_CONFIRMED || kind == LLC_PDU_RETRANSMISSION; }

u32 pdu_kind_of(u32 mode) {
    switch (mode) {
    case PDNET_MODE_CONTROL_IO: return LLC_PDU_CONTROL_IO;
    case PDNET_MODE_CONTROL: return LLC_PDU_CONTROL;
    case PDNET_MODE_CONFIRMED: return LLC_PDU_CONFIRMED;
    default: return LLC_PDU_UNCONFIRMED;
    }
}

void post_cp(void (*fn)(void *), u32 value) {
    auto *p = static_cast<u32 *>(msg_alloc_call(TASK_CP, fn, sizeof(u32)));
    *p = value;
    msg_post(TASK_CP);
}

void send_cp_byte(MessageId id) { msg_send_byte(TASK_CP, id, 0); }

// ---- results -------------------------------------------------------------------------------

void free_encrypted(void) {
    if (g.encrypted != nullptr) {
        bbuf_free(g.encrypted);
        g.encrypted = nullptr;
    }
    g.encrypted_in_use = 0;
}

void report(const Request &r, u32 result) {
    if (pdnet_sap_find(r.sap, r.mfid, nullptr) == 0) {
        bbuf_free(r.unit);  // nobody would take it back
        return;
    }
    // The unit goes back whole, as its client gave it: sending read it to its end, so its unread
    // count is restored with its positions (a client that reads it back, as the IP bearer does
    // for the ICMP error of a failed datagram, would otherwise find it empty).
    if (r.unit != nullptr) {
        bbuf_set_read_pos(r.unit, 0);
        bbuf_set_write_pos(r.unit, bbuf_size(r.unit));
        bbuf_set_unread(r.unit, bbuf_size(r.unit));
    }
    pdnet_sap_post_event(r.sap, r.mfid, r.unit, result);
}

void report_current(u32 result) {
    free_encrypted();
    if (g.has_current) {
        g.has_current = false;
        report(g.current, result);
    }
}

// The current request ends with result; the next one is taken.
void end_request(u32 result) {
    g.state = LLC_TX_FINISHING;
    report_current(result);
    take_next();
}

void access_step_back(void) {
    if (g.access == LLC_ACCESS_DATA_WAITING) {
        g.access = LLC_ACCESS_AVAILABLE;
        llc_access_notify(0, 4);
    }
}

// ---- the queue -----------------------------------------------------------------------------

Node *pop_head(void) {
    Node *n = g.head;
    if (n == nullptr) {
        return nullptr;
    }
    g.head = n->next;
    if (g.head != nullptr) {
        g.head->prev = nullptr;
    } else {
        g.tail = nullptr;
    }
    --g.count;
    return n;
}

void flush(void) {
    while (Node *n = pop_head()) {
        report(n->request, PDNET_CANCELLED);
        mem_free(n);
    }
    switch (g.state) {
    case LLC_TX_ENCRYPTING:
        g.state = LLC_TX_FLUSH_IN_CRYPTO;  // the result comes when the cipher job ends
        return;
    case LLC_TX_FLUSH_IN_CRYPTO:
        return;
    case LLC_TX_IDLE:
    case LLC_TX_PAUSED:
        break;
    default:
        report_current(PDNET_CANCELLED);
        break;
    }
    g.state = LLC_TX_IDLE;
    access_step_back();
}

void take_next(void) {
    g.state = LLC_TX_TAKING;
    if (g.paused != 0) {
        g.state = LLC_TX_PAUSED;
        return;
    }
    Node *n = pop_head();
    if (n == nullptr) {
        g.state = LLC_TX_IDLE;
        access_step_back();
        return;
    }
    if (g.access == LLC_ACCESS_AVAILABLE) {
        g.access = LLC_ACCESS_DATA_WAITING;
        llc_access_notify(0, 3);
    }
    g.current = n->request;
    g.has_current = true;
    mem_free(n);

    const u32 total = bbuf_unread(g.current.unit);
    g.total = static_cast<u16>(total);
    g.fragments = static_cast<u16>(std::max<u32>(1, (total + LLC_FRAGMENT_OCTETS - 1) / LLC_FRAGMENT_OCTETS));
    g.last_length = static_cast<u16>(total - (g.fragments - 1u) * LLC_FRAGMENT_OCTETS);
    g.next_fragment = 0;
    g.single = g.fragments == 1 ? 1 : 0;
    free_encrypted();
    g.algorithm_id = 0;
    g.key_id = 0;
    std::fill(std::begin(g.mi), std::end(g.mi), 0);

    g.state = LLC_TX_MI_WAIT;
    if (g.current.key != nullptr && !clear_sap(g.current.sap)) {
        if (g_cipher.request_mi == nullptr || g_cipher.run_keystream == nullptr ||
            g_cipher.request_mi() == 0) {
            evlog_record(LLC_EVLOG_NO_CIPHER, SYS_HERE(), g.current.sap, 0);
            end_request(PDNET_FAILED);
        }
        return;  // the MI arrives through llc_tx_on_mi
    }
    if (g.current.key == nullptr && !clear_sap(g.current.sap) && g_cipher.secure_required != nullptr &&
        g_cipher.secure_required() != 0) {
        evlog_record(LLC_EVLOG_SECURE_REQUIRED, SYS_HERE(), g.current.sap, 0);
        end_request(PDNET_FAILED);
        return;
    }
    g.state = LLC_TX_FRAGMENTS;
    send_next_fragment();
}

// ---- fragments -----------------------------------------------------------------------------

void send_next_fragment(void) {
    if (g.next_fragment >= g.fragments) {
        end_request(PDNET_SENT);
        return;
    }
    const u16 index = g.next_fragment;
    const bool last = index + 1u == g.fragments;
    const u16 length = last ? g.last_length : static_cast<u16>(LLC_FRAGMENT_OCTETS);
    u8 octets[LLC_FRAGMENT_OCTETS];
    ByteBuffer *source = g.encrypted_in_use != 0 ? g.encrypted : g.current.unit;
    const u16 got = bbuf_read(source, octets, length);
    u16 words[LLC_FRAGMENT_OCTETS];
    for (u32 i = 0; i < got; ++i) {
        words[i] = octets[i];
    }
    ++g.next_fragment;

    LlcTxJob job{};
    job.length = got;
    job.data = words;
    job.kind = pdu_kind_of(g.current.mode);
    job.fsnf = static_cast<u16>(g.single != 0 ? LLC_FSNF_UNFRAGMENTED : (index % 8u) + (last ? 8u : 0u));
    job.sap = static_cast<u16>(g.current.sap);
    job.mfid = static_cast<u16>(g.current.mfid);
    job.encrypted = g.encrypted_in_use;
    job.algorithm_id = g.algorithm_id;
    job.key_id = g.key_id;
    std::copy(std::begin(g.mi), std::end(g.mi), job.mi);
    job.extended = g.current.extended_llid != 0 ? 1 : 0;
    job.extended_llid = g.current.extended_llid;
    job.broadcast = g.current.mode == PDNET_MODE_BROADCAST ? 1 : 0;
    job.alternate = g.current.mode == PDNET_MODE_ALTERNATE ? 1 : 0;

    if (g.current.preamble_ms != 0) {
        LlcTxJob pre{};
        pre.kind = LLC_PDU_PREAMBLE;
        pre.sap = LLC_SAP_PREAMBLE;
        pre.fsnf = LLC_FSNF_UNFRAGMENTED;
        pre.repeat_count = static_cast<u16>(u32{g.current.preamble_ms} * 10 / 375);
        (void)llc_pdu_build(&pre);  // a preamble without a slot only shortens the wake-up
    }
    if (llc_pdu_build(&job) == 0) {
        // No transmit slot: the request ends failed rather than waiting for an end that would
        // never come.
        end_request(PDNET_FAILED);
    }
}

// ---- slots and the transmitter -------------------------------------------------------------

void free_slot(u32 index) {
    if (index < LLC_SLOTS && g.slots[index] != nullptr) {
        llc_pdu_free(g.slots[index]);
        g.slots[index] = nullptr;
    }
    if (g.outstanding == index) {
        g.outstanding = NO_SLOT;
    }
}

void copy_header(u16 slot, u8 *out) {
    const LlcTxPdu *p = llc_slot(slot);
    if (p != nullptr) {
        std::memcpy(out, p->header, LLC_HEADER_OCTETS);
    }
}

void copy_block(u16 slot, u16 block, u8 *out) {
    const LlcTxPdu *p = llc_slot(slot);
    if (p == nullptr || block >= p->blocks) {
        return;
    }
    const u32 size = confirmed_format(p->kind) ? LLC_CONFIRMED_OCTETS : LLC_UNCONFIRMED_OCTETS;
    std::memcpy(out, p->block_buffer + block * LLC_BLOCK_BYTES + 1, size);
}

void on_done_call(void *payload);
void on_failed_call(void *payload);
void xmit_done(u16 slot) { post_cp(on_done_call, slot); }
void xmit_failed(u16 slot) { post_cp(on_failed_call, slot); }

void to_transmitter(u32 index) {
    LlcTxPdu *p = g.slots[index];
    p->state = LLC_SLOT_QUEUED;
    if (g.transmitter != LLC_XMIT_IDLE) {
        return;
    }
    g.transmitter = LLC_XMIT_BUSY;
    g.on_air = index;
    const bool conf = confirmed_format(p->kind);
    CpTxPduDescriptor d{};
    d.kind = conf ? CP_PDTX_CONFIRMED : p->alternate != 0 ? CP_PDTX_ALTERNATE : CP_PDTX_UNCONFIRMED;
    d.slot = static_cast<u16>(index);
    d.block_count = p->blocks;
    d.block_octets = static_cast<u16>(p->blocks * (conf ? LLC_CONFIRMED_OCTETS : LLC_UNCONFIRMED_OCTETS));
    d.header_length = LLC_HEADER_OCTETS;
    d.response = p->kind == LLC_PDU_RESPONSE ? 1 : 0;
    d.copy_header = copy_header;
    d.copy_block = copy_block;
    d.done = xmit_done;
    d.failed = xmit_failed;
    if (conf) {
        g_transmitter->submit_confirmed(&d);
    } else {
        g_transmitter->submit_unconfirmed(&d);
    }
}

// The first slot waiting for the transmitter goes when it is free.
void send_waiting(void *) {
    if (g.transmitter != LLC_XMIT_IDLE) {
        return;
    }
    for (u32 i = 0; i < LLC_SLOTS; ++i) {
        if (g.slots[i] != nullptr && g.slots[i]->state == LLC_SLOT_QUEUED) {
            to_transmitter(i);
            return;
        }
    }
}

void finish_slot(u32 index) {
    LlcTxPdu *p = llc_slot(index);
    if (p == nullptr || p->state != LLC_SLOT_TRANSMITTED) {
        return;
    }
    p->state = LLC_SLOT_FINISHED;
    const u32 kind = p->kind;
    free_slot(index);
    if (kind >= LLC_PDU_UNCONFIRMED && kind <= LLC_PDU_CONTROL && g.state == LLC_TX_FRAGMENTS) {
        send_next_fragment();
    }
    msg_post_call(TASK_CP, send_waiting);
}

void resend_call(void *payload) {
    const u32 index = *static_cast<u32 *>(payload);
    if (llc_slot(index) != nullptr) {
        to_transmitter(index);
    }
}

// ---- confirmed delivery --------------------------------------------------------------------

void run_timer(void) {
    if (g.timer == nullptr) {
        g.timer = tmr_create_message_to(LLC_MSG_RESPONSE_TIMER, TASK_CP);
    }
    const u32 spread = g.working_time * 10 / 100;
    const u32 r = spread != 0 ? sys_random_below(spread) : 0;
    tmr_start(g.timer, g.working_time - r);
}

void timer_start(void) {
    g.confirmed = LLC_CONF_WAITING;
    ++g.attempts;
    run_timer();
}

void confirmed_stop(void) {
    g.confirmed = LLC_CONF_IDLE;
    g.attempts = 0;
    if (g.timer != nullptr) {
        tmr_delete(&g.timer);
        g.timer = nullptr;
    }
    g.outstanding = NO_SLOT;
}

void confirmed_start(u32 index) {
    g.outstanding = index;
    g.working_limit = g_retry_limit;
    g.working_time = g_ack_timeout;
    g.attempts = 0;
    timer_start();
}

void give_up(void) {
    g.confirmed = LLC_CONF_GIVING_UP;
    const u32 o = g.outstanding;
    if (o < LLC_SLOTS && g.slots[o] != nullptr && g.slots[o]->state == LLC_SLOT_TRANSMITTED) {
        abort_slot(o);
    }
    confirmed_stop();
}

void retransmit(bool selective) {
    g.confirmed = LLC_CONF_RETRANSMITTING;
    const LlcTxPdu *o = llc_slot(g.outstanding);
    if (o == nullptr) {
        confirmed_stop();
        return;
    }
    auto *p = static_cast<LlcTxPdu *>(mem_calloc(1, sizeof(LlcTxPdu)));
    *p = *o;
    p->kind = LLC_PDU_RETRANSMISSION;
    p->state = LLC_SLOT_NEW;
    p->header[6] &= 0x7F;
    p->block_buffer = o->blocks != 0 ? static_cast<u8 *>(mem_calloc(o->blocks, LLC_BLOCK_BYTES)) : nullptr;
    u16 copied = 0;
    for (u32 i = 0; i < o->blocks; ++i) {
        const bool received = selective && i < LLC_SACK_FLAG_OCTETS * 8 && (g.sack[i / 8] >> (i % 8) & 1) != 0;
        if (received) {
            continue;
        }
        std::memcpy(p->block_buffer + copied * LLC_BLOCK_BYTES, o->block_buffer + i * LLC_BLOCK_BYTES,
                    LLC_BLOCK_BYTES);
        ++copied;
    }
    p->blocks = copied;
    p->header[6] = static_cast<u8>((p->header[6] & 0x80) | (copied & 0x7F));
    llc_header_seal(p->header);
    const u32 index = llc_slot_take(p);
    if (index >= LLC_SLOTS) {
        // No slot for the retransmission: the PDU is given up rather than left outstanding
        // without a timer.
        evlog_record(LLC_EVLOG_RETRANSMIT_NO_SLOT, SYS_HERE(), copied, selective ? 1 : 0);
        llc_pdu_free(p);
        give_up();
        return;
    }
    p->state = LLC_SLOT_BUILT;
    msg_send_byte(TASK_CP, LLC_MSG_SLOT_READY, static_cast<u8>(index));
}

void on_timer(void) {
    if (g.confirmed != LLC_CONF_WAITING) {
        return;
    }
    if (g.attempts <= g.working_limit) {
        retransmit(false);
        return;
    }
    if (g.access != LLC_ACCESS_NONE) {
        if (g.access == LLC_ACCESS_AVAILABLE || g.access == LLC_ACCESS_DATA_WAITING) {
            g.access = LLC_ACCESS_LOST;
            llc_access_notify(0, 0);
        }
        return;  // outstanding until the holder reports the channel back
    }
    give_up();
}

// ---- transmitted, aborted ------------------------------------------------------------------

void transmitted(u32 index) {
    LlcTxPdu *p = llc_slot(index);
    if (p == nullptr) {
        return;
    }
    p->state = LLC_SLOT_TRANSMITTED;
    switch (p->kind) {
    case LLC_PDU_CONFIRMED:
        confirmed_start(index);
        break;
    case LLC_PDU_RESPONSE:
        if (g_rx.response_sent != nullptr) {
            g_rx.response_sent();
        }
        finish_slot(index);
        break;
    case LLC_PDU_RETRANSMISSION:
        timer_start();
        free_slot(index);
        break;
    case LLC_PDU_PREAMBLE:
        if (p->repeat_count != 0) {
            --p->repeat_count;
            p->state = LLC_SLOT_BUILT;
            post_cp(resend_call, index);
            return;
        }
        finish_slot(index);
        break;
    default:
        finish_slot(index);
        break;
    }
    msg_post_call(TASK_CP, send_waiting);
}

void abort_slot(u32 index) {
    LlcTxPdu *p = llc_slot(index);
    if (p == nullptr) {
        return;
    }
    p->state = LLC_SLOT_ABORTED;
    const u32 kind = p->kind;
    const bool outstanding = g.outstanding == index;
    free_slot(index);
    if (kind >= LLC_PDU_UNCONFIRMED && kind <= LLC_PDU_CONTROL) {
        if (outstanding && g.confirmed != LLC_CONF_GIVING_UP) {
            confirmed_stop();
        }
        if (g.state == LLC_TX_FRAGMENTS) {
            end_request(PDNET_FAILED);
        }
    } else if (kind == LLC_PDU_RESPONSE) {
        if (g_rx.response_aborted != nullptr) {
            g_rx.response_aborted();
        }
    } else if (kind == LLC_PDU_RETRANSMISSION) {
        give_up();
    }
}

void xmit_end(u32 slot, bool done) {
    if (slot != g.on_air) {
        evlog_record(LLC_EVLOG_XMIT_OTHER_SLOT, SYS_HERE(), slot, g.on_air);
    }
    const bool abort_requested = g.transmitter == LLC_XMIT_ABORT;
    g.transmitter = LLC_XMIT_IDLE;
    g.on_air = NO_SLOT;
    if (abort_requested) {
        abort_everything();
        return;
    }
    if (done) {
        transmitted(slot);
    } else {
        abort_slot(slot);
        msg_post_call(TASK_CP, send_waiting);
    }
}

void on_done_call(void *payload) { xmit_end(*static_cast<u32 *>(payload), true); }
void on_failed_call(void *payload) { xmit_end(*static_cast<u32 *>(payload), false); }

void abort_everything(void) {
    if (g.transmitter != LLC_XMIT_IDLE) {
        g.transmitter = LLC_XMIT_ABORT;
        g_transmitter->cancel();  // the rest runs when the transmitter's callback arrives
        return;
    }
    if (g.access == LLC_ACCESS_CLOSING) {
        g.access = LLC_ACCESS_NONE;
        llc_access_notify(2, 0);
    }
    if (g.access != LLC_ACCESS_NONE) {
        if (g.confirmed == LLC_CONF_WAITING || g.confirmed == LLC_CONF_RETRANSMITTING) {
            give_up();
        } else {
            confirmed_stop();
        }
        if (g.on_air < LLC_SLOTS) {
            abort_slot(g.on_air);
        }
        g.transmitter = LLC_XMIT_IDLE;
        return;
    }
    flush();
    if (g_rx.end_exchange != nullptr) {
        g_rx.end_exchange();
    }
    llc_access_notify(0, 2);
    confirmed_stop();
    for (u32 i = 0; i < LLC_SLOTS; ++i) {
        free_slot(i);
    }
    g.transmitter = LLC_XMIT_IDLE;
    g.on_air = NO_SLOT;
}

void slot_ready(u32 index) {
    LlcTxPdu *p = llc_slot(index);
    if (p == nullptr) {
        return;
    }
    switch (p->state) {
    case LLC_SLOT_BUILT:
    case LLC_SLOT_QUEUED:
        to_transmitter(index);
        return;
    case LLC_SLOT_NEW:
    case LLC_SLOT_TRANSMITTED:
    case LLC_SLOT_FINISHED:
        return;
    default:
        evlog_record(LLC_EVLOG_SLOT_STATE, SYS_HERE(), index, p->state);
        return;
    }
}

// ---- channel access, CP side ---------------------------------------------------------------

void access_request(void) {
    if (g.access == LLC_ACCESS_NONE) {
        g.access = LLC_ACCESS_AVAILABLE;
        llc_access_notify(1, 0);
        llc_access_notify(0, 4);
    } else {
        llc_access_notify(1, 1);
    }
}

void channel_back(void) {
    if (g.access != LLC_ACCESS_LOST) {
        return;
    }
    g.access = LLC_ACCESS_AVAILABLE;
    llc_access_notify(0, 4);
    if (g.confirmed == LLC_CONF_WAITING && g.outstanding < LLC_SLOTS) {
        g.attempts = 0;
        timer_start();
    }
}

void close_access(void) {
    g.access = LLC_ACCESS_CLOSING;
    abort_everything();
}

// ---- channel access, PERS side -------------------------------------------------------------

struct AccessCall {
    u32 callback;
    u32 value;
};

void access_deliver(void *payload) {
    const AccessCall c = *static_cast<AccessCall *>(payload);
    LlcAccessFn fn = nullptr;
    {
        KSchedGuard lock;
        for (AccessUser &u : g_users) {
            if (g_holder != 0 && u.user == g_holder) {
                fn = u.callback[c.callback];
            }
        }
        if (c.callback == 2) {
            g_holder = 0;
        }
    }
    if (fn != nullptr) {
        fn(c.value);
    }
}

void post_pers_access(u32 callback, u32 value) {
    auto *p = static_cast<AccessCall *>(msg_alloc_call(TASK_PERS, access_deliver, sizeof(AccessCall)));
    *p = AccessCall{callback, value};
    msg_post(TASK_PERS);
}

void set_monitor(void *payload) { std::memcpy(&g_monitor, payload, sizeof g_monitor); }
void clear_monitor(void *) { g_monitor = nullptr; }

}  // namespace

void llc_on_send_request(const TaskMessage *message) {
    if (message->length < sizeof(PdnetSendMsg)) {
        return;
    }
    const auto *m = reinterpret_cast<const PdnetSendMsg *>(message);
    if (m->unit == nullptr) {
        return;
    }
    auto *n = static_cast<Node *>(mem_calloc(1, sizeof(Node)));
    n->request = Request{m->sap, m->mfid, m->unit, m->extended_llid, m->key, m->mode, m->preamble_ms};
    n->prev = g.tail;
    if (g.tail != nullptr) {
        g.tail->next = n;
    } else {
        g.head = n;
    }
    g.tail = n;
    ++g.count;
    if (g.state == LLC_TX_IDLE) {
        take_next();
    }
}

void llc_handle_message(const TaskMessage *message) {
    const u8 *b = reinterpret_cast<const u8 *>(message);
    switch (message->id) {
    case LLC_MSG_SLOT_READY:
        if (message->length > 8) {
            slot_ready(b[8]);
        }
        return;
    case LLC_MSG_RESPONSE_TIMER:
        on_timer();
        return;
    case LLC_MSG_SEND:
        llc_on_send_request(message);
        return;
    case LLC_MSG_RX_COMPLETE:
        llc_rx_on_complete(message);
        return;
    case LLC_MSG_ACCESS_OPENED:
        g.access_registered = 1;
        return;
    case LLC_MSG_ACCESS_CLOSED:
        if (g.access_registered != 0) {
            g.access_registered = 0;
            close_access();
        }
        return;
    case LLC_MSG_ACCESS_REQUEST:
        access_request();
        return;
    case LLC_MSG_ACCESS_RELEASE:
        close_access();
        return;
    case LLC_MSG_ACCESS_EVENT0:
        return;
    case LLC_MSG_ACCESS_EVENT1:
        channel_back();
        return;
    case LLC_MSG_ACCESS_EVENT2:
    case LLC_MSG_ACCESS_EVENT3:
        if (g.access == LLC_ACCESS_LOST) {
            g.access = LLC_ACCESS_AVAILABLE;
            llc_access_notify(0, 4);
        }
        abort_everything();
        return;
    case LLC_MSG_ABORT_CONVENTIONAL:
        if (cp_chanstate_get()->network_type != P25_NET_TRUNKED) {
            abort_everything();
        }
        return;
    case LLC_MSG_ABORT:
        abort_everything();
        return;
    default:
        return;
    }
}

void llc_set_ack_timeout(u16 ms) { g_ack_timeout = ms; }
void llc_set_retry_limit(u16 limit) { g_retry_limit = limit; }
u16 llc_get_ack_timeout(void) { return g_ack_timeout; }
u16 llc_get_retry_limit(void) { return g_retry_limit; }

void llc_tx_set_paused(u8 flag) {
    g.paused = flag;
    if (flag == 0 && g.state == LLC_TX_PAUSED) {
        take_next();
    }
}

void llc_tx_on_response(const u8 *header12, const u8 *data, u16 length) {
    if (g.confirmed != LLC_CONF_WAITING) {
        return;  // not waiting: ignored
    }
    g.confirmed = LLC_CONF_HANDLING;
    if (g.timer != nullptr) {
        tmr_stop(g.timer);
    }
    g.last_class = llc_hdr_response_code(header12);
    switch (g.last_class) {
    case LLC_RESP_ACK: {
        const u32 o = g.outstanding;
        confirmed_stop();
        finish_slot(o);
        return;
    }
    case LLC_RESP_NACK_CRC:
    case LLC_RESP_NACK_NS:
        retransmit(false);
        return;
    case LLC_RESP_SACK:
        std::memset(g.sack, 0, sizeof g.sack);
        if (data != nullptr) {
            std::memcpy(g.sack, data, std::min<u32>(length, sizeof g.sack));
        }
        retransmit(true);
        return;
    case LLC_RESP_NACK_FORMAT:
    case LLC_RESP_NACK_MEMORY:
    case LLC_RESP_NACK_FSN:
    case LLC_RESP_NACK_UNDELIVERABLE:
        give_up();
        return;
    case LLC_RESP_NACK_INVALID_USER:
        llc_access_notify(0, 5);
        give_up();
        return;
    default:
        g.confirmed = LLC_CONF_WAITING;  // keep waiting
        run_timer();
        return;
    }
}

void llc_set_rx_side_ops(const LlcRxSideOps &ops) { g_rx = ops; }

void llc_tx_on_mi(const u16 *words4) {
    if (g.state != LLC_TX_MI_WAIT || !g.has_current) {
        evlog_record(LLC_EVLOG_MI_STATE, SYS_HERE(), g.state, 0);
        return;
    }
    for (u32 i = 0; i < 4; ++i) {
        g.mi[2 * i] = static_cast<u16>(words4[i] >> 8);
        g.mi[2 * i + 1] = static_cast<u16>(words4[i] & 0xFF);
    }
    g.mi[8] = 0;
    if (g_cipher.key_ids != nullptr) {
        g_cipher.key_ids(g.current.key, &g.algorithm_id, &g.key_id);
    }
    u8 octets[LLC_FRAGMENT_OCTETS];
    g.encrypted = bbuf_alloc(g.total);
    const u16 start = bbuf_read_pos(g.current.unit);
    for (u32 done = 0; done < g.total;) {
        const u16 n = static_cast<u16>(std::min<u32>(g.total - done, sizeof octets));
        const u16 got = bbuf_peek(g.current.unit, static_cast<u16>(start + done), octets, n);
        bbuf_write(g.encrypted, octets, got);
        done += n;
    }
    g.state = LLC_TX_ENCRYPTING;
    if (g_cipher.run_keystream(g.current.key, g.encrypted, 0, g.total, words4) == 0) {
        end_request(PDNET_FAILED);
    }
}

void llc_tx_on_crypto_done(u16 status) {
    switch (g.state) {
    case LLC_TX_ENCRYPTING:
        if (status != 0) {
            end_request(PDNET_FAILED);
            return;
        }
        g.encrypted_in_use = 1;
        g.state = LLC_TX_FRAGMENTS;
        send_next_fragment();
        return;
    case LLC_TX_FLUSH_IN_CRYPTO:
        report_current(PDNET_CANCELLED);
        g.state = LLC_TX_IDLE;
        access_step_back();
        return;
    default:
        evlog_record(LLC_EVLOG_CRYPTO_STATE, SYS_HERE(), g.state, status);
        return;
    }
}

void llc_set_cipher_ops(const LlcCipherOps *ops) { g_cipher = ops != nullptr ? *ops : kDspCipher; }

void llc_set_transmitter(const LlcTransmitter *transmitter) {
    g_transmitter = transmitter != nullptr ? transmitter : &kCallControl;
}

void llc_set_monitor_callback(LlcMonitorFn fn) {
    void *p = msg_alloc_call(TASK_CP, set_monitor, sizeof fn);
    std::memcpy(p, &fn, sizeof fn);
    msg_post(TASK_CP);
}
void llc_clear_monitor_callback(void) { msg_post_call(TASK_CP, clear_monitor); }
LlcMonitorFn llc_monitor_callback(void) { return g_monitor; }

void pdmode_report_event12(void *) { sess_mode_event(PACKET_DATA_MODE, SESS_EVENT_INACTIVE, 0); }

u32 llc_slot_take(LlcTxPdu *pdu) {
    for (u32 i = 0; i < LLC_SLOTS; ++i) {
        if (g.slots[i] == nullptr) {
            g.slots[i] = pdu;
            return i;
        }
    }
    return LLC_SLOTS;
}

LlcTxPdu *llc_slot(u32 index) { return index < LLC_SLOTS ? g.slots[index] : nullptr; }

u32 pdnet_access_register(u32 user, LlcAccessFn callback0, LlcAccessFn callback1, LlcAccessFn callback2) {
    {
        KSchedGuard lock;
        AccessUser *free_slot = nullptr;
        for (AccessUser &u : g_users) {
            if (u.user == user) {
                return 0;
            }
            if (u.user == 0 && free_slot == nullptr) {
                free_slot = &u;
            }
        }
        if (free_slot == nullptr || user == 0) {
            return 0;
        }
        *free_slot = AccessUser{user, {callback0, callback1, callback2}};
    }
    send_cp_byte(LLC_MSG_ACCESS_OPENED);
    return 1;
}

void pdnet_access_unregister(u32 user) {
    bool found = false;
    {
        KSchedGuard lock;
        for (AccessUser &u : g_users) {
            if (u.user == user && user != 0) {
                u = AccessUser{};
                found = true;
            }
        }
        if (found && g_holder == user) {
            g_holder = 0;
        }
    }
    if (found) {
        send_cp_byte(LLC_MSG_ACCESS_CLOSED);
    }
}

void pdnet_access_request(u32 user) {
    bool take = false;
    {
        KSchedGuard lock;
        if (g_holder == 0) {
            g_holder = user;
            take = true;
        }
    }
    if (take) {
        send_cp_byte(LLC_MSG_ACCESS_REQUEST);
    } else {
        post_pers_access(1, 1);
    }
}

void pdnet_access_release(u32 user) {
    bool holder = false;
    {
        KSchedGuard lock;
        holder = g_holder == user;
    }
    if (holder) {
        send_cp_byte(LLC_MSG_ACCESS_RELEASE);
    } else {
        post_pers_access(2, 1);
    }
}

void pdnet_access_event(u32 user, u32 event) {
    bool holder = false;
    {
        KSchedGuard lock;
        holder = g_holder == user && user != 0;
    }
    if (holder && event <= 3) {
        send_cp_byte(static_cast<MessageId>(LLC_MSG_ACCESS_EVENT0 + event));
    }
}

void llc_access_notify(u32 callback, u32 value) {
    if (g.access_registered == 0 && g.access == LLC_ACCESS_NONE && callback != 2) {
        return;  // nobody to tell
    }
    post_pers_access(callback, value);
}

LlcTxView llc_tx_view(void) {
    LlcTxView v{};
    v.state = g.state;
    v.transmitter = g.transmitter;
    v.confirmed = g.confirmed;
    v.access = g.access;
    v.queued = g.count;
    v.attempts = g.attempts;
    v.fragments = g.fragments;
    v.next_fragment = g.next_fragment;
    for (u32 i = 0; i < LLC_SLOTS; ++i) {
        v.slots_in_use += g.slots[i] != nullptr ? 1 : 0;
    }
    v.slot_on_air = g.on_air;
    return v;
}

void llc_reset_for_tests(void) {
    while (Node *n = pop_head()) {
        mem_free(n);
    }
    for (u32 i = 0; i < LLC_SLOTS; ++i) {
        if (g.slots[i] != nullptr) {
            llc_pdu_free(g.slots[i]);
        }
    }
    if (g.timer != nullptr) {
        tmr_delete(&g.timer);
    }
    if (g.encrypted != nullptr) {
        bbuf_free(g.encrypted);
    }
    g = State{};
    g_retry_limit = LLC_DEFAULT_RETRY_LIMIT;
    g_ack_timeout = LLC_DEFAULT_ACK_TIMEOUT_MS;
    g_rx = LlcRxSideOps{};
    g_cipher = kDspCipher;
    g_mi_outstanding = false;
    g_mi_wait_ready = false;  // tests never leave the wait armed
    g_monitor = nullptr;
    g_transmitter = &kCallControl;
    {
        KSchedGuard lock;
        for (AccessUser &u : g_users) {
            u = AccessUser{};
        }
        g_holder = 0;
    }
    llc_pdu_restart_sequence();
}

u32 llc_answer_ms(void) { return u32{llc_get_ack_timeout()} * u32{llc_get_retry_limit()}; }
