// platform/kernel/kernel_intr.cpp: interrupt lines and objects, the processor interrupt level,
// hardware events in virtual time, and host input.
#include "platform/kernel/kernel_internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <utility>

namespace {

constexpr u32 KINTR_MAGIC = 0x4B494E54;  // "KINT"
constexpr u32 KINTR_DEAD = 0x4B494E44;   // "KIND"
constexpr u32 KINTR_LINES = 0xFFFEu;     // vectors 1 to 15

// Host input: filled by any host thread, emptied by the running context.
std::mutex g_post_mx;
std::condition_variable g_post_cv;
std::vector<std::pair<void (*)(uintptr_t), uintptr_t>> g_posts;
std::atomic<bool> g_post_flag{false};

void check_vector(u32 vector, const char *what) {
    if (vector == 0 || vector >= KINTR_VECTORS) {
        kfail("%s: vector %u is not an interrupt line (1 to 15)", what, vector);
    }
}

KInterrupt *intr_check(KInterrupt *obj, const char *what) {
    kinit_check(what);
    if (obj == nullptr || obj->magic != KINTR_MAGIC) {
        kfail("%s: not a live interrupt object", what);
    }
    return obj;
}

void dsr_queue(KInterrupt *obj) {
    ++obj->dsr_count;
    if (obj->dsr_queued) {
        return;
    }
    obj->dsr_queued = true;
    obj->dsr_next = nullptr;
    if (g_k.dsr_tail != nullptr) {
        g_k.dsr_tail->dsr_next = obj;
    } else {
        g_k.dsr_head = obj;
    }
    g_k.dsr_tail = obj;
}

void dsr_unqueue(KInterrupt *obj) {
    KInterrupt *prev = nullptr;
    for (KInterrupt **pp = &g_k.dsr_head; *pp != nullptr; pp = &(*pp)->dsr_next) {
        if (*pp == obj) {
            *pp = obj->dsr_next;
            if (g_k.dsr_tail == obj) {
                g_k.dsr_tail = prev;
            }
            break;
        }
        prev = *pp;
    }
    obj->dsr_queued = false;
    obj->dsr_count = 0;
    obj->dsr_next = nullptr;
}

// DSRs run in queue order with the scheduler locked; ISRs raised meanwhile are taken between.
void run_dsrs() {
    ++g_k.lock;
    while (KInterrupt *obj = g_k.dsr_head) {
        g_k.dsr_head = obj->dsr_next;
        if (g_k.dsr_head == nullptr) {
            g_k.dsr_tail = nullptr;
        }
        const u32 count = obj->dsr_count;
        obj->dsr_count = 0;
        obj->dsr_queued = false;
        obj->dsr_next = nullptr;
        if (obj->dsr != nullptr) {
            ++g_k.dsr_depth;
            obj->dsr(obj->vector, count, obj->data);
            --g_k.dsr_depth;
        }
        while (ktake_one_isr()) {
        }
    }
    --g_k.lock;
}

void run_posts() {
    std::vector<std::pair<void (*)(uintptr_t), uintptr_t>> posts;
    {
        std::lock_guard<std::mutex> lk(g_post_mx);
        posts.swap(g_posts);
        g_post_flag.store(false, std::memory_order_relaxed);
    }
    if (g_k.cfg.mode == KClockMode::REAL_TIME) {
        // Host input comes at the wall clock's time, but never past an event not yet fired.
        const u64 cap = std::min(khw_next_event_ns(), g_k.in_run ? g_k.run_limit : UINT64_MAX);
        g_k.now_ns = std::max(g_k.now_ns, std::min(krt_now(), cap));
    }
    for (const auto &[fn, data] : posts) {
        ++g_k.event_depth;
        fn(data);
        --g_k.event_depth;
    }
}

void event_unlink(KHwEvent *e) {
    for (KHwEvent **pp = &g_k.events; *pp != nullptr; pp = &(*pp)->next) {
        if (*pp == e) {
            *pp = e->next;
            break;
        }
    }
    e->next = nullptr;
    e->armed = false;
}

}  // namespace

// --- service --------------------------------------------------------------------------------------

