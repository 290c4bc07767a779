// features/feat_inhibit.cpp
#include "features/feat_inhibit.h"

#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "serial/sci_inhibit.h"
#include "storage/nv_store.h"

namespace {

constexpr u16 kGrowBy = 2;

struct ListenerList {
    FeatInhibitListener *items;  // heap; null while not created
    u16 capacity;
    u16 count;
};

struct Pending {
    bool set;
    u32 state;
    u32 source;
};

// The list is changed from the PERS task and read by setters in the PERS and CP tasks: the
// mutex keeps a removal from freeing the array under a notification.
KMutex g_mutex;
bool g_mutex_ready = false;
ListenerList g_list{};
Pending g_pending{};

bool g_override = false;
u32 g_override_state = 0;

KMutex &list_mutex(void) {
    KSchedGuard guard;
    if (!g_mutex_ready) {
        kmutex_init(&g_mutex);
        g_mutex_ready = true;
    }
    return g_mutex;
}

u32 nv_state(void) {
    u8 image[FEAT_INHIBIT_NV_BYTES] = {};
    nv_read(NV_ITEM_RADIO_INHIBIT, image, sizeof image);
    return be32_get(image);
}

u16 find(FeatInhibitListener fn) {
    u16 i = 0;
    while (i < g_list.count && g_list.items[i] != fn) {
        ++i;
    }
    return i;
}

void remove_at(u16 at) {
    for (u16 i = at; i + 1 < g_list.count; ++i) {
        g_list.items[i] = g_list.items[i + 1];
    }
    --g_list.count;
    if (g_list.count == 0) {
        mem_free(g_list.items);
        g_list = ListenerList{};
    }
}

void notify(u32 state) {
    KMutexGuard guard(list_mutex());
    for (u16 i = 0; i < g_list.count; ++i) {
        g_list.items[i](&state);
    }
}

// Writes the marker and NV item 32; false, with nothing written, when no NV session opens. The
// session opens first: a marker written for a change whose item cannot follow would make the
// state read 2 with no listener told.
bool write_state(u32 state, u32 source) {
    if (g_override) {
        g_override_state = state;
        return true;
    }
    if (!nv_begin()) {
        return false;
    }
    if (!sci_inhibit_marker_write(state == FEAT_INHIBIT_PERMANENT ? 1 : 0)) {
        evlog_record(FEAT_INHIBIT_EVLOG_MARKER, __builtin_return_address(0), state, 0);
    }
    u8 image[FEAT_INHIBIT_NV_BYTES];
    be32_put(image, state);
    be32_put(image + 4, source);
    nv_write(NV_ITEM_RADIO_INHIBIT, image, sizeof image);
    nv_end(nullptr);
    return true;
}

// The retry timer: its expiry retries a pending change in the PERS task.
Timer *g_retry_timer = nullptr;
void retry_call(void *) { feat_inhibit_retry(); }
void retry_alarm(void) { msg_post_call(TASK_PERS, retry_call); }

void arm_retry(void) {
    KSchedGuard guard;
    if (g_retry_timer == nullptr) {
        g_retry_timer = tmr_create_callback(retry_alarm);
    }
    if (tmr_is_running(g_retry_timer) == 0) {
        tmr_start(g_retry_timer, FEAT_INHIBIT_RETRY_MS);
    }
}

// Writes a change and, once written, tells the listeners; a change that cannot be written stays
// pending (the retry timer writes it again) and the listeners hear nothing, so nobody acts on a
// state the radio does not keep.
u32 commit(u32 state, u32 source) {
    if (!write_state(state, source)) {
        evlog_record(FEAT_INHIBIT_EVLOG_NOT_WRITTEN, __builtin_return_address(0), state, source);
        g_pending = {true, state, source};
        arm_retry();
        return FEAT_INHIBIT_NOT_WRITTEN;
    }
    g_pending = {};
    notify(state);
    return state;
}

}  // namespace

u32 feat_inhibit_state(u32 *state) {
    u32 s = 0;
    if (g_override) {
        s = g_override_state;
    } else {
        s = sci_inhibit_marker_read() != 0 ? FEAT_INHIBIT_PERMANENT : nv_state();
    }
    if (state != nullptr) {
        *state = s;
    }
    sci_set_inhibited(s != 0 ? 1 : 0);
    return s != 0 ? 1 : 0;
}

bool feat_inhibit_active(void) { return feat_inhibit_state(nullptr) != 0; }

bool feat_inhibit_permanent(void) {
    u32 s = 0;
    feat_inhibit_state(&s);
    return s == FEAT_INHIBIT_PERMANENT;
}

u32 feat_inhibit_set(u32 state, u32 source) {
    u32 current = 0;
    feat_inhibit_state(&current);
    if (state == FEAT_INHIBIT_TEMPORARY && current == FEAT_INHIBIT_PERMANENT) {
        state = FEAT_INHIBIT_PERMANENT;
    }
    return commit(state, source);
}

u32 feat_inhibit_retry(void) {
    if (!g_pending.set) {
        u32 s = 0;
        feat_inhibit_state(&s);
        return s;
    }
    return commit(g_pending.state, g_pending.source);
}

bool feat_inhibit_pending(void) { return g_pending.set; }

u32 feat_inhibit_clear_by_command(bool test_personality) {
    evlog_record(FEAT_INHIBIT_EVLOG_COMMAND, __builtin_return_address(0), 0,
                 test_personality ? 1 : 0);
    if (!test_personality) {
        return FEAT_INHIBIT_NOT_WRITTEN;
    }
    return feat_inhibit_set(FEAT_INHIBIT_NORMAL, FEAT_INHIBIT_SOURCE_SERVICES);
}

void feat_inhibit_add_listener(FeatInhibitListener fn) {
    if (fn == nullptr) {
        return;
    }
    KMutexGuard guard(list_mutex());
    const u16 at = find(fn);
    if (at < g_list.count) {
        remove_at(at);  // it goes to the end: never called twice
    }
    if (g_list.items == nullptr) {
        g_list.items = static_cast<FeatInhibitListener *>(
            mem_calloc(kGrowBy, sizeof(FeatInhibitListener)));
        g_list.capacity = kGrowBy;
    } else if (g_list.count == g_list.capacity) {
        const u16 capacity = static_cast<u16>(g_list.capacity + kGrowBy);
        auto *items = static_cast<FeatInhibitListener *>(
            mem_calloc(capacity, sizeof(FeatInhibitListener)));
        for (u16 i = 0; i < g_list.count; ++i) {
            items[i] = g_list.items[i];
        }
        mem_free(g_list.items);
        g_list.items = items;
        g_list.capacity = capacity;
    }
    g_list.items[g_list.count++] = fn;
}

void feat_inhibit_remove_listener(FeatInhibitListener fn) {
    KMutexGuard guard(list_mutex());
    const u16 at = find(fn);
    if (at < g_list.count) {
        remove_at(at);
    }
}

void feat_inhibit_set_for_tests(bool active, bool permanent) {
    g_override = true;
    g_override_state = permanent ? FEAT_INHIBIT_PERMANENT : active ? FEAT_INHIBIT_TEMPORARY
                                                                   : FEAT_INHIBIT_NORMAL;
}

u32 feat_inhibit_listener_capacity(void) { return g_list.capacity; }
u32 feat_inhibit_listener_count(void) { return g_list.count; }
