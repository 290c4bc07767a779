// p25sig/pdata/pdch_api.cpp: the packet-data access pipeline: the two client slots, the queue of
// access requests (radio access, data connection, link) and the queue of releases (link,
// connection, radio access), driven by the stages' reports.
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "p25sig/pdata/pdch.h"
#include "p25sig/pdata/pdch_conn.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

struct AccessEntry {
    AccessEntry *prev;
    AccessEntry *next;
    u32 state;  // 1 radio access, 2 data connection, 3 link, 4 done
    u32 kind;   // 1 client request, 2 unsolicited grant
    PdchEntryParams params;
};
struct ReleaseEntry {
    ReleaseEntry *prev;
    ReleaseEntry *next;
    u32 state;  // 1 link closing, 2 connection stopping, 3 radio access releasing, 4 done
    u32 kind;
    u32 a;  // kind 1: slot; kind 4: local; kind 5: mode
    u32 b;  // kind 1: value; kind 5: flag
};

constexpr u32 kGrantHandles = 8;
struct GrantHandle {
    u8 used;
    u8 generation;
    PdchGrantAnswer answer;
    u32 value;
};

struct Pipeline {
    KMutex mutex;
    const PdchClientOps *slots[2];
    u8 ready[2];
    AccessEntry *access_head;
    AccessEntry *access_tail;
    ReleaseEntry *release_head;
    ReleaseEntry *release_tail;
    GrantHandle grants[kGrantHandles];
    u8 client_releasing;  // a client's own release cancels its requests: no unused-link release
};
Pipeline g;
const PdchAppOps *g_app;

u32 app_value(u32 (*op)(void)) { return op != nullptr ? op() : 0; }

const PdchClientOps *slot_ops(u8 slot) {
    if (slot > 1) {
        return nullptr;
    }
    KMutexGuard lock(g.mutex);
    return g.slots[slot];
}
bool any_ready() { return g.ready[0] != 0 || g.ready[1] != 0; }

template <typename Entry>
void unlink(Entry *e, Entry *&head, Entry *&tail) {
    (e->prev != nullptr ? e->prev->next : head) = e->next;
    (e->next != nullptr ? e->next->prev : tail) = e->prev;
    mem_free(e);
}
template <typename Entry>
void append(Entry *e, Entry *&head, Entry *&tail) {
    e->prev = tail;
    e->next = nullptr;
    (tail != nullptr ? tail->next : head) = e;
    tail = e;
}
// The first entry in a state; the stages' reports change an entry's state before acting on it,
// so a scan that starts again from the head never takes an entry twice.
AccessEntry *first_access(u32 state) {
    for (AccessEntry *e = g.access_head; e != nullptr; e = e->next) {
        if (e->state == state) {
            return e;
        }
    }
    return nullptr;
}
ReleaseEntry *first_release(u32 state) {
    for (ReleaseEntry *e = g.release_head; e != nullptr; e = e->next) {
        if (e->state == state) {
            return e;
        }
    }
    return nullptr;
}

// ---- client callbacks ----------------------------------------------------------------------

void link_taken(u8 slot) {
    const PdchClientOps *ops = slot_ops(slot);
    if (ops != nullptr && ops->on_link_taken != nullptr) {
        ops->on_link_taken(&g);
    }
}
void link_down_all(u32 code) {
    for (u8 s = 0; s < 2; ++s) {
        const PdchClientOps *ops = slot_ops(s);
        if (ops != nullptr && ops->on_link_down != nullptr) {
            ops->on_link_down(&code);
        }
    }
}

// ---- access requests -------------------------------------------------------------------------

void add_release(u32 kind, u32 a, u32 b);

