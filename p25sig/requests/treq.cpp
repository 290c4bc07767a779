// p25sig/requests/treq.cpp
#include "p25sig/requests/treq.h"

#include <atomic>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "BaseLibrary/random.h"
#include "callctl/chan_ctx.h"
#include "callctl/cp_tx.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "net/pdnet_sap.h"
#include "p25sig/rx/sig_msg.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

struct RequestQueueEntry {
    OutboundRequest *request;
    u8 attempts;
    u8 retries_left;
    u32 sequence;
    u32 state;
    TreqCallback callback;
};

struct QueueNode {
    RequestQueueEntry entry;
    QueueNode *next;
};

constexpr u32 kRetryShortMs = 15;
constexpr u32 kRepeatMs = 250;
constexpr u32 kSapRetryMs = 250;
constexpr u32 kHoldoffMs = 450;

struct Timers {
    Timer *t1;
    Timer *t2;
    std::atomic<u32> t1_gen;
    std::atomic<u32> t2_gen;
};

struct Queue {
    QueueNode *head;
    u8 retries = TREQ_DEFAULT_RETRIES;
    u16 answer_wait_ms = TREQ_DEFAULT_ANSWER_WAIT_MS;
    u16 ack_wait_ms = TREQ_DEFAULT_ACK_WAIT_MS;
    u32 slot_ms = TREQ_MIN_SLOT_MS;
    u64 holdoff_until;
    u32 open_sap_mfid;  // the sub-key of the SAP client of the head, while one is open
};

Queue g;
Timers g_tmr;
std::atomic<u32> g_sequence{1};
std::atomic<u32> g_registered{0};
TreqAppOps g_ops;

// ---- stand-ins of the application services ------------------------------------------------

u32 no_value(void) { return 0; }
u16 no_group(void) { return 0; }
u32 link_ready_standin(void) {
    return chan_get_network_type() == 3 && trunk_get_link_state() == TRUNK_LINK_ON_CONTROL ? 1 : 0;
}
u32 unit_standin(void) { return chan_get_unit_id(); }
u32 tunnel_standin(u32 *identity) {
    *identity = 0;
    return 0;
}
u32 access_standin(void (*)(u32)) { return 0; }
void nothing(void) {}

void fill_defaults(TreqAppOps &o) {
    if (o.use_assigned_id == nullptr) o.use_assigned_id = no_value;
    if (o.trunk_link_ready == nullptr) o.trunk_link_ready = link_ready_standin;
    if (o.emergency_on == nullptr) o.emergency_on = no_value;
    if (o.working_unit_id == nullptr) o.working_unit_id = unit_standin;
    if (o.working_talkgroup == nullptr) o.working_talkgroup = no_group;
    if (o.tunnel_mode == nullptr) o.tunnel_mode = tunnel_standin;
    if (o.tunnel_own == nullptr) o.tunnel_own = no_value;
    if (o.data_access == nullptr) o.data_access = access_standin;
    if (o.scan_resume == nullptr) o.scan_resume = nothing;
    if (o.registration_valid == nullptr) o.registration_valid = no_value;
    if (o.capability_flag == nullptr) o.capability_flag = no_value;
    if (o.service_options == nullptr) o.service_options = no_value;
    if (o.queue_emptied == nullptr) o.queue_emptied = nothing;
}

const TreqAppOps &ops(void) {
    if (g_ops.use_assigned_id == nullptr) {
        fill_defaults(g_ops);
    }
    return g_ops;
}

// ---- timers ----------------------------------------------------------------------------------

void on_t1(void);
void on_t2(void);

