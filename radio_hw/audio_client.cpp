// radio_hw/audio_client.cpp
#include "radio_hw/audio_client.h"

#include <cstring>


#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/audio_levels.h"
#include "radio_hw/audio_route.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "board/platform_table.h"

namespace {

constexpr s32 NO_CLASS = -2;
constexpr u32 RX_ELEMENT_GATE = 26;

struct ClientEntry {
    u32 id;
    s32 cls;
    s32 priority;
    u8 retrigger;
};
// By table index; the bit in the masks is the client id.
constexpr ClientEntry kClients[AUDIO_CLIENTS] = {
    {0, 3, 0, 1},         {1, 3, 1, 1},         {2, NO_CLASS, 2, 1},   {3, 3, 3, 0},
    {4, NO_CLASS, 4, 1},  {5, 3, 5, 1},         {6, NO_CLASS, 6, 1},   {7, NO_CLASS, 7, 1},
    {8, NO_CLASS, 8, 1},  {9, 3, 9, 1},         {10, NO_CLASS, 10, 1}, {11, NO_CLASS, 11, 1},
    {12, 1, 12, 1},       {14, 2, 13, 1},       {13, 0, 14, 1},        {15, NO_CLASS, 15, 1},
};

// Client machine: states and events.
enum : u32 { ST_IDLE = 0, ST_STARTING = 1, ST_ACTIVE = 2, ST_RELEASING = 3 };
enum : u32 { EV_HIGHER = 0, EV_LOWER = 1, EV_RELEASED = 2, EV_GRANTED = 3, EV_NONE = 4 };
constexpr u8 IGNORE = 5, RECORD = 6;
constexpr u8 kStep[4][5] = {
    {ST_STARTING, RECORD, IGNORE, IGNORE, IGNORE},
    {ST_RELEASING, IGNORE, IGNORE, ST_ACTIVE, ST_IDLE},
    {ST_RELEASING, ST_STARTING, IGNORE, IGNORE, ST_IDLE},
    {IGNORE, IGNORE, ST_STARTING, IGNORE, IGNORE},
};

struct Arbiter {
    AudioClientCallbacks callbacks[AUDIO_CLIENTS];
    u32 current;
    u32 requested;
    u32 state;
    bool machine_started;
    bool enabled;
    u16 sources;
    u16 blockers;
    u16 output_bits;
    u32 active;
};
Arbiter g{{}, AUDIO_CLIENT_NONE, AUDIO_CLIENT_NONE, ST_IDLE, false, false, 0, 0, 0, 0};

s32 priority_of(u32 index) { return index < AUDIO_CLIENTS ? kClients[index].priority : -1; }
s32 class_of(u32 index) { return index < AUDIO_CLIENTS ? kClients[index].cls : NO_CLASS; }

void step(u32 event);

void enter(u32 state) {
    g.state = state;
    switch (state) {
    case ST_IDLE:
        g.current = AUDIO_CLIENT_NONE;
        return;
    case ST_STARTING: {
        g.current = g.requested;
        if (g.current == AUDIO_CLIENT_NONE) {
            step(EV_NONE);
            return;
        }
        const AudioClientCallbacks &c = g.callbacks[g.current];
        if (c.start != nullptr) {
            c.start();
        }
        const s32 cls = class_of(g.current);
        if (cls >= 0 && audio_res_is_granted(static_cast<u32>(cls)) != 0) {
            step(EV_GRANTED);
        }
        return;
    }
    case ST_ACTIVE: {
        if (g.current == g.requested && g.current < AUDIO_CLIENTS &&
            g.callbacks[g.current].active != nullptr) {
            g.callbacks[g.current].active();
        }
        const s32 want = priority_of(g.requested), have = priority_of(g.current);
        if (want > have) {
            step(EV_HIGHER);
        } else if (want < have) {
            step(EV_LOWER);
        }
        return;
    }
    default: {
        const AudioClientCallbacks *c =
            g.current < AUDIO_CLIENTS ? &g.callbacks[g.current] : nullptr;
        if (c != nullptr && c->stop != nullptr) {
            c->stop();  // the client reports the end with audio_post_client_event
        } else {
            step(EV_RELEASED);
        }
        return;
    }
    }
}

void step(u32 event) {
    const u8 action = kStep[g.state][event];
    if (action == IGNORE) {
        return;
    }
    if (action == RECORD) {
        evlog_record(AUDIO_EVLOG_CLIENT_STEP, SYS_HERE(), g.state, event);
        return;
    }
    enter(action);
}

void client_request(const u16 *mask) {
    const u32 a = audio_client_top(mask);
    if (a != AUDIO_CLIENT_NONE && class_of(a) == NO_CLASS) {
        evlog_record(AUDIO_EVLOG_NO_CLASS, SYS_HERE(), kClients[a].id, 0);
        return;
    }
    if (a == g.current && a < AUDIO_CLIENTS && kClients[a].retrigger != 0) {
        return;
    }
    g.requested = a;
    if (a == AUDIO_CLIENT_NONE) {
        step(EV_NONE);
    } else if (priority_of(g.current) >= priority_of(a)) {
        step(EV_LOWER);
    } else {
        step(EV_HIGHER);
    }
}

bool source(u32 bit) { return (g.sources & 1u << bit) != 0; }

// Output bit k holds resource k: 0 announcements, 1 audio modes, 2 lease X, 3 voice.
// The voice-activity observers (CP task): told of every change of the result.
constexpr u32 kVactObservers = 4;
AudioVactObserver g_vact_observers[kVactObservers] = {};
u32 g_vact_told = 0;

void tell_vact_observers(void) {
    if (g.active == g_vact_told) {
        return;
    }
    g_vact_told = g.active;
    const u16 sources = g.sources;
    const u16 blockers = g.blockers;
    for (AudioVactObserver o : g_vact_observers) {
        if (o != nullptr) {
            o(g.active, &sources, &blockers);
        }
    }
}

void vact_observer_add(void *payload) {
    AudioVactObserver o;
    std::memcpy(&o, payload, sizeof o);
    for (AudioVactObserver k : g_vact_observers) {
        if (k == o) {
            return;
        }
    }
    for (AudioVactObserver &k : g_vact_observers) {
        if (k == nullptr) {
            k = o;
            return;
        }
    }
    fatal(0, 0, SYS_HERE());
}

void vact_observer_remove(void *payload) {
    AudioVactObserver o;
    std::memcpy(&o, payload, sizeof o);
    for (AudioVactObserver &k : g_vact_observers) {
        if (k == o) {
            k = nullptr;
        }
    }
}

void notify(void *) {
    client_request(&g.sources);
    u16 bits = 0;
    if (audio_client_top_priority(&g.blockers) < audio_client_top_priority(&g.sources)) {
        g.active = 1;
        const bool want[4] = {source(13), source(12), source(14),
                              source(9) || source(5) || source(3) || source(1) || source(0)};
        for (u32 k = 0; k < 4; ++k) {
            if (want[k]) {
                audio_res_hold(k);
                bits = static_cast<u16>(bits | 1u << k);
            } else {
                audio_res_release(k);
            }
        }
    } else {
        g.active = 0;
        for (u32 k = 0; k < 4; ++k) {
            audio_res_release(k);
        }
    }
    g.output_bits = bits;
    audio_level_apply(bits);
    tell_vact_observers();
}

void granted(void *payload) {
    const u32 index = *static_cast<const u32 *>(payload);
    if (g.current < AUDIO_CLIENTS && class_of(g.current) == static_cast<s32>(index)) {
        step(EV_GRANTED);
    }
}

void released(void *payload) {
    const u32 id = *static_cast<const u32 *>(payload);
    if (audio_client_index(id) == g.current) {
        step(EV_RELEASED);
    }
}

void post_u32(MsgCallFn fn, u32 value) {
    *static_cast<u32 *>(msg_alloc_call(TASK_CP, fn, sizeof value)) = value;
    msg_post(TASK_CP);
}

}  // namespace

