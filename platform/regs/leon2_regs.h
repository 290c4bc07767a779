// platform/regs/leon2_regs.h: the processor's on-chip registers as the board's drivers and the
// processor's model (platform/hw/leon2_model.h) both name them: memory configuration, cache
// control, the prescaler, timers 1 and 2, the watchdog and the interrupt controller. All take
// 32-bit accesses only.
//
// Timers count at 1,024,000 counts per second (the prescaler dividing the 98,304,000 Hz
// processor clock by 96); counters are 24 bits wide. The watchdog counts down from its reload
// value; the board resets when it runs out.
#pragma once
#include "platform/types.h"

constexpr u32 LEON2_MCFG1 = 0x80000000;  // memory configuration 1
constexpr u32 LEON2_MCFG2 = 0x80000004;
constexpr u32 LEON2_MCFG3 = 0x80000008;
constexpr u32 LEON2_CCR = 0x80000014;  // cache control
constexpr u32 LEON2_TIMER1_COUNTER = 0x80000040;
constexpr u32 LEON2_TIMER1_RELOAD = 0x80000044;
constexpr u32 LEON2_TIMER1_CONTROL = 0x80000048;
constexpr u32 LEON2_WATCHDOG = 0x8000004C;
constexpr u32 LEON2_TIMER2_COUNTER = 0x80000050;
constexpr u32 LEON2_TIMER2_RELOAD = 0x80000054;
constexpr u32 LEON2_TIMER2_CONTROL = 0x80000058;
constexpr u32 LEON2_PRESCALER_COUNTER = 0x80000060;
constexpr u32 LEON2_PRESCALER_RELOAD = 0x80000064;
constexpr u32 LEON2_IRQ_MASK = 0x80000090;     // bits 1..15 unmask, bits 17..31 level
constexpr u32 LEON2_IRQ_PENDING = 0x80000094;  // the kernel's pending word
constexpr u32 LEON2_IRQ_FORCE = 0x80000098;    // a 1 raises that line; reads 0
constexpr u32 LEON2_IRQ_CLEAR = 0x8000009C;    // a 1 clears that pending bit; write only

constexpr u32 LEON2_MCFG1_PROM_WRITE_ENABLE = 0x800;  // bit 11: the PROM (flash) takes writes
constexpr u32 LEON2_MCFG1_BIT10 = 0x400;              // kept as written
constexpr u32 LEON2_CCR_FLUSH_DATA = 0x400000;        // bit 22, answered at once
constexpr u32 LEON2_CCR_FLUSH_INSTR = 0x200000;       // bit 21, answered at once
constexpr u32 LEON2_CCR_DATA_FLUSH_PENDING = 0x4000;  // bit 14, always reads 0
constexpr u32 LEON2_CCR_INSTR_FLUSH_PENDING = 0x8000; // bit 15, always reads 0
constexpr u32 LEON2_TIMER_ENABLE = 0x1;
constexpr u32 LEON2_TIMER_RELOAD = 0x2;  // reload at underflow, else stop
constexpr u32 LEON2_TIMER_LOAD = 0x4;    // load the counter from the reload register; reads 0
constexpr u32 LEON2_TIMER_MAX = 0xFFFFFF;
constexpr u32 LEON2_TIMER1_VECTOR = 8;
constexpr u32 LEON2_TIMER2_VECTOR = 9;
constexpr u32 LEON2_TIMER1_RESET_RELOAD = 10'239;  // 10,240 counts: the 10 ms tick
constexpr u32 LEON2_PRESCALER_RESET_RELOAD = 95;   // 96 processor clocks per count
constexpr u32 LEON2_WATCHDOG_RELOAD = 0x190000;
constexpr u64 LEON2_WATCHDOG_TIMEOUT_NS = 1'600'000'000;  // 0x190000 counts at 1,024,000 /s
