// tests/runtime/task_layer.h: brings the task layer up in one process, in simulated time, for
// tests and benchmarks: the kernel with the board's timer-1 model as its tick, the processor
// model with its watchdog stopped, the host and checked heaps, the clock, the timers and a freshly
// initialised task table. No task runs yet; kernel_shutdown takes it all down again.
#pragma once
#include "platform/hw/leon2_model.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "runtime/timer.h"

// trace: record the kernel's switch trace.
inline void task_layer_start(bool trace = false) {
    KConfig cfg;
    cfg.trace = trace;
    cfg.builtin_tick = false;  // the timer-1 model raises the tick, as on the board
    kernel_init(cfg);
    leon2_model_attach();
    leon2_model_set_watchdog_running(false);
    libc_heap_init();
    mem_heap_init();
    sys_clock_init();
    tmr_init();
    task_table_init();
}