// ---- clients ---------------------------------------------------------------------------------

void audio_client_init(void) {
    g.requested = AUDIO_CLIENT_NONE;
    for (AudioClientCallbacks &c : g.callbacks) {
        c = {};
    }
    if (!g.machine_started) {
        g.machine_started = true;
        g.state = ST_IDLE;
        g.current = AUDIO_CLIENT_NONE;
    }
}

void audio_register_client_cb(u32 id, const AudioClientCallbacks &callbacks) {
    const u32 index = audio_client_index(id);
    if (index < AUDIO_CLIENTS && class_of(index) != NO_CLASS) {
        g.callbacks[index] = callbacks;
    }
}

void audio_unregister_client_cb(u32 id) {
    const u32 index = audio_client_index(id);
    if (index < AUDIO_CLIENTS) {
        g.callbacks[index] = {};
    }
}

void audio_post_client_event(u32 id) { post_u32(released, id); }

u32 audio_client_index(u32 id) {
    for (u32 i = 0; i < AUDIO_CLIENTS; ++i) {
        if (kClients[i].id == id) {
            return i;
        }
    }
    evlog_record(AUDIO_EVLOG_CLIENT_ID, SYS_HERE(), id, AUDIO_CLIENTS);
    return AUDIO_CLIENT_NONE;
}

