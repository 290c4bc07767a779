// features/feat_geo_queue.cpp: the geofence's action queue and request timer.
#include "features/feat_geo_queue.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_geo.h"
#include "features/feat_geo_feature.h"
#include "features/feat_ufn.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

struct Queue {
    GeoQueueEntry *entries;
    u16 capacity;
    u16 count;
    u8 initialised;
    u8 sequence;
    GeoQueueEndFn end_hook;
};
Queue g_q;

struct Targets {
    GeoTargetRecord requested;
    GeoTargetRecord current;
    u16 saved_channel;
    Timer *timer;
    GeoTargetFn callback;
    GeoOutputFn output;
};
Targets g_t;

struct Lists {
    GeoAction defaults[GEO_LIST_RUN_MAX];
    u32 default_count;
    GeoAction last16;  // the last kind-16 record
    u8 pending;
};
Lists g_l{{}, 0, {16, GEO_ZONE_NONE, GEO_ZONE_NONE}, 0};

const GeoQueueEntry kDefaultEntry = [] {
    GeoQueueEntry e{};
    e.zone = GEO_ZONE_NONE;
    return e;
}();

GeoTargetRecord empty_target(void) {
    GeoTargetRecord r{};
    r.zone = GEO_ZONE_NONE;
    return r;
}

bool is_request(u32 kind) { return kind == 13 || kind == 14 || kind == 15; }

void run_call(void *) { geo_queue_run(); }

void target_timer_expired(void) { geo_queue_kick(); }

bool expired(const GeoQueueEntry &e) {
    return e.started != 0 && sys_time_ms() - e.start_ms > e.hold_ms;
}

void mark_started(GeoQueueEntry &e) {
    if (e.started == 0) {
        e.start_ms = sys_time_ms();
        e.started = 1;
    }
}

// The target record of the leading run of target entries of the head's kind.
GeoTargetRecord target_of_run(void) {
    GeoTargetRecord r = empty_target();
    const GeoQueueEntry &head = g_q.entries[0];
    r.longitude = head.longitude;
    r.latitude = head.latitude;
    r.kind = head.kind;
    r.zone = head.zone;
    for (u16 i = 0; i < g_q.count && r.count < GEO_TARGET_IDS_MAX; ++i) {
        if (g_q.entries[i].kind != head.kind) {
            break;
        }
        r.ids[r.count++] = g_q.entries[i].index;
    }
    if (r.kind == 3) {
        g_t.saved_channel = r.ids[0];
    }
    return r;
}

bool differs(const GeoTargetRecord &a, const GeoTargetRecord &b) {
    if (a.kind != b.kind || a.count != b.count) {
        return true;
    }
    for (u32 i = 0; i < a.count && i < GEO_TARGET_IDS_MAX; ++i) {
        if (a.ids[i] != b.ids[i]) {
            return true;
        }
    }
    return false;
}

void send_notice(MessageId id, u32 length, const u8 nodes[4], u32 at, const void *value,
                 u32 value_bytes) {
    u8 *m = static_cast<u8 *>(mem_alloc(length));
    std::memset(m, 0, length);
    const TaskMessage head{static_cast<u16>(length), id, MSG_KIND_BUILT};
    std::memcpy(m, &head, sizeof head);
    std::memcpy(m + 8, nodes, 4);
    std::memcpy(m + at, value, value_bytes);
    msg_send(TASK_PERS, id, reinterpret_cast<TaskMessage *>(m));
}

void release_user_function(void) {
    const u8 nodes[4] = {4, 2, 4, 2};
    u8 m[24] = {};
    const u32 code = 17;
    const u32 action = FEAT_UFN_RELEASE;
    std::memcpy(m + FEAT_UFN_REQ_CODE, &code, 4);
    std::memcpy(m + FEAT_UFN_REQ_ACTION, &action, 4);
    send_notice(FEAT_UFN_MSG_REQUEST, sizeof m, nodes, 12, m + 12, 12);
}

