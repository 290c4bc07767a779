// services/sreq.cpp: the service-request manager.
//
// State (PERS task only): the queue of waiting requests, ordered by priority class then
// arrival; the stack of started requests, whose top slot holds the active request (or is empty);
// the call state. Callbacks may re-enter the manager: the starting, ending and ended flags keep
// a request from being started or ended twice.
#include "services/sreq.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"

namespace {

// Kinds 1..10, 31, 11..30, 32..47 (looked up by kind, so the order only matters to the search).
constexpr ServiceKindRow KIND_TABLE[SREQ_KIND_COUNT] = {
    {1, 3, 0x00, 0},   {2, 1, 0x03, 4},   {3, 1, 0x03, 4},   {4, 1, 0x03, 5},
    {5, 1, 0x01, 5},   {6, 1, 0x03, 5},   {7, 2, 0x10, 5},   {8, 9, 0x00, 8},
    {9, 9, 0x03, 8},   {10, 1, 0x03, 5},  {31, 8, 0x8B, 8},  {11, 1, 0x03, 4},
    {12, 9, 0x03, 8},  {13, 1, 0x03, 4},  {14, 1, 0x03, 4},  {15, 1, 0x03, 4},
    {16, 1, 0x03, 4},  {17, 3, 0x03, 5},  {18, 3, 0x03, 5},  {19, 3, 0x03, 5},
    {20, 1, 0x03, 5},  {21, 3, 0x01, 5},  {22, 3, 0x01, 5},  {23, 5, 0x01, 5},
    {24, 3, 0x01, 5},  {25, 3, 0x01, 5},  {26, 3, 0x01, 5},  {27, 5, 0x01, 5},
    {28, 3, 0x09, 5},  {29, 3, 0x01, 5},  {30, 9, 0x01, 8},  {32, 3, 0x05, 5},
    {33, 3, 0x0B, 5},  {34, 3, 0x00, 5},  {35, 3, 0x01, 5},  {36, 3, 0x00, 5},
    {37, 3, 0x00, 5},  {38, 3, 0x00, 5},  {39, 3, 0x00, 5},  {40, 3, 0x00, 5},
    {41, 3, 0x00, 5},  {42, 3, 0x00, 4},  {43, 2, 0x10, 5},  {44, 10, 0x40, 0},
    {45, 10, 0x40, 0}, {46, 10, 0x40, 0}, {47, 3, 0x00, 5},
};

constexpr u32 KIND_NO_WAIT_EXEMPT = 31;  // its data request may wait below a higher one
constexpr u16 SYSTEM_KIND_NONE = 7;
constexpr u16 SYSTEM_KIND_CALL_LOCK = 6;
constexpr u16 NO_SELECTION = 0xFFFF;

struct Manager {
    ServiceRequest *stack[SREQ_STACK_SIZE];
    u8 top;
    ServiceRequest *queue[SREQ_QUEUE_SIZE];
    u32 count;
    u8 hook_installed;
    u32 call_state;  // 0 idle, 1 a call start noted
    u8 call_flag;
};

Manager m = {};
const SreqEnvironment *env = &sreq_radio_environment;
SreqCallStateListener call_listener = nullptr;

ServiceRequest *active(void) { return m.stack[m.top]; }

// The client record goes back to its client or to the heap, as the release slot answers.
void dispose_client(const ServiceOps &ops, void *client) {
    if (ops.release == nullptr || ops.release(client) != 0) mem_free(client);
}

void release(ServiceRequest *r) {
    dispose_client(r->ops, r->client);
    if (m.stack[m.top] == r) m.stack[m.top] = nullptr;
    mem_free(r);
}

void complete(ServiceRequest *r, u32 result) {
    r->result = result;
    r->data_handle = SREQ_NO_DATA_REQUEST;
    if (r->ops.complete != nullptr) r->ops.complete(r->word1, r->word2, r->client, result);
    release(r);
}

void drop(ServiceRequest *r) {
    if (r->ops.refused != nullptr) r->ops.refused(r->word1, r->word2, r->client);
    release(r);
}

void put_top(ServiceRequest *r) {
    if (ServiceRequest *old = m.stack[m.top]) release(old);
    m.stack[m.top] = r;
}

ServiceRequest *queue_take(u32 position) {
    ServiceRequest *r = m.queue[position];
    for (u32 i = position; i + 1 < m.count; ++i) m.queue[i] = m.queue[i + 1];
    m.count -= 1;
    m.queue[m.count] = nullptr;
    return r;
}

enum class Inserted { full, head, below };

Inserted queue_insert(ServiceRequest *r) {
    if (m.count == SREQ_QUEUE_SIZE) {
        complete(r, SREQ_RESULT_FAILED);
        return Inserted::full;
    }
    u32 at = 0;
    while (at < m.count && m.queue[at]->priority_class >= r->priority_class) ++at;
    for (u32 i = m.count; i > at; --i) m.queue[i] = m.queue[i - 1];
    m.queue[at] = r;
    m.count += 1;
    return at == 0 ? Inserted::head : Inserted::below;
}

template <typename Pred>
u8 drop_queued(Pred selected) {
    u8 found = 0;
    for (u32 i = 0; i < m.count;) {
        if (!selected(m.queue[i]->kind)) {
            ++i;
            continue;
        }
        found = 1;
        drop(queue_take(i));
    }
    return found;
}

bool kind_36_to_42_or_47(u32 kind) { return (kind >= 36 && kind <= 42) || kind == 47; }

void start_next_call(void *) { sreq_start_next(); }
void resume_bottom_call(void *) { sreq_resume_bottom(); }

void pop_or_next(void);
u8 check_preemption(void);

// A request on the top slot that cannot start is completed and the manager goes on, so the
// request below it (or the queue) is not left waiting for an unrelated submission.
void fail_start(u32 result) {
    ServiceRequest *r = active();
    m.stack[m.top] = nullptr;
    complete(r, result);
    pop_or_next();
}

u8 run_top(bool resume) {
    ServiceRequest *r = active();
    if (r == nullptr) return 0;
    r->starting = 0;
    if (resume) {
        if (r->pending_event != 0) {
            const u32 event = r->pending_event;
            r->pending_event = 0;
            if (sreq_end_active_on_event(event) != 0) return 1;
        }
    } else if (r->ops.start != nullptr) {
        r->ops.start(r->client, 0);
    }
    check_preemption();
    return 1;
}

void pop_or_next(void) {
    if (m.top > 0) {
        m.top -= 1;
        run_top(true);
    } else {
        env->post(start_next_call);
    }
}

const DataRequestOps DATA_OPS = {sreq_on_data_granted, sreq_on_data_ended, nullptr, nullptr,
                                 nullptr};

u8 access_result(u32 code) {
    ServiceRequest *r = active();
    if (r == nullptr) return 0;
    if (code == 2) return 1;
    if (code == 3 || code == 4) {
        fail_start(SREQ_RESULT_FAILED);
        return 0;
    }
    if (code == 1) r->flags |= SREQ_FLAG_DATA;
    if ((r->flags & SREQ_FLAG_DATA) == 0) {
        run_top(false);
        return 0;
    }
    u16 channel = SREQ_NO_CHANNEL;
    if (!env->channel_valid(r->channel, &channel)) {
        fail_start(SREQ_RESULT_BAD_CHANNEL);
        return 0;
    }
    DataRequestStatus status = {};
    if (env->get_data_status(&status) != 0 && status.priority > r->data_priority) {
        r->data_priority = status.priority;
    }
    const u32 answer = env->queue_data_request(
        r->data_priority, r->word1, r->word2, r->kind == KIND_NO_WAIT_EXEMPT ? 0 : 1,
        &r->data_handle, &DATA_OPS, channel, env->talkaround_on(channel),
        (r->flags & SREQ_FLAG_CLIENT_BYTE) != 0 ? 1 : 0);
    if (answer == 2) {
        if (active() == r) fail_start(SREQ_RESULT_FAILED);
        return 0;
    }
    return 1;
}

u32 consult_active(u32 reason, const ServiceRequest *newcomer) {
    const ServiceRequest *r = active();
    if (r == nullptr) return 0;
    // A request being ended (also one ended by an event whose end is still to be finished at
    // the bottom) lets nothing stack above it.
    if (r->ending != 0 || r->ended != 0 || r->starting != 0) return SREQ_ANSWER_WAIT;
    if (newcomer != nullptr && (newcomer->flags & SREQ_FLAG_STACKS) != 0) return SREQ_ANSWER_STACK;
    if (r->ops.consult == nullptr) return SREQ_ANSWER_WAIT;
    return r->ops.consult(reason, newcomer != nullptr ? newcomer->kind : 1, r->client);
}

u8 check_preemption(void) {
    if (m.count == 0) return 0;
    ServiceRequest *r = active();
    if (r == nullptr) return 1;
    ServiceRequest *head = m.queue[0];
    if (head->priority_class < r->priority_class && head->priority_class != 2) return 1;
    switch (consult_active(SREQ_CONSULT_NEWCOMER, head)) {
    case SREQ_ANSWER_STACK:
        // The consult callback may have changed the queue or the stack: act on what stands now.
        if (m.count == 0 || m.queue[0] != head || active() != r) return 1;
        if (m.top + 1u >= SREQ_STACK_SIZE) {
            evlog_record(SREQ_EVLOG_STACK_FULL, SYS_HERE(), head->kind, r->kind);
            return 1;
        }
        m.top += 1;
        if ((head->flags & SREQ_FLAG_INHERIT) != 0 && head->channel == r->channel) {
            head->flags &= ~(SREQ_FLAG_ACCESS | SREQ_FLAG_DATA);
        }
        sreq_start_next();
        return 1;
    case SREQ_ANSWER_REFUSE:
        if (m.count == 0 || m.queue[0] != head) return 1;
        drop(queue_take(0));
        return 0;
    case SREQ_ANSWER_END_ME:
        sreq_end_active_on_event(SREQ_EVENT_CONSULT_END);
        return 1;
    default:
        return 1;
    }
}

void finish(ServiceRequest *r) {
    r->data_handle = SREQ_NO_DATA_REQUEST;
    if ((r->flags & SREQ_FLAG_ACCESS) != 0) env->post_scan_request();
    m.stack[m.top] = nullptr;
    if (r->result != 0) {
        complete(r, r->result);
    } else {
        release(r);
    }
    pop_or_next();
}

void tell_call_state(void) {
    if (call_listener != nullptr) call_listener(m.call_state, m.call_flag);
}

}  // namespace

