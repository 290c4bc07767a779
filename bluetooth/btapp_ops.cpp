// bluetooth/btapp_ops.cpp
#include "bluetooth/btapp_ops.h"

#include <cstring>

#include "bluetooth/asi_gap.h"
#include "bluetooth/asi_spp.h"
#include "bluetooth/btapp_link.h"
#include "bluetooth/btapp_mgr.h"
#include "bluetooth/btlist.h"
#include "bluetooth/btpin.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

struct Ops {
    u32 state = 8;
    u32 op = BTOP_NONE;
    BtDevice cur{};
    u64 peer = 0;
    u8 first_entry = 0;
    u8 cancel_seen = 0;
    u32 pin_status = 0;
    u64 pin_address = 0;
    Timer *op_timer = nullptr;
    Timer *lost_timer = nullptr;
    u32 last_mask = 0xFFFFFFFF;
    AsiRequest pair, unpair, sdp;
    u8 walk_passes = 0;
};
Ops g;
BtReconnectList g_lost, g_prev, g_recent;

void action(void);

// The pass counter of the running walk or list pass; null in other operations.
u8 *pass_counter(void);

bool timer_state(u32 s) { return s == 0 || (s >= 2 && s <= 7) || s == 14; }

void end_operation(void) {
    g.op = BTOP_NONE;
    action();
}

void rerun(void) { (void)btapp_request_plain(BTOP_RERUN); }

void follow_up(u32 op, u64 address) {
    if (btapp_request(op, address) == 0) {
        evlog_record(BTOPS_EVLOG_FOLLOW_UP, SYS_HERE(), op, 0);
    }
}

BtDevice *device(u64 address) { return btlist_exists() ? btlist_find(address) : nullptr; }

// --- Reconnection lists.

void list_add(BtReconnectList &l, u64 address) {
    for (u32 i = 0; i < l.count; ++i) {
        if (l.entries[i].address == address) {
            l.entries[i] = BtReconnectEntry{address, 0, 0, 0};
            return;
        }
    }
    if (l.count >= BTAPP_LIST_MAX) {
        evlog_record(BTOPS_EVLOG_LIST_FULL, SYS_HERE(), static_cast<u32>(address), 0);
        return;
    }
    l.entries[l.count++] = BtReconnectEntry{address, 0, 0, 0};
}

void list_remove(BtReconnectList &l, u32 i) {
    l.entries[i] = l.entries[--l.count];
}

void rebuild_recent(void) {
    g_recent = BtReconnectList{};
    if (!btlist_exists()) {
        return;
    }
    for (u32 i = 0; i < btlist_count(); ++i) {
        const BtDevice *d = btlist_at(i);
        if (d->state != 0 || d->changed != 0) {
            list_add(g_recent, d->address);
        }
    }
}

void lost_tick_fire(uintptr_t *) {
    msg_post_call(TASK_PERS, [](void *) { btapp_reconnect_tick(); });
}

void lost_timer_start(void) {
    if (g.lost_timer == nullptr) {
        g.lost_timer = tmr_create_callback_arg(lost_tick_fire, 0);
    }
    tmr_start(g.lost_timer, BTAPP_LOST_TICK_MS);
}

void lost_timer_delete(void) {
    if (g.lost_timer != nullptr) {
        (void)tmr_stop(g.lost_timer);
        tmr_delete(&g.lost_timer);
        g.lost_timer = nullptr;
    }
}

// 5 while an attempt runs or entries wait, 2 when the list is done.
u32 lost_pass(void) {
    if (g.cancel_seen != 0) {
        g_lost.count = 0;
        lost_timer_delete();
        btapp_result_plain(19);
        return 2;
    }
    const u64 now = sys_time_ms();
    for (u32 i = 0; i < g_lost.count;) {
        BtReconnectEntry &e = g_lost.entries[i];
        const BtDevice *d = device(e.address);
        if (d == nullptr || d->state != 0 || (e.first_ms != 0 && now - e.first_ms > BTAPP_LOST_CUTOFF_MS)) {
            list_remove(g_lost, i);
            continue;
        }
        if (e.first_ms == 0) {
            e.first_ms = now;
            e.last_ms = now;
        }
        ++i;
    }
    s32 best = -1;
    for (u32 i = 0; i < g_lost.count; ++i) {
        if (best < 0 || g_lost.entries[i].last_ms < g_lost.entries[best].last_ms) {
            best = static_cast<s32>(i);
        }
    }
    if (best >= 0 && g_lost.entries[best].last_ms + BTAPP_LOST_SPACING_MS <= now) {
        BtReconnectEntry &e = g_lost.entries[best];
        ++e.attempts;
        ++g_lost.total_attempts;
        e.last_ms = now;
        btapp_set_state(2, e.address);
        (void)btapp_connect_device(e.address);
        lost_timer_start();
        return 5;
    }
    btapp_set_state(8, 0);
    if (g_lost.count != 0) {
        lost_timer_start();
        return 5;
    }
    lost_timer_delete();
    return 2;
}

