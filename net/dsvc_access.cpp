// net/dsvc_access.cpp
#include "net/dsvc_access.h"

#include <cstring>

#include "features/feat_persinit.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u8 NONE = 0xFF;
constexpr u32 GROW = 5;

enum : u32 { C_IDLE = 0, C_HOLDING = 1, C_WAITING = 2, C_PREEMPTED = 3 };
enum : u32 { A_IDLE = 0, A_SERVING = 1, A_PREEMPTING = 2 };
enum : u32 { E_REQUEST = 0, E_HIGHER = 1, E_EVALUATE = 2, E_EMPTY = 3, E_HANDLED = 5 };

struct Entry {
    u8 answer_pending;
    u32 state;
    u32 priority;
    u32 requested;
    DsvcClient *client;
};

struct Provider {
    u32 precedence;  // 0 disabled
    DsvcProviderHandler handler;  // null: a free entry
    u32 context;
    u32 mask;
};

struct Arbiter {
    Entry *clients;
    u8 count;
    u8 holder = NONE;
    u8 preemptor = NONE;
    u8 busy;
    u32 state;
    u32 previous;
    u32 last_event = E_HANDLED;
    Timer *timer;
    bool initialised;
    Provider *providers;
    u32 provider_count;
    s32 current[3] = {-1, -1, -1};
};
Arbiter g;

// ---- client table ----------------------------------------------------------------------------

bool registered(const DsvcClient *c) {
    return c->slot != NONE && c->slot < g.count && g.clients[c->slot].client == c;
}