const ServiceKindRow *sreq_kind_row(u32 kind) {
    for (const ServiceKindRow &row : KIND_TABLE) {
        if (row.kind == kind) return &row;
    }
    return nullptr;
}

void sreq_init(void) { m = Manager{}; }

void sreq_set_environment(const SreqEnvironment *environment) {
    env = environment != nullptr ? environment : &sreq_radio_environment;
}

u8 sreq_submit(u16 channel, u32 kind, u32 word1, u32 word2, void *client, const ServiceOps *ops) {
    const ServiceOps copy = ops != nullptr ? *ops : ServiceOps{};
    if (m.hook_installed == 0) {
        env->install_selection_hook(sreq_selection_hook);
        m.hook_installed = 1;
    }
    const ServiceKindRow *row = sreq_kind_row(kind);
    if (row == nullptr) {
        if (copy.complete != nullptr) copy.complete(word1, word2, client, SREQ_RESULT_FAILED);
        dispose_client(copy, client);
        return 0;
    }
    auto *r = static_cast<ServiceRequest *>(mem_calloc(1, sizeof(ServiceRequest)));
    r->word1 = word1;
    r->word2 = word2;
    r->channel = channel;
    r->kind = kind;
    r->priority_class = row->priority_class;
    r->flags = row->flags;
    r->data_priority = row->data_priority;
    r->data_handle = SREQ_NO_DATA_REQUEST;
    r->client = client;
    r->ops = copy;
    if ((r->flags & SREQ_FLAG_EXCLUSIVE) != 0) {
        bool duplicate = active() != nullptr && active()->kind == kind;
        for (u32 i = 0; i < m.count && !duplicate; ++i) duplicate = m.queue[i]->kind == kind;
        if (duplicate) {
            drop(r);
            return 0;
        }
    }
    const Inserted where = queue_insert(r);
    if (active() == nullptr) return sreq_start_next();
    if (where == Inserted::head) return check_preemption();
    return 1;
}

