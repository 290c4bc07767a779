// keys/kmm_session.cpp
#include "keys/kmm_session.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "keys/keystore.h"
#include "keys/kmm_bearer.h"
#include "keys/kmm_delayed.h"
#include "keys/kmm_frame.h"
#include "keys/kmm_hello.h"
#include "keys/kmm_inhibit.h"
#include "keys/kmm_mac.h"
#include "keys/kmm_nak.h"
#include "keys/kmm_notice.h"
#include "keys/kmm_register.h"
#include "keys/kmm_rsi.h"
#include "keys/kmm_tables.h"
#include "keys/kmm_transport.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr KmmSession kInitial = {
    .state = KMM_SESSION_CLOSED,
    .link_address = 0,
    .rx = nullptr,
    .status = 1,
    .aux_status = 0,
    .tx = nullptr,
    .retry_timer = nullptr,
    .answer_timeout_ms = KMM_ANSWER_TIMEOUT_MS,
    .retry_limit = KMM_RETRY_LIMIT,
    .retry_count = 0,
    .erase_key_at_end = 0,
    .release_answer_pending = 0,
    .job = nullptr,
    .bearer_client = {},
    .current_network = 0xFFFF,
    .suid_slot = 20,
    .arrival = KMM_TRANSPORT_NONE,
};

KmmSession g_s = kInitial;

struct QueueEntry {
    KmmJobFn callback;
    void *data;
};
struct Queue {
    QueueEntry entries[KMM_QUEUE_JOBS];
    u16 read;
    u16 write;
    u16 count;
} g_q;

KmmSessionHooks g_hooks;
// A hello's wait was ended by a received message: the rekey request counts as answered only
// once that message passes the screening.
bool g_hello_answer_pending;
// A radio-initiated request that found the session busy on the SAPs.
bool g_held_back;
KmmTxRequest g_held;

void state_event(u32 which) { evlog_record(KMM_EVLOG_STATE, SYS_HERE(), g_s.state, which); }

// The id of the radio-initiated request that owns the session.
u8 request_id(void) { return static_cast<const KmmTxRequest *>(g_s.job)->message_id; }

void set_job(void *job) {
    if (g_s.job != nullptr) {
        evlog_record(KMM_EVLOG_JOB_REPLACED, SYS_HERE(), g_s.state, 0);
    }
    g_s.job = job;
}

void job_next_call(void *payload) {
    void **job;
    std::memcpy(&job, payload, sizeof job);
    kmm_job_next(job);
}

// The received message answers the radio's hello: a reply 12, or a NAK that refuses a 12.
bool answers_hello(void) {
    const u8 id = kmm_rx_message_id();
    if (id == KMM_ID_HELLO) {
        return true;
    }
    u8 refused = 0;
    return id == KMM_ID_NAK && g_s.rx != nullptr && g_s.rx->unread >= 1 &&
           bbuf_peek(g_s.rx, g_s.rx->read_pos, &refused, 1) == 1 && refused == KMM_ID_HELLO;
}

