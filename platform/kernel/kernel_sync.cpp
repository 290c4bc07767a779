// platform/kernel/kernel_sync.cpp: mutexes, counting semaphores, event flags and condition
// variables. Waiters queue in priority order, first come first served among equals.
#include "platform/kernel/kernel_internal.h"

namespace {

constexpr u32 KMUTEX_MAGIC = 0x4B4D5458;  // "KMTX"
constexpr u32 KSEM_MAGIC = 0x4B53454D;    // "KSEM"
constexpr u32 KFLAG_MAGIC = 0x4B464C47;   // "KFLG"
constexpr u32 KCOND_MAGIC = 0x4B434E44;   // "KCND"
constexpr u32 KSYNC_DEAD = 0x4B444544;    // "KDED"

template <typename T>
T *sync_check(T *obj, u32 magic, const char *what) {
    kinit_check(what);
    if (obj == nullptr || obj->magic != magic) {
        kfail("%s: not a live object (null, never initialised or destroyed)", what);
    }
    return obj;
}

KThreadImpl *must_be_thread(KThreadImpl *me, const char *what) {
    if (me == nullptr) {
        kfail("%s would block the controller context", what);
    }
    return me;
}

// The thread (or null: the controller) that owns what the caller locks.
KThread *lock_owner_self(const char *what) {
    if (kin_handler()) {
        kfail("%s from an ISR, DSR, alarm function or hardware event", what);
    }
    return g_k.current != nullptr ? g_k.current->obj : nullptr;
}

u32 flag_match(u32 value, u32 pattern, u8 mode) {
    const bool ok = (mode & KFLAG_WAIT_OR) != 0 ? (value & pattern) != 0
                                                : (value & pattern) == pattern;
    return ok ? value : 0;
}

void flag_check_pattern(u32 pattern, u8 mode, const char *what) {
    if (pattern == 0 || (mode & ~(KFLAG_WAIT_OR | KFLAG_WAIT_CLR)) != 0) {
        kfail("%s: pattern 0x%x or mode %u not valid", what, pattern, mode);
    }
}

// Releases a mutex without switching; the first waiter is readied and tries again.
void mutex_release(KMutex *m) {
    m->locked = 0;
    m->owner = nullptr;
    if (m->waiters.head != nullptr) {
        kwake(m->waiters.head, KWake::SIGNALLED);
    }
}

// Takes the mutex for me, waiting while another holds it; false if the wait was broken.
bool mutex_take(KMutex *m, KThreadImpl *me, KThread *self, bool breakable) {
    while (m->locked != 0) {
        if (must_be_thread(me, "kmutex_lock")->obj == m->owner) {
            kfail("kmutex_lock: %s already holds it", me->name);
        }
        if (kblock_current(&m->waiters, KNO_DEADLINE) == KWake::BROKEN && breakable) {
            return false;
        }
    }
    m->locked = 1;
    m->owner = self;
    return true;
}

bool cond_wait(KCond *c, u64 deadline, const char *what) {
    sync_check(c, KCOND_MAGIC, what);
    KThreadImpl *me = must_be_thread(kblocking_caller(what), what);
    KMutex *m = c->mutex;
    if (m->locked == 0 || m->owner != me->obj) {
        kfail("%s: %s does not hold the mutex", what, me->name);
    }
    if (deadline <= g_k.ticks) {
        return false;
    }
    mutex_release(m);
    const KWake w = kblock_current(&c->waiters, deadline);
    mutex_take(m, me, me->obj, false);
    return w == KWake::SIGNALLED;
}

bool sem_wait_until(KSem *s, u64 deadline, const char *what) {
    sync_check(s, KSEM_MAGIC, what);
    KThreadImpl *me = kblocking_caller(what);
    kpoint();
    if (s->count != 0) {
        --s->count;
        return true;
    }
    if (deadline <= g_k.ticks) {
        return false;
    }
    must_be_thread(me, what);
    // A post hands its count straight to the first waiter.
    return kblock_current(&s->waiters, deadline) == KWake::SIGNALLED;
}

u32 flag_wait_until(KFlag *f, u32 pattern, u8 mode, u64 deadline, const char *what) {
    sync_check(f, KFLAG_MAGIC, what);
    flag_check_pattern(pattern, mode, what);
    KThreadImpl *me = kblocking_caller(what);
    kpoint();
    if (const u32 r = kflag_poll(f, pattern, mode); r != 0) {
        return r;
    }
    if (deadline <= g_k.ticks) {
        return 0;
    }
    must_be_thread(me, what);
    me->flag_pattern = pattern;
    me->flag_mode = mode;
    me->flag_result = 0;
    return kblock_current(&f->waiters, deadline) == KWake::SIGNALLED ? me->flag_result : 0;
}

void destroy_check(const KWaitQueue &q, const char *what) {
    if (q.head != nullptr) {
        kfail("%s: %s still waits on it", what, q.head->name);
    }
}

}  // namespace

