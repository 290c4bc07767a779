// features/feat_tgtsess.cpp
#include "features/feat_tgtsess.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_rxmode.h"
#include "features/feat_uimsg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"

namespace {

struct Request {
    u32 id;  // registry id: generation << 8 | slot + 1; 0 free
    TgtsessCallback callback;
    const TgtsessOwner *owner;
    u32 state;
    u32 type;
    u32 subtype;
    u32 key;
    u8 cancel_requested;
    u8 replaced;
    u32 node;
    u32 sub;
    u16 selection;
    u16 d;
    u32 value;
    Timer *hold;
    char *text;
    u32 cls;
    u32 code;
    u8 val;
};
struct Key {
    u32 key;
    u16 selection;
};
// The service client record: the request's id and whether the service was granted.
struct Client {
    u32 id;
    u8 granted;
};

struct Module {
    Request req[FEAT_TGTSESS_REQUESTS];
    u32 active[FEAT_TGTSESS_REQUESTS];  // slots, head (newest) first
    u32 active_count;
    Key keys[FEAT_TGTSESS_KEYS];
    u8 any_reported;
    u32 generation;
};
Module g{};
TgtsessOps g_ops{};

template <typename R, typename... P, typename... A>
R op(R (*TgtsessOps::*entry)(P...), A... args) {
    auto fn = g_ops.*entry;
    if (fn == nullptr) {
        return R{};
    }
    return fn(args...);
}
template <typename... P, typename... A>
void op_void(void (*TgtsessOps::*entry)(P...), A... args) {
    auto fn = g_ops.*entry;
    if (fn != nullptr) {
        fn(args...);
    }
}

u32 slot_of(const Request &r) { return static_cast<u32>(&r - g.req); }

// The active request an id names, or null (recorded) when it names none.
Request *lookup(u32 id, u32 what) {
    const u32 slot = (id & 0xFFu) - 1u;
    if (id != 0 && slot < FEAT_TGTSESS_REQUESTS && g.req[slot].id == id) {
        return &g.req[slot];
    }
    evlog_record(FEAT_TGTSESS_EVLOG_STALE, SYS_HERE(), id, what);
    return nullptr;
}

void remove_active(const Request &r) {
    const u32 slot = slot_of(r);
    u32 n = 0;
    for (u32 i = 0; i < g.active_count; ++i) {
        if (g.active[i] != slot) {
            g.active[n++] = g.active[i];
        }
    }
    g.active_count = n;
}

void free_request(Request &r) {
    remove_active(r);
    if (r.hold != nullptr) {
        tmr_delete(&r.hold);
    }
    mem_free(r.text);
    r = Request{};
}

void free_if_idle(Request &r) {
    if (r.state == TGTSESS_IDLE) {
        free_request(r);
    }
}

void report(Request &r) {
    if (r.callback != nullptr) {
        r.callback(TgtsessResult{r.cls, r.code, r.node, r.sub, static_cast<u8>(r.d & 0xFFu), r.val});
    }
}

void result(Request &r, u32 cls, u32 code) {
    r.cls = cls;
    r.code = code;
}

// ---- the key table

u8 any_key() {
    for (const Key &k : g.keys) {
        if (k.key != 0) {
            return 1;
        }
    }
    return 0;
}

Request *first_active() { return g.active_count != 0 ? &g.req[g.active[0]] : nullptr; }

void keys_refresh(u8 force) {
    const u8 any = any_key();
    if (any != 0) {
        const UiCallEvent e{2, 0, 0};
        uimsg_report_call_event(&e, 0, 0);
    }
    if (any == g.any_reported && force == 0) {
        return;
    }
    g.any_reported = any;
    if (any != 0) {
        if (feat_tgtsess_rx_allowed() != 0) {
            feat_rxmode_start_held();
        }
        uimsg_send_1c4b(1);
        return;
    }
    if (feat_tgtsess_rx_allowed() != 0) {
        feat_rxmode_end_held();
    }
    uimsg_send_1c4b(0);
    if (feat_rxmode_locked() != 0) {
        return;
    }
    const Request *first = first_active();
    u16 network = 0;
    if (first != nullptr && first->subtype == TGTSESS_SUB_CP &&
        op(&TgtsessOps::selection_network, first->selection, &network) != 0 &&
        op(&TgtsessOps::network_profile_flag, network, 3u) == 0 &&
        op(&TgtsessOps::network_profile_flag, network, 6u) != 0) {
        return;
    }
    const UiCallEvent e{1, 5, 0};
    uimsg_report_call_event(&e, 0, 0);
}

void key_add(u32 key, u16 selection) {
    for (Key &k : g.keys) {
        if (k.key == key) {
            k.selection = selection;
            keys_refresh(0);
            return;
        }
    }
    for (Key &k : g.keys) {
        if (k.key == 0) {
            k = Key{key, selection};
            keys_refresh(0);
            return;
        }
    }
    fatal(key, FEAT_TGTSESS_KEYS, SYS_HERE());  // every request keeps at most one key
}

void key_remove(u32 key) {
    for (Key &k : g.keys) {
        if (k.key == key) {
            k = Key{};
        }
    }
    keys_refresh(0);
}

// ---- sending and finishing

void send(Request &r, u32 type) {
    if (op(&TgtsessOps::transport_send, type, r.key, r.subtype, static_cast<const char *>(r.text),
           r.id) == 0) {
        feat_tgtsess_post_result(r.id, 0);
    }
}

void send_type1(Request &r) {
    r.state = TGTSESS_DIRECT_SENT;
    r.type = TGTSESS_DIRECT;
    send(r, TGTSESS_DIRECT);
}

void finish(Request &r) {
    r.state = TGTSESS_IDLE;
    if (r.owner != nullptr && r.owner->end != nullptr) {
        r.owner->end(r.code);
    }
    report(r);
    op_void(&TgtsessOps::end_active_service, static_cast<u32>(TGTSESS_EVENT_DONE));
}

void cancel(Request &r) {
    if (r.state == TGTSESS_RELEASE_SENT || r.state == TGTSESS_SETUP_SENT ||
        r.state == TGTSESS_DIRECT_SENT) {
        r.cancel_requested = 1;  // the result ends it
    } else if (r.state == TGTSESS_HELD) {
        if (r.hold != nullptr) {
            tmr_stop(r.hold);
        }
        key_remove(r.key);
        finish(r);
    }
    free_if_idle(r);
}

// Keeps only r's key: every other request gets {2, 8} and is cancelled.
void cancel_others(Request &r) {
    for (u32 i = g.active_count; i-- > 0;) {
        if (i >= g.active_count) {
            continue;
        }
        Request &o = g.req[g.active[i]];
        if (&o != &r) {
            result(o, 2, 8);
            cancel(o);
        }
    }
    for (Key &k : g.keys) {
        if (k.key != 0 && k.key != r.key) {
            k = Key{};
        }
    }
    keys_refresh(0);
}

void hold_expired(uintptr_t *arg) {
    u8 m[12] = {};
    reinterpret_cast<TaskMessage *>(m)->length = sizeof m;
    reinterpret_cast<TaskMessage *>(m)->id = FEAT_TGTSESS_MSG_HOLD_EXPIRED;
    reinterpret_cast<TaskMessage *>(m)->kind = MSG_KIND_INLINE;
    be32_put(m + 8, static_cast<u32>(*arg));
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
}

void on_result(Request &r) {
    switch (r.state) {
    case TGTSESS_RELEASE_SENT:
        key_remove(r.key);
        uimsg_send_1c4c_to(r.selection, static_cast<u8>(r.node), static_cast<u8>(r.sub), r.type,
                           r.key, 0);
        finish(r);
        return;
    case TGTSESS_SETUP_SENT: {
        key_add(r.key, r.selection);
        cancel_others(r);
        const u8 listed = op(&TgtsessOps::member_in_list, r.selection, r.key, 1u) != 0 ? 1 : 0;
        uimsg_send_1c4c_to(r.selection, static_cast<u8>(r.node), static_cast<u8>(r.sub), r.type,
                           r.key, listed);
        r.state = TGTSESS_HELD;
        if (r.cancel_requested != 0) {
            r.cancel_requested = 0;
            result(r, 0, 0);
            cancel(r);
        } else {
            if (r.hold == nullptr) {
                r.hold = tmr_create_callback_arg(hold_expired, r.id);
            }
            tmr_start(r.hold, FEAT_TGTSESS_HOLD_MS);
        }
        op_void(&TgtsessOps::end_active_service, static_cast<u32>(TGTSESS_EVENT_DONE));
        return;
    }
    case TGTSESS_DIRECT_SENT:
        key_add(r.key, r.selection);
        cancel_others(r);
        uimsg_send_1c4c_to(r.selection, static_cast<u8>(r.node), static_cast<u8>(r.sub), r.type,
                           r.key, 0);
        finish(r);
        return;
    default:
        evlog_record(FEAT_TGTSESS_EVLOG_STATE, SYS_HERE(), r.state, 2);
        return;
    }
}

void on_transport(Request &r, u32 value) {
    if (value == 0) {
        if (r.state == TGTSESS_IDLE || r.state == TGTSESS_HELD) {
            evlog_record(FEAT_TGTSESS_EVLOG_STATE, SYS_HERE(), r.state, value);
            return;
        }
        key_remove(r.key);
        result(r, 1, 9);
        op_void(&TgtsessOps::end_active_service, static_cast<u32>(TGTSESS_EVENT_FAILED));
        finish(r);
        free_if_idle(r);
        return;
    }
    if (value == 1) {
        switch (r.state) {
        case TGTSESS_RELEASE_SENT:
            key_remove(r.key);
            finish(r);
            free_if_idle(r);
            return;
        case TGTSESS_SETUP_SENT:
            send_type1(r);
            return;
        case TGTSESS_DIRECT_SENT:
            break;
        default:
            evlog_record(FEAT_TGTSESS_EVLOG_STATE, SYS_HERE(), r.state, value);
            return;
        }
    }
    on_result(r);
    free_if_idle(r);
}

void on_sent(Request &r) {
    if (r.type != TGTSESS_RELEASE) {
        u8 m[24] = {};
        reinterpret_cast<TaskMessage *>(m)->length = sizeof m;
        reinterpret_cast<TaskMessage *>(m)->id = FEAT_TGTSESS_MSG_SENT;
        reinterpret_cast<TaskMessage *>(m)->kind = MSG_KIND_INLINE;
        m[8] = static_cast<u8>(r.sub);
        m[12] = 100;
        m[20] = static_cast<u8>(r.value);
        be16_put(m + 22, r.selection);
        msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
    }
    if (r.owner != nullptr && r.owner->sent != nullptr) {
        r.owner->sent();
    }
}

Request *client_request(void *client, u32 what) {
    if (client == nullptr) {
        evlog_record(FEAT_TGTSESS_EVLOG_CLIENT, SYS_HERE(), 0, what);
        return nullptr;
    }
    return lookup(static_cast<Client *>(client)->id, what);
}

void reply(const TgtsessResult &res) {
    uimsg_send_1c17_to(static_cast<u8>(res.node), static_cast<u8>(res.sub), res.cls, res.code, 2);
}

// The UI's own requests: a refusal for want of a record is not reported unless val asks for it;
// otherwise the report goes out, the call event is cleared and the client hook runs.
void reply_with_event(const TgtsessResult &res) {
    if (res.cls == 1 && res.code == 9 && (res.val & 1u) == 0) {
        return;
    }
    reply(res);
    const UiCallEvent none{};
    uimsg_report_call_event(&none, 0, 0);
    (void)uimsg_invoke_client_hook(nullptr, 1);
}

void ui_request(const TaskMessage *message, u32 type) {
    (void)feat_tgtsess_submit(reply_with_event, nullptr, board_local_platform(), 0,
                              uimsg_u16(message, FEAT_TGTSESS_UI_SELECTION), 0,
                              uimsg_u32(message, FEAT_TGTSESS_UI_KEY), 16, type,
                              TGTSESS_SUB_LISTED, nullptr, 1);
}

}  // namespace

