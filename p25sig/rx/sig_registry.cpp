// p25sig/rx/sig_registry.cpp
#include <cstring>

#include "callctl/cp_chanstate.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "p25sig/rx/sig_msg.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u32 LISTS = 9;
constexpr u32 LIST_ALL = 8;
constexpr u32 GROW = 2;
constexpr u32 UNIT_ALL = 0xFFFFFF;

// Fatal codes.
constexpr u32 FATAL_NO_MUTEX = 6040;      // a user allocation could not take the mutex
constexpr u32 FATAL_NO_STORAGE = 6041;    // a list or the user table without its array
#ifndef NDEBUG
constexpr u32 FATAL_REENTERED = 6043;     // a subscriber called the registry during dispatch
#endif

struct Registration {
    u16 handle;
    SigHandler callback;
    u32 key;
    SigAddressFilter filter;
};

struct List {
    Registration **items;
    u32 count;
    u32 room;
};

struct Registry {
    bool initialised;
    KMutex mutex;
    List lists[LISTS];
    u32 *users;  // state per slot
    u32 user_count;
    u32 user_room;
    u32 own_unit_id;
    P25Address own;
    u8 muted;
    SigWaitHook wait_hook;
    Timer *wait_timer;
    KThread *dispatcher;  // the thread inside dispatch while it holds the mutex
} g;

u32 hash_of(u32 key) { return (key ^ key >> 3) & 7; }
u32 list_of(u32 key) { return key == SIG_KEY_ALL ? LIST_ALL : hash_of(key); }

void init_once(void) {
    if (g.initialised) {
        return;
    }
    kmutex_init(&g.mutex);
    for (List &l : g.lists) {
        l.items = static_cast<Registration **>(mem_alloc(GROW * sizeof(Registration *)));
        l.count = 0;
        l.room = GROW;
    }
    g.users = static_cast<u32 *>(mem_alloc(GROW * sizeof(u32)));
    g.user_count = 0;
    g.user_room = GROW;
    g.initialised = true;
}

// A registry operation called by a subscriber while dispatch holds the mutex would wait for
// itself for ever: a debug build stops there; otherwise the call is recorded and refused.
bool reentered(u32 operation, u32 key) {
    if (g.dispatcher == nullptr || g.dispatcher != kthread_self()) {
        return false;
    }
    evlog_record(SIG_EVLOG_REENTERED, __builtin_return_address(0), operation, key);
#ifndef NDEBUG
    fatal(FATAL_REENTERED, key, __builtin_return_address(0));
#endif
    return true;
}

bool lock(void) { return kmutex_lock(&g.mutex); }
void unlock(void) { kmutex_unlock(&g.mutex); }

u32 user_state(u16 handle) {
    const u32 slot = static_cast<u32>(handle) - 1;
    return handle != 0 && slot < g.user_count ? g.users[slot] : SIG_USER_FREE;
}

void list_append(List &l, Registration *r) {
    if (l.items == nullptr) {
        fatal(FATAL_NO_STORAGE, 0, SYS_HERE());
    }
    if (l.count == l.room) {
        auto **wider = static_cast<Registration **>(mem_alloc((l.room + GROW) * sizeof(Registration *)));
        std::memcpy(wider, l.items, l.count * sizeof(Registration *));
        mem_free(l.items);
        l.items = wider;
        l.room += GROW;
    }
    l.items[l.count++] = r;
}

// Removes (and frees) every registration of the list that matches; keeps the order of the rest.
template <typename Match>
u32 list_remove(List &l, Match match) {
    u32 kept = 0, removed = 0;
    for (u32 i = 0; i < l.count; ++i) {
        Registration *r = l.items[i];
        if (match(*r)) {
            mem_free(r);
            ++removed;
        } else {
            l.items[kept++] = r;
        }
    }
    l.count = kept;
    return removed;
}

