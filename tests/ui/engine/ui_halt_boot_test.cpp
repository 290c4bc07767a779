// tests/ui/engine/ui_halt_boot_test.cpp: the halt screen of a radio booted with the default
// configuration (its restart after a halt is on), in virtual time. The system message 0x1C00
// with reason 0x0306000E from the own node halts the panel: the halt screen says "MAC
// collision" and the display shows it; 4 s later the radio restarts (through the boot loader, as
// every restart of this system does), which the supervisor reads as the boot's end reason. The next start comes up to operation without halting again.
#include <gtest/gtest.h>

#include <cstring>

#include "board/platform.h"
#include "board/platform_table.h"
#include "platform/hw/lcd_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_halt.h"

namespace {

struct Shared {
    u32 halted;
    u32 drawn;  // the display shows something besides its background
    char text[64];
    u64 halted_at_ms;
    u64 alive_at_ms;  // the last tick the scenario saw
    u32 mode_after_restart;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

u64 now_ms() { return khw_now_ns() / 1'000'000; }

bool picture_drawn() {
    const bool first = lcd_model_pixel(0, 0);
    for (u32 y = 0; y < 60; ++y) {
        for (u32 x = 0; x < 128; ++x) {
            if (lcd_model_pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

int halt_and_wait() {
    Shared &s = shared();
    if (!wait_for([] { return ui_get_mode() == UI_MODE_NORMAL; }, 20'000)) {
        return 1;
    }
    kthread_delay(KCLOCK_TICKS_PER_S);
    in_task(TASK_UIMMI_ENGINE, [] {
        const u8 own = board_local_platform();
        UiMessageBuf<28> m(0x1C00);
        m.address(own, 0, own, 0);
        m.put32(12, 0x0306000E);
        m.put8(27, board_platform_type());
        ui_engine_handle_message(m.msg());
    });
    s.halted_at_ms = now_ms();
    s.halted = ui_get_mode() == UI_MODE_HALT ? 1 : 0;
    in_task(TASK_UIMMI_ENGINE, [] {
        std::strncpy(shared().text, scr_halt_text(ui_halt_reason()), sizeof shared().text - 1);
    });
    kthread_delay(KCLOCK_TICKS_PER_S / 2);
    s.drawn = picture_drawn() ? 1 : 0;
    for (;;) {  // until the restart ends the boot
        s.alive_at_ms = now_ms();
        kthread_delay(1);
        if (now_ms() - s.halted_at_ms > 10'000) {
            return 2;
        }
    }
}

int come_up() {
    wait_for([] { return ui_get_mode() == UI_MODE_NORMAL; }, 20'000);
    kthread_delay(5 * KCLOCK_TICKS_PER_S);
    shared().mode_after_restart = ui_get_mode();
    return 0;
}

TEST(UiHaltBoot, MacCollisionShowsItsTextAndTheRadioRestartsFourSecondsLaterOnce) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot halted = board.boot(halt_and_wait);
    const Shared &s = shared();
    EXPECT_EQ(s.halted, 1u);
    EXPECT_STREQ(s.text, "MAC collision");
    EXPECT_EQ(s.drawn, 1u) << "the halt screen is on the display";
    ASSERT_EQ(halted.ended, sim::Ended::LOADER) << boot_end_name(halted.ended) << " " << halted.code;
    const u64 after = s.alive_at_ms - s.halted_at_ms;
    EXPECT_GE(after, 3'900u);
    EXPECT_LE(after, 4'200u) << "the restart comes 4 s after the halt";

    const sim::Boot next = board.boot(come_up);
    ASSERT_EQ(next.ended, sim::Ended::RETURNED) << boot_end_name(next.ended) << " " << next.code;
    EXPECT_EQ(shared().mode_after_restart, UI_MODE_NORMAL) << "the next start does not halt again";
}

}  // namespace