void t1_expired_task(void *payload) {
    u32 gen;
    std::memcpy(&gen, payload, sizeof gen);
    if (gen == g_tmr.t1_gen.load()) {
        on_t1();
    }
}
void t2_expired_task(void *payload) {
    u32 gen;
    std::memcpy(&gen, payload, sizeof gen);
    if (gen == g_tmr.t2_gen.load()) {
        on_t2();
    }
}
void t1_alarm(void) {
    u32 gen = g_tmr.t1_gen.load();
    void *p = msg_alloc_call(TASK_PERS, t1_expired_task, sizeof gen);
    std::memcpy(p, &gen, sizeof gen);
    msg_post(TASK_PERS);
}
void t2_alarm(void) {
    u32 gen = g_tmr.t2_gen.load();
    void *p = msg_alloc_call(TASK_PERS, t2_expired_task, sizeof gen);
    std::memcpy(p, &gen, sizeof gen);
    msg_post(TASK_PERS);
}

void t1_start(u32 ms) {
    if (g_tmr.t1 == nullptr) {
        g_tmr.t1 = tmr_create_callback(t1_alarm);
    }
    ++g_tmr.t1_gen;
    tmr_start(g_tmr.t1, ms);
}
void t2_start(u32 ms) {
    if (g_tmr.t2 == nullptr) {
        g_tmr.t2 = tmr_create_callback(t2_alarm);
    }
    ++g_tmr.t2_gen;
    tmr_start(g_tmr.t2, ms);
}
void t1_stop(void) {
    ++g_tmr.t1_gen;
    if (g_tmr.t1 != nullptr) {
        tmr_stop(g_tmr.t1);
    }
}
void t2_stop(void) {
    ++g_tmr.t2_gen;
    if (g_tmr.t2 != nullptr) {
        tmr_stop(g_tmr.t2);
    }
}

// ---- the queue -------------------------------------------------------------------------------

RequestQueueEntry *head(void) { return g.head != nullptr ? &g.head->entry : nullptr; }

u32 sap_mode_of(u32 format) {
    switch (format) {
    case TREQ_FORMAT_MBT: return PDNET_MODE_UNCONFIRMED;
    case TREQ_FORMAT_MBT_MODE1: return PDNET_MODE_CONTROL_IO;
    case TREQ_FORMAT_EXTENDED: return PDNET_MODE_CONTROL;
    default: return PDNET_MODE_BROADCAST;
    }
}
u32 sap_key_of(const OutboundRequest &r) {
    return r.format == TREQ_FORMAT_MBT_MODE1 || r.format == TREQ_FORMAT_EXTENDED ? r.mfid : 0;
}

void start_head(void);
void request_access(void);
void send_head(int granted);

void free_node(QueueNode *n) {
    if (n->entry.request != nullptr) {
        mem_free(n->entry.request);
    }
    mem_free(n);
}

// Drops the head, with or without its callback, and starts the next entry.
void drop_head(bool with_callback, u32 result) {
    treq_access_release();
    QueueNode *n = g.head;
    if (n == nullptr) {
        return;
    }
    RequestResult r{n->entry.sequence, result};
    TreqCallback cb = n->entry.callback;
    g.head = n->next;
    free_node(n);
    if (with_callback && cb != nullptr) {
        cb(&r);
    }
    if (g.head != nullptr) {
        start_head();
    } else {
        ops().queue_emptied();
    }
}
void finish_head(u32 result) { drop_head(true, result); }
void discard_head(void) { drop_head(false, 0); }

bool registered_trunked(void) { return ops().use_assigned_id() != 0; }

void start_head(void) {
    RequestQueueEntry *e = head();
    if (e == nullptr) {
        return;
    }
    if (registered_trunked() && trunk_get_link_state() == TRUNK_LINK_UNKNOWN) {
        t1_start(kRetryShortMs);
        return;
    }
    e->state = TREQ_ACCESS;
    u32 delay = 0;
    if (e->retries_left != g.retries) {
        if (e->request != nullptr && e->request->option == 1) {
            delay = 0;
        } else if (registered_trunked()) {
            delay = sys_random_range(0, 4) * g.slot_ms + kRetryShortMs;
        } else {
            delay = kRepeatMs;
        }
    }
    u32 identity = 0;
    if (ops().tunnel_mode(&identity) != 0) {
        const u64 now = sys_time_ms();
        if (now > g.holdoff_until && now < g.holdoff_until + kHoldoffMs) {
            delay = kHoldoffMs;
        }
    }
    if (delay == 0) {
        request_access();
    } else {
        t2_start(delay);
    }
}