u32 add(SigHandler callback, u32 key, u16 handle, SigAddressFilter filter) {
    if (!g.initialised) {
        init_once();
        evlog_record(SIG_EVLOG_NOT_READY, __builtin_return_address(0), 1, handle);
        return 0;
    }
    if (reentered(1, key)) {
        return 0;
    }
    if (handle == 0) {
        evlog_record(SIG_EVLOG_HANDLE_ZERO, __builtin_return_address(0), 1, key);
        return 0;
    }
    if (!lock()) {
        return 0;
    }
    u32 added = 0;
    if (user_state(handle) != SIG_USER_FREE) {
        List &l = g.lists[list_of(key)];
        bool duplicate = false;
        for (u32 i = 0; i < l.count && !duplicate; ++i) {
            const Registration *r = l.items[i];
            duplicate = r->handle == handle && r->key == key && r->callback == callback;
        }
        if (duplicate) {
            evlog_record(SIG_EVLOG_DUPLICATE, __builtin_return_address(0), key, handle);
        } else {
            auto *r = static_cast<Registration *>(mem_alloc(sizeof(Registration)));
            *r = {handle, callback, key, filter};
            list_append(l, r);
            added = 1;
        }
    }
    unlock();
    return added;
}

// The default address test.
bool own_or_all(u32 unit) { return unit == UNIT_ALL || unit == g.own_unit_id; }

bool trunked(void) { return cp_chanstate_get()->network_type == P25_NET_TRUNKED; }
bool site_valid(void) { return trunked() && trunk_site_known() != 0; }

bool address_own(const P25Address &a) {
    return sig_address_is_own(a.wacn, a.system_id, a.unit_id);
}

bool default_test(const SignallingMessage &m) {
    const SigPayload &p = m.payload;
    const u32 key = m.key;
    switch (key) {
    case 0x00: case 0x02: case 0x03: case 0x16: case 0x31: case 0x4D:
    case 0x9000: case 0x9001: case 0x9002: case 0x9003: case 0x9004:
    case 0x9006: case 0x9007: case 0x9008:
        return site_valid();
    case 0x04: case 0x06:
        return own_or_all(m.address) || own_or_all(p.unit_grant.source_id);
    case 0x1D: case 0x1F:
        return own_or_all(m.address) || own_or_all(p.unit_service.source_id);
    case 0x1E:
        return own_or_all(m.address) || own_or_all(p.unit_data.source_id);
    case 0x05:
        return own_or_all(m.address) || address_own(p.unit_grant.source);
    case 0x08: case 0x09: case 0x0A: case 0x1A: case 0x24: case 0x36: case 0x37: case 0x44:
    case 0x45:
        return own_or_all(m.address);
    case 0x14: case 0x15: case 0x28: case 0x2A: case 0x2B:
        return site_valid() && own_or_all(m.address);
    case 0x19:
        return !trunked();
    case 0x20:
        if (p.response.aiv != 0 && p.response.ex != 0) {
            return address_own(p.response.target);
        }
        return own_or_all(m.address);
    case 0x21: case 0x27:
        break;  // below, with maker 0x27
    case 0x2C: case 0x2F:
        return site_valid() && sig_address_is_own(p.registration.wacn, p.registration.system,
                                                  p.registration.source_id);
    case 0x2D:
        return site_valid() &&
               (own_or_all(p.registration.target_id) ||
                sig_address_is_own(p.registration.wacn, p.registration.system,
                                   p.registration.target_id));
    case 0x4B: case 0x4C:
        return site_valid() && trunk_get_traffic_kind() == 1;
    case 0xA422:
        return p.a422.source_id == 0xFFFFFD;
    case 0x10: case 0x11: case 0x12: case 0x13:
        return false;
    default:
        if (key == sig_maker_key(0x00) || key == sig_maker_key(0x02)) {
            return site_valid();
        }
        if (key != sig_maker_key(0x27)) {
            return true;
        }
        break;
    }
    // 0x21, 0x27, maker 0x27.
    if (!site_valid()) {
        return false;
    }
    const SigResponse &r = p.response;
    if (m.address == g.own_unit_id) {
        return true;
    }
    if (r.aiv != 0 && r.service_type != 0 && r.service_type != 0x27 &&
        (r.additional_info == UNIT_ALL || r.additional_info == g.own_unit_id)) {
        return true;
    }
    return g.own_unit_id == 0;
}