bool ktake_one_isr(void) {
    if (g_k.isr_depth != 0 || g_k.level >= KINTR_LEVEL_MAX) {
        return false;
    }
    const u32 above_level = ~((2u << g_k.level) - 1);
    const u32 takeable = g_k.pending & g_k.mask & above_level & KINTR_LINES;
    if (takeable == 0) {
        return false;
    }
    const u32 vector = 31 - static_cast<u32>(__builtin_clz(takeable));
    const u32 bit = 1u << vector;
    KInterrupt *obj = g_k.vec[vector];
    if (obj == nullptr || obj->isr == nullptr) {  // nobody listens: the line is dropped
        g_k.pending &= ~bit;
        ++g_k.spurious;
        return true;
    }
    g_k.acked &= ~bit;
    const u32 old_level = g_k.level;
    g_k.level = vector;
    ++g_k.isr_depth;
    const u32 result = obj->isr(vector, obj->data);
    --g_k.isr_depth;
    g_k.level = old_level;
    if ((result & KINTR_CALL_DSR) != 0) {
        dsr_queue(obj);
    }
    if ((g_k.pending & bit) != 0 && (g_k.acked & bit) == 0 && (g_k.mask & bit) != 0) {
        kfail("the ISR of vector %u returned with its line still pending: acknowledge or mask it",
              vector);
    }
    return true;
}

void kfire_event(void) {
    KHwEvent *e = g_k.events;
    g_k.events = e->next;
    e->next = nullptr;
    e->armed = false;
    g_k.now_ns = std::max(g_k.now_ns, e->due_ns);
    ++g_k.event_depth;
    e->fn(e->data);
    --g_k.event_depth;
}

void kservice(void) {
    for (;;) {
        // Most passes find no line pending: the look at the words spares the call.
        if ((g_k.pending & g_k.mask) != 0 && ktake_one_isr()) {
            continue;
        }
        if (g_k.lock == 0 && g_k.dsr_head != nullptr) {
            run_dsrs();
            continue;
        }
        if (g_post_flag.load(std::memory_order_acquire)) {
            run_posts();
            continue;
        }
        if (g_k.events != nullptr && g_k.events->due_ns <= g_k.now_ns) {
            kfire_event();
            continue;
        }
        return;
    }
}

bool kposts_waiting(void) { return g_post_flag.load(std::memory_order_acquire); }

void kreset_posts(void) {
    std::lock_guard<std::mutex> lk(g_post_mx);
    g_posts.clear();
    g_post_flag.store(false, std::memory_order_relaxed);
}

u64 krt_now(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const u64 wall = static_cast<u64>(ts.tv_sec) * 1'000'000'000u + static_cast<u64>(ts.tv_nsec);
    return g_k.rt_virt_base + (wall - g_k.rt_wall_base);
}

bool krt_wait_until(u64 target_ns) {
    std::unique_lock<std::mutex> lk(g_post_mx);
    for (;;) {
        if (g_post_flag.load(std::memory_order_relaxed)) {
            return false;
        }
        const u64 now = krt_now();
        if (now >= target_ns) {
            return true;
        }
        if (target_ns == UINT64_MAX) {
            g_post_cv.wait(lk);
        } else {
            g_post_cv.wait_for(lk, std::chrono::nanoseconds(target_ns - now));
        }
    }
}

// --- interrupt objects ---------------------------------------------------------------------------

void kintr_create(u32 vector, u32 priority, uintptr_t data, KIsr isr, KDsr dsr, KInterrupt *obj) {
    kinit_check("kintr_create");
    check_vector(vector, "kintr_create");
    if (obj == nullptr) {
        kfail("kintr_create: null object");
    }
    *obj = KInterrupt{};
    obj->vector = vector;
    obj->priority = priority;
    obj->data = data;
    obj->isr = isr;
    obj->dsr = dsr;
    obj->magic = KINTR_MAGIC;
}

void kintr_delete(KInterrupt *obj) {
    intr_check(obj, "kintr_delete");
    kintr_detach(obj);
    obj->magic = KINTR_DEAD;
}

void kintr_attach(KInterrupt *obj) {
    intr_check(obj, "kintr_attach");
    KInterrupt *&slot = g_k.vec[obj->vector];
    if (slot != nullptr && slot != obj) {
        kfail("kintr_attach: vector %u already has an interrupt object", obj->vector);
    }
    slot = obj;
    obj->attached = true;
}

void kintr_detach(KInterrupt *obj) {
    intr_check(obj, "kintr_detach");
    if (g_k.vec[obj->vector] == obj) {
        g_k.vec[obj->vector] = nullptr;
    }
    if (obj->dsr_queued) {
        dsr_unqueue(obj);
    }
    obj->attached = false;
}