void complete_access(AccessEntry *e, bool success, u32 code) {
    e->state = 4;
    const u32 kind = e->kind;
    const PdchEntryParams p = e->params;
    unlink(e, g.access_head, g.access_tail);
    if (kind == 1 && p.form == 0) {
        const u8 slot = p.access.slot;
        g.ready[slot & 1] = success ? 1 : 0;
        PdchAccessResult r{};
        r.context = p.access.context;
        if (success) {
            if (g_app != nullptr) {
                r.data_flag = static_cast<u8>(app_value(g_app->data_flag) != 0);
                r.data_encrypted = static_cast<u8>(app_value(g_app->tx_encrypted_now) != 0);
                r.key_reference = app_value(g_app->tx_key_reference);
                r.notified_state = static_cast<u8>(app_value(g_app->notified_state_on) != 0);
            }
        } else {
            r.failed = 1;
            r.code = code;
        }
        const PdchClientOps *ops = slot_ops(slot);
        if (ops != nullptr && ops->on_access_result != nullptr) {
            ops->on_access_result(&r);
        }
        if (success) {
            link_taken(static_cast<u8>(slot ^ 1));
        }
    } else if (kind == 1) {
        const u8 slot = p.connect.slot;
        g.ready[slot & 1] = success ? 1 : 0;
        const PdchConnectResult r{p.connect.context, success ? 0u : 1u, success ? 0u : code};
        const PdchClientOps *ops = slot_ops(slot);
        if (ops != nullptr && ops->on_connect_result != nullptr) {
            ops->on_connect_result(&r);
        }
        if (success) {
            pdch_notify_link_taken_all();
        }
    } else if (success) {
        pdch_notify_link_taken_all();
    }
    if (!success && !any_ready() && code != PDCH_FAIL_ABORTED && g.client_releasing == 0) {
        add_release(PDCH_REL_UNUSED, 0, 0);
    }
}

void complete_release(ReleaseEntry *e);

void add_access(u32 kind, const PdchEntryParams *params) {
    while (ReleaseEntry *r = g.release_head) {
        if (r->state == 0) {
            fatal(PDCH_FATAL_STATE, r->kind, SYS_HERE());
        }
        if (r->state == 4) {
            break;  // being completed further up the stack
        }
        complete_release(r);
    }
    auto *e = static_cast<AccessEntry *>(mem_alloc(sizeof(AccessEntry)));
    if (e == nullptr) {
        evlog_record(PDCH_EVLOG_NO_MEMORY, SYS_HERE(), 1, 0);
        return;
    }
    std::memset(e, 0, sizeof *e);
    e->state = 1;
    e->kind = kind;
    e->params = *params;
    append(e, g.access_head, g.access_tail);
    pdch_access_request();
}

void abort_all(u32 code) {
    for (;;) {
        AccessEntry *e = g.access_head;
        while (e != nullptr && e->state == 4) {
            e = e->next;
        }
        if (e == nullptr) {
            return;
        }
        if (e->state == 0) {
            fatal(PDCH_FATAL_STATE, e->kind, SYS_HERE());
        }
        complete_access(e, false, code);
    }
}

// ---- releases --------------------------------------------------------------------------------

u32 down_code(const ReleaseEntry *e) {
    switch (e->kind) {
    case PDCH_REL_CLIENT: return PDCH_DOWN_CLIENT;
    case PDCH_REL_CONN_LOST: return PDCH_DOWN_CONN_LOST;
    case PDCH_REL_LINK_LOST: return PDCH_DOWN_LINK_LOST;
    case PDCH_REL_ACCESS_TAKEN: return PDCH_DOWN_ACCESS_TAKEN;
    case PDCH_REL_ENDED: return e->a == 1 ? PDCH_DOWN_ENDED_LINK : PDCH_DOWN_ENDED_TRUNKED;
    case PDCH_REL_UNUSED: return PDCH_DOWN_UNUSED;
    default:
        evlog_record(PDCH_EVLOG_RELEASE_KIND, SYS_HERE(), e->kind, 0);
        return PDCH_DOWN_UNUSED;
    }
}

void complete_release(ReleaseEntry *e) {
    e->state = 4;
    pdch_access_release_if_active();
    const u32 kind = e->kind;
    const u32 a = e->a;
    const u32 b = e->b;
    const u32 code = down_code(e);
    unlink(e, g.release_head, g.release_tail);
    if (kind == PDCH_REL_CLIENT) {
        const PdchClientOps *ops = slot_ops(static_cast<u8>(a));
        if (ops != nullptr && ops->on_release_done != nullptr) {
            ops->on_release_done(&b);
        }
    }
    link_down_all(code);
}