void list_pass(BtReconnectList &l, bool previous) {
    if (g.first_entry != 0) {
        g.first_entry = 0;
        for (u32 i = 0; i < l.count; ++i) {
            l.entries[i].first_ms = l.entries[i].last_ms = 0;
            l.entries[i].attempts = 0;
        }
        l.total_attempts = 0;
        l.passes = 0;
        if (previous && l.count == 0) {
            end_operation();
            return;
        }
    }
    if (g.cancel_seen != 0) {
        btapp_result_plain(19);
        end_operation();
        return;
    }
    for (s32 i = static_cast<s32>(l.count) - 1; i >= 0; --i) {
        BtReconnectEntry &e = l.entries[i];
        BtDevice *d = device(e.address);
        if (d != nullptr && d->state == 0 && d->paired != 0 && d->link_flag != 0 && e.attempts <= 1) {
            d->changed = 1;
            ++e.attempts;
            ++l.total_attempts;
            btapp_set_state(2, e.address);
            (void)btapp_connect_device(e.address);
            return;
        }
    }
    if (!previous || l.total_attempts != 0) {
        u64 a = 0;
        (void)btlist_first_connected(&a);
        btapp_on_result(9, l.passes, 1, a);
        return;
    }
    btapp_set_state(8, 0);
    end_operation();
}

u8 *pass_counter(void) {
    switch (g.op) {
    case BTOP_WALK: return &g.walk_passes;
    case BTOP_RECENT: return &g_recent.passes;
    case BTOP_PREVIOUS: return &g_prev.passes;
    case BTOP_LOST: return &g_lost.passes;
    default: return nullptr;
    }
}

// --- Steps.

void pair_done(AsiRequest *, u8, const AsiValues *v) {
    if (v->u0 == 2) {
        if (BtDevice *d = device(g.cur.address)) {
            d->paired = 1;
            d->changed = 1;
        }
        btapp_known_save();
        btapp_result(10, g.cur.address);
        return;
    }
    if (v->u0 == 1 && g.pin_status == 0) {
        g.pin_status = BTPIN_NONE;
    }
    btapp_result(11, g.cur.address);
}

void pair(u64 address) {
    btapp_set_state(0, address);
    asi_pair(&g.pair, pair_done, address);
}

u32 unpair(u64 address) {
    BtDevice *d = device(address);
    if (d != nullptr && btdev_is_le(d) != 0) {
        d->paired = 0;
        return 2;
    }
    btapp_set_state(14, address);
    asi_unpair(&g.unpair, [](AsiRequest *, u8, const AsiValues *) {
        if (BtDevice *x = device(g.peer)) {
            x->paired = 0;
        }
        btapp_result(12, g.peer);
    }, address);
    return 5;
}

u32 forget(u64 address) {
    BtDevice *d = device(address);
    if (d != nullptr && d->state != 0) {
        btapp_disconnect_device(address);
    }
    if (d != nullptr && d->paired != 0 && unpair(address) == 5) {
        return 5;
    }
    if (g.state != 16) {
        btapp_report(9, 0, 0, d);
    }
    btapp_post_list_changed(0, 1);
    btapp_set_state(8, 0);
    btapp_known_save();
    return 2;
}

