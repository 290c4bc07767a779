// storage/nvdefer.cpp
#include "storage/nvdefer.h"

#include <cstring>

#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/timer.h"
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

void nvdefer_spaced_flush(NvSpacedItem *s) {
    if (!s->pending || !nv_begin()) {
        return;
    }
    nv_write(s->item, s->held, s->length);
    nv_end(nullptr);
    s->pending = false;
    s->written = true;
    s->last_ms = sys_time_ms();
}

void nvdefer_spaced_write(NvSpacedItem *s, const u8 *value) {
    if (s->length == 0 || s->length > NVDEFER_SPACED_MAX_BYTES) {
        fatal(s->length, s->item, SYS_HERE());
    }
    u8 current[NVDEFER_SPACED_MAX_BYTES];
    const int valid = nv_read(s->item, current, s->length);
    if (!s->pending && valid != 0 && std::memcmp(current, value, s->length) == 0) {
        return;  // no change
    }
    std::memcpy(s->held, value, s->length);
    s->pending = true;
    if (!s->written || sys_time_ms() - s->last_ms >= NVDEFER_SPACING_MS) {
        nvdefer_spaced_flush(s);
    }
}

u32 nvdefer_count(void) {
    KSchedGuard lock;
    return g_count;
}

void nvdefer_reset_for_tests(void) {
    KSchedGuard lock;
    g_count = 0;
}

namespace {
void held_write(NvHeldItem *h) {
    if (h->write()) {
        h->held = false;
        h->written = true;
        h->last_ms = sys_time_ms();
    }
}
void held_timer_expired(uintptr_t *arg) {
    auto *h = reinterpret_cast<NvHeldItem *>(*arg);
    void *payload = msg_alloc_call(h->task, [](void *p) {
        NvHeldItem *item = *static_cast<NvHeldItem **>(p);
        if (item->held) {
            held_write(item);
        }
    }, sizeof(NvHeldItem *));
    *static_cast<NvHeldItem **>(payload) = h;
    msg_post(h->task);
}
}  // namespace

void nvdefer_held_changed(NvHeldItem *h) {
    h->held = true;
    const u64 now = sys_time_ms();
    if (!h->written || now - h->last_ms >= NVDEFER_SPACING_MS) {
        held_write(h);
        return;
    }
    if (h->timer == nullptr || tmr_is_valid(h->timer) == 0) {
        h->timer = tmr_create_callback_arg(held_timer_expired, reinterpret_cast<uintptr_t>(h));
    }
    if (tmr_is_running(h->timer) == 0) {
        tmr_start(h->timer, static_cast<u32>(NVDEFER_SPACING_MS - (now - h->last_ms)));
    }
}

void nvdefer_held_flush(NvHeldItem *h) {
    if (h->held) {
        held_write(h);
    }
}