void add_release(u32 kind, u32 a, u32 b) {
    if (kind == PDCH_REL_CLIENT) {
        const u8 slot = static_cast<u8>(a & 1);
        g.ready[slot] = 0;
        g.client_releasing = 1;
        pdch_cancel_slot_requests(slot);
        g.client_releasing = 0;
        if (g.ready[slot ^ 1] != 0) {
            const PdchClientOps *ops = slot_ops(slot);
            if (ops != nullptr && ops->on_release_done != nullptr) {
                ops->on_release_done(&b);
            }
            return;
        }
    }
    abort_all(PDCH_FAIL_ABORTED);
    auto *e = static_cast<ReleaseEntry *>(mem_alloc(sizeof(ReleaseEntry)));
    if (e == nullptr) {
        evlog_record(PDCH_EVLOG_NO_MEMORY, SYS_HERE(), 2, kind);
        return;
    }
    std::memset(e, 0, sizeof *e);
    e->state = 1;
    e->kind = kind;
    e->a = a;
    e->b = b;
    append(e, g.release_head, g.release_tail);
    switch (kind) {
    case PDCH_REL_LINK_LOST:
    case PDCH_REL_ACCESS_TAKEN: pdch_link_close(0); return;
    case PDCH_REL_ENDED:
        if (a == 0) {
            pdch_link_close(b);
        } else if (a == 1) {
            pdch_link_suspend(b);
        } else {
            fatal(PDCH_FATAL_STATE, a, SYS_HERE());
        }
        return;
    default: pdch_link_close(1); return;
    }
}

// The end of a connection or link, or the loss of the link: on a conventional bare link request
// only the link is told to resume.
void ended(u32 lost_kind) {
    if (pdch_conn_trunked() != 0) {
        if (lost_kind != 0) {
            add_release(lost_kind, 0, 0);
        } else if (pdch_conn_suspend_on_end() != 0) {
            add_release(PDCH_REL_ENDED, 1, 0);
        } else {
            add_release(PDCH_REL_ENDED, 0, 1);
        }
        return;
    }
    if (pdch_conn_is_bare_link() != 0) {
        pdch_link_resume_command();
        return;
    }
    if (lost_kind != 0) {
        add_release(lost_kind, 0, 0);
    } else {
        add_release(PDCH_REL_ENDED, 0, 1);
    }
}

// ---- stage reports ---------------------------------------------------------------------------

void access_granted(void) {
    while (AccessEntry *e = first_access(1)) {
        e->state = 2;
        pdch_conn_start(e->kind, &e->params);
    }
}
void access_refused(const PdchConnFailure *) {
    while (AccessEntry *e = first_access(1)) {
        complete_access(e, false, PDCH_FAIL_REFUSED);
    }
}
void conn_up(void) {
    while (AccessEntry *e = first_access(2)) {
        e->state = 3;
        pdch_link_open();
    }
}
u32 mapped_code(const PdchConnFailure *f) {
    switch (f->cls) {
    case 0: return f->code <= 1 ? PDCH_FAIL_REFUSED : f->code == 2 ? PDCH_FAIL_GRANT_REFUSED : PDCH_FAIL_OTHER;
    case 1:
        switch (f->code) {
        case 3: return PDCH_FAIL_DENIED;
        case 4: return PDCH_FAIL_GRANT_REFUSED;
        case 0:
        case 1:
        case 2:
        case 5: return PDCH_FAIL_REFUSED;
        default: return PDCH_FAIL_OTHER;
        }
    case 2: return f->code == 0 ? PDCH_FAIL_DENIED : PDCH_FAIL_OTHER;
    default: fatal(PDCH_FATAL_STATE, f->cls, SYS_HERE());
    }
}
void conn_failed(const PdchConnFailure *failure) {
    const PdchConnFailure f = failure != nullptr ? *failure : PdchConnFailure{2, 1};
    while (AccessEntry *e = first_access(2)) {
        complete_access(e, false, mapped_code(&f));
    }
}
void link_open(void) {
    while (AccessEntry *e = first_access(3)) {
        complete_access(e, true, 0);
    }
}
void link_failed(const PdchConnFailure *) {
    while (AccessEntry *e = first_access(3)) {
        complete_access(e, false, PDCH_FAIL_OTHER);
    }
}

void link_closed(void) {
    while (ReleaseEntry *e = first_release(1)) {
        e->state = 2;
        pdch_conn_stop(e->kind, e->kind == PDCH_REL_ACCESS_TAKEN ? e->a : 0);
    }
}
void conn_stopped(void) {
    while (ReleaseEntry *e = first_release(2)) {
        e->state = 3;
        pdch_access_on_stopped();
    }
}
void access_released(void) {
    while (ReleaseEntry *e = first_release(3)) {
        complete_release(e);
    }
}
void any_ended(void) { ended(0); }
void link_lost(u32) { ended(PDCH_REL_LINK_LOST); }
void conn_lost(u32) { add_release(PDCH_REL_CONN_LOST, 0, 0); }
void access_taken(u32 local) { add_release(PDCH_REL_ACCESS_TAKEN, local, 0); }