KInterrupt *kintr_attached(u32 vector) {
    kinit_check("kintr_attached");
    check_vector(vector, "kintr_attached");
    return g_k.vec[vector];
}

void kintr_mask(u32 vector) {
    kinit_check("kintr_mask");
    check_vector(vector, "kintr_mask");
    g_k.mask &= ~(1u << vector);
}

void kintr_unmask(u32 vector) {
    kinit_check("kintr_unmask");
    check_vector(vector, "kintr_unmask");
    g_k.mask |= 1u << vector;
    kpoint();
}

void kintr_acknowledge(u32 vector) {
    kinit_check("kintr_acknowledge");
    check_vector(vector, "kintr_acknowledge");
    g_k.pending &= ~(1u << vector);
    g_k.acked |= 1u << vector;
}

void kintr_configure(u32 vector, bool level, bool up) {
    kinit_check("kintr_configure");
    check_vector(vector, "kintr_configure");
    // Lines are latched: a raise sets the pending bit until it is acknowledged, whatever the
    // sense. Nothing to keep.
    (void)level;
    (void)up;
}

u32 kintr_disable(void) {
    kinit_check("kintr_disable");
    const u32 old = g_k.level;
    g_k.level = KINTR_LEVEL_MAX;
    return old;
}

void kintr_restore(u32 level) { kintr_set_level(level); }

void kintr_set_level(u32 level) {
    kinit_check("kintr_set_level");
    if (level > KINTR_LEVEL_MAX) {
        kfail("kintr_set_level: level %u out of range", level);
    }
    g_k.level = level;
    kpoint();
}

u32 kintr_level(void) { return g_k.level; }

bool kintr_in_isr(void) { return g_k.isr_depth != 0; }

bool kintr_in_dsr(void) { return g_k.dsr_depth != 0; }

// --- interrupt lines -----------------------------------------------------------------------------

void kirq_raise(u32 vector) {
    kinit_check("kirq_raise");
    check_vector(vector, "kirq_raise");
    g_k.pending |= 1u << vector;
}

bool kirq_pending(u32 vector) {
    check_vector(vector, "kirq_pending");
    return (g_k.pending & (1u << vector)) != 0;
}

u32 kirq_pending_word(void) { return g_k.pending; }

u32 kirq_mask_word(void) { return g_k.mask; }

void kirq_set_mask_word(u32 mask) { g_k.mask = mask & KINTR_LINES; }

void kirq_set_pending_word(u32 pending) { g_k.pending = pending & KINTR_LINES; }

// --- hardware events -----------------------------------------------------------------------------

u64 khw_now_ns(void) { return g_k.now_ns; }

void khw_event_init(KHwEvent *e, const char *name, void (*fn)(uintptr_t), uintptr_t data) {
    if (e == nullptr || fn == nullptr) {
        kfail("khw_event_init: null event or function");
    }
    *e = KHwEvent{};
    e->fn = fn;
    e->data = data;
    e->name = name;
}

void khw_event_at(KHwEvent *e, u64 due_ns) {
    kinit_check("khw_event_at");
    if (e == nullptr || e->fn == nullptr) {
        kfail("khw_event_at: event not initialised");
    }
    if (e->armed) {
        event_unlink(e);
    }
    e->due_ns = due_ns;
    e->seq = ++g_k.event_seq;
    e->armed = true;
    KHwEvent **pp = &g_k.events;
    while (*pp != nullptr && (*pp)->due_ns <= due_ns) {  // ties: arming order
        pp = &(*pp)->next;
    }
    e->next = *pp;
    *pp = e;
}

void khw_event_cancel(KHwEvent *e) {
    kinit_check("khw_event_cancel");
    if (e != nullptr && e->armed) {
        event_unlink(e);
    }
}

bool khw_event_armed(const KHwEvent *e) { return e != nullptr && e->armed; }

u64 khw_next_event_ns(void) { return g_k.events != nullptr ? g_k.events->due_ns : UINT64_MAX; }

// --- host input ----------------------------------------------------------------------------------

void khost_post(void (*fn)(uintptr_t data), uintptr_t data) {
    if (fn == nullptr) {
        kernel_fail("khost_post: null function");
    }
    {
        std::lock_guard<std::mutex> lk(g_post_mx);
        g_posts.emplace_back(fn, data);
        g_post_flag.store(true, std::memory_order_release);
    }
    g_post_cv.notify_all();
}