void feat_tgtsess_set_ops(const TgtsessOps *ops) { g_ops = ops != nullptr ? *ops : TgtsessOps{}; }

void feat_tgtsess_init(void) { feat_tgtsess_test_reset(); }

u32 feat_tgtsess_submit(TgtsessCallback callback, const TgtsessOwner *owner, u8 node, u8 sub,
                        u16 selection, u16 d, u32 key, u32 value, u32 type, u32 subtype,
                        const char *text, u8 val) {
    const TgtsessResult refused{1, 0, node, sub, static_cast<u8>(d & 0xFFu), val};
    if (subtype == TGTSESS_SUB_LISTED && op(&TgtsessOps::member_in_any_list, selection, key) == 0) {
        TgtsessResult r = refused;
        r.code = 5;
        if (callback != nullptr) {
            callback(r);
        }
        return 0;
    }
    op_void(&TgtsessOps::transport_prepare);
    Request *r = nullptr;
    for (u32 i = 0; i < g.active_count; ++i) {
        Request &a = g.req[g.active[i]];
        if (a.key == key && a.node == node && a.sub == sub) {
            if (a.d != d) {
                a.d = d;
                if (a.state != TGTSESS_IDLE && a.state != TGTSESS_HELD) {
                    return 1;  // in flight: the change of d is all
                }
            }
            r = &a;
            break;
        }
    }
    if (r == nullptr) {
        for (Request &f : g.req) {
            if (f.id == 0) {
                r = &f;
                break;
            }
        }
        if (r == nullptr) {
            TgtsessResult res = refused;
            res.code = 9;
            if (callback != nullptr) {
                callback(res);
            }
            return 0;
        }
        g.generation = (g.generation + 1u) & 0xFFFFFFu;
        if (g.generation == 0) {
            g.generation = 1;
        }
        *r = Request{};
        r->id = g.generation << 8 | (slot_of(*r) + 1u);
        r->callback = callback;
        r->owner = owner;
        r->subtype = subtype;
        r->key = key;
        r->node = node;
        r->sub = sub;
        r->selection = selection;
        r->d = d;
        r->value = value;
        r->val = val;
        if (subtype == TGTSESS_SUB_TEXT && text != nullptr) {
            const size_t n = std::strlen(text) + 1;
            r->text = static_cast<char *>(mem_alloc(static_cast<u32>(n)));
            std::memcpy(r->text, text, n);
        }
        for (u32 i = g.active_count; i > 0; --i) {
            g.active[i] = g.active[i - 1];
        }
        g.active[0] = slot_of(*r);
        ++g.active_count;
    } else if (type == TGTSESS_SETUP && r->state != TGTSESS_IDLE) {
        type = TGTSESS_DIRECT;
    }
    if (type > TGTSESS_RELEASE) {
        fatal(type, TGTSESS_RELEASE, SYS_HERE());  // the radio services pass 0, 1 or 2
    }
    r->type = type;
    u16 network = 0;
    const bool profile = op(&TgtsessOps::selection_network, selection, &network) != 0 &&
                         op(&TgtsessOps::network_profile_flag, network, 6u) != 0;
    Client *client = static_cast<Client *>(mem_alloc(sizeof(Client)));
    *client = Client{r->id, 0};
    if (g_ops.submit_service == nullptr) {
        mem_free(client);
        return 1;
    }
    (void)g_ops.submit_service(selection, profile ? FEAT_TGTSESS_KIND_PROFILE : FEAT_TGTSESS_KIND,
                               node, sub, client);
    return 1;
}