void notice_1c5e(u8 on) {
    const u8 nodes[4] = {4, 2, 4, 2};
    u8 body[8] = {};
    body[0] = on;
    const u32 two = 2;
    std::memcpy(body + 4, &two, 4);
    send_notice(GEO_MSG_NOTICE_1C5E, 20, nodes, 12, body, sizeof body);
}

void notice_1d65(u32 value) {
    const u8 nodes[4] = {4, 7, 4, 2};
    send_notice(GEO_MSG_NOTICE_1D65, 16, nodes, 12, &value, sizeof value);
}

}  // namespace

// ---- the queue --------------------------------------------------------------------------------

void geo_queue_init(void) {
    geo_queue_free();
    g_q.entries = static_cast<GeoQueueEntry *>(mem_alloc(2 * sizeof(GeoQueueEntry)));
    g_q.capacity = 2;
    g_q.count = 0;
    g_q.initialised = 1;
    g_q.end_hook = nullptr;
}

void geo_queue_free(void) {
    if (g_q.initialised != 0 && g_q.entries == nullptr) {
        evlog_record(GEO_EVLOG_QUEUE_NO_BUFFER, SYS_HERE(), 0, 0);
    }
    if (g_q.entries != nullptr) {
        mem_free(g_q.entries);
    }
    g_q = Queue{};
}

void geo_queue_add(const GeoAction *action, u32 hold_ms, const GeoPosRecord *longitude,
                   const GeoPosRecord *latitude) {
    if (g_q.entries == nullptr) {
        return;  // the feature is not running
    }
    if (!is_request(action->kind) && g_q.count != 0) {
        const GeoQueueEntry &last = g_q.entries[g_q.count - 1];
        if (last.kind == action->kind && last.index == action->index) {
            return;
        }
    }
    if (g_q.count >= GEO_QUEUE_MAX) {
        // The newest takes the last entry's place; the one it replaces is recorded.
        const GeoQueueEntry &last = g_q.entries[g_q.count - 1];
        evlog_record(GEO_EVLOG_QUEUE_FULL, SYS_HERE(), last.kind << 16 | last.index,
                     action->kind << 16 | action->index);
        --g_q.count;
    }
    if (g_q.count == g_q.capacity) {
        const u16 capacity = static_cast<u16>(g_q.capacity + 2);
        GeoQueueEntry *grown =
            static_cast<GeoQueueEntry *>(mem_alloc(capacity * sizeof(GeoQueueEntry)));
        std::memcpy(grown, g_q.entries, g_q.count * sizeof(GeoQueueEntry));
        mem_free(g_q.entries);
        g_q.entries = grown;
        g_q.capacity = capacity;
    }
    GeoQueueEntry &e = g_q.entries[g_q.count++];
    e = GeoQueueEntry{};
    e.kind = action->kind;
    e.index = action->index;
    e.zone = action->zone;
    e.longitude = *longitude;
    e.latitude = *latitude;
    e.hold_ms = hold_ms;
    e.sequence = g_q.sequence++;
}

const GeoQueueEntry *geo_queue_get(u32 index) {
    return index < g_q.count ? &g_q.entries[index] : &kDefaultEntry;
}

void geo_queue_remove(u32 from, u32 to) {
    if (from >= g_q.count || to < from) {
        return;
    }
    const u32 end = to < g_q.count ? to + 1 : g_q.count;
    std::memmove(g_q.entries + from, g_q.entries + end, (g_q.count - end) * sizeof(GeoQueueEntry));
    g_q.count = static_cast<u16>(g_q.count - (end - from));
}

u8 geo_queue_is_empty(void) { return g_q.count == 0 ? 1 : 0; }
u32 geo_queue_count(void) { return g_q.count; }
void geo_queue_set_end_hook(GeoQueueEndFn fn) { g_q.end_hook = fn; }
void geo_queue_clear_end_hook(void) { g_q.end_hook = nullptr; }

void geo_queue_kick(void) { msg_post_call(TASK_PERS, [](void *p) { run_call(p); }); }

void geo_queue_drop_head(void) { geo_queue_remove(0, 0); }