void request_access(void) {
    RequestQueueEntry *e = head();
    if (e == nullptr) {
        return;
    }
    if (e->state == TREQ_DISCARDED) {
        discard_head();
        return;
    }
    if (e->state != TREQ_ACCESS) {
        return;
    }
    if (e->request == nullptr || e->request->access_priority == 0) {
        send_head(1);
        return;
    }
    treq_access_request(send_head, e->request->access_priority, e->sequence);
}

void send_single_block(const OutboundRequest &r) {
    CpTsbkRequestMsg m{};
    m.head.length = sizeof m;
    m.head.id = CP_MSG_TSBK_REQUEST;
    m.head.kind = MSG_KIND_INLINE;
    const u32 n = r.length <= CP_TX_TSBK_OCTETS_MAX ? r.length : CP_TX_TSBK_OCTETS_MAX;
    m.count = r.length;  // call control refuses a count it cannot hold
    m.option = static_cast<u16>(r.option);
    for (u32 i = 0; i < n; ++i) {
        m.octets[i] = r.payload[i];
    }
    m.tx_flag = r.tx_flag == 1 ? 1 : 0;
    m.emergency = ops().emergency_on() != 0 ? 1 : 0;
    msg_send_copy(TASK_CP, &m.head);
}

bool send_through_sap(RequestQueueEntry &e) {
    const OutboundRequest &r = *e.request;
    const u32 key = sap_key_of(r);
    if (pdnet_sap_open(TREQ_SAP, key, TASK_PERS, treq_on_sap_event, nullptr) == 0) {
        return false;
    }
    g.open_sap_mfid = key;
    u8 body[TREQ_PAYLOAD_MAX];
    const u16 len = r.length <= TREQ_PAYLOAD_MAX ? r.length : TREQ_PAYLOAD_MAX;
    for (u32 i = 0; i < len; ++i) {
        body[i] = static_cast<u8>(r.payload[i]);
    }
    ByteBuffer *unit = bbuf_alloc(len);
    bbuf_write(unit, body, len);
    pdnet_sap_send(TREQ_SAP, key, unit, sap_mode_of(r.format), 0, nullptr);
    return true;
}

void send_head(int granted) {
    RequestQueueEntry *e = head();
    if (e == nullptr || e->request == nullptr) {
        treq_access_release();
        return;
    }
    switch (e->state) {
    case TREQ_WAITING: return;
    case TREQ_IN_CP:
    case TREQ_IN_SAP: treq_access_release(); return;
    case TREQ_DISCARDED: discard_head(); return;
    case TREQ_ACCESS: break;
    default: fatal(TREQ_FATAL_STATE, e->state, SYS_HERE());
    }
    if (granted == 0) {
        finish_head(TREQ_RESULT_REFUSED);
        return;
    }
    if (e->request->format == TREQ_FORMAT_TSBK) {
        send_single_block(*e->request);
        e->state = TREQ_IN_CP;
        return;
    }
    if (!send_through_sap(*e)) {
        t2_start(kSapRetryMs);  // the SAP is busy: try again, without using an attempt
        return;
    }
    e->state = TREQ_IN_SAP;
}

void on_tx_done(void) {
    RequestQueueEntry *e = head();
    if (e == nullptr) {
        evlog_record(TREQ_EVLOG_REPORT_IDLE, SYS_HERE(), 1, 0);
        return;
    }
    if (e->retries_left != 0) {
        --e->retries_left;
    }
    if (e->state == TREQ_DISCARDED) {
        discard_head();
        return;
    }
    if (e->request == nullptr || e->request->await_answer == 0) {
        finish_head(TREQ_RESULT_TRANSMITTED);
        return;
    }
    e->state = TREQ_WAITING;
    t1_start(g.answer_wait_ms);
}