void discovered(AsiRequest *, u8, const AsiValues *v) {
    if (g.state != 19 || g.op != BTOP_SELECT) {
        return;  // the operation ended meanwhile
    }
    BtDevice *d = device(g.cur.address);
    u8 p[3] = {v->bytes[0], v->bytes[1], v->bytes[2]};
    if (d != nullptr && std::strcmp(d->name, "pppd") == 0) {
        p[0] = 0;
        p[1] = 0;
        p[2] = 1;
    }
    if (d != nullptr) {
        const u8 status[BT_LINK_STATUS_BYTES] = {p[0], p[1], p[2], 0, 1};
        std::memcpy(d->link_status, status, sizeof status);
    }
    if (v->u0 == 0 || (p[0] == 0 && p[2] == 0)) {
        const u64 a = g.cur.address;
        (void)forget(a);
        g.pin_status = 0;
        btapp_on_result(8, v->u0 == 0 ? 7 : 19, 1, a);
        return;
    }
    btapp_set_state(20, g.cur.address);
    rerun();
}

void select(void) {
    g.pin_status = 0;
    BtDevice *d = device(g.cur.address);
    if (d == nullptr) {
        end_operation();
        return;
    }
    u64 other = 0;
    const u8 kind = btapp_multi() != 0 ? btlist_first_connected_of_type(d->address, &other)
                                       : btlist_first_connected(&other);
    if (kind != 0 && other != d->address) {
        btapp_disconnect_device(other);
    }
    if (d->paired != 0) {
        if (forget(d->address) == 2) {
            end_operation();
        }
        return;
    }
    if (btdev_is_le(d) != 0) {
        (void)btapp_connect_device(d->address);
        return;
    }
    const u32 paired = btlist_count_paired();
    if ((btapp_multi() != 0 && paired > 3) || (btapp_multi() == 0 && paired > 0)) {
        const s32 victim = btlist_pick_paired_victim();
        if (victim >= 0) {
            (void)unpair(btlist_at(static_cast<u32>(victim))->address);
            return;
        }
    }
    pair(d->address);
}

void walk(void) {
    if (g.first_entry != 0) {
        g.first_entry = 0;
        g.walk_passes = 0;
        btrep_begin(btapp_per_device(), btapp_multi());
    }
    if (g.cancel_seen != 0) {
        btapp_result_plain(19);
        end_operation();
        return;
    }
    u32 st = 0;
    BtDevice rec{};
    if (btrep_next(&st, &rec) != 0) {
        u64 a = 0;
        (void)btlist_first_connected(&a);
        btapp_on_result(9, g.walk_passes, 1, a);
        return;
    }
    if (st == 1) {
        btapp_set_state(10, rec.address);
        btapp_report(0, 0, 0, &rec);
        return;
    }
    btapp_set_state(2, rec.address);
    (void)btapp_connect_device(rec.address);
}

void disconnect_all(void) {
    for (u32 i = 0; btlist_exists() && i < btlist_count(); ++i) {
        if (btlist_at(i)->state != 0) {
            btapp_disconnect_device(btlist_at(i)->address);
        }
    }
    btapp_post_list_changed(0, 1);
    end_operation();
}

void forget_all(void) {
    bool had_connected = false;
    for (u32 i = 0; btlist_exists() && i < btlist_count(); ++i) {
        BtDevice *d = btlist_at(i);
        if (d->paired == 0) {
            continue;
        }
        if (d->state != 0) {
            had_connected = true;
            btapp_disconnect_device(d->address);
        }
        if (unpair(d->address) == 5) {
            return;  // its result re-runs the action
        }
    }
    if (had_connected) {
        btapp_post_list_changed(0, 1);
    }
    btapp_set_state(8, 0);
    btapp_known_save();
    end_operation();
}

void action(void) {
    const u64 a = g.cur.address;
    switch (g.op) {
    case BTOP_NONE:
        g.state = 8;
        if (btapp_mgr_disabled()) {
            btapp_mgr_finish_power_down();
            if (g.op_timer != nullptr) {
                (void)tmr_stop(g.op_timer);
            }
        } else {
            btapp_report(0, 0, 0, nullptr);
        }
        return;
    case BTOP_SELECT:
        switch (g.state) {
        case 8:
        case 15: select(); return;
        case 1:
            btapp_set_state(19, a);
            asiSdap_discover(&g.sdp, discovered, a);
            return;
        case 16: g.state = 8; end_operation(); return;
        case 17: pair(a); return;
        case 20: btapp_set_state(2, a); (void)btapp_connect_device(a); return;
        default: btapp_report(0, 0, 0, &g.cur); return;
        }
    case BTOP_FORGET:
        if (forget(a) == 2) {
            end_operation();
        }
        return;
    case BTOP_WALK: walk(); return;
    case BTOP_CONNECT:
        if (g.state == 16) {
            g.state = 8;
            end_operation();
            return;
        }
        btapp_set_state(2, a);
        (void)btapp_connect_device(a);
        return;
    case BTOP_RECENT: list_pass(g_recent, false); return;
    case BTOP_PREVIOUS: list_pass(g_prev, true); return;
    case BTOP_DISCONNECT_ALL: disconnect_all(); return;
    case BTOP_DISCONNECT:
        btapp_disconnect_device(a);
        btapp_post_list_changed(0, 1);
        end_operation();
        return;
    case BTOP_LOST:
        if (lost_pass() == 2) {
            end_operation();
        }
        return;
    case BTOP_FORGET_ALL: forget_all(); return;
    default: fatal(g.op, 0, SYS_HERE());
    }
}