u8 geo_queue_head_holding(u32 hold_ms) {
    if (g_q.count == 0 || g_q.entries[0].started == 0) {
        return 0;
    }
    return sys_time_ms() - g_q.entries[0].start_ms <= hold_ms ? 1 : 0;
}

void geo_queue_add_requests(const GeoAction *actions, u32 n, const GeoPosRecord *longitude,
                            const GeoPosRecord *latitude) {
    for (u32 i = 0; i < n; ++i) {
        if (is_request(actions[i].kind)) {
            geo_queue_add(&actions[i], geo_request_hold_ms(), longitude, latitude);
        }
    }
    geo_queue_run();
}

void geo_queue_add_targets(const GeoAction *actions, u32 n, const GeoPosRecord *longitude,
                           const GeoPosRecord *latitude) {
    if (n == 0) {
        return;
    }
    if (actions[0].kind == 5) {
        for (u32 i = 0; i < n && actions[i].kind == 5; ++i) {
            geo_queue_add(&actions[i], GEO_TARGET_HOLD_MS, longitude, latitude);
        }
    } else {
        geo_queue_add(&actions[0], GEO_TARGET_HOLD_MS, longitude, latitude);
    }
    geo_queue_run();
}

void geo_queue_run(void) {
    if (geo_shutting_down() != 0) {
        return;
    }
    for (;;) {
        if (g_q.count == 0) {
            if (g_q.end_hook != nullptr) {
                g_q.end_hook();
            }
            return;
        }
        GeoQueueEntry &head = g_q.entries[0];
        const u8 blocked = geo_access_blocked();
        const bool over = expired(head);
        switch (head.kind) {
        case 13:
        case 14:
        case 15:
            if (blocked != 0) {
                return;
            }
            if (over) {
                geo_queue_drop_head();
                continue;
            }
            geo_send_request(&head);
            mark_started(head);
            return;
        case 16: {
            if (head.started != 0) {
                if (g_l.pending != 0) {
                    return;
                }
                geo_queue_drop_head();
                continue;
            }
            // The leading run of code-list entries goes out as one message; the rest of the run
            // leaves the queue now and the head waits for the receiver's completion.
            GeoAction run[GEO_LIST_RUN_MAX];
            u32 n = 0;
            for (; n < g_q.count && n < GEO_LIST_RUN_MAX && g_q.entries[n].kind == 16; ++n) {
                run[n] = {16, g_q.entries[n].index, g_q.entries[n].zone};
            }
            if (n > 1) {
                geo_queue_remove(1, n - 1);
            }
            geo_send_list_message(run, n);
            mark_started(g_q.entries[0]);
            return;
        }
        case GEO_KIND_LEAVE:
        case GEO_KIND_ENTER: {
            GeoZoneEvent e{};
            e.zone = head.zone;
            const GeoEventPoint p = geo_event_point_of(&head.longitude, &head.latitude);
            e.latitude = p.latitude;
            e.longitude = p.longitude;
            geo_event_record(&e, 1);
            if (head.kind == GEO_KIND_ENTER) {
                geo_remember_zone(head.zone);
            } else {
                geo_forget_zone(head.zone);
            }
            geo_queue_drop_head();
            continue;
        }
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            if (head.started != 0) {
                if (!over) {
                    return;
                }
                geo_queue_drop_head();
                continue;
            }
            {
                // The whole run is one target: its other entries go with it, so that the run
                // is not handed over again shorter once the head's hold is over.
                const GeoTargetRecord r = target_of_run();
                if (r.count > 1) {
                    geo_queue_remove(1, r.count - 1u);
                }
                if (geo_target_apply(&r, 0) != 0) {
                    mark_started(g_q.entries[0]);
                    return;
                }
            }
            geo_queue_drop_head();
            continue;
        default:
            evlog_record(GEO_EVLOG_QUEUE_KIND, SYS_HERE(), head.kind, head.index);
            geo_queue_drop_head();
            continue;
        }
    }
}

// ---- targets ----------------------------------------------------------------------------------

void geo_target_set_callback_now(GeoTargetFn fn) { g_t.callback = fn; }