void dispatch_list(const List &l, const SignallingMessage &m, bool any_key) {
    for (u32 i = 0; i < l.count; ++i) {
        const Registration *r = l.items[i];
        if (!any_key && r->key != m.key) {
            continue;
        }
        if (user_state(r->handle) != SIG_USER_ENABLED || g.muted != 0) {
            continue;
        }
        const bool accepted = r->filter != nullptr ? r->filter(m.address) : default_test(m);
        if (accepted) {
            r->callback(&m);
        }
    }
}

void run_dispatch(void *payload) { sig_dispatch_message(static_cast<SignallingMessage *>(payload)); }

void wait_expired_in_cp(void *) {
    const SigWaitHook hook = g.wait_hook;
    if (hook == nullptr) {
        return;  // the message came first
    }
    g.wait_hook = nullptr;
    tmr_delete(&g.wait_timer);
    hook(0);
}

void wait_expired(void) { msg_post_call(TASK_CP, wait_expired_in_cp); }

}  // namespace

u16 sig_alloc_user(void) {
    init_once();
    if (reentered(2, 0)) {
        return 0;
    }
    if (!lock()) {
        fatal(FATAL_NO_MUTEX, 0, SYS_HERE());
    }
    u32 slot = 0;
    while (slot < g.user_count && g.users[slot] != SIG_USER_FREE) {
        ++slot;
    }
    if (slot == g.user_count) {
        if (g.users == nullptr) {
            fatal(FATAL_NO_STORAGE, 1, SYS_HERE());
        }
        if (g.user_count == g.user_room) {
            auto *wider = static_cast<u32 *>(mem_alloc((g.user_room + GROW) * sizeof(u32)));
            std::memcpy(wider, g.users, g.user_count * sizeof(u32));
            mem_free(g.users);
            g.users = wider;
            g.user_room += GROW;
        }
        ++g.user_count;
    }
    g.users[slot] = SIG_USER_ENABLED;
    unlock();
    return static_cast<u16>(slot + 1);
}

void sig_free_user(u16 handle) {
    if (!g.initialised) {
        evlog_record(SIG_EVLOG_NOT_READY, __builtin_return_address(0), 3, handle);
        return;
    }
    if (reentered(3, handle) || !lock()) {
        return;
    }
    for (List &l : g.lists) {
        list_remove(l, [handle](const Registration &r) { return r.handle == handle; });
    }
    const u32 slot = static_cast<u32>(handle) - 1;
    if (handle != 0 && slot < g.user_count) {
        g.users[slot] = SIG_USER_FREE;
    }
    unlock();
}

u32 sig_set_user_state(u16 handle, u32 state) {
    if (!g.initialised || handle == 0 || reentered(4, handle)) {
        return 0;
    }
    if (!lock()) {
        return 0;
    }
    const u32 slot = static_cast<u32>(handle) - 1;
    u32 done = 0;
    if (g.users == nullptr) {
        unlock();
        fatal(FATAL_NO_STORAGE, 2, SYS_HERE());
    }
    if (slot < g.user_count && g.users[slot] != SIG_USER_FREE) {
        g.users[slot] = state;
        done = 1;
    }
    unlock();
    return done;
}

u32 sig_enable_user(u16 handle) { return sig_set_user_state(handle, SIG_USER_ENABLED); }
u32 sig_disable_user(u16 handle) { return sig_set_user_state(handle, SIG_USER_DISABLED); }

u32 sig_register_handler(SigHandler callback, u32 key, u16 handle) {
    return add(callback, key, handle, nullptr);
}

