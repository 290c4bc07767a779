// tests/board/board_layer_start.h: brings the board layer up in one process, in simulated time:
// the kernel with the timer-1 model as its tick, every board model on the register bus, the
// heap, the clock, the timers and the task table, and the board's early set-up, the wiring of
// its callbacks and the interrupt cascade as the reset entry and the start routine bring them
// up. The board-layer tests and the bridge benchmark start from here; kernel_shutdown ends it.
#pragma once
#include "board/gpio.h"
#include "board/platform.h"
#include "system/wire_board.h"
#include "platform/hw/board_models.h"
#include "platform/hw/leon2_model.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "runtime/timer.h"

inline void board_layer_start() {
    KConfig cfg;
    cfg.builtin_tick = false;  // the timer-1 model raises the tick, as on the board
    kernel_init(cfg);
    leon2_model_attach();
    leon2_model_set_watchdog_running(false);
    board_models_attach();
    board_early_init();  // the reset entry's set-up; it leaves the processor's mask 0
    libc_heap_init();
    mem_heap_init();
    sys_clock_init();
    tmr_init();
    task_table_init();
    sys_wire_board();  // the start routine's wiring of the board layer's callbacks
    irq2_attach();
    gpio_init();  // the IO_HI start hook's first step: the GPIO source unmasked again
}
