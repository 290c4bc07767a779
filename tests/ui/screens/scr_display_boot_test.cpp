// tests/ui/screens/scr_display_boot_test.cpp: the screens in radios booted with the default
// configuration: the UI mode's start screen reaches the display controller (the model's PNG is
// written beside the test), the 200 ms display timer keeps posting the redraw, ten refresh
// requests make one refresh, a flip toggled in one boot is kept in NV item 106 (as the host's
// flash inspector reads it too) and shows the picture turned by 180 degrees after the restart, and
// a text the configuration lacks shows "Err3" with its event in the log exported from the flash.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "platform/hw/lcd_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/program.h"
#include "sim/evlog_image.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "ui/engine/ui_engine.h"
#include "ui/screens/scr_display.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_text.h"

namespace {

constexpr u32 W = LCD_MODEL_WIDTH;
constexpr u32 H = LCD_MODEL_HEIGHT;
constexpr u32 ROWS_SHOWN = 60;

struct Shared {
    u32 boot_mode;
    u32 boot_display_up;
    u32 mode;
    u32 display_up;
    u32 showing;
    u32 png_written;
    u8 pixel[H][W];
    u32 redraw_messages;     // 0x8013 handled by the engine over one second, idle
    u32 refresh_events;      // refreshes run for ten requests
    u32 redraw_count;        // after ten redraw requests
    u32 redraw_passes;       // 0x8013 handled for them
    u32 redraw_count_after;
    u8 nv106[SCR_NV_DISPLAY_BYTES];
    u32 nv106_valid;
    u32 flip;
    char missing_text[16];
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();
std::string g_png;

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

// Messages of one id the task handled that were posted at or after a moment (the raw time). The
// history is a ring of the latest handled messages, so counting its records before and after
// would miss new ones once old ones drop out of it.
u32 handled_since(u64 since_raw, u32 task, MessageId id) {
    Mailbox *mb = task_mailbox(task);
    u32 n = 0;
    for (u32 i = 0; i < mbox_history_count(); ++i) {
        const MessageHistoryRecord *r = mbox_history_at(i);
        n += r->mailbox == mb && r->id == id && r->header.reserved_raw >= since_raw ? 1 : 0;
    }
    return n;
}

void snapshot() {
    Shared &s = *shared();
    s.mode = ui_get_mode();
    s.display_up = scr_display_is_up();
    s.showing = lcd_model_showing() ? 1 : 0;
    s.flip = scr_display_flip();
    for (u32 y = 0; y < H; ++y) {
        for (u32 x = 0; x < W; ++x) {
            s.pixel[y][x] = lcd_model_pixel(x, y) ? 1 : 0;
        }
    }
    if (!g_png.empty()) {
        s.png_written = lcd_model_write_png(g_png, 4) ? 1 : 0;
    }
    s.nv106_valid = static_cast<u32>(nv_read(SCR_NV_DISPLAY, s.nv106, sizeof s.nv106));
}

// The personality notice of a working radio takes the engine through the operation start, which
// sets the screens up for the normal mode with the home screen as the start screen.
int settle_and_snapshot() {
    delay_ms(5'000);
    shared()->boot_mode = ui_get_mode();
    shared()->boot_display_up = scr_display_is_up();
    delay_ms(1'000);
    snapshot();
    return 0;
}

Shared boot(sim::Board &board, sim::Scenario scenario) {
    std::memset(shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    EXPECT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    return *shared();
}

u32 dark(const Shared &s) {
    u32 n = 0;
    for (u32 y = 0; y < H; ++y) {
        for (u32 x = 0; x < W; ++x) {
            n += s.pixel[y][x];
        }
    }
    return n;
}

TEST(ScrDisplayBoot, TheStartScreenOfTheUiModeReachesTheDisplay) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    g_png = ::testing::TempDir() + "scr_home.png";
    const Shared s = boot(board, settle_and_snapshot);
    EXPECT_EQ(s.boot_mode, u32{UI_MODE_NORMAL});
    EXPECT_EQ(s.boot_display_up, 1u);
    EXPECT_TRUE(s.mode == UI_MODE_OPERATION_START || s.mode == UI_MODE_NORMAL)
        << "the operation start, or the normal mode it goes on to: " << s.mode;
    EXPECT_EQ(s.display_up, 1u);
    EXPECT_EQ(s.showing, 1u);
    EXPECT_EQ(s.png_written, 1u);
    // The home screen's lines are drawn on the 60 rows the display reports; the four rows below
    // them stay blank.
    for (u32 x = 0; x < W; ++x) {
        for (u32 y = ROWS_SHOWN; y < H; ++y) {
            EXPECT_EQ(s.pixel[y][x], 0) << x << "," << y;
        }
    }
    EXPECT_GT(dark(s), 20u);
}

TEST(ScrDisplayBoot, TheDisplayTimerPostsTheRedrawAndTenRefreshRequestsMakeOneRefresh) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    g_png.clear();
    const Shared s = boot(board, [] {
        delay_ms(5'000);
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_set_mode(UI_MODE_OPERATION_START, 0); });
        delay_ms(500);
        const u64 before = sys_time_raw();
        delay_ms(1'000);
        shared()->redraw_messages = handled_since(before, TASK_UIMMI_ENGINE, SCR_MSG_REDRAW);
        // The base screen counts the refresh events it gets; ten requests from the engine task
        // before it takes its next message make one.
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) {
            scr_base_window()->event_proc = [](PwEvent *e) -> s32 {
                shared()->refresh_events += e->type == PW_EV_USER ? 1 : 0;
                return 1;
            };
            for (u32 i = 0; i < 10; ++i) {
                ui_post_refresh_once();
            }
        });
        delay_ms(200);
        // Ten redraw requests of the window library: one 0x8013, one pass that clears the count.
        const u64 before_pass = sys_time_raw();
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) {
            for (u32 i = 0; i < 10; ++i) {
                scr_request_redraw(scr_display(), nullptr);
            }
            shared()->redraw_count = scr_redraw_count();
        });
        delay_ms(20);  // less than the display timer's period
        shared()->redraw_passes = handled_since(before_pass, TASK_UIMMI_ENGINE, SCR_MSG_REDRAW);
        shared()->redraw_count_after = scr_redraw_count();
        return 0;
    });
    // Five ticks of the 200 ms timer in a second (the edges may add or lose one).
    EXPECT_GE(s.redraw_messages, 4u);
    EXPECT_LE(s.redraw_messages, 6u);
    EXPECT_EQ(s.refresh_events, 1u);
    EXPECT_EQ(s.redraw_count, 10u);
    EXPECT_EQ(s.redraw_count_after, 0u);
    EXPECT_EQ(s.redraw_passes, 1u);
}