u32 feat_tgtsess_submit_plain(TgtsessCallback callback, u8 node, u8 sub, u16 selection, u16 d,
                              u32 key, u32 value, u32 type, u8 val) {
    return feat_tgtsess_submit(callback, nullptr, node, sub, selection, d, key, value, type,
                               TGTSESS_SUB_LISTED, nullptr, val);
}

u32 feat_tgtsess_submit_text(TgtsessCallback callback, u8 node, u8 sub, u16 selection, u16 d,
                             u32 type, const char *text) {
    return feat_tgtsess_submit(callback, nullptr, node, sub, selection, d, FEAT_TGTSESS_TEXT_KEY,
                               16, type, TGTSESS_SUB_TEXT, text, 1);
}

void feat_tgtsess_svc_start(void *client, u32) {
    Request *r = client_request(client, 0);
    if (r == nullptr) {
        return;
    }
    if (r->subtype == TGTSESS_SUB_CP) {
        const u8 flags =
            op(&TgtsessOps::fn_request_active_for, r->selection) != 0 ? static_cast<u8>(1u << 5) : 0;
        op_void(&TgtsessOps::cp_request, r->selection, flags, r->id);
        return;
    }
    u16 network = 0;
    if (op(&TgtsessOps::selection_network, r->selection, &network) == 0) {
        result(*r, 1, 2);
        report(*r);
        free_if_idle(*r);
        op_void(&TgtsessOps::end_active_service, static_cast<u32>(TGTSESS_EVENT_FAILED));
        return;
    }
    const u32 s = r->state;
    switch (r->type) {
    case TGTSESS_SETUP:
        if (s == TGTSESS_IDLE) {
            r->state = TGTSESS_SETUP_SENT;
            send(*r, TGTSESS_SETUP);
        } else if (s == TGTSESS_HELD) {
            send_type1(*r);
        } else {
            result(*r, 1, 4);
            report(*r);
        }
        return;
    case TGTSESS_DIRECT:
        if (s == TGTSESS_IDLE || s == TGTSESS_HELD) {
            send_type1(*r);
        } else {
            result(*r, 1, 4);
            report(*r);
        }
        return;
    default:
        if (s == TGTSESS_IDLE || s == TGTSESS_HELD) {
            r->state = TGTSESS_RELEASE_SENT;
            send(*r, TGTSESS_RELEASE);
        } else {
            result(*r, 1, 4);
            report(*r);
        }
        return;
    }
}