u32 sig_register_filtered(SigHandler callback, u32 key, u16 handle, SigAddressFilter filter) {
    return add(callback, key, handle, filter);
}

u32 sig_unregister_handler(u32 key, u16 handle) {
    if (!g.initialised) {
        evlog_record(SIG_EVLOG_NOT_READY, __builtin_return_address(0), 5, handle);
        return 0;
    }
    if (handle == 0) {
        evlog_record(SIG_EVLOG_HANDLE_ZERO, __builtin_return_address(0), 5, key);
        return 0;
    }
    if (reentered(5, key) || !lock()) {
        return 0;
    }
    const u32 removed = list_remove(g.lists[list_of(key)], [key, handle](const Registration &r) {
        return r.key == key && r.handle == handle;
    });
    unlock();
    return removed != 0 ? 1 : 0;
}

void sig_post_message(const SignallingMessage *message) {
    void *p = msg_alloc_call(TASK_CP, run_dispatch, sizeof(SignallingMessage));
    std::memcpy(p, message, sizeof(SignallingMessage));
    msg_post(TASK_CP);
}

void sig_dispatch_message(const SignallingMessage *message) {
    if (!g.initialised) {
        return;
    }
    if (g.wait_hook != nullptr) {
        const SigWaitHook hook = g.wait_hook;
        g.wait_hook = nullptr;
        tmr_delete(&g.wait_timer);
        hook(1);
    }
    if (!lock()) {
        return;
    }
    g.dispatcher = kthread_self();
    dispatch_list(g.lists[hash_of(message->key)], *message, false);
    dispatch_list(g.lists[LIST_ALL], *message, true);
    g.dispatcher = nullptr;
    unlock();
}

void sig_set_own_id(u32 unit_id) { g.own_unit_id = unit_id; }

void sig_set_own_address(u32 wacn, u16 system_id, u32 unit_id) {
    g.own = {unit_id, system_id, wacn};
}

void sig_set_muted(u8 flag) { g.muted = flag; }

bool sig_address_is_own(u32 wacn, u16 system_id, u32 unit_id) {
    return (wacn == 0 || wacn == g.own.wacn) && (system_id == 0 || system_id == g.own.system_id) &&
           (unit_id == UNIT_ALL || unit_id == g.own.unit_id);
}

void sig_wait_next(u32 timeout_ms, SigWaitHook hook) {
    if (timeout_ms == 0 || hook == nullptr) {
        g.wait_hook = nullptr;
        tmr_delete(&g.wait_timer);
        return;
    }
    g.wait_hook = hook;
    if (g.wait_timer == nullptr) {
        g.wait_timer = tmr_create_callback(wait_expired);
    }
    tmr_start(g.wait_timer, timeout_ms);
}

void sig_map_reason(u8 reason, u32 *result_code, u32 *result_class) {
    u32 code = 0;
    switch (reason) {
    case 0x02: code = 4; break;
    case 0x03: case 0x2F: case 0x50: code = 0x1A; break;
    case 0x05: code = 0x18; break;
    case 0x10: case 0x11: case 0x5F: case 0x60: case 0xF0: case 0xF1: case 0xF2: case 0xF3:
    case 0xFF: code = 0x19; break;
    case 0x20: case 0x21: case 0x30: case 0x31: case 0x40: case 0x41: case 0x42: code = 0x15; break;
    case 0x27: code = 0x1E; break;
    default:
        *result_code = 5;
        *result_class = 1;
        return;
    }
    *result_code = code;
    *result_class = 7;
}

void sig_registry_reset_for_tests(void) {
    if (g.initialised) {
        for (List &l : g.lists) {
            list_remove(l, [](const Registration &) { return true; });
            mem_free(l.items);
        }
        mem_free(g.users);
        if (g.wait_timer != nullptr) {
            tmr_delete(&g.wait_timer);
        }
    }
    g = {};
}

bool sig_registry_exists(void) { return g.initialised; }