u8 geo_target_notify(void) {
    if (g_t.callback == nullptr) {
        return 0;
    }
    GeoSelectionRecord s{};
    const GeoTargetRecord &c = g_t.current;
    s.kind_code = c.kind >= 1 && c.kind <= 5 ? c.kind - 1 : 5;
    s.target_mode = geo_target_mode();
    s.count = c.count < GEO_TARGET_IDS_MAX ? c.count : static_cast<u8>(GEO_TARGET_IDS_MAX);
    std::memcpy(s.ids, c.ids, s.count * sizeof(u16));
    g_t.callback(&s);
    return 1;
}

u8 geo_target_apply(const GeoTargetRecord *r, u8 force) {
    bool differ = false;
    if (r->kind != 0) {
        g_t.requested = *r;
        differ = differs(g_t.requested, g_t.current);
    } else if (g_t.current.kind != 0) {
        g_t.requested = *r;
        differ = true;
    } else {
        g_t.requested = *r;
        differ = differs(g_t.requested, g_t.current);
    }
    if (!differ && force == 0) {
        return 0;
    }
    g_t.current = g_t.requested;
    const u8 notified = geo_target_notify();
    const u8 ok = differ ? notified : 0;
    if (ok != 0) {
        geo_target_store(&g_t.current);
        if (tmr_is_valid(g_t.timer) == 0) {
            g_t.timer = tmr_create_callback(target_timer_expired);
        }
        tmr_start(g_t.timer, GEO_TARGET_TIMER_MS);
    }
    return ok;
}

void geo_target_current(u32 *kind, u16 *first_id) {
    *kind = g_t.current.kind;
    *first_id = g_t.current.count != 0 ? g_t.current.ids[0] : 0;
}

GeoTargetRecord geo_current_target_copy(void) { return g_t.current; }
GeoTargetRecord geo_requested_target_copy(void) { return g_t.requested; }

void geo_target_restore_current(const GeoTargetRecord *target) {
    g_t.requested = *target;
    g_t.current = *target;
}

void geo_targets_reset(void) {
    g_t.requested = empty_target();
    g_t.current = empty_target();
}

u16 geo_saved_channel(void) { return g_t.saved_channel; }

// ---- immediate actions ------------------------------------------------------------------------

void geo_set_output_hook(GeoOutputFn fn) { g_t.output = fn; }

void geo_actions_run(const GeoAction *actions, u32 n) {
    static const u8 kLines[6] = {13, 14, 15, 16, 48, 49};
    for (u32 i = 0; i < n; ++i) {
        const GeoAction &a = actions[i];
        switch (a.kind) {
        case 6:
        case 7:
        case 8:
        case 9: {
            const bool small = a.kind == 6 || a.kind == 7;
            if ((small && a.index > 5) || (!small && a.index > 65)) {
                break;
            }
            const u32 line = small ? kLines[a.index] : a.index;
            if (line != 0 && g_t.output != nullptr) {
                g_t.output(line, a.kind == 6 || a.kind == 8 ? 1 : 0);
            }
            break;
        }
        case 10: release_user_function(); break;
        case 11: notice_1c5e(1); break;
        case 12: notice_1c5e(0); break;
        case 19: geo_indication_on(); break;
        case 20: geo_indication_off(); break;
        case 21: notice_1d65(u32{a.index} + 2); break;
        case 22: notice_1d65(u32{a.index} + 8); break;
        case 23: notice_1d65(1); break;
        default: break;  // queued kinds, or none
        }
    }
}

// ---- indications ------------------------------------------------------------------------------

namespace {
struct Indication {
    u8 enabled;
    u8 valid;  // byte 1: the position is valid
    u8 zone;   // byte 2: switched by the zones' actions
};
Indication g_ind;
}  // namespace

void geo_indication_enable(void) { g_ind.enabled = 1; }

void geo_indication_send(void) {
    if (g_ind.enabled == 0) {
        return;
    }
    const u8 nodes[4] = {4, 2, 0, 0};
    const u8 bytes[2] = {g_ind.valid, g_ind.zone};
    send_notice(GEO_MSG_INDICATION, 16, nodes, 12, bytes, sizeof bytes);
}

