// features/feat_radio_event.cpp
#include "features/feat_radio_event.h"

#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr u16 kGrowBy = 2;

struct EventList {
    bool created;
    KMutex mutex;
    RadioEventListener *items;  // heap, capacity entries
    u16 capacity;
    u16 count;
};
EventList g_list{};

bool created(void) {
    KSchedGuard guard;
    return g_list.created;
}

// Index of fn, or count when absent. Mutex held.
u16 find(RadioEventListener fn) {
    u16 i = 0;
    while (i < g_list.count && g_list.items[i] != fn) {
        ++i;
    }
    return i;
}

}  // namespace

void feat_radio_event_init(void) {
    if (created()) {
        return;
    }
    kmutex_init(&g_list.mutex);
    if (!kmutex_lock(&g_list.mutex)) {
        fatal(0, 0, __builtin_return_address(0));
    }
    g_list.items = static_cast<RadioEventListener *>(mem_calloc(kGrowBy, sizeof(RadioEventListener)));
    g_list.capacity = kGrowBy;
    g_list.count = 0;
    {
        KSchedGuard guard;
        g_list.created = true;
    }
    kmutex_unlock(&g_list.mutex);
}

u32 feat_radio_event_add_listener(RadioEventListener fn) {
    if (!created()) {
        return 0;
    }
    if (fn == nullptr) {
        return 1;
    }
    KMutexGuard guard(g_list.mutex);
    if (find(fn) < g_list.count) {
        return 1;
    }
    if (g_list.count == g_list.capacity) {
        const u16 capacity = static_cast<u16>(g_list.capacity + kGrowBy);
        auto *items = static_cast<RadioEventListener *>(mem_calloc(capacity, sizeof(RadioEventListener)));
        for (u16 i = 0; i < g_list.count; ++i) {
            items[i] = g_list.items[i];
        }
        mem_free(g_list.items);
        g_list.items = items;
        g_list.capacity = capacity;
    }
    g_list.items[g_list.count++] = fn;
    return 1;
}

void feat_radio_event_remove_listener(RadioEventListener fn) {
    if (!created()) {
        return;
    }
    KMutexGuard guard(g_list.mutex);
    const u16 at = find(fn);
    if (at == g_list.count) {
        return;
    }
    for (u16 i = at; i + 1 < g_list.count; ++i) {
        g_list.items[i] = g_list.items[i + 1];
    }
    --g_list.count;
}

void feat_radio_event_notify(u32 event) {
    if (!created()) {
        return;
    }
    KMutexGuard guard(g_list.mutex);
    for (u16 i = 0; i < g_list.count; ++i) {
        g_list.items[i](event);
    }
}

u32 feat_radio_event_listener_count(void) {
    if (!created()) {
        return 0;
    }
    KMutexGuard guard(g_list.mutex);
    return g_list.count;
}

void feat_radio_event_reset_for_tests(void) {
    if (g_list.created) {
        mem_free(g_list.items);
        kmutex_destroy(&g_list.mutex);
    }
    g_list = EventList{};
}
