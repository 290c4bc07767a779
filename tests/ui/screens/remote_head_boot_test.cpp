// tests/ui/screens/remote_head_boot_test.cpp: display mirroring to a remote colour head, booted
// with the default configuration. The same scenario runs twice in virtual time: once on the
// ordinary board, which draws on its own 128 x 60 display, and once on a board without a display
// of its own whose head link carries a colour head of the same size (sim/remote_head.h). The
// head answers the display inquiry as a colour display, so the main unit describes every
// drawing operation to it instead of drawing; the head draws them into its own picture. At each
// step (the first refresh of the home screen, a notice over it, the home screen again once the
// notice is gone, a second notice) the head's picture equals the local display's in the head's
// palette: a set pixel black, a clear one white, and no other colour; remote-head.png is written
// beside display.png.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/hw/frontpanel_model.h"
#include "platform/hw/lcd_model.h"
#include "sim/codeplug/program.h"
#include "sim/remote_head.h"
#include "sim/supervisor.h"
#include "ui/engine/uisvc_display.h"
#include "ui/engine/uisvc_draw_mirror.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"

namespace {

constexpr u32 W = 128, H = 60, STEPS = 4;
constexpr const char *STEP_NAMES[STEPS] = {"home", "notice", "home again", "second notice"};

struct Shared {
    u32 with_head;
    u32 reached;  // steps captured
    u32 mirrored;
    u32 local_present;
    u32 refreshes[STEPS];
    u32 unknown_ops;
    u8 local[STEPS][H][W];                 // 1: the local pixel is set
    sim::remote_head::Rgb head[STEPS][H][W];
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

void capture(u32 step) {
    Shared &s = shared();
    if (s.with_head != 0) {
        const std::vector<sim::remote_head::Rgb> p = sim::remote_head::picture();
        for (u32 y = 0; y < H; ++y) {
            for (u32 x = 0; x < W; ++x) {
                s.head[step][y][x] = p[y * W + x];
            }
        }
        s.refreshes[step] = sim::remote_head::refreshes();
    } else {
        LcdModelFrame frame;
        lcd_model_frame(&frame);
        for (u32 y = 0; y < H; ++y) {
            for (u32 x = 0; x < W; ++x) {
                s.local[step][y][x] = lcd_model_frame_pixel(frame, x, y) ? 1 : 0;
            }
        }
    }
    s.reached = step + 1;
}

void notice(u32 text_id) {
    static u32 id;
    id = text_id;
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_dialog_request_plain(SCR_NOTICE_REPLACING, 1, 0, id, nullptr, nullptr, nullptr, 0, 0,
                                 nullptr);
    });
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    s.mirrored = in_task(TASK_UIMMI_ENGINE, [] { return u32{uisvc_draw_mirror_active()}; });
    s.local_present = in_task(TASK_UIMMI_ENGINE, [] { return u32{uisvc_display_local_present()}; });
    delay_ms(1'000);
    capture(0);
    notice(88);
    delay_ms(600);
    capture(1);
    // The notice goes (it has no time of its own): the home screen shows again. An unchanged
    // screen is not redrawn, so the head's refresh here is the one of the notice's close.
    delay_ms(4'000);
    in_task(TASK_UIMMI_ENGINE, [] {
        for (u32 guard = 0; guard < 8 && scr_screen_kind_of(scr_focus_window_get()) == SCR_DIALOG_KIND;
             ++guard) {
            scr_window_destroy(scr_focus_window_get());
        }
    });
    delay_ms(600);
    capture(2);
    notice(92);
    delay_ms(600);
    capture(3);
    s.unknown_ops = s.with_head != 0 ? sim::remote_head::unknown_ops() : 0;
    return 0;
}

// The ordinary board's panel; the other has no display (bit 3 of the revision byte).
void no_local_display() { frontpanel_model_set_revision_byte(FRONTPANEL_MODEL_REVISION_POWER_ON | 0x08); }

sim::Boot run(bool with_head, sim::Board &board) {
    std::memset(&shared(), 0, sizeof(Shared));
    shared().with_head = with_head ? 1 : 0;
    if (codeplug::program(board, codeplug::default_images()).ended != sim::Ended::RETURNED) {
        return sim::Boot{sim::Ended::CRASHED, 1, 0};
    }
    return board.boot(scenario);
}

TEST(RemoteHeadBoot, TheColourHeadShowsTheLocalImageInItsPaletteAtEveryScreenChange) {
    static Shared local;
    {
        sim::Board board;
        const sim::Boot r = run(false, board);
        ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
        ASSERT_EQ(r.code, 0) << "the panel never reached operation";
        local = shared();
    }
    ASSERT_EQ(local.reached, STEPS);
    EXPECT_EQ(local.mirrored, 0u) << "a unit with its own display draws on it";

    sim::BoardOptions options;
    options.models_ready = no_local_display;
    options.remote_head = true;
    options.remote_head_options = {W, H, 7};
    sim::Board board(options);
    const sim::Boot r = run(true, board);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(r.code, 0) << "the panel never reached operation";
    const Shared &s = shared();
    ASSERT_EQ(s.reached, STEPS);
    EXPECT_EQ(s.local_present, 0u);
    EXPECT_EQ(s.mirrored, 1u) << "the colour head's description switches mirroring on";
    EXPECT_EQ(s.unknown_ops, 0u) << "every drawing command the radio sent is one the head draws";

    const sim::remote_head::Rgb black{0, 0, 0}, white{0xFF, 0xFF, 0xFF};
    for (u32 step = 0; step < STEPS; ++step) {
        EXPECT_GT(s.refreshes[step], step == 0 ? 0u : s.refreshes[step - 1])
            << STEP_NAMES[step] << ": the head was sent a refresh";
        u32 set = 0, wrong = 0, other = 0;
        std::string first;
        for (u32 y = 0; y < H; ++y) {
            for (u32 x = 0; x < W; ++x) {
                const sim::remote_head::Rgb h = s.head[step][y][x];
                set += local.local[step][y][x];
                if (!(h == black) && !(h == white)) {
                    ++other;
                }
                if ((h == black) != (local.local[step][y][x] != 0)) {
                    if (wrong++ == 0) {
                        first = std::to_string(x) + "," + std::to_string(y);
                    }
                }
            }
        }
        EXPECT_GT(set, 0u) << STEP_NAMES[step] << ": the local display shows something";
        EXPECT_EQ(other, 0u) << STEP_NAMES[step] << ": only the palette's black and white";
        EXPECT_EQ(wrong, 0u) << STEP_NAMES[step] << ": pixels differ, the first at " << first;
    }
    EXPECT_TRUE(std::filesystem::exists(board.state_dir() + "/panel/remote-head.png"));
}

}  // namespace