bool may_replace(u32 current, u32 op) {
    switch (current) {
    case BTOP_NONE: return true;
    case BTOP_SELECT:
    case BTOP_CONNECT:
    case BTOP_RECENT: return op == BTOP_NONE || op == BTOP_FORGET;
    case BTOP_FORGET:
    case BTOP_DISCONNECT_ALL:
    case BTOP_DISCONNECT:
    case BTOP_FORGET_ALL: return op == BTOP_NONE;
    case BTOP_WALK:
    case BTOP_PREVIOUS:
    case BTOP_LOST: return op == BTOP_FORGET || op == BTOP_DISCONNECT_ALL || op == BTOP_DISCONNECT;
    default: return false;
    }
}

void op_timer_fire(uintptr_t *) {
    msg_post_call(TASK_PERS, [](void *) { btapp_op_timer_expired(); });
}

}  // namespace

void btapp_ops_init(void) {
    if (g.op_timer == nullptr) {
        g.op_timer = tmr_create_callback_arg(op_timer_fire, 0);
    }
    asi_watch_pin_requests(btapp_pin_requested);
}

void btapp_set_state(u32 state, u64 address) {
    if (state > 20) {
        fatal(state, 0, SYS_HERE());
    }
    g.state = state;
    g.peer = address;
    if (g.op_timer != nullptr) {
        if (timer_state(state)) {
            tmr_start(g.op_timer, BTAPP_OP_TIMER_MS);
        } else {
            (void)tmr_stop(g.op_timer);
        }
    }
    if (state == 8) {
        btapp_post_list_changed(0, 0);
    }
    if (state == 16) {
        g.pin_status = 0;
    }
}

u32 btapp_state(void) { return g.state; }
u32 btapp_operation(void) { return g.op; }
u64 btapp_current_address(void) { return g.peer != 0 ? g.peer : g.cur.address; }

u32 btapp_request(u32 op, u64 address) {
    if (op != BTOP_RERUN) {
        if (op == g.op) {
            return g.cur.address == address ? 1 : 0;
        }
        if (!may_replace(g.op, op)) {
            return 0;
        }
        std::memset(static_cast<void *>(&g.cur), 0, sizeof g.cur);
        if (address != 0) {
            const BtDevice *d = device(address);
            if (d == nullptr) {
                evlog_record_input(BTOPS_EVLOG_STALE, SYS_HERE(), static_cast<u32>(address), op);
                return 0;
            }
            g.cur = *d;
        }
        g.op = op;
        g.first_entry = 1;
        g.cancel_seen = 0;
    }
    switch (g.state) {
    case 12: btapp_report(0, 0, 0, &g.cur); return 1;
    case 13:
        if (g.pin_status == BTPIN_OWN || g.pin_status == BTPIN_DEFAULT) {
            g.pin_status = BTPIN_NONE;
            btapp_set_state(17, g.cur.address);
        } else {
            btapp_result(8, g.cur.address);
            btapp_report(0, 0, 0, &g.cur);
            return 1;
        }
        break;
    default: break;
    }
    // A ready manager runs the action at once, also while the power-down disables it (its
    // disconnect-all leads to the power-off).
    if (btapp_mgr_state() != BTMGR_READY && btapp_mgr_power_up(rerun) == 0) {
        btapp_report(0, 0, 0, &g.cur);
        return 1;
    }
    action();
    return 1;
}

u32 btapp_request_plain(u32 operation) { return btapp_request(operation, 0); }

