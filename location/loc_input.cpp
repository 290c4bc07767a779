// location/loc_input.cpp
#include "location/loc_input.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr u16 kGrowBy = 2;
constexpr u32 kLines = 8;

struct Table {
    ReportInputFn *callbacks;
    u16 capacity;
    u16 count;
    u16 last_lines;
    KMutex mutex;
    bool initialised;
};
Table g{};

}  // namespace

void loc_input_init(void) {
    KSchedGuard lock;
    if (g.initialised) {
        return;
    }
    kmutex_init(&g.mutex);
    if (!kmutex_lock(&g.mutex)) {
        fatal(0, 0, SYS_HERE());
    }
    g.initialised = true;
    g.callbacks = static_cast<ReportInputFn *>(mem_calloc(kGrowBy, sizeof(ReportInputFn)));
    g.capacity = kGrowBy;
    g.count = 0;
    kmutex_unlock(&g.mutex);
}

u8 loc_input_subscribe(ReportInputFn callback) {
    if (!g.initialised || !kmutex_lock(&g.mutex)) {
        return 0;
    }
    if (g.callbacks == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    for (u16 i = 0; i < g.count; ++i) {
        if (g.callbacks[i] == callback) {
            kmutex_unlock(&g.mutex);
            return 1;
        }
    }
    if (g.count == g.capacity) {
        const u16 capacity = static_cast<u16>(g.capacity + kGrowBy);
        auto *grown = static_cast<ReportInputFn *>(mem_calloc(capacity, sizeof(ReportInputFn)));
        std::memcpy(grown, g.callbacks, g.count * sizeof(ReportInputFn));
        mem_free(g.callbacks);
        g.callbacks = grown;
        g.capacity = capacity;
    }
    g.callbacks[g.count++] = callback;
    const ReportInputEvent snapshot{0, 0, g.last_lines};
    if (callback != nullptr) {
        callback(&snapshot);
    }
    kmutex_unlock(&g.mutex);
    return 1;
}

void loc_input_unsubscribe(ReportInputFn callback) {
    if (!g.initialised || !kmutex_lock(&g.mutex)) {
        return;
    }
    for (u16 i = 0; i < g.count; ++i) {
        if (g.callbacks[i] == callback) {
            std::memmove(g.callbacks + i, g.callbacks + i + 1, static_cast<size_t>(g.count - i - 1) * sizeof(ReportInputFn));
            --g.count;
            g.callbacks[g.count] = nullptr;
            break;
        }
    }
    kmutex_unlock(&g.mutex);
}

void loc_input_notify(u32 line, u32 active, u16 lines) {
    g.last_lines = lines;
    if (line > kLines) {
        evlog_record(LOC_INPUT_EVLOG_LINE, SYS_HERE(), line, lines);
        return;
    }
    if (!g.initialised || !kmutex_lock(&g.mutex)) {
        return;
    }
    const ReportInputEvent event{static_cast<u8>(line), static_cast<u8>(active), lines};
    for (u16 i = 0; i < g.count; ++i) {
        if (g.callbacks[i] != nullptr) {
            g.callbacks[i](&event);
        }
    }
    kmutex_unlock(&g.mutex);
}

void loc_input_reset_for_tests(void) {
    if (g.callbacks != nullptr) {
        mem_free(g.callbacks);
    }
    g = Table{};
}
