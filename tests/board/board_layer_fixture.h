// tests/board/board_layer_fixture.h: the board layer in one process, in simulated time: the
// kernel with the timer-1 model as its tick, every board model on the register bus, the heap,
// the clock, the timers and the task table, and the board's early set-up and interrupt cascade
// as the reset entry and the start routine bring them up. Code that must run in a thread (the
// serial bus, sleeps) goes through run_in_thread.
//
// Fatal paths end the process (exit status 4); death tests run in the "threadsafe" style.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "board/gpio.h"
#include "board/platform.h"
#include "platform/hw/board_models.h"
#include "platform/hw/cfi_flash_model.h"
#include "platform/hw/leon2_model.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "sim/dspimage.h"
#include "storage/evlog.h"
#include "storage/flash.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "tests/support/boot_ladder.h"
#include "tests/runtime/fatal_text.h"
#include "tests/support/evlog_seen.h"

class BoardLayerTest : public testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        boot_ladder_up(BootRung::BOARD);
    }
    void TearDown() override {
        if (!flash_backing_.empty()) {
            cfi_flash_model_detach();
        }
        boot_ladder_down();
    }

    // The parallel flash with the DSP's image in region 8, for tests that run IO_HI's start (it
    // downloads and starts the DSP).
    void attach_flash_with_dsp_image() {
        flash_backing_.assign(CFI_FLASH_BACKING_BYTES, 0);
        cfi_flash_model_format(flash_backing_.data(), flash_backing_.size(), 0x5EED);
        dspimage::write({flash_backing_.data(), CFI_FLASH_BYTES}, dspimage::Variant::LARGE);
        cfi_flash_model_attach(flash_backing_.data(), flash_backing_.size());
        flash_init();
    }

    static void run() { kernel_run_until_blocked(); }
    static void advance_ms(u64 ms) { kernel_advance_ms(ms); }

    // Runs body in a new kernel thread of priority 10 until every thread is blocked; the thread
    // may go on later (kernel_advance_ms). Threads and stacks live as long as the fixture.
    void run_in_thread(std::function<void()> body) {
        threads_.emplace_back();
        Spawned &t = threads_.back();
        t.body = std::move(body);
        t.stack.assign(KSTACK_BYTES(16 * 1024), 0);
        kthread_create(&t.thread, 10, [](uintptr_t s) { reinterpret_cast<Spawned *>(s)->body(); },
                       reinterpret_cast<uintptr_t>(&t), "board test", t.stack.data(),
                       t.stack.size());
        kthread_resume(&t.thread);
        run();
    }

    // Whether an event with this line was recorded since the last clear.
    static bool recorded(s32 line) { return evlog_test_seen(line); }

  private:
    struct Spawned {
        std::function<void()> body;
        std::vector<u8> stack;
        KThread thread{};
    };
    std::list<Spawned> threads_;  // a list: the elements never move
    std::vector<u8> flash_backing_;
};
