// platform/kernel/kernel_clock.cpp: the real-time clock counter, its alarms, timeouts, and the
// kernel's own 10 ms tick.
#include "platform/kernel/kernel_internal.h"

namespace {

constexpr u32 KALARM_MAGIC = 0x4B414C4D;  // "KALM"
constexpr u32 KALARM_DEAD = 0x4B414C44;   // "KALD"
constexpr u32 KCLOCK_VECTOR = 8;

KAlarm *alarm_check(KAlarm *a, const char *what) {
    kinit_check(what);
    if (a == nullptr || a->magic != KALARM_MAGIC) {
        kfail("%s: not a live alarm", what);
    }
    return a;
}

void alarm_insert(KAlarm *a) {
    KAlarm **pp = &g_k.alarms;
    while (*pp != nullptr && ((*pp)->trigger < a->trigger ||
                              ((*pp)->trigger == a->trigger && (*pp)->seq < a->seq))) {
        pp = &(*pp)->next;
    }
    a->next = *pp;
    *pp = a;
}

void alarm_unlink(KAlarm *a) {
    for (KAlarm **pp = &g_k.alarms; *pp != nullptr; pp = &(*pp)->next) {
        if (*pp == a) {
            *pp = a->next;
            break;
        }
    }
    a->next = nullptr;
}

u32 clock_isr(u32 vector, uintptr_t) {
    kintr_acknowledge(vector);
    return KINTR_HANDLED | KINTR_CALL_DSR;
}

void tick_event(uintptr_t) {
    kirq_raise(KCLOCK_VECTOR);
    khw_event_at(&g_k.tick_event, g_k.tick_event.due_ns + KCLOCK_NS_PER_TICK);
}

}  // namespace

void kclock_init(void) {
    kintr_create(KCLOCK_VECTOR, 0, 0, clock_isr, kclock_dsr, &g_k.clock_intr);
    kintr_attach(&g_k.clock_intr);
    g_k.mask |= 1u << KCLOCK_VECTOR;
    if (g_k.cfg.builtin_tick) {
        khw_event_init(&g_k.tick_event, "tick", tick_event, 0);
        khw_event_at(&g_k.tick_event, KCLOCK_NS_PER_TICK);
    }
}

// One tick: the counter moves, due alarms run in trigger order, then timed-out waits and
// finished delays wake. Runs in DSR context, scheduler locked.
void ktick_once(void) {
    const u64 now = ++g_k.ticks;
    while (g_k.alarms != nullptr && g_k.alarms->trigger <= now) {
        KAlarm *a = g_k.alarms;
        g_k.alarms = a->next;
        a->next = nullptr;
        if (a->interval != 0) {
            // The next expiry keeps the alarm's phase; expiries already past are skipped.
            u64 next = a->trigger + a->interval;
            if (next <= now) {
                next += (now - next) / a->interval * a->interval + a->interval;
            }
            a->trigger = next;
            alarm_insert(a);
        } else {
            a->enabled = false;
        }
        a->fn(a, a->data);
    }
    while (g_k.timers != nullptr && g_k.timers->deadline <= now) {
        kwake(g_k.timers, KWake::TIMEOUT);
    }
}

KInterrupt *kclock_interrupt(void) {
    kinit_check("kclock_interrupt");
    return &g_k.clock_intr;
}

void kclock_dsr(u32 vector, u32 count, uintptr_t data) {
    (void)vector;
    (void)data;
    kinit_check("kclock_dsr");
    for (u32 i = 0; i < count; ++i) {
        ktick_once();
    }
}

u64 kclock_ticks(void) { return g_k.ticks; }

void kalarm_create(KAlarm *a, KAlarmFn fn, uintptr_t data) {
    kinit_check("kalarm_create");
    if (a == nullptr || fn == nullptr) {
        kfail("kalarm_create: null alarm or function");
    }
    *a = KAlarm{};
    a->fn = fn;
    a->data = data;
    a->magic = KALARM_MAGIC;
    a->seq = ++g_k.alarm_seq;
}

void kalarm_initialize(KAlarm *a, u64 trigger_tick, u64 interval_ticks) {
    alarm_check(a, "kalarm_initialize");
    if (a->enabled) {
        alarm_unlink(a);
    }
    a->trigger = trigger_tick;
    a->interval = interval_ticks;
    a->enabled = true;
    alarm_insert(a);
}

void kalarm_enable(KAlarm *a) {
    alarm_check(a, "kalarm_enable");
    if (!a->enabled) {
        a->enabled = true;
        alarm_insert(a);
    }
}

void kalarm_disable(KAlarm *a) {
    alarm_check(a, "kalarm_disable");
    if (a->enabled) {
        alarm_unlink(a);
        a->enabled = false;
    }
}

void kalarm_delete(KAlarm *a) {
    kalarm_disable(a);
    a->magic = KALARM_DEAD;
}

u64 kalarm_trigger(const KAlarm *a) {
    return alarm_check(const_cast<KAlarm *>(a), "kalarm_trigger")->trigger;
}