s32 audio_client_priority(u32 index) { return priority_of(index); }
s32 audio_client_class(u32 index) { return class_of(index); }

u32 audio_client_top(const u16 *mask) {
    u32 top = AUDIO_CLIENT_NONE;
    for (u32 bit = AUDIO_CLIENTS; bit-- > 0;) {
        if ((*mask & 1u << bit) == 0) {
            continue;
        }
        const u32 index = audio_client_index(bit);
        if (priority_of(index) > priority_of(top)) {
            top = index;
        }
    }
    return top;
}

s32 audio_client_top_priority(const u16 *mask) { return priority_of(audio_client_top(mask)); }

u32 audio_client_both_class(s32 cls) {
    return class_of(g.current) == cls && class_of(g.requested) == cls ? 1 : 0;
}

// ---- arbiter ---------------------------------------------------------------------------------

void audio_vact_init(void) {
    g.sources = g.blockers = 0;
    g.output_bits = 0;
    g.active = 0;
    g.enabled = true;
    audio_client_init();
}

void audio_vact_set_source(u32 bit, u32 on) {
    if (g.enabled && bit < AUDIO_CLIENTS) {
        g.sources = static_cast<u16>(on ? g.sources | 1u << bit : g.sources & ~(1u << bit));
    }
}

void audio_vact_set_blocker(u32 bit, u32 on) {
    if (g.enabled && bit < AUDIO_CLIENTS) {
        g.blockers = static_cast<u16>(on ? g.blockers | 1u << bit : g.blockers & ~(1u << bit));
    }
}

void audio_vact_evaluate(void) {
    if (!g.enabled) {
        return;
    }
    if (audio_client_top_priority(&g.blockers) >= audio_client_top_priority(&g.sources)) {
        audio_route_elem_on(RX_ELEMENT_GATE);
        audio_apply_routes_full();
    } else if (source(13) || source(12)) {
        audio_route_elem_off(RX_ELEMENT_GATE);
        audio_apply_routes_full();
    }
    msg_post_call(TASK_CP, notify);
}

void audio_vact_source_update(u32 bit, u32 on) {
    audio_vact_set_source(bit, on);
    audio_vact_evaluate();
}

void audio_vact_blocker_update(u32 bit, u32 on) {
    audio_vact_set_blocker(bit, on);
    audio_vact_evaluate();
}

u32 audio_vact_inactive(void) { return g.active == 0 ? 1 : 0; }

void audio_vact_post_observer_add(AudioVactObserver observer) {
    auto *p = static_cast<AudioVactObserver *>(
        msg_alloc_call(TASK_CP, vact_observer_add, sizeof observer));
    std::memcpy(p, &observer, sizeof observer);
    msg_post(TASK_CP);
}

void audio_vact_post_observer_remove(AudioVactObserver observer) {
    auto *p = static_cast<AudioVactObserver *>(
        msg_alloc_call(TASK_CP, vact_observer_remove, sizeof observer));
    std::memcpy(p, &observer, sizeof observer);
    msg_post(TASK_CP);
}

// ---- resources -------------------------------------------------------------------------------
//
// Each resource request is announced to the control heads (0x1061 to the CP task, which relays
// it); a resource with the wait flag is granted once every registered node acknowledged it, or
// after 600 ms without them.

namespace {

enum : u32 { RS_IDLE = 0, RS_REQUESTING = 1, RS_GRANTED = 2, RS_RELEASING = 3, RS_ENDING = 4 };
enum : u32 { RE_END = 0, RE_REQUEST = 1, RE_ACKED = 2, RE_TIMEOUT = 3, RE_RELEASE = 4,
             RE_DELAY_OVER = 5 };
enum : u32 { HOLD_NONE = 0, HOLD_HELD = 1, HOLD_TIMED = 2 };
constexpr u8 R_IGNORE = 5, R_FATAL = 6;
constexpr u8 kResStep[5][6] = {
    {R_FATAL, RS_REQUESTING, R_IGNORE, R_IGNORE, R_IGNORE, R_IGNORE},
    {R_FATAL, R_IGNORE, RS_GRANTED, RS_GRANTED, R_IGNORE, R_IGNORE},
    {R_FATAL, R_IGNORE, R_IGNORE, R_IGNORE, RS_RELEASING, R_IGNORE},
    {R_FATAL, RS_GRANTED, R_IGNORE, R_IGNORE, R_IGNORE, RS_ENDING},
    {RS_IDLE, R_FATAL, R_FATAL, R_FATAL, R_FATAL, R_FATAL},
};

struct Resource {
    u32 hold;
    u8 wait;
    u8 acks;
    u32 delay_ms;
    u32 state;
    u32 previous;
    Timer *timer;
};

struct Resources {
    Resource r[AUDIO_RESOURCES];
    u16 held;
    bool enabled;
    struct {
        u8 used;
        u8 node;
    } nodes[AUDIO_RES_NODES];
    u8 registered;
    u8 remote;
    u32 sent[2];  // messages sent: ends, requests
};
Resources g_res = {};

void res_step(u32 event, u32 index);

}  // namespace