void feat_tgtsess_svc_complete(u32, u32, void *client, u32) {
    Request *r = client_request(client, 1);
    if (r != nullptr) {
        result(*r, 1, 2);
        report(*r);
        free_if_idle(*r);
    }
}

u32 feat_tgtsess_svc_event_filter(u32 event, void *client) {
    if (client == nullptr) {
        return 1;
    }
    Client *c = static_cast<Client *>(client);
    c->granted = 1;
    if (event != TGTSESS_EVENT_DONE) {
        return 1;
    }
    const u32 slot = (c->id & 0xFFu) - 1u;
    if (slot < FEAT_TGTSESS_REQUESTS && g.req[slot].id == c->id && g.req[slot].replaced != 0) {
        g.req[slot].replaced = 0;
        return 1;
    }
    return 0;
}

u32 feat_tgtsess_svc_abort_query(u32, u32 competing_kind, void *client) {
    const u32 active = op(&TgtsessOps::active_kind);
    const auto ours = [](u32 k) { return k == FEAT_TGTSESS_KIND || k == FEAT_TGTSESS_KIND_PROFILE; };
    if (!ours(competing_kind) || !ours(active)) {
        return 1;  // the newcomer waits
    }
    if (client == nullptr) {
        return 0;
    }
    Client *c = static_cast<Client *>(client);
    const u32 slot = (c->id & 0xFFu) - 1u;
    if (slot >= FEAT_TGTSESS_REQUESTS || g.req[slot].id != c->id) {
        return 1;
    }
    Request &r = g.req[slot];
    const Client *head = static_cast<const Client *>(op(&TgtsessOps::active_client));
    if (head != nullptr && head->id != c->id) {
        const u32 hs = (head->id & 0xFFu) - 1u;
        if (hs < FEAT_TGTSESS_REQUESTS && g.req[hs].id == head->id && g.req[hs].key != r.key) {
            return 2;
        }
    }
    if (r.subtype == TGTSESS_SUB_CP || c->granted != 0) {
        return 0;
    }
    r.replaced = 1;
    return 1;
}