// --- mutexes ------------------------------------------------------------------------------------

void kmutex_init(KMutex *m) {
    kinit_check("kmutex_init");
    if (m == nullptr) {
        kfail("kmutex_init: null mutex");
    }
    *m = KMutex{};
    m->magic = KMUTEX_MAGIC;
}

void kmutex_destroy(KMutex *m) {
    sync_check(m, KMUTEX_MAGIC, "kmutex_destroy");
    destroy_check(m->waiters, "kmutex_destroy");
    m->magic = KSYNC_DEAD;
}

bool kmutex_lock(KMutex *m) {
    sync_check(m, KMUTEX_MAGIC, "kmutex_lock");
    KThreadImpl *me = kblocking_caller("kmutex_lock");
    kpoint();
    KThread *self = me != nullptr ? me->obj : nullptr;
    if (m->locked != 0 && m->owner == self) {
        kfail("kmutex_lock: %s already holds it", me != nullptr ? me->name : "the controller");
    }
    return mutex_take(m, me, self, true);
}

bool kmutex_trylock(KMutex *m) {
    sync_check(m, KMUTEX_MAGIC, "kmutex_trylock");
    KThread *self = lock_owner_self("kmutex_trylock");
    if (m->locked != 0) {
        return false;
    }
    m->locked = 1;
    m->owner = self;
    return true;
}

void kmutex_unlock(KMutex *m) {
    sync_check(m, KMUTEX_MAGIC, "kmutex_unlock");
    KThread *self = lock_owner_self("kmutex_unlock");
    if (m->locked == 0 || m->owner != self) {
        kfail("kmutex_unlock by %s, which does not hold it",
              g_k.current != nullptr ? g_k.current->name : "the controller");
    }
    mutex_release(m);
    kpoint();
}

KThread *kmutex_owner(const KMutex *m) {
    return sync_check(const_cast<KMutex *>(m), KMUTEX_MAGIC, "kmutex_owner")->owner;
}

// --- counting semaphores ------------------------------------------------------------------------

void ksem_init(KSem *s, u32 count) {
    kinit_check("ksem_init");
    if (s == nullptr) {
        kfail("ksem_init: null semaphore");
    }
    *s = KSem{};
    s->count = count;
    s->magic = KSEM_MAGIC;
}

void ksem_destroy(KSem *s) {
    sync_check(s, KSEM_MAGIC, "ksem_destroy");
    destroy_check(s->waiters, "ksem_destroy");
    s->magic = KSYNC_DEAD;
}

void ksem_post(KSem *s) {
    sync_check(s, KSEM_MAGIC, "ksem_post");
    if (s->waiters.head != nullptr) {
        kwake(s->waiters.head, KWake::SIGNALLED);
    } else {
        ++s->count;
    }
    kpoint();
}

bool ksem_wait(KSem *s) { return sem_wait_until(s, KNO_DEADLINE, "ksem_wait"); }

bool ksem_timed_wait(KSem *s, u64 abs_tick) {
    return sem_wait_until(s, abs_tick, "ksem_timed_wait");
}

bool ksem_trywait(KSem *s) {
    sync_check(s, KSEM_MAGIC, "ksem_trywait");
    if (s->count == 0) {
        return false;
    }
    --s->count;
    return true;
}

