// storage/nvdefer.cpp
#include "storage/nvdefer.h"

#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "storage/nv_store.h"

namespace {
NvDeferFlushFn g_writers[NVDEFER_MAX];
u32 g_count = 0;
}  // namespace

void nvdefer_register(NvDeferFlushFn flush) {
    if (flush == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    KSchedGuard lock;
    for (u32 i = 0; i < g_count; ++i) {
        if (g_writers[i] == flush) {
            return;
        }
    }
    if (g_count >= NVDEFER_MAX) {
        fatal(g_count, NVDEFER_MAX, SYS_HERE());
    }
    g_writers[g_count++] = flush;
}

u32 nvdefer_flush_all(void) {
    NvDeferFlushFn writers[NVDEFER_MAX];
    u32 n;
    {
        KSchedGuard lock;
        n = g_count;
        for (u32 i = 0; i < n; ++i) {
            writers[i] = g_writers[i];
        }
    }
    // One outer session: the writers' own sessions nest in it and the store saves once, when it
    // closes. A store not loaded yet opens nothing; each writer then keeps what it holds.
    const bool session = nv_begin();
    for (u32 i = 0; i < n; ++i) {
        writers[i]();
    }
    if (session) {
        nv_end(nullptr);
    }
    return n;
}

u32 nvdefer_count(void) {
    KSchedGuard lock;
    return g_count;
}

void nvdefer_reset_for_tests(void) {
    KSchedGuard lock;
    g_count = 0;
}