u32 feat_tgtsess_svc_release(void *client) {
    Request *r = client_request(client, 2);
    if (r != nullptr) {
        result(*r, 2, 8);
        report(*r);
        free_if_idle(*r);
    }
    return 1;
}

void feat_tgtsess_post_sent(u32 id) {
    auto *p = static_cast<u32 *>(msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            Request *r = lookup(*static_cast<u32 *>(payload), 3);
            if (r != nullptr) {
                on_sent(*r);
            }
        },
        sizeof(u32)));
    *p = id;
    msg_post(TASK_PERS);
}

void feat_tgtsess_post_result(u32 id, u32 value) {
    auto *p = static_cast<u32 *>(msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            const u32 *w = static_cast<u32 *>(payload);
            Request *r = lookup(w[0], 4);
            if (r != nullptr) {
                on_transport(*r, w[1]);
            }
        },
        2 * sizeof(u32)));
    p[0] = id;
    p[1] = value;
    msg_post(TASK_PERS);
}

void feat_tgtsess_cp_accepted(u32 id) {
    Request *r = lookup(id, 5);
    if (r == nullptr) {
        return;
    }
    op_void(&TgtsessOps::ptt_block, u8{1});
    key_add(r->key, r->selection);
    op_void(&TgtsessOps::cp_accepted_hook);
}