void btapp_result(u32 result, u64 address) { btapp_on_result(result, 0, 1, address); }

void btapp_on_result(u32 result, u32 failure, u32 flag, u64 address) {
    BtDevice *d = device(address);
    btapp_report(result, failure, flag, d);
    switch (result) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        btapp_set_state(8, 0);
        if (d != nullptr && (result == 4 || result == 5 || result == 6 || result == 1)) {
            (void)btdev_set_state(d, 1);
            if (result == 5) {
                btapp_known_save();
            }
        }
        if (u8 *passes = pass_counter()) {
            ++*passes;
            rerun();
        } else {
            rebuild_recent();
            end_operation();
        }
        return;
    case 8:
    case 11:
        if (g.pin_status == 0 || g.pin_status == BTPIN_NONE || g.pin_status == 5) {
            btapp_set_state(16, address);
            if (d != nullptr) {
                (void)btdev_set_state(d, 0);
            }
            switch (g.op) {
            case BTOP_NONE:
            case BTOP_WALK:
            case BTOP_RECENT:
            case BTOP_PREVIOUS:
            case BTOP_LOST: rerun(); return;
            default: g.state = 8; end_operation(); return;
            }
        }
        btapp_set_state(13, address);
        rerun();
        return;
    case 9:
    case 17: btapp_set_state(8, 0); end_operation(); return;
    case 10: btapp_set_state(1, address); rerun(); return;
    case 12: btapp_set_state(15, address); rerun(); return;
    case 13:
    case 14:
        if (g.state == 10) {
            btrep_mark(result == 13 ? 1 : 0);
            btapp_set_state(9, g.peer);
            rerun();
        }
        return;
    case 15: btapp_set_state(11, address); rerun(); return;
    case 16: btapp_set_state(18, address); rerun(); return;
    case 18:
        if (g.state == 12) {
            // The entry ended without a PIN: the peer's request is refused, and the pairing's
            // own end (result 11) ends the operation, so no later answer meets the next one.
            asi_pin_refuse(g.pin_address);
            btapp_set_state(0, g.pin_address);
            return;
        }
        g.cancel_seen = 1;
        if (g.state == 8) {
            rerun();
        } else if (g.state == 2) {
            follow_up(BTOP_DISCONNECT, g.peer);
        }
        return;
    case 19: btapp_set_state(8, 0); return;
    default: return;
    }
}

void btapp_result_plain(u32 result) { btapp_result(result, 0); }

bool btapp_report_codes(const BtReportIn &in, BtReportCodes *out) {
    bool known = true;
    const bool pass_op = in.op == BTOP_WALK || in.op == BTOP_RECENT || in.op == BTOP_PREVIOUS ||
                         in.op == BTOP_LOST;
    u32 status = 0;
    switch (in.state) {
    case 0:
    case 1: status = 4; break;
    case 8: status = 11; break;
    case 10: status = 14; break;
    case 12: status = in.pin_status == 4 ? 7 : 6; break;
    case 2: case 3: case 4: case 5: case 6: case 7:
        switch (in.op) {
        case BTOP_NONE: status = 0; break;
        case BTOP_SELECT:
        case BTOP_CONNECT: status = 4; break;
        case BTOP_WALK: status = in.cancel_seen != 0 ? 15 : 10; break;
        case BTOP_RECENT: status = in.cancel_seen != 0 ? 15 : 4; break;
        case BTOP_PREVIOUS: status = in.cancel_seen != 0 ? 15 : 9; break;
        case BTOP_LOST: status = in.cancel_seen != 0 ? 15 : 13; break;
        default: known = false; break;  // a link step left behind by a disconnection
        }
        break;
    default: status = 0; break;
    }
    u32 code = 0;
    bool forced = true;
    switch (in.event) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: code = 4; break;
    case 8:
        code = in.failure != 0 ? in.failure : 5;
        known = known && (in.op == BTOP_NONE || in.op == BTOP_SELECT || pass_op ||
                          in.op == BTOP_CONNECT);
        break;
    case 9:
        // Forgetting reports it too (operations 2, 3 and 11): as a finished operation.
        code = in.op == BTOP_RECENT || in.op == BTOP_PREVIOUS || in.op == BTOP_LOST ? 13 : 10;
        break;
    case 11:
    case 12: forced = false; break;
    case 17: code = 12; break;
    case 19: code = 17; break;
    default:
        if (in.event > 19) {
            known = false;
        }
        break;
    }
    switch (in.op) {
    case BTOP_NONE:
        if (status == 1) {
            status = 0;
        }
        break;
    case BTOP_FORGET:
        status = 16;
        forced = true;
        if (in.failure == 9) {
            code = 9;
        }
        break;
    case BTOP_FORGET_ALL:
        status = 17;
        forced = true;
        break;
    case BTOP_CONNECT:
        if (code == 5 && in.pin_status != 0) {
            code = 0;
            forced = true;
        }
        break;
    default:
        if (pass_op && (code == 4 || code == 5) &&
            (in.cancel_seen != 0 || (in.multi != 0 && in.op != BTOP_LOST))) {
            code = 0;
            forced = true;
        }
        break;
    }
    *out = BtReportCodes{status, code, forced};
    return known;
}