void on_tx_failed(void) {
    RequestQueueEntry *e = head();
    if (e == nullptr) {
        evlog_record(TREQ_EVLOG_REPORT_IDLE, SYS_HERE(), 0, 0);
        return;
    }
    if (e->state == TREQ_DISCARDED) {
        discard_head();
        return;
    }
    e->state = TREQ_WAITING;
    t1_start(kRetryShortMs);
}

void on_t1(void) {
    RequestQueueEntry *e = head();
    if (e == nullptr) {
        return;
    }
    if (e->attempts != 0) {
        --e->attempts;
    }
    if (e->attempts != 0 && e->retries_left != 0) {
        trunk_post_request_outcome(0);
        start_head();
        return;
    }
    trunk_post_request_outcome(e->request != nullptr ? e->request->failure_class : 0);
    finish_head(TREQ_RESULT_GAVE_UP);
}

void on_t2(void) { request_access(); }

// Tunnelling: the single block becomes a 14-byte body behind a unit identity.
void tunnel_convert(OutboundRequest &r, u32 identity, bool mode) {
    if (r.format != TREQ_FORMAT_TSBK) {
        return;
    }
    u16 octets[10];
    std::memcpy(octets, r.payload, sizeof octets);
    r.opcode = static_cast<u16>(octets[0] & 0x3F);
    r.mfid = static_cast<u16>(octets[1] & 0xFF);
    r.payload[0] = static_cast<u16>(identity >> 16 & 0xFF);
    r.payload[1] = static_cast<u16>(identity >> 8 & 0xFF);
    r.payload[2] = static_cast<u16>(identity & 0xFF);
    r.payload[3] = 0x0F;
    for (u32 i = 0; i < 10; ++i) {
        r.payload[4 + i] = static_cast<u16>(octets[i] & 0xFF);
    }
    r.length = 14;
    r.format = mode ? TREQ_FORMAT_EXTENDED : TREQ_FORMAT_MBT_MODE1;
    r.mfid = MAKER_MFID;
}

void enqueue_task(void *payload) {
    auto *n = static_cast<QueueNode *>(mem_alloc(sizeof(QueueNode)));
    std::memcpy(&n->entry, payload, sizeof n->entry);
    n->next = nullptr;
    OutboundRequest *r = n->entry.request;
    u32 identity = 0;
    if (ops().tunnel_mode(&identity) != 0 && identity != 0) {
        tunnel_convert(*r, identity, true);
    } else if (ops().tunnel_own() != 0) {
        tunnel_convert(*r, ops().working_unit_id(), false);
    }
    if (g.head == nullptr) {
        g.head = n;
        start_head();
        return;
    }
    RequestQueueEntry &h = g.head->entry;
    if (h.request != nullptr && (h.state == TREQ_WAITING || h.state == TREQ_ACCESS) &&
        h.request->access_priority != 0 && r->access_priority == 0) {
        // A request that needs no access goes before one still waiting for it.
        treq_access_release();
        h.state = TREQ_WAITING;
        t2_stop();
        t1_stop();
        n->next = g.head;
        g.head = n;
        start_head();
        return;
    }
    QueueNode *tail = g.head;
    while (tail->next != nullptr) {
        tail = tail->next;
    }
    tail->next = n;
}

void done_task(void *payload) {
    u32 sequence;
    std::memcpy(&sequence, payload, sizeof sequence);
    if (g.head == nullptr) {
        return;
    }
    if (g.head->entry.sequence != sequence) {
        for (QueueNode *p = g.head; p->next != nullptr; p = p->next) {
            if (p->next->entry.sequence == sequence) {
                QueueNode *n = p->next;
                p->next = n->next;
                free_node(n);
                return;
            }
        }
        return;
    }
    RequestQueueEntry &e = g.head->entry;
    if (e.retries_left < g.retries) {
        trunk_post_request_outcome(3);
    }
    switch (e.state) {
    case TREQ_IN_SAP: e.state = TREQ_DISCARDED; break;
    case TREQ_IN_CP: {
        e.state = TREQ_DISCARDED;
        u8 one = 1;
        cp_isp_stop(&one);
        break;
    }
    case TREQ_ACCESS: discard_head(); break;
    default:
        t2_stop();
        t1_stop();
        discard_head();
        break;
    }
}

