// runtime/hrt.cpp
#include "runtime/hrt.h"

#include <array>

#include "platform/regs/leon2_regs.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u16 HRT_END = 0xFFFF;            // ends a list
constexpr u64 HRT_DUE_FREE = ~u64{0};
constexpr u32 HRT_VECTOR = LEON2_TIMER2_VECTOR;
constexpr u64 HRT_LONG_DELAY_RAW = (u64{1} << 24) - 1;
constexpr u64 HRT_CALL_NOW_US = 300;       // due this close: busy-wait for it and call
constexpr u64 HRT_EARLY_US = 100;          // timer 2 interrupts this long before the due time
constexpr u64 HRT_SERVICE_LONG_US = 4'200;

struct HrtEntry {
    u64 due;       // raw time; HRT_DUE_FREE while free
    uintptr_t arg;
    HrtFn function;  // hrt_free_stub while free
    u16 next;
};

struct Hrt {
    std::array<HrtEntry, HRT_ENTRIES> entries;
    u16 active;   // sorted by due time
    u16 free;
    u16 nesting;  // services running
};
Hrt g_hrt;
KInterrupt g_hrt_intr;

// The function of a free entry: calling it means the table is broken.
void hrt_free_stub(uintptr_t) { fatal(0, 0, SYS_HERE()); }

void hrt_free_entry(u16 i) {
    g_hrt.entries[i] = HrtEntry{HRT_DUE_FREE, 0, hrt_free_stub, g_hrt.free};
    g_hrt.free = i;
}

void hrt_clear_table() {
    g_hrt.active = HRT_END;
    g_hrt.free = HRT_END;
    for (u16 i = HRT_ENTRIES; i > 0; --i) {
        hrt_free_entry(static_cast<u16>(i - 1));
    }
}

// Active entries in due order with real functions, free entries with the stub and due all
// ones, every entry on exactly one list.
void hrt_check() {
    u32 seen = 0;
    u64 last_due = 0;
    for (u16 i = g_hrt.active; i != HRT_END; i = g_hrt.entries[i].next) {
        if (i >= HRT_ENTRIES || ++seen > HRT_ENTRIES) {
            fatal(0, 0, SYS_HERE());
        }
        const HrtEntry &e = g_hrt.entries[i];
        if (e.due < last_due || e.due == HRT_DUE_FREE || e.function == hrt_free_stub ||
            e.function == nullptr) {
            fatal(0, 0, SYS_HERE());
        }
        last_due = e.due;
    }
    for (u16 i = g_hrt.free; i != HRT_END; i = g_hrt.entries[i].next) {
        if (i >= HRT_ENTRIES || ++seen > HRT_ENTRIES) {
            fatal(0, 0, SYS_HERE());
        }
        const HrtEntry &e = g_hrt.entries[i];
        if (e.due != HRT_DUE_FREE || e.function != hrt_free_stub) {
            fatal(0, 0, SYS_HERE());
        }
    }
    if (seen != HRT_ENTRIES) {
        fatal(0, 0, SYS_HERE());
    }
}

void timer2_stop() { reg_write32(LEON2_TIMER2_CONTROL, 0); }

// One-shot: the interrupt comes `counts` counts from now.
void timer2_start(u64 counts) {
    if (counts > LEON2_TIMER_MAX) {
        counts = LEON2_TIMER_MAX;
    }
    reg_write32(LEON2_TIMER2_RELOAD, static_cast<u32>(counts) - 1);
    reg_write32(LEON2_TIMER2_CONTROL, LEON2_TIMER_ENABLE | LEON2_TIMER_LOAD);
}

s64 hrt_first_remaining() {
    return static_cast<s64>(g_hrt.entries[g_hrt.active].due - sys_time_raw());
}