u32 btapp_status_code(void) {
    BtReportCodes c{};
    (void)btapp_report_codes({g.state, g.op, g.pin_status, g.cancel_seen, btapp_multi(), 0, 0}, &c);
    return c.status;
}

void btapp_report(u32 event, u32 failure, u32 flag, const BtDevice *device_record) {
    BtReportCodes c{};
    if (!btapp_report_codes({g.state, g.op, g.pin_status, g.cancel_seen, btapp_multi(), event,
                             failure}, &c)) {
        evlog_record(BTOPS_EVLOG_REPORT, SYS_HERE(), g.state, g.op << 8 | (event & 0xFF));
    }
    const u32 mask = btapp_capability_mask();
    const bool mask_changed = mask != g.last_mask;
    g.last_mask = mask;
    if (!c.forced && c.status == 0 && !mask_changed) {
        return;
    }
    // A link step while an operation runs is shown by the operation's own reports.
    if (c.event_code == 4 && g.op != BTOP_NONE) {
        return;
    }
    btapp_post_status(mask, c.status, c.event_code, flag,
                      device_record != nullptr ? device_record->name : g.cur.name);
}

u32 btapp_recent_any(void) { return g_recent.count != 0 ? 1 : 0; }

void btapp_lists_rebuild(void) {
    g_prev = BtReconnectList{};
    g_lost = BtReconnectList{};
    for (u32 i = 0; btlist_exists() && i < btlist_count(); ++i) {
        if (btlist_at(i)->changed != 0) {
            list_add(g_prev, btlist_at(i)->address);
        }
    }
    rebuild_recent();
}

void btapp_lost_add(u64 address) {
    list_add(g_lost, address);
    btapp_reconnect_tick();
}

void btapp_reconnect_tick(void) {
    if ((g.state == 8 || g.state == 16) && g.op == BTOP_NONE) {
        if (btapp_request_plain(BTOP_LOST) != 0) {
            return;
        }
    } else if ((g.state == 8 || g.state == 16) && g.op == BTOP_LOST) {
        rerun();
        return;
    }
    lost_timer_start();
}

const BtReconnectList *btapp_lost_list(void) { return &g_lost; }

void btapp_op_timer_expired(void) {
    if (g.state >= 2 && g.state <= 7) {
        btapp_result(18, g.peer);
    } else if (g.state == 0) {
        btapp_result(17, g.peer);
    } else {
        evlog_record(BTOPS_EVLOG_TIMER, SYS_HERE(), g.state, 0);
    }
}

void btapp_pin_requested(u64 address, const char *) {
    const BtDevice *d = device(address);
    char pin[BTPIN_MAX + 1] = {};
    u32 length = 0;
    g.pin_address = address;
    g.pin_status = btpin_lookup(d != nullptr ? d->name : nullptr, pin, &length);
    if (g.pin_status != BTPIN_NONE) {
        asi_pin_reply(address, pin, length);
        std::memset(pin, 0, sizeof pin);
        return;
    }
    if (btapp_pin_prompt() != 0) {
        btapp_set_state(12, address);
        btapp_report(0, 0, 0, d);
        return;
    }
    asi_pin_refuse(address);
}

void btapp_pin_entered(const char *pin, u32 length) {
    if (g.state != 12) {
        return;
    }
    g.pin_status = 4;
    asi_pin_reply(g.pin_address, pin, length);
    btapp_set_state(0, g.pin_address);
}