u8 sreq_start_next(void) {
    if (active() != nullptr || m.count == 0) return 0;
    ServiceRequest *r = queue_take(0);
    put_top(r);
    r->starting = 1;
    if ((r->flags & SREQ_FLAG_ACCESS) == 0) return access_result(0);
    if (!env->channel_valid(r->channel, nullptr)) {
        fail_start(SREQ_RESULT_BAD_CHANNEL);
        return 0;
    }
    const u32 answer = env->request_access(r->channel, sreq_on_access_result, 0);
    if (answer == 2) return 1;
    if (active() != r) return 0;  // the access answer was delivered through the callback
    if (answer == 3 || answer == 4) {
        fail_start(SREQ_RESULT_FAILED);
        return 0;
    }
    return access_result(answer);
}

void sreq_on_access_result(u32 answer) {
    // Only a request that still waits for its start takes the answer: a request ended meanwhile
    // is gone, and one already running must not be started twice.
    const ServiceRequest *r = active();
    if (r == nullptr || r->starting == 0 || r->ending != 0) return;
    access_result(answer);
}

void sreq_on_data_granted(u32, u32, u32) {
    ServiceRequest *r = active();
    if (r == nullptr || r->starting == 0 || r->ending != 0) return;
    run_top(false);
}

void sreq_on_data_ended(u32 slot, u32 reason, u32, u32) {
    // The data request that failed must be the active request's: a suspended request's data
    // request failing does not end the request stacked above it.
    const ServiceRequest *r = active();
    if (r == nullptr) return;
    if (r->data_handle != slot && r->starting == 0) {
        evlog_record(SREQ_EVLOG_STALE_DATA_END, SYS_HERE(), slot, r->data_handle);
        return;
    }
    sreq_end_active(reason);
}