// Calls what is due within HRT_CALL_NOW_US, then programs timer 2 for the next entry. The
// scheduler is locked and the active list is not empty.
void hrt_service() {
    const u64 t0 = sys_time_raw();
    if (g_hrt.nesting != 1) {
        evlog_record(HRT_EVLOG_SERVICE_NESTING, SYS_HERE(), g_hrt.nesting, 0);
    }
    task_set_context(TASK_CTX_HRT);
    msg_seq_draw();
    const s64 call_now = static_cast<s64>(sys_us_to_raw(HRT_CALL_NOW_US));
    bool emptied = false;
    s64 remaining = hrt_first_remaining();
    while (remaining <= call_now) {
        const u16 i = g_hrt.active;
        const HrtEntry e = g_hrt.entries[i];
        g_hrt.active = e.next;
        hrt_free_entry(i);
        hrt_check();
        sys_wait_raw(e.due);
        e.function(e.arg);
        if (g_hrt.active == HRT_END) {
            emptied = true;
            break;
        }
        remaining = hrt_first_remaining();
    }
    task_clear_context();
    if (!emptied) {
        timer2_start(static_cast<u64>(remaining) - sys_us_to_raw(HRT_EARLY_US));
    }
    const u64 took = sys_time_raw() - t0;
    if (took >= sys_us_to_raw(HRT_SERVICE_LONG_US)) {
        evlog_record(emptied ? HRT_EVLOG_SERVICE_LONG_EMPTY : HRT_EVLOG_SERVICE_LONG, SYS_HERE(),
                     static_cast<u32>(took), 0);
    }
}

u32 hrt_isr(u32 vector, uintptr_t) {
    kintr_acknowledge(vector);
    return KINTR_HANDLED | KINTR_CALL_DSR;
}

void hrt_dsr(u32, u32, uintptr_t) {
    KSchedGuard lock;
    if (g_hrt.nesting > 0) {
        evlog_record(HRT_EVLOG_DSR_NESTED, SYS_HERE(), g_hrt.nesting, 0);
    }
    if (g_hrt.active == HRT_END) {
        return;
    }
    ++g_hrt.nesting;
    hrt_service();
    if (--g_hrt.nesting != 0) {
        evlog_record(HRT_EVLOG_DSR_NESTING, SYS_HERE(), g_hrt.nesting, 0);
    }
}

void hrt_call_function(uintptr_t function) { reinterpret_cast<void (*)(void)>(function)(); }

}  // namespace

void hrt_init(void) {
    {
        KSchedGuard lock;
        hrt_clear_table();
        g_hrt.nesting = 0;
    }
    kintr_create(HRT_VECTOR, HRT_VECTOR, 0, hrt_isr, hrt_dsr, &g_hrt_intr);
    kintr_attach(&g_hrt_intr);
    timer2_stop();
    reg_write32(LEON2_TIMER2_COUNTER, 0);
    reg_write32(LEON2_IRQ_CLEAR, 1u << HRT_VECTOR);
    kintr_unmask(HRT_VECTOR);
}

u32 hrt_schedule(u32 us, uintptr_t arg, HrtFn function) {
    const u64 delay = sys_us_to_raw(us);
    if (delay >= HRT_LONG_DELAY_RAW) {
        evlog_record(HRT_EVLOG_LONG_DELAY, __builtin_return_address(0), us, 0);
    }
    KSchedGuard lock;
    hrt_check();
    if (g_hrt.free == HRT_END) {
        return 1;  // timer 2 stays programmed for the entries already waiting
    }
    timer2_stop();
    const u16 nesting_before = g_hrt.nesting++;
    const u16 i = g_hrt.free;
    HrtEntry &e = g_hrt.entries[i];
    g_hrt.free = e.next;
    e.due = sys_time_raw() + delay;
    e.arg = arg;
    e.function = function;
    // After every entry due earlier or at the same time: equal due times run in request order.
    u16 *link = &g_hrt.active;
    while (*link != HRT_END && g_hrt.entries[*link].due <= e.due) {
        link = &g_hrt.entries[*link].next;
    }
    e.next = *link;
    *link = i;
    if (nesting_before == 0) {
        hrt_service();
    }
    --g_hrt.nesting;
    hrt_check();
    return 0;
}

u32 tmr_hr_call_after(u32 us, void (*function)(void)) {
    return hrt_schedule(us, reinterpret_cast<uintptr_t>(function), hrt_call_function);
}

void hrt_reset(void) {
    timer2_stop();
    kintr_mask(HRT_VECTOR);
    kintr_detach(&g_hrt_intr);
    KSchedGuard lock;
    hrt_clear_table();
    g_hrt.nesting = 0;
}
