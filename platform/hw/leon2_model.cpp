// platform/hw/leon2_model.cpp: the processor's on-chip registers on the register bus.
#include "platform/hw/leon2_model.h"

#include <initializer_list>

#include "platform/hw/board.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"

namespace {

// One count of the timers is 1/1,024,000 s = 125,000/128 ns. Count c of the global grid begins
// at ceil(c * 125,000 / 128) ns, so 10,240 counts are exactly 10 ms.
// 128 / 125,000 is 16 / 15,625: in 64 bits up to 2^59 ns (18 years), beyond through 128.
u64 counts_at(u64 ns) {
    if (ns < (u64{1} << 59)) {
        return ns * 16 / 15'625;
    }
    return static_cast<u64>(static_cast<unsigned __int128>(ns) * 128 / 125'000);
}
u64 ns_of_count(u64 count) {
    return static_cast<u64>((static_cast<unsigned __int128>(count) * 125'000 + 127) / 128);
}
// The processor clock, 98,304,000 Hz: 96 clocks per count.
// 12,288 / 125,000 is 1,536 / 15,625: in 64 bits up to 2^53 ns (104 days).
u64 clocks_at(u64 ns) {
    if (ns < (u64{1} << 53)) {
        return ns * 1'536 / 15'625;
    }
    return static_cast<u64>(static_cast<unsigned __int128>(ns) * 12'288 / 125'000);
}

constexpr u32 IRQ_LINE_BITS = 0x0000FFFE;   // lines 1..15
constexpr u32 IRQ_LEVEL_BITS = 0xFFFE0000;  // levels of lines 1..15

struct Leon2Timer {
    u32 vector;
    u32 reload;
    u32 control;     // LEON2_TIMER_ENABLE | LEON2_TIMER_RELOAD
    u32 held;        // the counter while stopped
    u64 base_count;  // running: the grid count at which the counter read base_value
    u32 base_value;
    KHwEvent underflow;
};

struct Leon2 {
    u32 mcfg[3];
    u32 ccr;
    u32 prescaler_reload;
    u32 irq_levels;
    Leon2Timer timers[2];
    KHwEvent watchdog;
    bool watchdog_running;
};

Leon2 g_leon2;

void leon2_expect_32(u32 addr, unsigned bits) {
    if (bits != 32) {
        regbus_fail(addr, bits, "processor registers take 32-bit accesses only");
    }
}

// ---------------------------------------------------------------------------------------------
// Timers.

u32 timer_value(const Leon2Timer &t, u64 now_ns) {
    if ((t.control & LEON2_TIMER_ENABLE) == 0) {
        return t.held;
    }
    const u64 elapsed = counts_at(now_ns) - t.base_count;
    if (elapsed <= t.base_value) {
        return t.base_value - static_cast<u32>(elapsed);
    }
    // Past an underflow whose event has not run yet at this same instant.
    if ((t.control & LEON2_TIMER_RELOAD) == 0) {
        return LEON2_TIMER_MAX;
    }
    const u64 into_period = (elapsed - t.base_value - 1) % (u64{t.reload} + 1);
    return t.reload - static_cast<u32>(into_period);
}

void timer_arm(Leon2Timer &t) {
    khw_event_at(&t.underflow, ns_of_count(t.base_count + t.base_value + 1));
}

// Starts counting from value at the current grid count; the next decrement is at the next count.
void timer_run_from(Leon2Timer &t, u32 value) {
    t.base_count = counts_at(khw_now_ns());
    t.base_value = value;
    timer_arm(t);
}

void timer_underflow(uintptr_t data) {
    Leon2Timer &t = g_leon2.timers[data];
    const u64 at = t.base_count + t.base_value + 1;
    if ((t.control & LEON2_TIMER_RELOAD) != 0) {
        t.base_count = at;  // reads the reload value at this count
        t.base_value = t.reload;
        timer_arm(t);
    } else {
        t.control &= ~LEON2_TIMER_ENABLE;
        t.held = LEON2_TIMER_MAX;
    }
    kirq_raise(t.vector);
}

void timer_write_control(Leon2Timer &t, u32 value) {
    const u32 now_value = timer_value(t, khw_now_ns());
    t.held = (value & LEON2_TIMER_LOAD) != 0 ? t.reload : now_value;
    t.control = value & (LEON2_TIMER_ENABLE | LEON2_TIMER_RELOAD);
    if ((t.control & LEON2_TIMER_ENABLE) != 0) {
        timer_run_from(t, t.held);
    } else {
        khw_event_cancel(&t.underflow);
    }
}

void timer_write_counter(Leon2Timer &t, u32 value) {
    if ((t.control & LEON2_TIMER_ENABLE) != 0) {
        timer_run_from(t, value & LEON2_TIMER_MAX);
    } else {
        t.held = value & LEON2_TIMER_MAX;
    }
}

// Timer 1 at 0x40, the watchdog at 0x4C and timer 2 at 0x50 sit in one block of registers.
Leon2Timer &timer_of(u32 addr) { return g_leon2.timers[addr < LEON2_TIMER2_COUNTER ? 0 : 1]; }

u32 timers_read(void *, u32 addr, unsigned bits) {
    leon2_expect_32(addr, bits);
    Leon2Timer &t = timer_of(addr);
    switch (addr & 0xF) {
    case 0x0: return timer_value(t, khw_now_ns());
    case 0x4: return t.reload;
    case 0x8: return t.control;
    default: break;
    }
    regbus_fail(addr, bits, "timer register not read");
}

void timers_write(void *, u32 addr, u32 value, unsigned bits) {
    leon2_expect_32(addr, bits);
    Leon2Timer &t = timer_of(addr);
    switch (addr & 0xF) {
    case 0x0: timer_write_counter(t, value); return;
    case 0x4: t.reload = value & LEON2_TIMER_MAX; return;
    case 0x8: timer_write_control(t, value); return;
    default: break;
    }
    regbus_fail(addr, bits, "timer register not written");
}

// ---------------------------------------------------------------------------------------------
// The watchdog: the driver only reloads, so a read fails like an unowned address.

void watchdog_expired(uintptr_t) { board_end_boot(BootEnd::WATCHDOG, 0); }

void watchdog_write(void *, u32 addr, u32 value, unsigned bits) {
    if (bits != 32 || value != LEON2_WATCHDOG_RELOAD) {
        regbus_fail(addr, bits, "watchdog write other than the reload value");
    }
    if (g_leon2.watchdog_running) {
        khw_event_at(&g_leon2.watchdog, khw_now_ns() + LEON2_WATCHDOG_TIMEOUT_NS);
    }
}

// ---------------------------------------------------------------------------------------------
// Memory configuration and cache control.

u32 memctl_read(void *, u32 addr, unsigned bits) {
    leon2_expect_32(addr, bits);
    if (addr == LEON2_CCR) {
        return g_leon2.ccr;
    }
    return g_leon2.mcfg[(addr - LEON2_MCFG1) / 4];
}

void memctl_write(void *, u32 addr, u32 value, unsigned bits) {
    leon2_expect_32(addr, bits);
    if (addr == LEON2_CCR) {
        // A flush is done by the time the write completes: nothing stays pending.
        g_leon2.ccr = value & ~(LEON2_CCR_FLUSH_DATA | LEON2_CCR_FLUSH_INSTR |
                                LEON2_CCR_DATA_FLUSH_PENDING | LEON2_CCR_INSTR_FLUSH_PENDING);
        return;
    }
    g_leon2.mcfg[(addr - LEON2_MCFG1) / 4] = value;
}

// ---------------------------------------------------------------------------------------------
// The prescaler runs at a fixed rate: 96 clocks per count.

u32 prescaler_read(void *, u32 addr, unsigned bits) {
    leon2_expect_32(addr, bits);
    if (addr == LEON2_PRESCALER_RELOAD) {
        return g_leon2.prescaler_reload;
    }
    return LEON2_PRESCALER_RESET_RELOAD - static_cast<u32>(clocks_at(khw_now_ns()) % 96);
}

void prescaler_write(void *, u32 addr, u32 value, unsigned bits) {
    leon2_expect_32(addr, bits);
    if (addr != LEON2_PRESCALER_RELOAD || value != LEON2_PRESCALER_RESET_RELOAD) {
        regbus_fail(addr, bits, "prescaler write: the timers count at 1,024,000 per second only");
    }
    g_leon2.prescaler_reload = value;
}

// ---------------------------------------------------------------------------------------------
// The interrupt controller: a view of the kernel's mask and pending words.

u32 irqctl_read(void *, u32 addr, unsigned bits) {
    leon2_expect_32(addr, bits);
    switch (addr) {
    case LEON2_IRQ_MASK: return g_leon2.irq_levels | (kirq_mask_word() & IRQ_LINE_BITS);
    case LEON2_IRQ_PENDING: return kirq_pending_word() & IRQ_LINE_BITS;
    case LEON2_IRQ_FORCE: return 0;
    default: break;
    }
    regbus_fail(addr, bits, "interrupt clear register is write only");
}

void irqctl_write(void *, u32 addr, u32 value, unsigned bits) {
    leon2_expect_32(addr, bits);
    switch (addr) {
    case LEON2_IRQ_MASK:
        g_leon2.irq_levels = value & IRQ_LEVEL_BITS;
        kirq_set_mask_word(value & IRQ_LINE_BITS);
        return;
    case LEON2_IRQ_PENDING:
        kirq_set_pending_word(value & IRQ_LINE_BITS);
        return;
    case LEON2_IRQ_FORCE:
        for (u32 v = 1; v < KINTR_VECTORS; ++v) {
            if ((value & (1u << v)) != 0) {
                kirq_raise(v);
            }
        }
        return;
    case LEON2_IRQ_CLEAR:
        kirq_set_pending_word(kirq_pending_word() & ~(value & IRQ_LINE_BITS));
        return;
    default: break;
    }
    regbus_fail(addr, bits, "interrupt controller register");
}

constexpr RegModelOps kMemctlOps = {.read = memctl_read, .write = memctl_write};
constexpr RegModelOps kTimersOps = {.read = timers_read, .write = timers_write};
constexpr RegModelOps kWatchdogOps = {.read = nullptr, .write = watchdog_write};
constexpr RegModelOps kPrescalerOps = {.read = prescaler_read, .write = prescaler_write};
constexpr RegModelOps kIrqctlOps = {.read = irqctl_read, .write = irqctl_write};

}  // namespace

void leon2_model_detach(void) {
    for (u32 base : {LEON2_MCFG1, LEON2_CCR, LEON2_TIMER1_COUNTER, LEON2_WATCHDOG,
                     LEON2_TIMER2_COUNTER, LEON2_PRESCALER_COUNTER, LEON2_IRQ_MASK}) {
        if (regbus_present(base)) {  // a test may have cleared the bus itself
            regbus_detach(base);
        }
    }
}

void leon2_model_attach(void) {
    g_leon2 = Leon2{};
    g_leon2.prescaler_reload = LEON2_PRESCALER_RESET_RELOAD;
    for (u32 i = 0; i < 2; ++i) {
        Leon2Timer &t = g_leon2.timers[i];
        t.vector = i == 0 ? LEON2_TIMER1_VECTOR : LEON2_TIMER2_VECTOR;
        khw_event_init(&t.underflow, i == 0 ? "leon2 timer 1" : "leon2 timer 2", timer_underflow, i);
    }
    khw_event_init(&g_leon2.watchdog, "leon2 watchdog", watchdog_expired, 0);

    regbus_attach({.base = LEON2_MCFG1, .size = 12, .ops = &kMemctlOps, .name = "leon2 memory config"});
    regbus_attach({.base = LEON2_CCR, .size = 4, .ops = &kMemctlOps, .name = "leon2 cache control"});
    regbus_attach({.base = LEON2_TIMER1_COUNTER, .size = 12, .ops = &kTimersOps, .name = "leon2 timer 1"});
    regbus_attach({.base = LEON2_WATCHDOG, .size = 4, .ops = &kWatchdogOps, .name = "leon2 watchdog"});
    regbus_attach({.base = LEON2_TIMER2_COUNTER, .size = 12, .ops = &kTimersOps, .name = "leon2 timer 2"});
    regbus_attach({.base = LEON2_PRESCALER_COUNTER, .size = 8, .ops = &kPrescalerOps, .name = "leon2 prescaler"});
    regbus_attach({.base = LEON2_IRQ_MASK, .size = 16, .ops = &kIrqctlOps, .name = "leon2 interrupt controller"});

    // What the board's reset code leaves: the 10 ms tick running on timer 1, timer 2 stopped.
    Leon2Timer &t1 = g_leon2.timers[0];
    t1.reload = LEON2_TIMER1_RESET_RELOAD;
    timer_write_control(t1, LEON2_TIMER_ENABLE | LEON2_TIMER_RELOAD | LEON2_TIMER_LOAD);

    g_leon2.watchdog_running = true;
    khw_event_at(&g_leon2.watchdog, khw_now_ns() + LEON2_WATCHDOG_TIMEOUT_NS);
}

bool leon2_model_prom_write_enabled(void) {
    return (g_leon2.mcfg[0] & LEON2_MCFG1_PROM_WRITE_ENABLE) != 0;
}

void leon2_model_set_watchdog_running(bool running) {
    g_leon2.watchdog_running = running;
    if (running) {
        khw_event_at(&g_leon2.watchdog, khw_now_ns() + LEON2_WATCHDOG_TIMEOUT_NS);
    } else {
        khw_event_cancel(&g_leon2.watchdog);
    }
}