const PdchStageAccessOps kAccessSide{access_granted, access_refused};
const PdchStageAccessOps kConnSide{conn_up, conn_failed};
const PdchStageAccessOps kLinkSide{link_open, link_failed};
const PdchStageReleaseOps kAccessRelease{access_released, any_ended, access_taken};
const PdchStageReleaseOps kConnRelease{conn_stopped, any_ended, conn_lost};
const PdchStageReleaseOps kLinkRelease{link_closed, any_ended, link_lost};

// ---- posted operations -----------------------------------------------------------------------

enum : u32 { kOpAccess = 1, kOpRelease, kOpReady, kOpConnect, kOpMask, kOpGrant };

const PdchClientOps *registered(u8 slot, u32 op) {
    const PdchClientOps *ops = slot_ops(slot);
    if (ops == nullptr) {
        evlog_record(PDCH_EVLOG_UNREGISTERED, SYS_HERE(), slot, op);
    }
    return ops;
}

struct SlotWords {
    u8 slot;
    u32 w1;
    u32 w2;
    u32 w3;
};

void run_access(void *payload) {
    PdchEntryParams p{};
    std::memcpy(&p.access, payload, sizeof p.access);
    if (registered(p.access.slot, kOpAccess) != nullptr) {
        p.form = 0;
        add_access(1, &p);
    }
}
void run_release(void *payload) {
    SlotWords w;
    std::memcpy(&w, payload, sizeof w);
    if (registered(w.slot, kOpRelease) != nullptr) {
        add_release(PDCH_REL_CLIENT, w.slot, w.w1);
    }
}
void run_ready(void *payload) {
    SlotWords w;
    std::memcpy(&w, payload, sizeof w);
    if (registered(w.slot, kOpReady) != nullptr && w.w1 != 0) {
        g.ready[w.slot] = 1;
    }
}
void run_connect(void *payload) {
    PdchEntryParams p{};
    std::memcpy(&p.connect, payload, sizeof p.connect);
    const PdchClientOps *ops = registered(p.connect.slot, kOpConnect);
    if (ops == nullptr) {
        return;
    }
    if (p.connect.operation == 0) {
        p.form = 1;
        add_access(1, &p);
    } else if (p.connect.operation == 1) {
        pdch_link_resume_command();
        const PdchConnectResult r{p.connect.context, 0, 0};
        if (ops->on_connect_result != nullptr) {
            ops->on_connect_result(&r);
        }
    } else {
        fatal(PDCH_FATAL_PARAM, p.connect.operation, SYS_HERE());
    }
}
void run_mask(void *payload) {
    SlotWords w;
    std::memcpy(&w, payload, sizeof w);
    const PdchClientOps *ops = registered(w.slot, kOpMask);
    if (ops == nullptr) {
        return;
    }
    if (w.w2 != 0) {
        fatal(PDCH_FATAL_PARAM, w.w2, SYS_HERE());
    }
    pdch_set_data_access_mask(static_cast<u16>(w.w3));
    const PdchMaskResult r{w.w1, 0, 0};
    if (ops->on_mask_result != nullptr) {
        ops->on_mask_result(&r);
    }
}
void run_grant_answer(void *payload) {
    SlotWords w;
    std::memcpy(&w, payload, sizeof w);
    if (registered(w.slot, kOpGrant) == nullptr) {
        return;
    }
    const u32 index = w.w1 & 0xFF;
    const u32 generation = (w.w1 >> 8) & 0xFF;
    if (index >= kGrantHandles || g.grants[index].used == 0 ||
        g.grants[index].generation != generation) {
        evlog_record(PDCH_EVLOG_UNREGISTERED, SYS_HERE(), w.slot, w.w1);
        return;
    }
    GrantHandle h = g.grants[index];
    g.grants[index].used = 0;
    h.answer(w.slot, w.w2, h.value);
}

void post_words(MsgCallFn fn, u8 slot, u32 w1, u32 w2, u32 w3) {
    const SlotWords w{slot, w1, w2, w3};
    void *p = msg_alloc_call(TASK_PERS, fn, sizeof w);
    std::memcpy(p, &w, sizeof w);
    msg_post(TASK_PERS);
}