void register_client(DsvcClient *c) {
    if (c != nullptr && registered(c)) {
        return;
    }
    if (c == nullptr || c->slot != NONE || c->grant == nullptr || c->preempt == nullptr ||
        c->wait == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    u32 slot = g.count;
    for (u32 i = 0; i < g.count; ++i) {
        if (g.clients[i].client == nullptr) {
            slot = i;
            break;
        }
    }
    if (slot == g.count) {
        const u32 grown = u32{g.count} + GROW;
        if (grown > 0xFF) {  // 0xFF is the "none" slot
            fatal(grown, 0xFF, SYS_HERE());
        }
        auto *table = static_cast<Entry *>(mem_calloc(grown, sizeof(Entry)));
        if (g.clients != nullptr) {
            std::memcpy(table, g.clients, g.count * sizeof(Entry));
            mem_free(g.clients);
        }
        g.clients = table;
        g.count = static_cast<u8>(grown);
    }
    g.clients[slot] = Entry{0, C_IDLE, 0, 0, c};
    c->slot = static_cast<u8>(slot);
}

// The greatest active priority wins, on equal priorities the lowest slot; but the holder keeps
// access against an equal priority, or both would be granted at once.
u8 winner(void) {
    u8 best = NONE;
    u32 best_priority = 0;
    if (g.holder != NONE && g.holder < g.count && g.clients[g.holder].client != nullptr &&
        g.clients[g.holder].state == C_HOLDING) {
        best = g.holder;
        best_priority = g.clients[g.holder].priority;
    }
    for (u32 i = 0; i < g.count; ++i) {
        const Entry &e = g.clients[i];
        if (e.client != nullptr && e.priority > best_priority) {
            best = static_cast<u8>(i);
            best_priority = e.priority;
        }
    }
    return best;
}

// ---- the state machine -----------------------------------------------------------------------

void feed(u32 event);

void preempt_expired_pers(void *) {
    if (g.state != A_PREEMPTING || g.holder == NONE || g.holder >= g.count) {
        return;  // the holder gave access back as the expiry was posted
    }
    // The holder may wait on a peer that never answers: take its access instead of stopping.
    Entry &h = g.clients[g.holder];
    const u8 w = winner();
    evlog_record_input(DSVC_EVLOG_PREEMPT_FORCED, SYS_HERE(), h.priority,
                       w != NONE ? g.clients[w].priority : 0);
    DsvcClient *client = h.client;
    h.answer_pending = 0;
    h.state = C_IDLE;
    h.priority = 0;
    h.requested = 0;
    if (client != nullptr) {
        client->preempt();
    }
    feed(E_EVALUATE);
}

void preempt_expired_alarm(void) { msg_post_call(TASK_PERS, preempt_expired_pers); }

void enter_idle(void) {
    g.holder = NONE;
    g.preemptor = NONE;
    if (g.timer != nullptr) {
        tmr_delete(&g.timer);
    }
    if (g.busy != 0) {
        g.busy = 0;
        feat_persinit_notify(DSVC_ACTIVITY_IDLE);
    }
}

void enter_serving(void) {
    g.preemptor = NONE;
    if (g.timer != nullptr) {
        tmr_stop(g.timer);
    }
    const u8 w = winner();
    if (w == NONE) {
        feed(E_EMPTY);
        return;
    }
    if (g.busy == 0) {
        g.busy = 1;
        feat_persinit_notify(DSVC_ACTIVITY_BUSY);
    }
    Entry &win = g.clients[w];
    if (g.holder != NONE) {
        const Entry &h = g.clients[g.holder];
        if (h.priority != 0 && h.state != C_PREEMPTED && h.priority < win.priority) {
            feed(E_HIGHER);
            return;
        }
    }
    if (win.state == C_HOLDING) {
        if (w == g.holder) {
            win.answer_pending = 0;
        }
    } else {
        win.answer_pending = 1;
    }
    if (win.answer_pending != 0) {
        win.answer_pending = 0;
        win.state = C_HOLDING;
        win.priority = win.requested;
        g.holder = w;
        win.client->grant();
    }
    for (u32 i = 0; i < g.count; ++i) {
        Entry &e = g.clients[i];
        if (e.answer_pending != 0 && e.client != nullptr) {
            e.answer_pending = 0;
            e.state = C_WAITING;
            e.client->wait();
        }
    }
}

void enter_preempting(void) {
    const u8 w = winner();
    Entry &h = g.clients[g.holder];
    if (w == NONE || g.clients[w].priority <= h.priority || h.client == nullptr) {
        feed(E_EVALUATE);
        return;
    }
    g.preemptor = w;
    h.state = C_PREEMPTED;
    h.client->preempt();
    if (g.timer == nullptr) {
        g.timer = tmr_create_callback(preempt_expired_alarm);
    }
    tmr_start(g.timer, DSVC_PREEMPT_MS);
}

void enter(u32 state) {
    g.previous = g.state;
    g.state = state;
    if (state == A_IDLE) {
        enter_idle();
    } else if (state == A_SERVING) {
        enter_serving();
    } else {
        enter_preempting();
    }
}

// The next state by state and event; IGNORE leaves the machine as it is, STOP is impossible.
constexpr u32 IGNORE = 0xFE;
constexpr u32 STOP = 0xFF;
constexpr u32 kNext[3][4] = {
    /* idle */ {A_SERVING, STOP, IGNORE, STOP},
    /* serving */ {A_SERVING, A_PREEMPTING, A_SERVING, A_IDLE},
    /* preempting */ {IGNORE, STOP, A_SERVING, STOP},
};

void feed(u32 event) {
    const u32 next = kNext[g.state][event];
    if (next == STOP) {
        fatal(g.initialised ? g.state : 0xFFFFFFFF, event, SYS_HERE());
    }
    if (next != IGNORE) {
        enter(next);
    }
    g.last_event = E_HANDLED;
}

// ---- posted client operations ----------------------------------------------------------------

struct ClientCall {
    DsvcClient *client;
    u32 priority;
    u32 context;
    u32 with_context;
    DsvcUnregistered done;
};

void run_request(void *payload) {
    const ClientCall c = *static_cast<const ClientCall *>(payload);
    if (!g.initialised) {
        g.initialised = true;
        g.busy = 0;
        g.state = A_IDLE;
        g.previous = A_IDLE;
        enter_idle();
    }
    register_client(c.client);
    if (g.clients == nullptr || c.priority == 0) {
        fatal(c.priority, 0, SYS_HERE());
    }
    Entry &e = g.clients[c.client->slot];
    e.answer_pending = 1;
    e.priority = c.priority;
    e.requested = c.priority;
    if (c.with_context != 0) {
        c.client->context = c.context;
    }
    feed(E_REQUEST);
}

void run_release(void *payload) {
    const ClientCall c = *static_cast<const ClientCall *>(payload);
    if (g.clients == nullptr || !g.initialised) {
        return;
    }
    register_client(c.client);
    Entry &e = g.clients[c.client->slot];
    e.answer_pending = 0;
    e.state = C_IDLE;
    e.priority = 0;
    e.requested = 0;
    if (c.client->slot == g.holder) {
        feed(E_EVALUATE);
    }
}

void run_reevaluate(void *payload) {
    const ClientCall c = *static_cast<const ClientCall *>(payload);
    if (g.clients == nullptr || !g.initialised) {
        return;
    }
    register_client(c.client);
    if (c.client->slot == g.holder) {
        feed(E_EVALUATE);
    }
}

void run_unregister(void *payload) {
    const ClientCall c = *static_cast<const ClientCall *>(payload);
    if (g.clients != nullptr && registered(c.client)) {
        const u8 slot = c.client->slot;
        g.clients[slot] = Entry{};
        if (slot == g.holder && g.initialised) {
            feed(E_EVALUATE);
        }
    }
    c.client->slot = NONE;
    if (c.done != nullptr) {
        c.done(&c.client->context);
    }
}

void post(MsgCallFn fn, const ClientCall &call) {
    auto *p = static_cast<ClientCall *>(msg_alloc_call(TASK_PERS, fn, sizeof(ClientCall)));
    *p = call;
    msg_post(TASK_PERS);
}

// ---- providers -------------------------------------------------------------------------------

Provider &provider_at(u32 index) {
    if (index >= g.provider_count || g.providers[index].handler == nullptr) {
        fatal(DSVC_FATAL_PROVIDER, index, SYS_HERE());
    }
    return g.providers[index];
}

void run_service_request(void *payload) {
    const DsvcServiceRequest r = *static_cast<const DsvcServiceRequest *>(payload);
    if (r.completion == nullptr) {
        fatal(DSVC_FATAL_PROVIDER, 0xFFFF, SYS_HERE());
    }
    const u32 type = r.service_type;
    s32 best = -1;
    for (u32 i = 0; i < g.provider_count; ++i) {
        const Provider &p = g.providers[i];
        if (p.handler != nullptr && type < 32 && ((p.mask >> type) & 1u) != 0 &&
            (best < 0 || p.precedence > g.providers[best].precedence)) {
            best = static_cast<s32>(i);
        }
    }
    if (best < 0 || g.providers[best].precedence == 0) {
        const DsvcServiceResult result{DSVC_STATUS_NO_PROVIDER, type};
        r.completion(&result);
        return;
    }
    if (type < 3) {
        g.current[type] = best;
    }
    g.providers[best].handler(&r, g.providers[best].context, 1);
}

void ignore_completion(const DsvcServiceResult *) {}

void run_service_end(void *payload) {
    const u32 type = *static_cast<const u32 *>(payload);
    if (type >= 3) {
        return;
    }
    const s32 i = g.current[type];
    g.current[type] = -1;
    if (i >= 0 && static_cast<u32>(i) < g.provider_count && g.providers[i].handler != nullptr &&
        g.providers[i].precedence != 0) {
        const DsvcServiceRequest end{ignore_completion, type, 0};
        g.providers[i].handler(&end, g.providers[i].context, 0);
    }
}
}  // namespace