TEST(ScrDisplayBoot, AToggledFlipIsKeptInNvItem106AndTheRestartShowsThePictureTurned) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    g_png.clear();
    const Shared upright = boot(board, [] {
        delay_ms(5'000);
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_set_mode(UI_MODE_OPERATION_START, 0); });
        delay_ms(500);
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) { scr_display_toggle_flip(); });
        delay_ms(3'000);  // the NV store's save reaches the flash
        snapshot();
        return 0;
    });
    EXPECT_EQ(upright.flip, 1u);
    EXPECT_EQ(upright.nv106_valid, 1u);
    EXPECT_EQ(be32_get(upright.nv106), 1u);
    {
        // The host's flash inspector reads the item as the radio will at its next start.
        const std::string image = board.state_dir() + "/flash.img";
        std::vector<const char *> args = {"fsinspect", image.c_str(), "nv", "106"};
        testing::internal::CaptureStdout();
        EXPECT_EQ(fsinspect::run(static_cast<int>(args.size()), const_cast<char **>(args.data())),
                  0);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.rfind("NV item 106 (8 bytes): 00 00 00 01", 0), 0u) << printed;
    }

    // Before the toggle: the upright picture of a fresh boot of the same configuration.
    sim::Board fresh;
    ASSERT_EQ(codeplug::program(fresh, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const Shared before = boot(fresh, settle_and_snapshot);
    EXPECT_EQ(before.flip, 0u);

    g_png = ::testing::TempDir() + "scr_home_flipped.png";
    const Shared turned = boot(board, settle_and_snapshot);
    EXPECT_EQ(turned.flip, 1u);
    ASSERT_GT(dark(before), 0u);
    for (u32 y = 0; y < ROWS_SHOWN; ++y) {
        for (u32 x = 0; x < W; ++x) {
            ASSERT_EQ(turned.pixel[y][x], before.pixel[ROWS_SHOWN - 1 - y][W - 1 - x])
                << x << "," << y;
        }
    }
}

TEST(ScrDisplayBoot, ATextTheConfigurationLacksShowsErr3AndItsEventReachesTheExportedLog) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const u32 before = sim::evlog_image_read(board.flash().image()).events_of_line(
        SCR_TEXT_EVLOG_MISSING);
    g_png.clear();
    const Shared s = boot(board, [] {
        delay_ms(5'000);
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) {
            scr_get_text(0xFFF0, shared()->missing_text, sizeof shared()->missing_text);
        });
        delay_ms(3'000);  // the event reaches the flash
        return 0;
    });
    EXPECT_STREQ(s.missing_text, "Err3");
    const sim::EvlogImage log = sim::evlog_image_read(board.flash().image());
    EXPECT_EQ(log.events_of_line(SCR_TEXT_EVLOG_MISSING), before + 1)
        << sim::evlog_image_json(log);
}

}  // namespace