void feat_tgtsess_cp_ended(u32 id) {
    if (lookup(id, 6) == nullptr) {
        return;
    }
    op_void(&TgtsessOps::ptt_block, u8{0});
    op_void(&TgtsessOps::end_active_service, static_cast<u32>(TGTSESS_EVENT_FAILED));
}

void feat_tgtsess_cp_refused(u32 id) {
    Request *r = lookup(id, 7);
    if (r == nullptr) {
        return;
    }
    op_void(&TgtsessOps::ptt_block, u8{0});
    if (r->owner != nullptr && r->owner->end != nullptr) {
        r->owner->end(0);
    }
    report(*r);
}

namespace {
void cp_end(Request &r) {
    key_remove(FEAT_TGTSESS_TEXT_KEY);
    report(r);
    free_request(r);
    op_void(&TgtsessOps::end_active_service, static_cast<u32>(TGTSESS_EVENT_CP_END));
}
}  // namespace

void feat_tgtsess_cp_released(u32 id) {
    Request *r = lookup(id, 8);
    if (r == nullptr) {
        return;
    }
    op_void(&TgtsessOps::ptt_block, u8{0});
    cp_end(*r);
    op_void(&TgtsessOps::end_active_service, static_cast<u32>(TGTSESS_EVENT_FAILED));
}

// A hold timer that expired after its request ended (the message was already on its way) names
// an id no longer active: it is dropped and recorded.
void feat_tgtsess_hold_timeout(const TaskMessage *message) {
    if (message->length < 12) {
        evlog_record(FEAT_TGTSESS_EVLOG_STALE, SYS_HERE(), 0, 9);
        return;
    }
    Request *r = lookup(be32_get(reinterpret_cast<const u8 *>(message) + 8), 9);
    if (r == nullptr) {
        return;
    }
    result(*r, 2, 8);
    cancel(*r);
}