u8 sreq_end_active_on_event(u32 event) {
    ServiceRequest *r = active();
    if (r == nullptr || r->ended != 0) return 0;
    if (event == SREQ_EVENT_TX_END && (r->flags & SREQ_FLAG_EVENT_22) == 0) return 0;
    if (event >= 23 && event <= 27 && (r->flags & SREQ_FLAG_EVENT_23_27) == 0) return 0;
    const u32 answer = r->ops.filter_event != nullptr ? r->ops.filter_event(event, r->client) : 2;
    if (answer == 0) return 0;
    if (active() != r) return 1;  // the filter ended its request itself
    if (answer == 2 && m.top > 0 && m.stack[m.top - 1] != nullptr) {
        m.stack[m.top - 1]->pending_event = event;
    }
    if (r->ops.on_end != nullptr) r->ops.on_end(r->client);
    if (active() != r) return 1;
    r->ended = 1;
    if (m.top > 0) {
        sreq_end_active(0);
    } else {
        env->post(resume_bottom_call);
    }
    return 1;
}

void sreq_resume_bottom(void) {
    ServiceRequest *r = active();
    // Only the request that an event ended at the bottom is finished here.
    if (r == nullptr || r->ended == 0 || r->ending != 0) return;
    if ((r->flags & SREQ_FLAG_INHERIT) != 0 && m.count != 0 && m.queue[0]->kind == r->kind &&
        m.queue[0]->channel == r->channel) {
        ServiceRequest *next = queue_take(0);
        next->data_handle = r->data_handle;
        m.stack[m.top] = nullptr;
        release(r);
        put_top(next);
        run_top(false);
        return;
    }
    sreq_end_active(0);
}

void sreq_end_active(u32 result) {
    ServiceRequest *r = active();
    if (r == nullptr) {
        pop_or_next();
        return;
    }
    r->result = result;
    if (r->ending != 0) return;
    r->ending = 1;
    if (r->data_handle == SREQ_NO_DATA_REQUEST ||
        env->post_release(r->data_handle, r->word1, r->word2, sreq_finish_active, r) == 0) {
        finish(r);
    }
}

void sreq_finish_active(u32, u32, u32, void *request) {
    ServiceRequest *r = active();
    if (r == nullptr || r->ending == 0 || (request != nullptr && request != r)) {
        evlog_record(SREQ_EVLOG_STALE_FINISH, SYS_HERE(), sys_addr32(request), sys_addr32(r));
        return;
    }
    finish(r);
}

u8 sreq_cancel_active_user_request(void) {
    const ServiceRequest *r = active();
    if (r == nullptr || !sreq_kind_cancellable(r->kind)) return 0;
    consult_active(SREQ_CONSULT_CANCEL, nullptr);  // the client ends its request itself
    return 1;
}

