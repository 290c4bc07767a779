// platform/hw/leon2_model.h: the processor's on-chip registers: memory configuration, cache
// control, the prescaler, timers 1 and 2, the watchdog and the interrupt controller. All
// registers take 32-bit accesses only; any other width fails the test, as does an address of the
// block that is not listed here.
//
// Timers count at KCLOCK_RAW_PER_S (1,024,000 counts per second, the prescaler dividing the
// 98,304,000 Hz processor clock by 96). Each count is one tick of a global count grid that starts
// at power-on, so a 10,240-count period is exactly 10 ms of virtual time. A counter reading is
// computed from khw_now_ns; nothing ticks count by count. Counters are 24 bits wide. When a
// counter passes 0 it raises its interrupt (timer 1: vector 8, timer 2: vector 9) and either
// reloads (control bit 1) or stops with the enable bit cleared, reading 0xFFFFFF.
//
// The watchdog counts down from its reload value 0x190000 at the timer rate, 1.6 s of virtual
// time (a figure chosen for the stand-in). Only a 32-bit write of that value is expected;
// running out ends the boot with BootEnd::WATCHDOG.
//
// Calls: the simulated processor (through the register bus); leon2_model_attach once per boot,
// after kernel_init.
#pragma once
#include "platform/regs/leon2_regs.h"
#include "platform/types.h"

// Power-on: attaches the registers and sets the state the board's reset leaves: memory and cache
// registers 0 (PROM write disabled), prescaler reload 95, timer 1 running with reload 10,239 (10
// ms period, raising vector 8), timer 2 stopped, the watchdog counting. The interrupt mask and
// pending words are the kernel's (kirq_*): these registers read and write them, attach leaves
// them as they are.
void leon2_model_attach(void);
// Takes the registers off the bus again (a test that starts the processor afresh); those no
// longer attached are left alone.
void leon2_model_detach(void);

// Memory configuration register 1, bit 11: whether the flash on the PROM bus takes writes.
bool leon2_model_prom_write_enabled(void);

// ----------------------------------------------------------------------------------------------
// For tests.

// false stops the watchdog countdown and ignores reloads (tests of other devices that run long
// stretches of virtual time without a thread that kicks it); true starts a full countdown.
void leon2_model_set_watchdog_running(bool running);