void answer_task(void *payload) {
    const auto *m = static_cast<const SignallingMessage *>(payload);
    RequestQueueEntry *e = head();
    if (e == nullptr || e->request == nullptr) {
        return;
    }
    const OutboundRequest &r = *e->request;
    u32 mfid = r.mfid;
    u32 opcode = r.opcode;
    if (r.format == TREQ_FORMAT_TSBK) {
        mfid = r.payload[1] & 0xFF;
        opcode = r.payload[0] & 0x3F;
    }
    if ((m->key >> 8 & 0xFF) == mfid && ops().trunk_link_ready() != 0 &&
        m->payload.response.service_type == opcode) {
        t1_start(g.ack_wait_ms);
    }
}

// The registry's callback (CP task): the whole message goes to the PERS task.
void on_answer_forward(const SignallingMessage *m) {
    if (m == nullptr) {
        evlog_record(TREQ_EVLOG_ANSWER_NULL, SYS_HERE(), 0, 0);
        return;
    }
    treq_on_answer_forward_copy(m);
}

void register_answers(void) {
    if (g_registered.exchange(1) != 0) {
        return;
    }
    const u16 user = sig_alloc_user();
    if (sig_register_handler(on_answer_forward, 0x0020, user) == 0) {
        evlog_record(TREQ_EVLOG_REGISTER, SYS_HERE(), 0x0020, 0);
    }
    if (sig_register_handler(on_answer_forward, sig_maker_key(0x20), user) == 0) {
        evlog_record(TREQ_EVLOG_REGISTER, SYS_HERE(), sig_maker_key(0x20), 0);
    }
}

template <class T>
void post_value(MsgCallFn fn, const T &value) {
    void *p = msg_alloc_call(TASK_PERS, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    msg_post(TASK_PERS);
}

}  // namespace

// ---- builders' side ----------------------------------------------------------------------------

OutboundRequest *treq_new_request(u32 opcode, u32 mfid, u8 await_answer, u32 access_priority) {
    auto *r = static_cast<OutboundRequest *>(mem_alloc(sizeof(OutboundRequest)));
    std::memset(r, 0, sizeof *r);
    r->opcode = static_cast<u16>(opcode & 0x3F);
    r->mfid = static_cast<u16>(mfid & 0xFF);
    r->await_answer = await_answer;
    r->access_priority = access_priority;
    r->tx_flag = 1;
    r->length = 10;
    r->payload[0] = static_cast<u16>(0x80 | (opcode & 0x3F));
    r->payload[1] = static_cast<u16>(mfid & 0xFF);
    return r;
}

u32 treq_target_on_site(u16 system_id, u32 wacn, u16 target_system_id, u32 target_wacn) {
    const u16 site_system = trunk_get_site_system_id();
    const u32 site_wacn = trunk_get_site_wacn();
    return system_id == site_system && wacn == site_wacn && target_system_id == site_system &&
                   target_wacn == site_wacn
               ? 1
               : 0;
}

u32 treq_enqueue_new(OutboundRequest *request, TreqCallback callback) {
    if (request == nullptr || request->length == 0) {
        fatal(TREQ_FATAL_EMPTY, 0, SYS_HERE());
    }
    register_answers();
    u32 sequence;
    {
        KSchedGuard lock;
        sequence = g_sequence.load();
        u32 next = sequence + 1;
        if (next == 0) {
            next = 1;
        }
        g_sequence.store(next);
    }
    RequestQueueEntry e{request, static_cast<u8>(TREQ_ATTEMPTS), g.retries, sequence, TREQ_WAITING,
                        callback};
    void *p = msg_alloc_call(TASK_PERS, enqueue_task, sizeof e);
    std::memcpy(p, &e, sizeof e);
    msg_post(TASK_PERS);
    return sequence;
}

void mfr_post_request_done(const u32 *sequence) {
    if (sequence == nullptr || *sequence == 0) {
        return;
    }
    post_value(done_task, *sequence);
}