void hello_outcome(u8 answered) {
    if (g_hello_answer_pending) {
        g_hello_answer_pending = false;
        kmm_rekey_request_result(answered);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The job queue.

u8 kmm_queue_job(KmmJobFn callback, const void *data, u32 length) {
    if (kmm_transport_kind() != KMM_TRANSPORT_KFD && g_s.state == KMM_SESSION_CLOSED) {
        evlog_record(KMM_EVLOG_QUEUE_REFUSED, SYS_HERE(), 1, g_q.count);
        return 0;
    }
    if (data == nullptr || length == 0 || callback == nullptr) {
        evlog_record(KMM_EVLOG_QUEUE_REFUSED, SYS_HERE(), 2, g_q.count);
        return 0;
    }
    if (g_q.count >= KMM_QUEUE_JOBS) {
        evlog_record(KMM_EVLOG_QUEUE_REFUSED, SYS_HERE(), 3, g_q.count);
        return 0;
    }
    void *copy = mem_alloc(length);
    std::memcpy(copy, data, length);
    const u16 at = g_q.write;
    g_q.entries[at] = {callback, copy};
    g_q.write = static_cast<u16>((g_q.write + 1) % KMM_QUEUE_JOBS);
    ++g_q.count;
    if (at == g_q.read) {
        callback(copy);  // the queue was empty: the job starts now
    }
    return 1;
}

void kmm_job_release(void **job) {
    void *p = msg_alloc_call(TASK_PERS, job_next_call, sizeof job);
    std::memcpy(p, &job, sizeof job);
    msg_post(TASK_PERS);
}

void kmm_job_next(void **job) {
    if (g_q.count == 0 || job == nullptr || *job == nullptr) {
        evlog_record(KMM_EVLOG_JOB_NEXT, SYS_HERE(), g_q.count, 0);
        return;
    }
    QueueEntry &head = g_q.entries[g_q.read];
    mem_free(head.data);
    head = {};
    *job = nullptr;
    g_q.read = static_cast<u16>((g_q.read + 1) % KMM_QUEUE_JOBS);
    --g_q.count;
    if (g_q.count > 0) {
        const QueueEntry next = g_q.entries[g_q.read];
        next.callback(next.data);
    }
}

// ---------------------------------------------------------------------------------------------
// A received KMM.

void kmm_session_peer_message_arrived(void) {
    if (g_s.state != KMM_SESSION_AWAITING_ANSWER) {
        return;
    }
    if (g_s.job == nullptr) {
        fatal(g_s.state, 0, SYS_HERE());
    }
    if (request_id() == KMM_ID_HELLO) {
        g_hello_answer_pending = true;  // reported once the message has been screened
    }
    kmm_session_abort();
}

void kmm_session_rx_job(void *record) {
    set_job(record);
    const KmmRxRecord *r = static_cast<const KmmRxRecord *>(record);
    if (g_s.state != KMM_SESSION_IDLE) {
        // Not processed: the message goes back to its carrier now, not at some later end.
        kmm_transport_release(r->message, 1);
        hello_outcome(0);
        kmm_job_release(&g_s.job);
        return;
    }
    kmm_poll_timer_restart();
    g_s.link_address = r->link_address;
    g_s.arrival = r->arrival;
    g_s.rx = r->message;
    g_s.state = KMM_SESSION_RECEIVED;
    if (kmm_parse_header(g_s.rx) == 0) {
        kmm_session_received(2, 1);
        return;
    }
    if (!kmm_check_rx_message_key(kmm_rx_message_id(), r->key)) {
        // Over a remote transport a message comes under a message key (the SUID key load and
        // delete, which carry no number, may come with a MAC instead): one in clear is refused
        // as its response kind asks (a NAK for an immediate answer) and recorded.
        evlog_record_input(KMM_EVLOG_NO_MESSAGE_KEY, SYS_HERE(), kmm_rx_message_id(), r->arrival);
        kmm_session_received(1, KMM_STATUS_NO_KEY);
        return;
    }
    if (!kmm_mac_strip_received()) {
        kmm_session_received(2, 1);
        return;
    }
    switch (kmm_screen_id(kmm_rx_message_id())) {
    case KMM_SCREEN_PROCESS:
        kmm_session_received(0, 0);
        break;
    case KMM_SCREEN_SINGLE_KEY:
        kmm_screen_message_32();
        break;
    default:
        kmm_session_received(1, KMM_STATUS_ID_NOT_ACCEPTED);
        break;
    }
}

void kmm_session_received(u32 outcome, u8 status) {
    g_s.status = status;
    // Only a reply to it that passed the screening answers a hello.
    hello_outcome(outcome == 0 && answers_hello() ? 1 : 0);
    if (outcome != 2 && kmm_rx_response_kind() == KMM_RESPONSE_IMMEDIATE) {
        if (g_s.tx != nullptr) {
            fatal(g_s.state, 0, SYS_HERE());
        }
        g_s.tx = bbuf_alloc(KMM_TX_CAPACITY);  // only an answer now needs a reply cursor
    }
    switch (outcome) {
    case 0: kmm_session_advance(); break;
    case 1: kmm_session_answer_status(); break;
    case 2: kmm_session_abort(); break;
    default: evlog_record(KMM_EVLOG_OUTCOME, SYS_HERE(), outcome, 0); break;
    }
}

void kmm_session_advance(void) {
    if (g_s.state == KMM_SESSION_RECEIVED) {
        g_s.state = KMM_SESSION_VERIFYING;
    } else if (g_s.state == KMM_SESSION_ANSWERING) {
        g_s.state = KMM_SESSION_PROTECTING;
    } else {
        state_event(1);
        return;
    }
    kmm_mac_run(kmm_dispatch_request);
}

void kmm_dispatch_request(u8 status) {
    if (g_s.state == KMM_SESSION_VERIFYING) {
        if (g_s.tx != nullptr) {
            kmm_write_header(g_s.tx, kmm_answer_id(kmm_rx_message_id()), false);
        }
        if (kmm_rx_mn_bits() != 0 &&
            !kmm_check_rx_message_number(kmm_rx_message_id(), kmm_rx_destination_rsi(),
                                         kmm_rx_message_number(),
                                         kmm_rx_response_kind() | kmm_rx_mn_bits())) {
            g_s.status = KMM_STATUS_MN_REFUSED;
            kmm_session_answer_status();
            return;
        }
    }
    g_s.status = status;
    // A failed verification refuses every message, message 32 with a failed decryption included.
    if (g_s.status != 0) {
        kmm_session_answer_status();
        return;
    }
    if (g_s.state == KMM_SESSION_VERIFYING) {
        g_s.state = KMM_SESSION_IN_PROCEDURE;
        const KmmResponder responder = kmm_responder(kmm_rx_message_id());
        if (responder == nullptr) {
            // Nothing would ever finish the procedure: the message is answered as not performed.
            evlog_record(KMM_EVLOG_NO_RESPONDER, SYS_HERE(), kmm_rx_message_id(), 0);
            kmm_session_procedure_done(KMM_STATUS_NOT_PERFORMED, 0);
            return;
        }
        responder();
        return;
    }
    if (g_s.state == KMM_SESSION_PROTECTING) {
        g_s.state = KMM_SESSION_SENDING;
        const KeyRecord *key = nullptr;
        if (!kmm_select_tx_message_key(kmm_tx_message_id(), &key)) {
            kmm_session_abort();
            return;
        }
        kmm_transport_send(g_s.tx, kmm_send_mode(kmm_tx_message_id()), kmm_peer_rsi(),
                           g_s.link_address, key);
        return;
    }
    state_event(2);
}

void kmm_session_procedure_done(u8 status, u8 aux_status) {
    g_s.status = status;
    g_s.aux_status = aux_status;
    if (g_s.state != KMM_SESSION_IN_PROCEDURE) {
        state_event(3);
        return;
    }
    kmm_session_answer();
}

void kmm_session_answer(void) {
    g_s.state = KMM_SESSION_ANSWERING;
    if (g_s.status != 0 && kmm_rx_message_id() == KMM_ID_SINGLE_KEY) {
        // A refused message 32 leaves no key behind, whatever answer it asked for.
        const KeyRecord *temp = nullptr;
        if (keystore_find_key(&temp, KEYSTORE_SLN_TEMP_KEY, 0, KEY_LOOKUP_TRAFFIC, KEYSET_STATE_ANY) &&
            temp != nullptr) {
            keystore_erase_record(temp);
        }
    }
    if (g_s.rx != nullptr) {
        kmm_transport_release(g_s.rx, 0);
        g_s.rx = nullptr;
    }
    const u8 s = g_s.status != 0 ? g_s.status : g_s.aux_status;
    switch (kmm_rx_response_kind()) {
    case KMM_RESPONSE_DELAYED:
        kmm_delayed_ack_record(kmm_rx_destination_rsi(), kmm_rx_mn_bits(), kmm_rx_message_number(), s);
        kmm_delayed_ack_schedule();
        kmm_session_abort();
        break;
    case KMM_RESPONSE_IMMEDIATE:
        kmm_delayed_ack_record(kmm_rx_destination_rsi(), kmm_rx_mn_bits(), kmm_rx_message_number(), s);
        if (g_s.tx == nullptr) {
            evlog_record(KMM_EVLOG_NO_TX, SYS_HERE(), kmm_rx_message_id(), 0);
        }
        if (g_s.status != 0) {
            kmm_send_nak(g_s.status);
        }
        kmm_session_advance();
        break;
    default:
        kmm_session_abort();
        break;
    }
}

void kmm_session_answer_status(void) {
    switch (g_s.state) {
    case KMM_SESSION_RECEIVED:
    case KMM_SESSION_VERIFYING:
        kmm_session_answer();
        break;
    case KMM_SESSION_PROTECTING:
        kmm_session_end();
        break;
    default:
        state_event(4);
        break;
    }
}

void kmm_session_sent(void) {
    if (g_s.state != KMM_SESSION_SENDING) {
        state_event(5);
        return;
    }
    g_s.state = KMM_SESSION_SENT;
    if (kmm_tx_response_kind() != KMM_RESPONSE_IMMEDIATE) {
        kmm_session_abort();
        return;
    }
    g_s.state = KMM_SESSION_AWAITING_ANSWER;
    if (g_s.retry_timer == nullptr) {
        g_s.retry_timer = tmr_create_callback2(kmm_retry_timer_expired);
    }
    tmr_start_periodic(g_s.retry_timer, g_s.answer_timeout_ms);
}

void kmm_retry_timer_expired(void) { msg_post_call(TASK_PERS, kmm_retry_timeout); }

void kmm_retry_timeout(void *) {
    // An expiry posted just before the session ended finds it in another state: nothing to do.
    if (g_s.state != KMM_SESSION_AWAITING_ANSWER) {
        return;
    }
    if (g_s.job == nullptr) {
        fatal(g_s.state, 0, SYS_HERE());
    }
    if (g_s.retry_count < g_s.retry_limit) {
        ++g_s.retry_count;
        kmm_session_free_tx();
        kmm_send_unsolicited();
        return;
    }
    if (request_id() == KMM_ID_HELLO) {
        kmm_rekey_request_result(0);
    }
    kmm_session_end();
}

// ---------------------------------------------------------------------------------------------
// A radio-initiated KMM.

void kmm_session_unsolicited_job(void *request) {
    set_job(request);
    if (g_s.state == KMM_SESSION_IDLE) {
        kmm_send_unsolicited();
        return;
    }
    if (kmm_transport_kind() == KMM_TRANSPORT_SAP && g_s.job != nullptr) {
        // Over the air it waits for the packet data's next standby (kmm_on_packet_standby);
        // a later one replaces it. Elsewhere the request is dropped.
        std::memcpy(&g_held, g_s.job, sizeof g_held);
        g_held_back = true;
    }
    kmm_job_release(&g_s.job);
}

void kmm_send_held_back(void) {
    if (!g_held_back) {
        return;
    }
    g_held_back = false;
    const KmmTxRequest r = g_held;
    kmm_queue_job(kmm_session_unsolicited_job, &r, sizeof r);
}

bool kmm_held_back(void) { return g_held_back; }

void kmm_send_unsolicited(void) {
    g_s.state = KMM_SESSION_BUILDING;
    if (g_s.job == nullptr) {
        fatal(g_s.state, 0, SYS_HERE());
    }
    const KmmTxRequest *r = static_cast<const KmmTxRequest *>(g_s.job);
    g_s.tx = bbuf_alloc(KMM_TX_CAPACITY);
    g_s.link_address = 0;
    g_s.arrival = KMM_TRANSPORT_NONE;
    kmm_set_peer_rsi(kmm_read_rsi(RSI_CLASS_KMF));
    kmm_registration_init(r->message_id);
    kmm_write_header(g_s.tx, r->message_id, r->message_id == KMM_ID_HELLO);
    switch (r->message_id) {
    case KMM_ID_DELAYED_ACK: kmm_build_delayed_ack(); break;
    case KMM_ID_HELLO: kmm_build_hello(); break;
    case KMM_ID_REGISTRATION:
    case KMM_ID_DEREGISTRATION: kmm_build_registration_body(); break;
    case KMM_ID_UNABLE_TO_DECRYPT:
        kmm_build_unable_to_decrypt(r->value, r->value2, r->value3);
        break;
    default:
        // Nothing would build it: the session ends rather than wait in the building state.
        evlog_record(KMM_EVLOG_NO_BUILDER, SYS_HERE(), r->message_id, 0);
        kmm_session_end();
        break;
    }
}

void kmm_session_unsolicited_built(void) {
    if (g_s.state != KMM_SESSION_BUILDING) {
        state_event(6);
        return;
    }
    g_s.state = KMM_SESSION_PROTECTING;
    kmm_mac_run(kmm_dispatch_request);
}

// ---------------------------------------------------------------------------------------------
// The end.

void kmm_session_abort(void) {
    switch (g_s.state) {
    case KMM_SESSION_RECEIVED:
    case KMM_SESSION_ANSWERING:
    case KMM_SESSION_SENDING:
    case KMM_SESSION_SENT:
    case KMM_SESSION_AWAITING_ANSWER:
        kmm_session_end();
        break;
    default:
        state_event(7);
        break;
    }
}

void kmm_session_end(void) {
    g_s.state = KMM_SESSION_IDLE;
    keystore_save();
    kmm_mac_abort();
    if (g_s.erase_key_at_end != 0) {
        g_s.erase_key_at_end = 0;
        const KeyRecord *temp = nullptr;
        if (keystore_find_key(&temp, KEYSTORE_SLN_TEMP_KEY, 0, 5, 3) && temp != nullptr) {
            keystore_erase_record(temp);
        }
    }
    // No key material outlives the exchange that needed it.
    keystore_clear_working_slots();
    if (kmm_transport_is_local() == 0 && g_hooks.reselect_group != nullptr) {
        g_hooks.reselect_group();
    }
    if (g_s.release_answer_pending != 0) {
        g_s.release_answer_pending = 0;
        kmm_session_release_answered();
    }
    if (g_s.retry_timer != nullptr) {
        tmr_delete(&g_s.retry_timer);
    }
    g_s.retry_count = 0;
    if (g_s.rx != nullptr) {
        kmm_transport_release(g_s.rx, 0);
        g_s.rx = nullptr;
    }
    g_s.arrival = KMM_TRANSPORT_NONE;
    kmm_session_free_tx();
    if (g_s.job != nullptr) {
        kmm_job_release(&g_s.job);
    }
    kmm_flush_key_change_notice();
    kmm_inhibit_handover();
    kmm_post_inhibit_repeat();
    if (kmm_transport_kind() != KMM_TRANSPORT_KMF_NET) {
        kmm_post_key_change_notice();
    }
}

// ---------------------------------------------------------------------------------------------
// Opening and closing, accessors.

void kmm_session_open(void) {
    if (g_s.state != KMM_SESSION_CLOSED) {
        state_event(8);
    }
    g_s.state = KMM_SESSION_IDLE;
}

void kmm_session_bearer_started(bool ok) {
    kmm_session_end();
    if (!ok) {
        g_s.state = KMM_SESSION_CLOSED;
    }
}

void kmm_session_bearer_closed(void) {
    if (g_s.state >= KMM_SESSION_RECEIVED) {
        kmm_session_end();
    }
    g_s.state = KMM_SESSION_CLOSED;
}

void kmm_session_release_answered(void) {
    if (g_hooks.release_answered != nullptr) {
        g_hooks.release_answered();
    }
}

bool kmm_session_is_open(void) { return g_s.state != KMM_SESSION_CLOSED; }
bool kmm_session_is_busy(void) { return g_s.state != KMM_SESSION_IDLE; }
ByteBuffer *kmm_session_rx_body(void) { return g_s.rx; }
ByteBuffer *kmm_session_tx_body(void) { return g_s.tx; }
void kmm_session_schedule_key_erase(void) { g_s.erase_key_at_end = 1; }

void kmm_session_free_tx(void) {
    if (g_s.tx != nullptr) {
        bbuf_free(g_s.tx);
        g_s.tx = nullptr;
    }
}

KmmSession *kmm_session(void) { return &g_s; }

void kmm_session_reset(void) {
    if (g_s.retry_timer != nullptr) {
        tmr_delete(&g_s.retry_timer);
    }
    kmm_session_free_tx();
    for (QueueEntry &e : g_q.entries) {
        if (e.data != nullptr) {
            mem_free(e.data);
        }
    }
    g_q = {};
    g_s = kInitial;
    g_hello_answer_pending = false;
    g_held_back = false;
}

u32 kmm_queue_count(void) { return g_q.count; }

void kmm_session_set_hooks(const KmmSessionHooks *hooks) {
    g_hooks = hooks != nullptr ? *hooks : KmmSessionHooks{};
}