void free_queues(void) {
    while (g.access_head != nullptr) {
        unlink(g.access_head, g.access_head, g.access_tail);
    }
    while (g.release_head != nullptr) {
        unlink(g.release_head, g.release_head, g.release_tail);
    }
}

void teardown(void *) {
    {
        KMutexGuard lock(g.mutex);
        if (g.slots[0] != nullptr || g.slots[1] != nullptr) {
            return;
        }
    }
    pdch_link_unregister();
    pdch_conn_close();
    pdch_access_unregister();
    free_queues();
    pdch_access_reset();
    pdch_link_reset();
    pdch_conn_reset();
    pdch_site_reset();
    std::memset(g.grants, 0, sizeof g.grants);
}

// A grant from the air with no client registered (the last one left while it was on its way) has
// nobody to serve: recorded and dropped.
void run_grant_request(void *) {
    {
        KMutexGuard lock(g.mutex);
        if (g.slots[0] == nullptr && g.slots[1] == nullptr) {
            evlog_record_input(PDCH_EVLOG_UNREGISTERED, SYS_HERE(), 0xFF, 2);
            return;
        }
    }
    PdchEntryParams p{};
    add_access(2, &p);
}

void reset_all(void) {
    free_queues();
    g.slots[0] = g.slots[1] = nullptr;
    g.ready[0] = g.ready[1] = 0;
    std::memset(g.grants, 0, sizeof g.grants);
    pdch_access_reset();
    pdch_conn_reset();
    pdch_link_reset();
    pdch_access_install(&kAccessSide, &kAccessRelease);
    pdch_conn_install(&kConnSide, &kConnRelease);
    pdch_link_install(&kLinkSide, &kLinkRelease);
}

}  // namespace

void pdch_set_app_ops(const PdchAppOps *ops) { g_app = ops; }
u32 pdch_app_on_control_channel(void) {
    return g_app != nullptr ? app_value(g_app->on_control_channel) : 0;
}

u8 pdch_register(const PdchClientOps *ops, u8 *slot) {
    *slot = 0xFF;
    KMutexGuard lock(g.mutex);
    const bool first = g.slots[0] == nullptr && g.slots[1] == nullptr;
    u8 s;
    if (g.slots[0] == nullptr) {
        s = 0;
    } else if (g.slots[1] == nullptr) {
        s = 1;
    } else {
        evlog_record(PDCH_EVLOG_SLOTS_FULL, SYS_HERE(), 0, 0);
        return 0;
    }
    g.slots[s] = ops;
    if (first) {
        pdch_conn_open();
        pdch_access_mark_registered();
        if (pdch_link_register() == 0) {
            g.slots[s] = nullptr;
            evlog_record(PDCH_EVLOG_LINK_USER, SYS_HERE(), s, 0);
            return 0;
        }
    }
    *slot = s;
    return 1;
}

void pdch_deregister(u8 slot) {
    {
        KMutexGuard lock(g.mutex);
        if (slot > 1) {
            evlog_record(PDCH_EVLOG_BAD_SLOT, SYS_HERE(), slot, 0);
            return;
        }
        g.slots[slot] = nullptr;
        g.ready[slot] = 0;
    }
    msg_post_call(TASK_PERS, teardown);
}

void pdch_post_access_request(const PdchAccessParams *request) {
    void *p = msg_alloc_call(TASK_PERS, run_access, sizeof *request);
    std::memcpy(p, request, sizeof *request);
    msg_post(TASK_PERS);
}
void pdch_post_release(u8 slot, u32 value) { post_words(run_release, slot, value, 0, 0); }
void pdch_post_ready(u8 slot, u8 flag) { post_words(run_ready, slot, flag, 0, 0); }
void pdch_post_connect(const PdchConnectParams *request) {
    void *p = msg_alloc_call(TASK_PERS, run_connect, sizeof *request);
    std::memcpy(p, request, sizeof *request);
    msg_post(TASK_PERS);
}
void pdch_post_set_mask(u8 slot, u32 context, u32 zero, u16 mask) {
    post_words(run_mask, slot, context, zero, mask);
}
void pdch_post_grant_request(void) { msg_post_call(TASK_PERS, run_grant_request); }
void pdch_post_grant_answer(u8 slot, u32 handle, u32 refused) {
    post_words(run_grant_answer, slot, handle, refused, 0);
}

