// tests/support/boot_ladder.h: the one way a test brings the board up in its own process, one
// rung at a time, in simulated time. Each rung is the one below it plus:
//
//   KERNEL  the kernel with the processor model's timer 1 as its tick (the processor's watchdog
//           stopped, since no task feeds it);
//   TASKS   the host and checked heaps, the clock, the timers and a fresh task table: no task
//           runs until the test binds and resumes one;
//   BOARD   every board model on the register bus, the board's early set-up (the reset entry's
//           first step), the interrupt cascade and the GPIO source, as the start routine leaves
//           them.
//
// The whole firmware boots under the supervisor (sim/supervisor.h), whose child calls the same
// reset entry (system/reset.h) a test may call itself on the KERNEL rung with the flash models it
// needs attached. boot_ladder_down takes down whatever was brought up.
#pragma once

enum class BootRung { KERNEL, TASKS, BOARD };

// trace: record the kernel's switch trace.
void boot_ladder_up(BootRung rung, bool trace = false);
void boot_ladder_down(void);
