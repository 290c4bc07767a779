// storage/nvdefer.cpp
#include "storage/nvdefer.h"

#include <cstring>

#include "hooks/evlog.h"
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

namespace {

u8 g_scratch[NVDEFER_SPACED_MAX_BYTES];  // used under the scheduler lock only

void spaced_check(const NvSpacedItem *s) {
    if (s->length == 0 || s->length > NVDEFER_SPACED_MAX_BYTES) {
        fatal(s->length, s->item, SYS_HERE());
    }
}

void spaced_timer_expired(uintptr_t *arg);

// Starts the item's one-shot timer for ms unless it already runs.
void spaced_timer_start(NvSpacedItem *s, u64 ms) {
    if (s->timer == nullptr || tmr_is_valid(s->timer) == 0) {
        s->timer = tmr_create_callback_arg(spaced_timer_expired, reinterpret_cast<uintptr_t>(s));
    }
    if (tmr_is_running(s->timer) == 0) {
        tmr_start(s->timer, static_cast<u32>(ms));
    }
}

// Writes the held change. false when no session opened: the change stays held (recorded once)
// and the timer tries again a minute on.
bool spaced_write_held(NvSpacedItem *s) {
    bool refused = false;
    {
        KSchedGuard lock;
        if (!s->pending) {
            return true;
        }
        if (nv_begin()) {
            if (s->erase) {
                nv_invalidate(s->item);
            } else {
                nv_write(s->item, s->held, s->length);
            }
            nv_end(nullptr);
            s->pending = false;
            s->erase = false;
            s->refused = false;
            s->written = true;
            s->last_ms = sys_time_ms();
            if (s->timer != nullptr && tmr_is_valid(s->timer) != 0) {
                (void)tmr_stop(s->timer);  // nothing is left for it to write
            }
            return true;
        }
        refused = !s->refused;
        s->refused = true;
    }
    if (refused) {
        evlog_record(NVDEFER_EVLOG_SESSION_REFUSED, SYS_HERE(), s->item, 0);
    }
    spaced_timer_start(s, NVDEFER_SPACING_MS);
    return false;
}

void spaced_timer_expired(uintptr_t *arg) {
    auto *s = reinterpret_cast<NvSpacedItem *>(*arg);
    void *payload = msg_alloc_call(s->task, [](void *p) {
        (void)spaced_write_held(*static_cast<NvSpacedItem **>(p));
    }, sizeof(NvSpacedItem *));
    *static_cast<NvSpacedItem **>(payload) = s;
    msg_post(s->task);
}

// Takes a change (value, or an erase when value is null): nothing when the item already reads
// it; held and written at once when the spacing allows, else at the minute's end.
void spaced_take(NvSpacedItem *s, const u8 *value) {
    spaced_check(s);
    {
        KSchedGuard lock;
        if (s->pending && (value == nullptr ? s->erase
                                            : !s->erase &&
                                                  std::memcmp(s->held, value, s->length) == 0)) {
            return;  // the change held already
        }
        const int valid = nv_read(s->item, g_scratch, s->length);
        if (value == nullptr ? valid == 0
                             : valid != 0 && std::memcmp(g_scratch, value, s->length) == 0) {
            s->pending = false;  // what NV holds: nothing to write (a held change is dropped)
            return;
        }
        if (value != nullptr) {
            std::memcpy(s->held, value, s->length);
        }
        s->erase = value == nullptr;
        s->pending = true;
    }
    if (!s->written) {
        (void)spaced_write_held(s);  // the first write since the start goes out at once
        return;
    }
    const u64 since_ms = sys_time_ms() - s->last_ms;
    if (since_ms >= NVDEFER_SPACING_MS) {
        (void)spaced_write_held(s);
        return;
    }
    spaced_timer_start(s, NVDEFER_SPACING_MS - since_ms);
}

}  // namespace

void nvdefer_spaced_write(NvSpacedItem *s, const u8 *value) {
    if (value == nullptr) {
        fatal(s->item, 0, SYS_HERE());
    }
    spaced_take(s, value);
}

void nvdefer_spaced_erase(NvSpacedItem *s) { spaced_take(s, nullptr); }

int nvdefer_spaced_read(const NvSpacedItem *s, u8 *out) {
    spaced_check(s);
    KSchedGuard lock;
    if (s->pending && !s->erase) {
        std::memcpy(out, s->held, s->length);
        return 1;
    }
    const int valid = nv_read(s->item, out, s->length);
    return s->pending ? 0 : valid;
}

void nvdefer_spaced_flush(NvSpacedItem *s) { (void)spaced_write_held(s); }

u32 nvdefer_count(void) {
    KSchedGuard lock;
    return g_count;
}

void nvdefer_reset_for_tests(void) {
    KSchedGuard lock;
    g_count = 0;
}

void nvdefer_spaced_reset_for_tests(NvSpacedItem *s) {
    if (s->timer != nullptr && tmr_is_valid(s->timer) != 0) {
        tmr_delete(&s->timer);
    }
    *s = NvSpacedItem{s->item, s->length, s->held, s->task};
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