void pdch_ask_grant_check(u8 slot, u32 kind, u8 service_options, PdchGrantAnswer answer,
                          u32 value) {
    (void)slot;  // the consent is always asked of client slot 0
    u32 index = 0;
    while (index < kGrantHandles && g.grants[index].used != 0) {
        ++index;
    }
    const PdchClientOps *ops = slot_ops(0);
    if (index == kGrantHandles || ops == nullptr || ops->on_grant_check == nullptr) {
        evlog_record(PDCH_EVLOG_NO_MEMORY, SYS_HERE(), 3, index);
        answer(0, 1, value);
        return;
    }
    GrantHandle &h = g.grants[index];
    h.used = 1;
    h.generation = static_cast<u8>(h.generation + 1);
    h.answer = answer;
    h.value = value;
    const PdchGrantCheck check{(static_cast<u32>(h.generation) << 8) | index, kind, service_options};
    ops->on_grant_check(&check);
}

void pdch_notify_link_taken_others(u8 slot) { link_taken(static_cast<u8>((slot & 1) ^ 1)); }
void pdch_notify_link_taken_all(void) {
    link_taken(0);
    link_taken(1);
}
void pdch_notify_link_down(u32 code) { link_down_all(code); }
void pdch_notify_registration_changed(void) {
    for (u8 s = 0; s < 2; ++s) {
        const PdchClientOps *ops = slot_ops(s);
        if (ops != nullptr && ops->on_registration_changed != nullptr) {
            ops->on_registration_changed(&g);
        }
    }
}
void pdch_notify_link_event(u32 value) {
    for (u8 s = 0; s < 2; ++s) {
        const PdchClientOps *ops = slot_ops(s);
        if (ops != nullptr && ops->on_link_event != nullptr) {
            ops->on_link_event(&value);
        }
    }
}
void pdch_notify_dac_complete(u8 slot, u32 context) {
    const PdchClientOps *ops = slot_ops(slot);
    if (ops != nullptr && ops->on_dac_complete != nullptr) {
        ops->on_dac_complete(&context);
    }
}
void pdch_notify_nsapi_query(u8 slot, u32 nsapi) {
    const PdchClientOps *ops = slot_ops(slot);
    if (ops != nullptr && ops->on_nsapi_query != nullptr) {
        ops->on_nsapi_query(&nsapi);
    }
}
void pdch_notify_ready_end(void) {
    for (u8 s = 0; s < 2; ++s) {
        const PdchClientOps *ops = slot_ops(s);
        const u32 slot = s;
        if (ops != nullptr && ops->on_ready_end != nullptr) {
            ops->on_ready_end(&slot);
        }
    }
}

void pdch_cancel_slot_requests(u8 slot) {
    for (;;) {
        AccessEntry *e = g.access_head;
        while (e != nullptr) {
            if (e->kind == 1 && e->state != 4) {
                if (e->params.form > 1) {
                    fatal(PDCH_FATAL_PARAM, e->params.form, SYS_HERE());
                }
                const u8 s = e->params.form == 0 ? e->params.access.slot : e->params.connect.slot;
                if (s == slot) {
                    break;
                }
            }
            e = e->next;
        }
        if (e == nullptr) {
            return;
        }
        complete_access(e, false, PDCH_FAIL_OTHER);
    }
}

namespace {
bool g_api_started = false;
}  // namespace

void pdch_api_init(void) {
    kmutex_init(&g.mutex);
    reset_all();
    g_api_started = true;
}
bool pdch_api_started(void) { return g_api_started; }

PdchView pdch_view(void) {
    PdchView v{};
    for (AccessEntry *e = g.access_head; e != nullptr; e = e->next) {
        ++v.access_requests;
    }
    for (ReleaseEntry *e = g.release_head; e != nullptr; e = e->next) {
        ++v.releases;
    }
    KMutexGuard lock(g.mutex);
    for (u8 s = 0; s < 2; ++s) {
        v.slot_used[s] = g.slots[s] != nullptr ? 1 : 0;
        v.ready[s] = g.ready[s];
    }
    return v;
}

void pdch_reset_for_tests(void) {
    if (g.mutex.magic == 0) {
        kmutex_init(&g.mutex);
    }
    reset_all();
    g_app = nullptr;
}