void dsvc_client_init(DsvcClient *client, void (*grant)(void), void (*preempt)(void),
                      void (*wait)(void), u32 context) {
    if (client == nullptr || grant == nullptr || preempt == nullptr || wait == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    *client = DsvcClient{grant, preempt, wait, context, NONE};
    register_client(client);
}

void dsvc_post_client_request(DsvcClient *client, u32 priority) {
    post(run_request, {client, priority, 0, 0, nullptr});
}

void dsvc_post_client_request_ctx(DsvcClient *client, u32 priority, u32 context) {
    post(run_request, {client, priority, context, 1, nullptr});
}

void dsvc_post_client_release(DsvcClient *client) {
    post(run_release, {client, 0, 0, 0, nullptr});
}

void dsvc_post_client_reevaluate(DsvcClient *client) {
    post(run_reevaluate, {client, 0, 0, 0, nullptr});
}

void dsvc_post_client_unregister(DsvcClient *client, DsvcUnregistered done) {
    post(run_unregister, {client, 0, 0, 0, done});
}

u32 dsvc_current_priority(void) {
    const u8 w = winner();
    return w == NONE ? 0 : g.clients[w].priority;
}

u32 dsvc_holder_priority(void) {
    if (g.holder == NONE || g.holder >= g.count) {
        return 0;
    }
    return g.clients[g.holder].priority;
}

u8 dsvc_pending_preemptor(void) {
    if (g.preemptor != NONE && g.preemptor < g.count && g.clients[g.preemptor].client != nullptr) {
        return g.preemptor;
    }
    return NONE;
}

u32 dsvc_provider_register(DsvcProviderHandler handler, u32 context, u32 type_mask) {
    if (handler == nullptr) {
        fatal(DSVC_FATAL_PROVIDER, 0, SYS_HERE());
    }
    u32 index = g.provider_count;
    for (u32 i = 0; i < g.provider_count; ++i) {
        if (g.providers[i].handler == nullptr) {
            index = i;
            break;
        }
    }
    if (index == g.provider_count) {
        const u32 grown = g.provider_count + GROW;
        const u32 bytes = grown * sizeof(Provider);
        if (bytes > 0xFFFF) {  // the table's byte size is a 16-bit value
            fatal(DSVC_FATAL_PROVIDER, grown, SYS_HERE());
        }
        auto *table = static_cast<Provider *>(mem_calloc(grown, sizeof(Provider)));
        if (g.providers != nullptr) {
            std::memcpy(table, g.providers, g.provider_count * sizeof(Provider));
            mem_free(g.providers);
        }
        g.providers = table;
        g.provider_count = grown;
    }
    Provider &p = g.providers[index];
    p.handler = handler;  // the precedence stays as it was: 0 for a new entry
    p.context = context;
    p.mask = type_mask;
    return index;
}

void dsvc_provider_enable(u32 index, u32 precedence) {
    Provider &p = provider_at(index);
    if (precedence == 0) {
        fatal(DSVC_FATAL_PROVIDER, index, SYS_HERE());
    }
    p.precedence = precedence;
}

void dsvc_provider_disable(u32 index) { provider_at(index).precedence = 0; }

void dsvc_post_service_request(const DsvcServiceRequest *request) {
    auto *p = static_cast<DsvcServiceRequest *>(
        msg_alloc_call(TASK_PERS, run_service_request, sizeof(DsvcServiceRequest)));
    *p = *request;
    msg_post(TASK_PERS);
}

void dsvc_post_service_end(const u32 *service_type) {
    auto *p = static_cast<u32 *>(msg_alloc_call(TASK_PERS, run_service_end, sizeof(u32)));
    *p = *service_type;
    msg_post(TASK_PERS);
}

void dsvc_reset_for_tests(void) {
    // The tables may lie on a heap made again since: they are forgotten, not freed.
    g = Arbiter{};
}