void audio_res_message(u32 index, u8 on, u8 wait, u8 *m) {
    std::memset(m, 0, AUDIO_RES_MSG_BYTES);
    const u16 length = AUDIO_RES_MSG_BYTES;
    const MessageId id = AUDIO_RES_MSG_ID;
    const TaskMessage head{length, id, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    m[8] = 4;
    m[9] = 2;
    m[10] = board_local_platform();
    m[11] = board_local_sub_id();
    std::memcpy(m + 12, &index, 4);
    m[16] = on;
    m[17] = wait;
}

namespace {

void res_send(u32 index, u8 on, u8 wait) {
    alignas(4) u8 m[AUDIO_RES_MSG_BYTES];
    audio_res_message(index, on, wait, m);
    ++g_res.sent[on != 0 ? 1 : 0];
    msg_send_copy(TASK_CP, reinterpret_cast<TaskMessage *>(m));
}

void res_event_cp(void *payload) {
    u32 v[2];
    std::memcpy(v, payload, sizeof v);
    res_step(v[0], v[1]);
}

void res_post(u32 event, u32 index) {
    const u32 v[2] = {event, index};
    std::memcpy(msg_alloc_call(TASK_CP, res_event_cp, sizeof v), v, sizeof v);
    msg_post(TASK_CP);
}

void res_alarm(uintptr_t *arg) {
    const u32 index = static_cast<u32>(*arg & 0xFF);
    const u32 event = static_cast<u32>(*arg >> 8);
    res_post(event, index);
}

void res_timer_start(u32 index, u32 event, u32 ms) {
    Resource &r = g_res.r[index];
    if (r.timer != nullptr) {
        tmr_delete(&r.timer);
    }
    r.timer = tmr_create_callback_arg(res_alarm, static_cast<uintptr_t>(event << 8 | index));
    tmr_start(r.timer, ms);
}

void res_timer_stop(u32 index) {
    if (g_res.r[index].timer != nullptr) {
        tmr_stop(g_res.r[index].timer);
    }
}

void res_enter(u32 index, u32 state) {
    Resource &r = g_res.r[index];
    r.previous = r.state;
    r.state = state;
    switch (state) {
    case RS_IDLE:
        res_timer_stop(index);
        r.acks = 0;
        return;
    case RS_REQUESTING:
        res_timer_stop(index);
        r.acks = 0;
        res_send(index, 1, r.wait);
        if (r.wait == 0) {
            res_step(RE_ACKED, index);
        } else {
            res_timer_start(index, RE_TIMEOUT, AUDIO_RES_WAIT_MS);
        }
        return;
    case RS_GRANTED:
        res_timer_stop(index);
        post_u32(granted, index);
        if (r.hold != HOLD_HELD) {
            res_step(RE_RELEASE, index);
        }
        return;
    case RS_RELEASING:
        res_timer_stop(index);
        if (r.hold == HOLD_TIMED && r.delay_ms != 0) {
            res_timer_start(index, RE_DELAY_OVER, r.delay_ms);
        } else {
            res_post(RE_DELAY_OVER, index);
        }
        return;
    case RS_ENDING:
        res_send(index, 0, 0);
        res_step(RE_END, index);
        return;
    default: fatal(state, index, SYS_HERE());
    }
}

void res_step(u32 event, u32 index) {
    if (index >= AUDIO_RESOURCES || event > RE_DELAY_OVER) {
        fatal(index, event, SYS_HERE());
    }
    const u32 state = g_res.r[index].state;
    const u8 action = kResStep[state][event];
    if (action == R_IGNORE) {
        return;
    }
    if (action == R_FATAL) {
        fatal(state, event, SYS_HERE());
    }
    res_enter(index, action);
}

}  // namespace

void audio_res_init(void) {
    for (Resource &r : g_res.r) {
        if (r.timer != nullptr) {
            tmr_stop(r.timer);
        }
    }
    g_res = Resources{};
    g_res.r[0].wait = 1;
    g_res.enabled = true;
}

void audio_res_hold(u32 index) {
    if (!g_res.enabled || index >= AUDIO_RESOURCES) {
        return;
    }
    if ((g_res.held & 1u << index) != 0 && g_res.r[index].hold == HOLD_HELD) {
        return;  // the arbiter holds what it holds already on every evaluation
    }
    g_res.held = static_cast<u16>(g_res.held | 1u << index);
    g_res.r[index].hold = HOLD_HELD;
    res_step(RE_REQUEST, index);
}

void audio_res_release(u32 index) {
    if (!g_res.enabled || index >= AUDIO_RESOURCES) {
        return;
    }
    if ((g_res.held & 1u << index) == 0 && g_res.r[index].hold != HOLD_HELD) {
        return;  // nothing held: the arbiter releases every resource it does not want
    }
    g_res.held = static_cast<u16>(g_res.held & ~(1u << index));
    g_res.r[index].hold = HOLD_NONE;
    res_step(RE_RELEASE, index);
}

void audio_res_request(u32 index, u32 delay_ms) {
    if (!g_res.enabled || index >= AUDIO_RESOURCES || g_res.r[index].hold == HOLD_HELD) {
        return;
    }
    g_res.r[index].delay_ms = delay_ms;
    g_res.r[index].hold = HOLD_TIMED;
    res_step(RE_REQUEST, index);
}

void audio_res_request_now(u32 index) { audio_res_request(index, 0); }

namespace {
void res_request_cp(void *payload) {
    u32 v[2];
    std::memcpy(v, payload, sizeof v);
    audio_res_request(v[0], v[1]);
}
}  // namespace

void audio_res_post_request(u32 index, u32 delay_ms) {
    const u32 v[2] = {index, delay_ms};
    std::memcpy(msg_alloc_call(TASK_CP, res_request_cp, sizeof v), v, sizeof v);
    msg_post(TASK_CP);
}

u32 audio_res_any_held(void) { return g_res.held != 0 ? 1 : 0; }
u32 audio_res_is_granted(u32 index) {
    return index < AUDIO_RESOURCES && g_res.r[index].state == RS_GRANTED ? 1 : 0;
}
u32 audio_res_state(u32 index) { return index < AUDIO_RESOURCES ? g_res.r[index].state : 0; }
u32 audio_res_messages_sent(u8 on) { return g_res.sent[on != 0 ? 1 : 0]; }

void audio_res_node_register(u8 node) {
    if (!g_res.enabled) {
        evlog_record(AUDIO_EVLOG_RES_EARLY_NODE, SYS_HERE(), node, 0);
        return;
    }
    for (const auto &n : g_res.nodes) {
        if (n.used != 0 && n.node == node) {
            return;
        }
    }
    for (auto &n : g_res.nodes) {
        if (n.used == 0) {
            n.used = 1;
            n.node = node;
            ++g_res.registered;
            if (node != board_local_platform()) {
                ++g_res.remote;
            }
            return;
        }
    }
    evlog_record_input(AUDIO_EVLOG_RES_NODES_FULL, SYS_HERE(), node, AUDIO_RES_NODES);
}

void audio_res_ack(const TaskMessage *message) {
    if (!g_res.enabled) {
        evlog_record(AUDIO_EVLOG_RES_EARLY_ACK, SYS_HERE(), 0, 0);
        return;
    }
    if (message->length < 16) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    const u8 node = b[10];
    u32 index = 0;
    std::memcpy(&index, b + 12, 4);
    bool known = false;
    for (const auto &n : g_res.nodes) {
        known = known || (n.used != 0 && n.node == node);
    }
    if (!known) {
        return;
    }
    if (index >= AUDIO_RESOURCES) {
        evlog_record_input(AUDIO_EVLOG_RES_ACK_INDEX, SYS_HERE(), index, node);
        return;
    }
    Resource &r = g_res.r[index];
    if (++r.acks >= g_res.registered) {
        res_step(RE_ACKED, index);
    }
}

AudioClientView audio_client_view(void) {
    return {g.current, g.requested, g.state, g.sources, g.blockers, g.output_bits};
}

void audio_client_reset_for_test(void) {
    g = Arbiter{{}, AUDIO_CLIENT_NONE, AUDIO_CLIENT_NONE, ST_IDLE, false, false, 0, 0, 0, 0};
    g_res = Resources{};
    for (AudioVactObserver &o : g_vact_observers) {
        o = nullptr;
    }
    g_vact_told = 0;
}