u8 sreq_cancel_user_requests(void) {
    const u8 dropped = drop_queued(sreq_kind_cancellable);
    const u8 consulted = sreq_cancel_active_user_request();
    return dropped != 0 || consulted != 0;
}

u8 sreq_user_request_queued(void) {
    for (u32 i = 0; i < m.count; ++i) {
        if (sreq_kind_cancellable(m.queue[i]->kind)) return 1;
    }
    return 0;
}

u8 sreq_drop_queued_kinds_36_to_42_47(void) { return drop_queued(kind_36_to_42_or_47); }

bool sreq_kind_cancellable(u32 kind) {
    return (kind >= 2 && kind <= 18) || (kind >= 20 && kind <= 30) || (kind >= 32 && kind <= 35);
}

// --- Queries.

u32 sreq_get_active_kind(void) { return active() != nullptr ? active()->kind : 0; }

u16 sreq_get_active_network(void) {
    return active() != nullptr ? active()->channel : SREQ_NO_CHANNEL;
}

void *sreq_get_active_client(void) { return active() != nullptr ? active()->client : nullptr; }

void *sreq_get_head_client(void) { return m.count != 0 ? m.queue[0]->client : nullptr; }

u16 sreq_get_head_network(void) { return m.count != 0 ? m.queue[0]->channel : SREQ_NO_CHANNEL; }

u8 sreq_head_matches_active(void) {
    const ServiceRequest *r = active();
    return r != nullptr && m.count != 0 && m.queue[0]->kind == r->kind &&
           m.queue[0]->channel == r->channel;
}

u16 sreq_get_active_system_kind(void) {
    const ServiceRequest *r = active();
    return r != nullptr ? env->channel_system_kind(r->channel) : SYSTEM_KIND_NONE;
}

u8 sreq_active_call_lock_held(void) {
    const ServiceRequest *r = active();
    if (r == nullptr || env->channel_system_kind(r->channel) != SYSTEM_KIND_CALL_LOCK) return 0;
    return env->call_lock_held() != 0;
}

u8 sreq_same_request_pending(void) {
    const ServiceRequest *r = active();
    return r != nullptr && m.count != 0 && m.queue[0]->word1 == r->word1 &&
           m.queue[0]->word2 == r->word2;
}

u32 sreq_queue_count(void) { return m.count; }

u32 sreq_stack_depth(void) {
    u32 depth = m.top;
    if (active() != nullptr) depth += 1;
    return depth;
}

// --- The call state.

void sreq_note_call_started(u8 flag) {
    m.call_state = 1;
    m.call_flag = flag;
    tell_call_state();
}

u8 sreq_call_started(void) { return m.call_state == 1; }

void sreq_reset_call_state(u8 flag) {
    const bool was_noted = m.call_state != 0;
    m.call_state = 0;
    m.call_flag = 0;
    if (was_noted && call_listener != nullptr) call_listener(0, flag);
}

void sreq_set_call_state(u8 flag) {
    // The word only ever holds 0 or 1: anything higher is a broken invariant of this module.
    if (m.call_state > 1) fatal(m.call_state, flag, SYS_HERE());
    m.call_state = 1;
    m.call_flag = flag;
}

u8 sreq_call_state_flag(void) { return m.call_flag; }

void sreq_set_call_state_listener(SreqCallStateListener listener) { call_listener = listener; }

// --- The active selection.

u32 sreq_selection_hook(u16 *value) {
    *value = NO_SELECTION;
    bool found = false;
    for (u32 i = m.count; i > 0 && !found; --i) {
        const ServiceRequest *q = m.queue[i - 1];
        if (q->ops.select_query != nullptr) found = q->ops.select_query(q->client, value) != 0;
    }
    const ServiceRequest *r = active();
    if (!found && r != nullptr && r->ops.select_query != nullptr) {
        r->ops.select_query(r->client, value);
    }
    return *value != NO_SELECTION;
}

// An offer of origin kind 4 names its network; the manager has nothing of its own to read or
// select for it (the channel apply selects the network when the offer's call is set up), so the
// offer goes on on the network it names.
void sreq_select_offer_network(u16) {}