void geo_indication_reset(void) { g_ind = Indication{}; }

void geo_indication_valid(u8 valid) {
    g_ind.valid = valid != 0 ? 1 : 0;
    geo_indication_send();
}

void geo_indication_on(void) {
    g_ind.zone = 1;
    geo_indication_send();
}

void geo_indication_off(void) {
    g_ind.zone = 0;
    geo_indication_send();
}

// ---- code lists -------------------------------------------------------------------------------

namespace {

u32 list_code(u16 index) {
    static const u8 kCodes[5] = {1, 2, 4, 3, 6};
    return index < 5 ? kCodes[index] : 0;
}

void list_notice(u8 value) {
    const u8 nodes[4] = {4, 7, 4, 7};
    send_notice(GEO_MSG_LIST_RESET, 16, nodes, 12, &value, 1);
}

}  // namespace

void geo_send_list_message(const GeoAction *actions, u32 n) {
    alignas(8) u8 m[GEO_LIST_BYTES] = {};
    const TaskMessage head{static_cast<u16>(GEO_LIST_BYTES), GEO_MSG_LIST, 0};
    std::memcpy(m, &head, sizeof head);
    m[8] = board_local_platform();
    m[9] = 7;
    m[10] = board_local_platform();
    m[11] = 7;
    u32 count = 0;
    for (u32 i = 0; i < n && count < GEO_LIST_PAIRS_MAX; ++i) {
        const u32 code = list_code(actions[i].index);
        bool seen = false;
        for (u32 k = 0; k < count; ++k) {
            u32 have = 0;
            std::memcpy(&have, m + GEO_LIST_AT_PAIRS + 8 * k, 4);
            seen = seen || have == code;
        }
        if (seen) {
            continue;
        }
        const u32 value = actions[i].zone;
        std::memcpy(m + GEO_LIST_AT_PAIRS + 8 * count, &code, 4);
        std::memcpy(m + GEO_LIST_AT_PAIRS + 8 * count + 4, &value, 4);
        if (code != 0) {
            ++count;  // a code of 0 is written but not counted
        }
        if (actions[i].kind == 16) {
            g_l.last16 = actions[i];
        }
    }
    const u16 pairs = static_cast<u16>(count);
    std::memcpy(m + GEO_LIST_AT_COUNT, &pairs, 2);
    const u32 handler = GEO_LIST_DONE_HANDLER;
    std::memcpy(m + GEO_LIST_AT_DONE, &handler, 4);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
    g_l.pending = 1;
}

u8 geo_list_message_pending(void) { return g_l.pending; }

void geo_list_done_post(u32 handler) {
    if (handler != GEO_LIST_DONE_HANDLER) {
        evlog_record(GEO_EVLOG_LIST_HANDLER, SYS_HERE(), handler, 0);
        return;
    }
    msg_post_call(TASK_PERS, [](void *) { geo_list_done(); });
}

void geo_list_done(void) {
    g_l.pending = 0;
    geo_queue_run();
}

void geo_list_reset(void) {
    g_l.default_count = 0;
    g_l.last16 = {16, GEO_ZONE_NONE, GEO_ZONE_NONE};
    g_l.pending = 0;
    list_notice(0);
}

void geo_list_set(const GeoAction *list, u32 n) {
    g_l.default_count = n < GEO_LIST_RUN_MAX ? n : GEO_LIST_RUN_MAX;
    std::memcpy(g_l.defaults, list, g_l.default_count * sizeof(GeoAction));
    list_notice(1);
}

const GeoAction *geo_list_default(u32 *n) {
    *n = g_l.default_count;
    return g_l.defaults;
}

void geo_queue_reset_for_tests(void) {
    g_q = Queue{};
    g_t = Targets{};
    g_t.requested = empty_target();
    g_t.current = empty_target();
    g_ind = Indication{};
    g_l = Lists{{}, 0, {16, GEO_ZONE_NONE, GEO_ZONE_NONE}, 0};
}