u32 ksem_peek(const KSem *s) {
    return sync_check(const_cast<KSem *>(s), KSEM_MAGIC, "ksem_peek")->count;
}

// --- event flags --------------------------------------------------------------------------------

void kflag_init(KFlag *f) {
    kinit_check("kflag_init");
    if (f == nullptr) {
        kfail("kflag_init: null flag");
    }
    *f = KFlag{};
    f->magic = KFLAG_MAGIC;
}

void kflag_destroy(KFlag *f) {
    sync_check(f, KFLAG_MAGIC, "kflag_destroy");
    destroy_check(f->waiters, "kflag_destroy");
    f->magic = KSYNC_DEAD;
}

// Waiters are served in queue order; one that clears its bits may leave later ones unsatisfied.
void kflag_setbits(KFlag *f, u32 bits) {
    sync_check(f, KFLAG_MAGIC, "kflag_setbits");
    f->value |= bits;
    KThreadImpl *t = f->waiters.head;
    while (t != nullptr && f->value != 0) {
        KThreadImpl *next = t->wq_next;
        if (const u32 r = flag_match(f->value, t->flag_pattern, t->flag_mode); r != 0) {
            t->flag_result = r;
            if ((t->flag_mode & KFLAG_WAIT_CLR) != 0) {
                f->value &= ~t->flag_pattern;
            }
            kwake(t, KWake::SIGNALLED);
        }
        t = next;
    }
    kpoint();
}

void kflag_maskbits(KFlag *f, u32 keep) {
    sync_check(f, KFLAG_MAGIC, "kflag_maskbits");
    f->value &= keep;
}

u32 kflag_wait(KFlag *f, u32 pattern, u8 mode) {
    return flag_wait_until(f, pattern, mode, KNO_DEADLINE, "kflag_wait");
}

u32 kflag_timed_wait(KFlag *f, u32 pattern, u8 mode, u64 abs_tick) {
    return flag_wait_until(f, pattern, mode, abs_tick, "kflag_timed_wait");
}

u32 kflag_poll(KFlag *f, u32 pattern, u8 mode) {
    sync_check(f, KFLAG_MAGIC, "kflag_poll");
    flag_check_pattern(pattern, mode, "kflag_poll");
    const u32 r = flag_match(f->value, pattern, mode);
    if (r != 0 && (mode & KFLAG_WAIT_CLR) != 0) {
        f->value &= ~pattern;
    }
    return r;
}

u32 kflag_peek(const KFlag *f) {
    return sync_check(const_cast<KFlag *>(f), KFLAG_MAGIC, "kflag_peek")->value;
}

// --- condition variables ------------------------------------------------------------------------

void kcond_init(KCond *c, KMutex *m) {
    kinit_check("kcond_init");
    if (c == nullptr) {
        kfail("kcond_init: null condition variable");
    }
    sync_check(m, KMUTEX_MAGIC, "kcond_init");
    *c = KCond{};
    c->mutex = m;
    c->magic = KCOND_MAGIC;
}

void kcond_destroy(KCond *c) {
    sync_check(c, KCOND_MAGIC, "kcond_destroy");
    destroy_check(c->waiters, "kcond_destroy");
    c->magic = KSYNC_DEAD;
}

bool kcond_wait(KCond *c) { return cond_wait(c, KNO_DEADLINE, "kcond_wait"); }

bool kcond_timed_wait(KCond *c, u64 abs_tick) {
    return cond_wait(c, abs_tick, "kcond_timed_wait");
}

void kcond_signal(KCond *c) {
    sync_check(c, KCOND_MAGIC, "kcond_signal");
    if (c->waiters.head != nullptr) {
        kwake(c->waiters.head, KWake::SIGNALLED);
    }
    kpoint();
}

void kcond_broadcast(KCond *c) {
    sync_check(c, KCOND_MAGIC, "kcond_broadcast");
    while (c->waiters.head != nullptr) {
        kwake(c->waiters.head, KWake::SIGNALLED);
    }
    kpoint();
}