void feat_tgtsess_release_first(u8 val) {
    const Key *key = nullptr;
    for (const Key &k : g.keys) {
        if (k.key != 0) {
            key = &k;
            break;
        }
    }
    if (key == nullptr) {
        return;
    }
    Request *first = first_active();
    if (first != nullptr && first->subtype == TGTSESS_SUB_CP) {
        first->code = 2;
        cp_end(*first);
        return;
    }
    (void)feat_tgtsess_submit(reply, nullptr, 0, 0, key->selection, 0, key->key, 16,
                              TGTSESS_RELEASE, TGTSESS_SUB_LISTED, nullptr, val);
}

void feat_tgtsess_ui_request(const TaskMessage *message) {
    switch (uimsg_u32(message, FEAT_TGTSESS_UI_TYPE)) {
    case 1:
        feat_tgtsess_ui_setup(message);
        return;
    case 2:
        feat_tgtsess_ui_release(message);
        return;
    default:
        evlog_record(FEAT_TGTSESS_EVLOG_UI_TYPE, SYS_HERE(), uimsg_u32(message, FEAT_TGTSESS_UI_TYPE), 0);
        return;
    }
}

void feat_tgtsess_ui_setup(const TaskMessage *message) { ui_request(message, TGTSESS_SETUP); }
void feat_tgtsess_ui_release(const TaskMessage *message) { ui_request(message, TGTSESS_RELEASE); }

u32 feat_tgtsess_cancel_all(void) {
    const u32 any = g.active_count != 0 ? 1 : 0;
    for (u32 i = g.active_count; i-- > 0;) {
        if (i >= g.active_count) {
            continue;
        }
        Request &r = g.req[g.active[i]];
        result(r, 2, 8);
        if (r.subtype != TGTSESS_SUB_CP) {
            cancel(r);
        }
    }
    return any;
}

void feat_tgtsess_reset_release(void) {
    (void)feat_tgtsess_cancel_all();
    feat_tgtsess_release_first(0);
    for (Key &k : g.keys) {
        k = Key{};
    }
}

void feat_tgtsess_reset(void) {
    (void)feat_tgtsess_cancel_all();
    for (Key &k : g.keys) {
        k = Key{};
    }
    keys_refresh(0);
}

u8 feat_appc_any_active(void) { return any_key(); }

u32 feat_tgtsess_key_first(void) {
    for (const Key &k : g.keys) {
        if (k.key != 0) {
            return k.key;
        }
    }
    return 0;
}

// The receive mode follows the keys unless the first request runs as a CP operation.
u8 feat_tgtsess_rx_allowed(void) {
    const Request *first = first_active();
    return first == nullptr || first->subtype != TGTSESS_SUB_CP ? 1 : 0;
}

u32 feat_tgtsess_active_for_tests(TgtsessView *out, u32 max) {
    u32 n = 0;
    for (; n < g.active_count && n < max; ++n) {
        const Request &r = g.req[g.active[n]];
        out[n] = TgtsessView{r.id, r.state, r.type, r.cancel_requested, r.key};
    }
    return g.active_count;
}

u32 feat_tgtsess_key_count_for_tests(void) {
    u32 n = 0;
    for (const Key &k : g.keys) {
        n += k.key != 0 ? 1 : 0;
    }
    return n;
}

void feat_tgtsess_test_reset(void) {
    for (Request &r : g.req) {
        if (r.hold != nullptr) {
            tmr_delete(&r.hold);
        }
        mem_free(r.text);
    }
    const u32 generation = g.generation;
    g = Module{};
    g.generation = generation;  // ids stay unique across resets
}
