// bluetooth/btapp_mgr.cpp
#include "bluetooth/btapp_mgr.h"

#include <cstdio>
#include <cstring>

#include "bluetooth/asi_core.h"
#include "bluetooth/asi_gap.h"
#include "bluetooth/bt_start.h"
#include "bluetooth/btapp_ops.h"
#include "bluetooth/btapp_route.h"
#include "bluetooth/btspp_cmd.h"
#include "board/platform_table.h"
#include "features/feat_power.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"

namespace {

using ReadyFn = void (*)(void);

// A field of record 0xF3; 0 while database 1 is not open (an unprogrammed radio).
u32 field(u32 id, u8 bits) {
    return db_is_open(1) ? db_read_field(nullptr, id, 0, 0, bits, false, false) : 0;
}

struct App {
    bool started;
    u32 state;
    u32 mode;
    bool mgr_started;
    bool stopping;
    FeatShutdownDone shutdown_done;
    bool discoverable_active;
    bool connectable_active;
    ReadyFn ready[2];
    u32 ready_count;
    u64 incoming;
    bool incoming_asked;  // the user was asked about g.incoming and has not answered yet
    char name[BTAPP_NAME_MAX + 1];
    bool name_built;
    u8 startup_mode;
    u8 per_device;
    u8 multi;
    u8 reconnect;
    u8 extra;
    u8 pin_prompt;
    AsiRequest start, reg, pairs, shutdown, stop, accept;
    AsiService scan, disc, conn, watch;
};
App g;

u8 g_known_held[BTAPP_KNOWN_BYTES];
u8 g_settings_held[2];
u8 g_connected_held[1];
// NV items written only on a change and at most once a minute; what is held back goes out at
// the next write after the minute or at power-down.
NvSpacedItem g_known{BTAPP_NV_KNOWN, BTAPP_KNOWN_BYTES, g_known_held, TASK_PERS};
NvSpacedItem g_settings{BTAPP_NV_SETTINGS, 2, g_settings_held, TASK_PERS};
NvSpacedItem g_connected{BTAPP_NV_CONNECTED, 1, g_connected_held, TASK_PERS};

void spaced_flush_all(void) {
    nvdefer_spaced_flush(&g_known);
    nvdefer_spaced_flush(&g_settings);
    nvdefer_spaced_flush(&g_connected);
}

void spaced_write(NvSpacedItem &s, const u8 *value) { nvdefer_spaced_write(&s, value); }

bool disabled(void) { return g.stopping; }

// --- Messages.

void put_head(u8 *m, u32 length, MessageId id) {
    std::memset(m, 0, length);
    const TaskMessage head{static_cast<u16>(length), id, MSG_KIND_BUILT};
    std::memcpy(m, &head, sizeof head);
    m[8] = board_local_platform();
    m[10] = board_local_platform();
}

void send(u8 *m, MessageId id) { msg_send(TASK_PERS, id, reinterpret_cast<TaskMessage *>(m)); }

u32 mgr_status_code(void) {
    switch (g.state) {
    case BTMGR_OFF: return 12;
    case BTMGR_STARTING: return 1;
    case BTMGR_SCANNING: return 3;
    case BTMGR_POWERING_OFF: return g.mode == 3 ? 2 : 1;
    case BTMGR_READY: return 11;
    default: fatal(g.state, 0, SYS_HERE());
    }
}

// A manager report: its status code, where "ready" gives the operation machine's status; posted
// unless that is 0.
void post_mgr_status(u32 event) {
    u32 status = mgr_status_code();
    if (status == 11) {
        status = btapp_status_code();
    }
    if (status != 0) {
        btapp_post_status(btapp_capability_mask(), status, event, 0, "");
    }
}

// --- The manager.

u32 mgr_request(u32 request);
void mgr_event(u32 event);

void call_ready(void) {
    while (g.ready_count != 0) {
        const u32 i = --g.ready_count;
        ReadyFn fn = g.ready[i];
        g.ready[i] = nullptr;
        if (fn == nullptr) {
            fatal(i, 0, SYS_HERE());
        }
        fn();
    }
}

void queue_ready(ReadyFn fn) {
    if (fn == nullptr) {
        return;
    }
    for (u32 i = 0; i < g.ready_count; ++i) {
        if (g.ready[i] == fn) {
            return;
        }
    }
    if (g.ready_count >= 2) {
        fatal(g.ready_count, 2, SYS_HERE());
    }
    g.ready[g.ready_count++] = fn;
}

void merge_pairs(AsiRequest *, u8, const AsiValues *v) {
    const u8 *list = static_cast<const u8 *>(v->list);
    if (v->u0 != 0 && list == nullptr) {
        fatal(v->u0, 0, SYS_HERE());
    }
    bool added = false;
    for (u32 i = 0; i < btlist_count(); ++i) {
        BtDevice *d = btlist_at(i);
        if (btdev_is_le(d) != 0) {
            d->link_flag = 1;
            continue;
        }
        bool in_kit = false;
        for (u32 k = 0; k < v->u0; ++k) {
            u64 a = 0;
            std::memcpy(&a, list + k * ASI_PAIR_ENTRY_BYTES, sizeof a);
            in_kit = in_kit || a == d->address;
        }
        d->link_flag = 1;
        d->paired = in_kit ? 1 : 0;
    }
    for (u32 k = 0; k < v->u0; ++k) {
        u64 a = 0;
        std::memcpy(&a, list + k * ASI_PAIR_ENTRY_BYTES, sizeof a);
        if (btlist_find(a) == nullptr && btlist_is_full() == 0) {
            btlist_add(a, 0, 0, 1, 1, nullptr,
                       reinterpret_cast<const char *>(list + k * ASI_PAIR_ENTRY_BYTES + 8));
            added = true;
        }
    }
    if (list != nullptr) {
        mem_free(v->list);
    }
    if (added) {
        btlist_disambiguate_names();
    }
    mgr_event(1);
}

void registered(AsiRequest *, u8, const AsiValues *v) {
    if (g.state != BTMGR_STARTING) {
        fatal(g.state, BTMGR_STARTING, SYS_HERE());
    }
    if (v->address == 0) {
        evlog_record(BTAPP_EVLOG_FAILED, SYS_HERE(), 2, 0);  // the kit could not start
        g.state = BTMGR_OFF;
        return;
    }
    asi_request_pair_list(&g.pairs, merge_pairs);
}

void build_local_name(void) {
    if (g.name_built) {
        return;
    }
    char text[BTAPP_NAME_MAX + 1] = {};
    if (!db_is_open(1)) {
        // An unprogrammed radio: the name's defaults.
        btapp_build_name("", 0, 0, g.name);
        g.name_built = true;
        return;
    }
    db_read_string(nullptr, BTAPP_FIELD_NAME, 0, BTAPP_NAME_MAX, 0, text, false);
    const u32 suffix = db_read_field(nullptr, BTAPP_FIELD_UNIT_SUFFIX, 0, 0, 1, false, false);
    btapp_build_name(text, suffix, db_unit_identity_word(), g.name);
    g.name_built = true;
}

void started(AsiRequest *, u8, const AsiValues *v) {
    if (v->u0 != 0) {
        evlog_record(BTAPP_EVLOG_FAILED, SYS_HERE(), 1, v->u0);  // a start fault: Bluetooth off
        g.state = BTMGR_OFF;
        g.ready_count = 0;
        g.ready[0] = g.ready[1] = nullptr;
        return;
    }
    build_local_name();
    bt_register_client(&g.reg, registered, g.name);
}

// 1 when the manager is ready now.
u32 power_up(ReadyFn ready) {
    if (disabled()) {
        return 0;
    }
    switch (g.state) {
    case BTMGR_OFF:
        g.state = BTMGR_STARTING;
        bt_start(&g.start, started);
        queue_ready(ready);
        return 0;
    case BTMGR_STARTING: queue_ready(ready); return 0;
    case BTMGR_SCANNING:
        // A search ended by a power-up request is over: its mode ends with it, or the stored 2
        // would refuse every later search and the discoverable requests.
        g.state = BTMGR_READY;
        asi_service_end(&g.scan);
        if (g.mode == 2) {
            g.mode = 0;
        }
        return 1;
    case BTMGR_POWERING_OFF:
        evlog_record(BTAPP_EVLOG_POWERING_OFF, SYS_HERE(), g.state, 0);
        queue_ready(ready);
        return 0;
    default: return 1;
    }
}

void resume(void) { (void)mgr_request(1); }

void finish_power_down(void) {
    if (g.state != BTMGR_OFF) {
        (void)mgr_request(3);
        return;
    }
    if (btlist_exists()) {
        btlist_destroy();
    }
    g.started = false;
    g.mode = 0;
    g.incoming_asked = false;
    if (g.shutdown_done != nullptr) {
        FeatShutdownDone done = g.shutdown_done;
        g.shutdown_done = nullptr;
        done(0);
    }
}

void device_found(AsiService *, u8, const AsiServiceValues *v) {
    if (v->name[0] == '\0' || std::strcmp(v->name, "NAME UNKNOWN") == 0) {
        return;
    }
    if (BtDevice *d = btlist_find(v->address)) {
        d->link_flag = 1;
        if (d->paired == 0 && bt_name_compare(d->name, v->name) != 0) {
            btdev_set_name(d, v->name);
            d->suffixed = 0;
            btlist_disambiguate_names();
        }
    } else if (btlist_is_full() == 0) {
        btlist_add(v->address, 0, 0, 0, 1, nullptr, v->name);
        btlist_disambiguate_names();
    }
    u8 *m = static_cast<u8 *>(mem_alloc(BTAPP_LIST_MSG_BYTES));
    put_head(m, BTAPP_LIST_MSG_BYTES, BTAPP_MSG_VISIBLE);
    m[8] = static_cast<u8>(btlist_count_available());
    m[9] = 1;
    send(m, BTAPP_MSG_VISIBLE);
}

void scan_ended(AsiService *, u32, u32) { mgr_event(3); }

void accepted(AsiRequest *, u8, const AsiValues *v) {
    if (v->u0 == 0) {
        return;
    }
    // The address the acceptance was issued for: a later request may have replaced g.incoming.
    if (btapp_request(BTOP_SELECT, g.accept.address) == 0) {
        asi_reject_with_reason(g.accept.address, 13);
    }
}

void incoming(AsiService *, u8, const AsiServiceValues *v) {
    BtDevice *d = btlist_find(v->address);
    if (d != nullptr) {
        d->link_flag = 1;
        if (d->paired != 0) {
            if (g.state == BTMGR_SCANNING) {
                g.state = BTMGR_READY;
                asi_service_end(&g.scan);
            }
            if (g.accept.state != ASI_IDLE) {
                // Another acceptance is still running: this peer is turned away and may ask again.
                evlog_record_input(BTAPP_EVLOG_ACCEPT_BUSY, SYS_HERE(), 0, 0);
                asi_reject_with_reason(v->address, 13);
                return;
            }
            asi_accept_connection(&g.accept, accepted, v->address);
            return;
        }
    } else {
        if (btlist_is_full() != 0) {
            // The least valuable entry gives way: the list is rebuilt without it.
            const s32 victim = btlist_pick_victim();
            BtDevice keep[BTLIST_MAX];
            u32 n = 0;
            for (u32 i = 0; i < btlist_count(); ++i) {
                if (static_cast<s32>(i) != victim) {
                    keep[n++] = *btlist_at(i);
                }
            }
            btlist_destroy();
            btlist_create();
            for (u32 i = 0; i < n; ++i) {
                btlist_add(keep[i].address, keep[i].kind, keep[i].profiles, keep[i].paired,
                           keep[i].link_flag, keep[i].link_status, keep[i].name);
            }
        }
        btlist_add(v->address, 0, 0, 0, 1, nullptr, v->name);
    }
    g.incoming = v->address;
    g.incoming_asked = true;
    btapp_post_request_event(BTAPP_EV_INCOMING, 0, v->name);
}

void make_connectable(void) {
    if (g.connectable_active) {
        return;
    }
    asi_make_connectable(
        &g.conn,
        [](AsiService *, u8, const AsiServiceValues *) {
            g.connectable_active = true;
            asi_watch_connection_requests(&g.watch, incoming, [](AsiService *, u32 e, u32) {
                evlog_record(BTAPP_EVLOG_FAILED, SYS_HERE(), 4, e);
            });
            mgr_event(4);
        },
        [](AsiService *, u32, u32) { g.connectable_active = false; });
}

void end_connectable(void) {
    g.incoming_asked = false;  // no request is watched any more: an answer would come too late
    if (g.connectable_active) {
        g.connectable_active = false;
        asi_service_end(&g.conn);
        asi_service_end(&g.watch);
    }
}

void end_discoverable(void) {
    if (g.discoverable_active) {
        g.discoverable_active = false;
        asi_service_end(&g.disc);
    }
}

void shut_done(AsiRequest *, u8, const AsiValues *) {
    if (g.state != BTMGR_POWERING_OFF) {
        fatal(g.state, BTMGR_POWERING_OFF, SYS_HERE());
    }
    bt_stop(&g.stop, [](AsiRequest *, u8, const AsiValues *) { mgr_event(2); });
}

u32 run_mode(u32 mode) {
    switch (mode) {
    case 0:
        g.mode = 0;
        if (disabled()) {
            finish_power_down();
        } else {
            (void)btapp_request_plain(BTOP_RERUN);
        }
        return 0;
    case 2:
        if (power_up(resume) == 0) {
            return 1;
        }
        g.mode = 2;  // a search the power-up ended is replaced by this one
        g.state = BTMGR_SCANNING;
        for (u32 i = 0; i < btlist_count(); ++i) {
            btlist_at(i)->link_flag = 0;
        }
        asi_scan(&g.scan, device_found, scan_ended, BTAPP_SCAN_MS, 1, 1);
        return 0;
    case 3:
        if (g.state == BTMGR_OFF) {
            return run_mode(0);
        }
        g.state = BTMGR_POWERING_OFF;
        end_discoverable();
        end_connectable();
        if (g.stopping) {
            mgr_event(2);
            return 0;
        }
        asi_shutdown(&g.shutdown, shut_done);
        return 0;
    case 4:
        if (g.state == BTMGR_SCANNING) {
            g.state = BTMGR_READY;
            asi_service_end(&g.scan);
        }
        return run_mode(0);
    case 5:
        if (power_up(resume) == 0) {
            return 1;
        }
        end_discoverable();
        asi_make_discoverable(
            &g.disc,
            [](AsiService *, u8, const AsiServiceValues *) { g.discoverable_active = true; },
            [](AsiService *, u32, u32) { g.discoverable_active = false; }, BTAPP_DISCOVERABLE_MS);
        make_connectable();
        return run_mode(0);
    case 6: end_discoverable(); return run_mode(0);
    case 7:
        if (power_up(resume) == 0) {
            return 1;
        }
        make_connectable();
        return run_mode(0);
    case 8:
        end_discoverable();
        end_connectable();
        return run_mode(0);
    default: fatal(mode, 0, SYS_HERE());
    }
}

u32 mgr_request(u32 request) {
    if (disabled()) {
        if (request == 1) {
            g.mode = 3;
        }
        if (request != 0 && request != 1 && request != 3) {
            return 0;
        }
    }
    if (request != 1 && request == g.mode) {
        return 0;
    }
    u32 run = request;
    if (request == 1) {
        run = g.mode;
    } else {
        bool replaces = false;
        switch (g.mode) {
        case 0: case 5: case 6: case 7: case 8: replaces = true; break;
        case 3: case 4: replaces = request == 0; break;
        case 2: replaces = request == 0 || request == 3 || request == 4; break;
        default: fatal(g.mode, request, SYS_HERE());
        }
        if (!replaces) {
            return 0;
        }
        g.mode = request;
    }
    return run_mode(run);
}

void mgr_event(u32 event) {
    u32 waits = 0;
    u32 code = 0;
    switch (event) {
    case 0: asi_request_pair_list(&g.pairs, merge_pairs); code = 1; break;
    case 1:
        if (g.state != BTMGR_STARTING) {
            fatal(g.state, BTMGR_STARTING, SYS_HERE());
        }
        g.state = BTMGR_READY;
        call_ready();
        code = 0;
        break;
    case 2:
        g.state = BTMGR_OFF;
        waits = mgr_request(0);
        code = 8;
        break;
    case 3: {
        g.state = BTMGR_READY;
        u8 *m = static_cast<u8 *>(mem_alloc(BTAPP_LIST_MSG_BYTES));
        put_head(m, BTAPP_LIST_MSG_BYTES, BTAPP_MSG_VISIBLE);
        m[8] = static_cast<u8>(btlist_count_available());
        m[9] = 0;
        send(m, BTAPP_MSG_VISIBLE);
        waits = mgr_request(0);
        code = 0;
        break;
    }
    case 4:
        g.state = BTMGR_READY;
        waits = mgr_request(0);
        code = 24;
        break;
    default: fatal(event, 0, SYS_HERE());
    }
    if (!disabled() && waits == 0) {
        post_mgr_status(code);
    }
}

void shutdown_run(void *payload) {
    FeatShutdownDone done = nullptr;
    std::memcpy(&done, payload, sizeof done);
    btapp_known_save();
    spaced_flush_all();
    g.shutdown_done = done;
    g.stopping = true;
    switch (g.state) {
    case BTMGR_OFF: finish_power_down(); return;
    case BTMGR_STARTING:
    case BTMGR_POWERING_OFF: return;
    case BTMGR_SCANNING:
        g.state = BTMGR_READY;
        asi_service_end(&g.scan);
        [[fallthrough]];
    default:
        if (btapp_request_plain(BTOP_DISCONNECT_ALL) == 0) {
            g.mode = 0;
            (void)mgr_request(3);
        }
        return;
    }
}

void shutdown_hook(FeatShutdownDone done) {
    auto *p = static_cast<FeatShutdownDone *>(msg_alloc_call(TASK_PERS, shutdown_run, sizeof done));
    *p = done;
    msg_post(TASK_PERS);
}

BtDevice *paired_at(u32 index) {
    BtDevice *d = nullptr;
    return btlist_exists() && btlist_nth_paired_ptr(index, &d) != 0 ? d : nullptr;
}

void save_settings(void) {
    const u8 v[2] = {g.startup_mode, g.per_device};
    spaced_write(g_settings, v);
}

void load_known(void) {
    if (btlist_exists()) {
        btlist_destroy();
    }
    btlist_create();
    u8 image[BTAPP_KNOWN_BYTES];
    if (nvdefer_spaced_read(&g_known, image) != 0) {
        btapp_known_decode(image);
    }
}

void refuse(u32 code, u32 argument) {
    evlog_record_input(BTAPP_EVLOG_UI_REQUEST, SYS_HERE(), code, argument);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Name, store images, messages.

void btapp_build_name(const char *configured, u32 suffix, u32 unit_id,
                      char out[BTAPP_NAME_MAX + 1]) {
    char name[BTAPP_NAME_MAX + 1] = {};
    if (configured == nullptr || configured[0] == '\0') {
        std::snprintf(name, sizeof name, "%s", suffix != 0 ? "P25     " : "P25");
    } else {
        std::snprintf(name, sizeof name, "%s", configured);
        const size_t n = std::strlen(name);
        if (n < 8) {
            std::memset(name + n, ' ', 8 - n);
            name[8] = '\0';
        }
    }
    if (suffix != 0) {
        char id[16];
        std::snprintf(id, sizeof id, "-%ld", static_cast<long>(static_cast<s32>(unit_id)));
        const size_t n = std::strlen(name);
        const size_t room = BTAPP_NAME_MAX - n;
        const size_t take = std::strlen(id) < room ? std::strlen(id) : room;
        std::memcpy(name + n, id, take);
        name[n + take] = '\0';
    }
    std::memcpy(out, name, sizeof name);
    out[BTAPP_NAME_MAX] = '\0';
}

void btapp_known_encode(u8 out[BTAPP_KNOWN_BYTES]) {
    std::memset(out, 0, BTAPP_KNOWN_BYTES);
    const u32 paired = btlist_exists() ? btlist_count_paired() : 0;
    const u32 n = paired < BTAPP_KNOWN_MAX ? paired : BTAPP_KNOWN_MAX;
    out[0] = static_cast<u8>(n);
    for (u32 i = 0; i < n; ++i) {
        const BtDevice *d = btlist_nth_paired(i);
        u8 *e = out + 8 + 64 * i;
        e[0] = d->kind;
        e[1] = d->state != 0 || d->changed != 0 ? 1 : 0;
        be64_put(e + 8, d->address);
        u16 bits = 0;
        if (d->link_status[4] != 0) {
            bits = static_cast<u16>((d->link_status[0] != 0 ? 2 : 0) |
                                    (d->link_status[2] != 0 ? 4 : 0) |
                                    (d->link_status[1] != 0 ? 8 : 0) |
                                    (d->link_status[3] != 0 ? 16 : 0));
        }
        be16_put(e + 16, bits);
        std::memcpy(e + 18, d->name, 32);
    }
}

void btapp_known_decode(const u8 in[BTAPP_KNOWN_BYTES]) {
    const u32 n = in[0] < BTAPP_KNOWN_MAX ? in[0] : BTAPP_KNOWN_MAX;
    for (u32 i = 0; i < n; ++i) {
        const u8 *e = in + 8 + 64 * i;
        const u64 address = be64_get(e + 8);
        if (address == 0 || btlist_find(address) != nullptr || btlist_is_full() != 0) {
            continue;  // a damaged entry is left out
        }
        const u16 bits = be16_get(e + 16);
        const u8 status[BT_LINK_STATUS_BYTES] = {
            static_cast<u8>((bits & 2) != 0), static_cast<u8>((bits & 8) != 0),
            static_cast<u8>((bits & 4) != 0), static_cast<u8>((bits & 16) != 0), 1};
        char name[33] = {};
        std::memcpy(name, e + 18, 32);
        btlist_add(address, e[0], 0, 1, 0, status, name);
        btlist_at(btlist_count() - 1)->changed = e[1];
    }
}

void btapp_known_save(void) {
    u8 image[BTAPP_KNOWN_BYTES];
    btapp_known_encode(image);
    spaced_write(g_known, image);
}

void btapp_post_request_event(u32 code, u32 value, const char *name) {
    u8 *m = static_cast<u8 *>(mem_alloc(BTAPP_EVENT_BYTES));
    put_head(m, BTAPP_EVENT_BYTES, BTAPP_MSG_EVENT);
    be32_put(m + 12, code);
    be32_put(m + 16, value);
    if (name != nullptr) {
        std::snprintf(reinterpret_cast<char *>(m + 20), 33, "%s", name);
        m[53] = static_cast<u8>(std::strlen(reinterpret_cast<char *>(m + 20)));
    }
    send(m, BTAPP_MSG_EVENT);
}

void btapp_post_status(u32 mask, u32 status, u32 event, u32 detail, const char *name) {
    u8 *m = static_cast<u8 *>(mem_alloc(BTAPP_STATUS_BYTES));
    put_head(m, BTAPP_STATUS_BYTES, BTAPP_MSG_STATUS);
    be32_put(m + 12, mask);
    be32_put(m + 16, status);
    be32_put(m + 20, event);
    u64 connected = 0;
    const u32 activity = btapp_operation() != BTOP_NONE                                ? 1
                         : btlist_exists() && btlist_first_connected(&connected) != 0 ? 2
                                                                                       : 0;
    be32_put(m + 24, activity);
    be32_put(m + 28, detail);
    if (name != nullptr) {
        std::snprintf(reinterpret_cast<char *>(m + 32), 33, "%s", name);
        m[65] = static_cast<u8>(std::strlen(reinterpret_cast<char *>(m + 32)));
    }
    be32_put(m + 68, g.startup_mode);
    m[72] = g.per_device;
    send(m, BTAPP_MSG_STATUS);
}

void btapp_post_list_changed(u8 index, u8 list_changed) {
    u8 *m = static_cast<u8 *>(mem_alloc(BTAPP_LIST_MSG_BYTES));
    put_head(m, BTAPP_LIST_MSG_BYTES, BTAPP_MSG_PAIRED);
    m[8] = index;
    m[9] = list_changed;
    m[10] = btapp_paired_count();
    send(m, BTAPP_MSG_PAIRED);
}

void bt_known_refresh(void) {
    if (btlist_exists()) {
        btapp_post_list_changed(0, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Start and the settings.

void btapp_start(void) {
    if (g.started) {
        fatal(0, 0, SYS_HERE());
    }
    g.started = true;
    if (!g.mgr_started) {
        g.mgr_started = true;
        g.state = BTMGR_OFF;
        if (feat_add_shutdown_hook(shutdown_hook) == 0) {
            g.stopping = true;
            return;
        }
        load_known();
    }
    if (!db_is_open(1)) {
        // An unprogrammed radio: every setting reads as its default.
        evlog_record_input(BTAPP_EVLOG_FAILED, SYS_HERE(), 3, 0);
    }
    g.reconnect = field(BTAPP_FIELD_RECONNECT, 8) == 1;
    g.pin_prompt = field(BTAPP_FIELD_PIN_PROMPT, 8) == 0;
    g.multi = field(BTAPP_FIELD_MULTI, 8) == 1;
    g.extra = static_cast<u8>(field(BTAPP_FIELD_EXTRA, 1));
    // The data port: the port manager's current port (0), so the tethered data goes through
    // pipe port 13.
    btapp_ops_init();
    btspp_cmd_refresh_mode();
    nvdefer_register(spaced_flush_all);
    btapp_lists_rebuild();
    u8 settings[2];
    if (nvdefer_spaced_read(&g_settings, settings) == 0) {
        u32 mode = field(BTAPP_FIELD_STARTUP, 8);
        if (mode == 1 && !g.multi) {
            mode = 2;
        }
        if (mode > 3) {
            evlog_record_input(BTAPP_EVLOG_STARTUP_MODE, SYS_HERE(), mode, 0);
            mode = 0;
        }
        g.startup_mode = static_cast<u8>(mode);
        g.per_device = g.multi ? static_cast<u8>(field(BTAPP_FIELD_PER_DEVICE, 1)) : 0;
        save_settings();
    } else {
        g.startup_mode = settings[0] <= 3 ? settings[0] : 0;
        g.per_device = settings[1] != 0 ? 1 : 0;
    }
    if (!g.multi && g.startup_mode == 1) {
        g.startup_mode = 2;
        save_settings();
    }
    btapp_report(0, 0, 0, nullptr);
    post_mgr_status(0);
    switch (g.startup_mode) {
    case 1:
        if (btlist_is_empty() == 0) {
            (void)btapp_request_plain(BTOP_WALK);
        }
        break;
    case 2: (void)btapp_request_plain(BTOP_PREVIOUS); break;
    case 3: btapp_set_connectable(1); break;
    default: break;
    }
}

void btapp_on_mode_change(void) {
    u64 a = 0;
    if (btlist_exists() && btlist_first_connected(&a) != 0) {
        const u8 one = 1;
        spaced_write(g_connected, &one);
    }
}

void btapp_start_connect_walk(void) { (void)btapp_request_plain(BTOP_WALK); }

void btapp_disconnect_all(u32 force) {
    if (force == 0 && btapp_state() == 10) {
        btapp_result_plain(14);
        return;
    }
    (void)btapp_request_plain(BTOP_DISCONNECT_ALL);
}

// ---------------------------------------------------------------------------------------------
// The screens.

void btapp_visible_name(u32 index, u32 size, char *out, u32 *length) {
    out[0] = '\0';
    *length = 0;
    if (!btlist_exists() || index >= btlist_count_available() || size == 0) {
        return;
    }
    std::snprintf(out, size, "%s", btlist_nth_available(index)->name);
    *length = static_cast<u32>(std::strlen(out));
}

u8 btapp_paired_count(void) {
    return btlist_exists() ? static_cast<u8>(btlist_count_paired()) : 0;
}

void btapp_paired_name(u32 index, u32 size, char *out, u32 *length) {
    out[0] = '\0';
    *length = 0;
    const BtDevice *d = paired_at(index);
    if (d == nullptr || size == 0) {
        return;
    }
    std::snprintf(out, size, "%s", d->name);
    *length = static_cast<u32>(std::strlen(out));
}

u8 btapp_paired_flags(u32 index) {
    const BtDevice *d = paired_at(index);
    if (d == nullptr) {
        evlog_record(BTAPP_EVLOG_FLAGS_MISSING, SYS_HERE(), index, 0);
        return 0;
    }
    u8 f = d->state != 0 ? 4 : 2;
    if (g.per_device == 0) {
        f = static_cast<u8>(f | (d->kind != 0 ? 0x10 : 8));
    }
    if (index > 0) {
        f |= 0x20;
    }
    if (index + 1 < btapp_paired_count()) {
        f |= 0x40;
    }
    return f;
}

u8 btapp_paired_state(u32 index) {
    const BtDevice *d = paired_at(index);
    if (d == nullptr) {
        evlog_record(BTAPP_EVLOG_STATE_MISSING, SYS_HERE(), index, 0);
        return 0;
    }
    u8 s = d->state;
    if (g.per_device == 0) {
        s = static_cast<u8>(s | (d->kind != 0 ? 2 : 4));
    }
    return s;
}

void btapp_select_visible(u32 index) {
    if (!btlist_exists() || index >= btlist_count_available() ||
        btapp_request(BTOP_SELECT, btlist_nth_available(index)->address) == 0) {
        btapp_post_request_event(BTAPP_EV_NOT_NOW, 0, nullptr);
    }
}

u32 btapp_scan_start(void) {
    if (g.mode != 2 && mgr_request(2) == 0) {
        post_mgr_status(0);
    }
    return 1;
}

void btapp_scan_stop(void) {
    if (mgr_request(4) == 0) {
        post_mgr_status(0);
    }
}

void btapp_power_on(void) {
    if (g.state != BTMGR_READY) {
        (void)power_up([] { (void)btapp_request_plain(BTOP_RERUN); });
    }
    post_mgr_status(0);
}

void btapp_set_discoverable(u32 on) {
    if (mgr_request(on != 0 ? 5 : 6) == 0) {
        post_mgr_status(0);
    }
}

void btapp_set_connectable(u32 on) {
    if (mgr_request(on != 0 ? 7 : 8) == 0) {
        post_mgr_status(0);
    }
}

u32 btapp_capability_mask(void) {
    u64 a = 0;
    u32 mask = 0;
    const u32 paired = btapp_paired_count();
    if (btlist_exists() && btlist_first_connected(&a) != 0) {
        mask = g.multi ? 0x74 : 0x2C;
    } else {
        if (g.multi) {
            mask = paired == 0 ? 0x60 : 0x70;
            if (paired > 1) {
                mask |= 1;
            }
        } else {
            mask = 0x20;
        }
        if (paired != 0 && btapp_recent_any() != 0) {
            mask |= 2;
        }
    }
    if (g.extra != 0) {
        mask |= 0x180;
    }
    return mask;
}

// ---------------------------------------------------------------------------------------------
// The user interface's requests (0x1D23): code at 12 (big-endian), argument at 16, text at 18.

void btapp_on_ui_request(const TaskMessage *message) {
    const u8 *m = reinterpret_cast<const u8 *>(message);
    if (message->length < 18) {
        refuse(0, message->length);
        return;
    }
    const u32 code = be32_get(m + 12);
    const u8 arg = m[16];
    char text[41] = {};
    if (message->length > 18) {
        const u32 n = message->length - 18u < 40u ? message->length - 18u : 40u;
        std::memcpy(text, m + 18, n);
    }
    switch (code) {
    case 1:
        if (g.started) {
            refuse(code, 0);
            return;
        }
        btapp_start();
        return;
    case 2:
        if (arg > 3) {
            refuse(code, arg);
            return;
        }
        g.startup_mode = arg;
        save_settings();
        return;
    case 3:
        g.per_device = arg != 0 ? 1 : 0;
        if (g.per_device == 0 && btlist_exists()) {
            for (u32 i = 0; i < btlist_count(); ++i) {
                btlist_at(i)->kind = 1;
            }
            btapp_known_save();
        }
        save_settings();
        return;
    case 4:
    case 5:
    case 6: {
        const u32 op = code == 4 ? BTOP_WALK : code == 5 ? BTOP_RECENT : BTOP_DISCONNECT_ALL;
        if (btapp_request_plain(op) == 0) {
            btapp_post_request_event(BTAPP_EV_NOT_NOW, 0, nullptr);
        }
        return;
    }
    case 7: btapp_result_plain(14); return;
    case 8: btapp_result_plain(13); return;
    case 17: btapp_result_plain(18); return;
    case 18:
        if (btapp_state() != 12) {
            refuse(code, btapp_state());  // no PIN is asked for: a head's stray entry
        } else {
            btapp_pin_entered(text, static_cast<u32>(std::strlen(text)));
        }
        std::memset(text, 0, sizeof text);
        return;
    case 16:
        if (btapp_request_plain(BTOP_FORGET_ALL) == 0) {
            btapp_post_request_event(BTAPP_EV_NOT_NOW, 0, nullptr);
        }
        return;
    case 21:
        if (!g.incoming_asked) {
            refuse(code, arg);  // no request waits for an answer: a stale or repeated answer
            return;
        }
        if (g.accept.state != ASI_IDLE) {
            btapp_post_request_event(BTAPP_EV_NOT_NOW, 0, nullptr);  // the question stays open
            return;
        }
        g.incoming_asked = false;
        if (arg == 1) {
            asi_accept_connection(&g.accept, accepted, g.incoming);
            post_mgr_status(0);
        } else {
            asi_reject_with_reason(g.incoming, 15);
        }
        return;
    case 22: btapp_set_headset_audio_mode(arg); return;
    case 23: btapp_set_discoverable(arg); return;
    case 24: btapp_set_connectable(arg); return;
    default: break;
    }
    if (code < 9 || code > 20) {
        refuse(code, arg);
        return;
    }
    // Requests on paired #arg (or, for 11 and 12, list entry arg).
    BtDevice *d = code == 11 || code == 12 ? (btlist_exists() && arg < btlist_count() ? btlist_at(arg) : nullptr)
                                           : paired_at(arg);
    if (d == nullptr) {
        refuse(code, arg);
        return;
    }
    switch (code) {
    case 9:
        if (btapp_request(BTOP_CONNECT, d->address) == 0) {
            btapp_post_request_event(BTAPP_EV_NOT_NOW, 0, nullptr);
        }
        return;
    case 10:
        if (btapp_request(BTOP_DISCONNECT, d->address) == 0) {
            btapp_post_request_event(BTAPP_EV_NOT_NOW, 0, nullptr);
        } else {
            btapp_post_request_event(BTAPP_EV_GONE, 0, d->name);
        }
        return;
    case 11:
    case 12:
        d->kind = code == 11 ? 1 : 0;
        btapp_known_save();
        btapp_post_list_changed(arg, 1);
        return;
    case 13:
    case 14:
        if ((code == 13 && arg == 0) || (code == 14 && arg + 1u >= btapp_paired_count())) {
            refuse(code, arg);
            return;
        }
        (void)btlist_swap_paired(code == 13 ? arg : arg + 1u);
        btapp_known_save();
        btapp_post_list_changed(static_cast<u8>(code == 13 ? arg - 1 : arg + 1), 1);
        return;
    case 15:
        if (d->paired != 0) {
            if (btapp_request(BTOP_FORGET, d->address) == 0) {
                btapp_post_request_event(BTAPP_EV_NOT_NOW, 0, nullptr);
            }
        } else {
            btapp_post_list_changed(arg, 1);
        }
        return;
    case 19: btapp_post_request_event(BTAPP_EV_NOT_NOW, 0, d->name); return;
    case 20:
        for (u32 i = 0; i < btlist_count(); ++i) {
            BtDevice *o = btlist_at(i);
            if (o != d && bt_name_compare(o->name, text) == 0) {
                btapp_post_request_event(BTAPP_EV_NAME_TAKEN, 0, d->name);
                return;
            }
        }
        btdev_set_name(d, text);
        btapp_known_save();
        btapp_post_list_changed(arg, 0);
        btapp_post_request_event(BTAPP_EV_RENAMED, 0, d->name);
        return;
    default: refuse(code, arg); return;
    }
}

u32 btapp_mgr_power_up(void (*ready)(void)) { return power_up(ready); }
bool btapp_mgr_disabled(void) { return disabled(); }
void btapp_mgr_finish_power_down(void) { finish_power_down(); }
u8 btapp_multi(void) { return g.multi; }
u8 btapp_per_device(void) { return g.per_device; }
u8 btapp_pin_prompt(void) { return g.pin_prompt; }
u8 btapp_auto_reconnect(void) { return g.reconnect; }

u32 btapp_mgr_state(void) { return g.state; }
u32 btapp_mgr_mode(void) { return g.mode; }
u32 btapp_startup_mode(void) { return g.startup_mode; }
const char *btapp_local_name(void) { return g.name; }

void btapp_reset_for_tests(void) {
    g.started = false;
    g.mgr_started = false;
    g.state = BTMGR_OFF;
    g.mode = 0;
    g.stopping = false;
    g.name_built = false;
    g.ready_count = 0;
    g_known.pending = g_settings.pending = g_connected.pending = false;
    g_known.written = g_settings.written = g_connected.written = false;
}
