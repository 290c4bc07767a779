// tests/support/boot_ladder.cpp
#include "tests/support/boot_ladder.h"

#include "board/gpio.h"
#include "board/platform.h"
#include "features/feat_persinit.h"
#include "hooks/heap.h"
#include "net/dsvc_access.h"
#include "platform/hw/board_models.h"
#include "platform/hw/leon2_model.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "ports/netser.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "system/wiring.h"

namespace {
bool g_board_models;
}  // namespace

void boot_ladder_up(BootRung rung, bool trace) {
    KConfig cfg;
    cfg.trace = trace;
    cfg.builtin_tick = false;  // the timer-1 model raises the tick, as on the board
    kernel_init(cfg);
    leon2_model_attach();
    leon2_model_set_watchdog_running(false);
    if (rung == BootRung::KERNEL) {
        return;
    }
    const bool board = rung == BootRung::BOARD;
    if (board) {
        board_models_attach();
        g_board_models = true;
        board_early_init();  // the reset entry's set-up; it leaves the processor's mask 0
    }
    libc_heap_init();
    mem_heap_init();
    netdev_reset_for_tests();  // the PERS task's start creates it again on the new heap
    dsvc_reset_for_tests();    // the arbiter's tables lay on the old heap
    feat_persinit_reset_for_tests();
    sys_clock_init();
    tmr_init();
    task_table_init();
    if (board) {
        sys_wire_board();  // as the start routine wires what the board layer reaches
        irq2_attach();
        gpio_init();  // the IO_HI start hook's first step: the GPIO source unmasked again
    }
}

void boot_ladder_down(void) {
    kernel_shutdown();
    if (g_board_models) {
        board_models_detach();
        regbus_detach_all();
        g_board_models = false;
    } else {
        // Every rung attaches the processor model: the next climb attaches it again. A test
        // that attached the board's models itself detaches them after this.
        leon2_model_detach();
    }
}