// ---- call control's side -------------------------------------------------------------------

u32 treq_is_busy(void) { return g.head != nullptr ? 1 : 0; }

void treq_set_retry_params(u8 retries, u16 answer_wait_ms, u16 ack_wait_ms) {
    if (retries == 0) {
        evlog_record(TREQ_EVLOG_RETRIES_ZERO, SYS_HERE(), 0, 0);
        retries = 1;
    }
    g.retries = retries;
    g.answer_wait_ms = answer_wait_ms;
    g.ack_wait_ms = ack_wait_ms;
}

void treq_post_slot_time(const u32 *ms) {
    post_value(
        [](void *p) {
            u32 v;
            std::memcpy(&v, p, sizeof v);
            g.slot_ms = v < TREQ_MIN_SLOT_MS ? TREQ_MIN_SLOT_MS : v;
        },
        *ms);
}

void treq_post_holdoff(const u64 *time_ms) {
    post_value(
        [](void *p) {
            u64 v;
            std::memcpy(&v, p, sizeof v);
            g.holdoff_until = v;
        },
        *time_ms);
}

void treq_post_tx_done(u32) { msg_post_call(TASK_PERS, [](void *) { on_tx_done(); }); }
void treq_post_tx_failed(u32) { msg_post_call(TASK_PERS, [](void *) { on_tx_failed(); }); }

void treq_on_sap_event(ByteBuffer *unit, u32 result) {
    if (unit == nullptr) {
        evlog_record(TREQ_EVLOG_SAP_NULL, SYS_HERE(), result, 0);
    } else {
        bbuf_free(unit);
    }
    if (head() == nullptr) {
        // A late event of a request that has already left: nothing to report it to.
        evlog_record(TREQ_EVLOG_SAP_IDLE, SYS_HERE(), result, 0);
        return;
    }
    pdnet_sap_close(TREQ_SAP, g.open_sap_mfid);
    if (result == PDNET_SENT) {
        on_tx_done();
    } else {
        on_tx_failed();
    }
}

void treq_on_answer_forward_copy(const void *message92) {
    void *p = msg_alloc_call(TASK_PERS, answer_task, sizeof(SignallingMessage));
    std::memcpy(p, message92, sizeof(SignallingMessage));
    msg_post(TASK_PERS);
}

// ---- application services ------------------------------------------------------------------

void treq_set_app_ops(const TreqAppOps &o) {
    g_ops = o;
    fill_defaults(g_ops);
}
const TreqAppOps &treq_app_ops(void) { return ops(); }

// ---- tests -------------------------------------------------------------------------------------

TreqView treq_view(void) {
    TreqView v{};
    for (QueueNode *n = g.head; n != nullptr; n = n->next) {
        ++v.entries;
    }
    if (g.head != nullptr) {
        v.head_sequence = g.head->entry.sequence;
        v.head_state = g.head->entry.state;
        v.head_attempts = g.head->entry.attempts;
        v.head_retries_left = g.head->entry.retries_left;
    }
    v.slot_ms = g.slot_ms;
    v.retries = g.retries;
    v.answer_wait_ms = g.answer_wait_ms;
    v.ack_wait_ms = g.ack_wait_ms;
    return v;
}

void treq_reset_for_tests(void) {
    while (g.head != nullptr) {
        QueueNode *n = g.head;
        g.head = n->next;
        free_node(n);
    }
    t1_stop();
    t2_stop();
    if (g_tmr.t1 != nullptr) {
        tmr_delete(&g_tmr.t1);
    }
    if (g_tmr.t2 != nullptr) {
        tmr_delete(&g_tmr.t2);
    }
    g = Queue{};
    g_sequence = 1;
    g_registered = 0;
    g_ops = TreqAppOps{};
    treq_access_reset_for_tests();
}

void treq_set_sequence_for_tests(u32 next) { g_sequence = next; }

bool treq_head_request_for_tests(OutboundRequest *out) {
    if (g.head == nullptr || g.head->entry.request == nullptr) {
        return false;
    }
    *out = *g.head->entry.request;
    return true;
}
