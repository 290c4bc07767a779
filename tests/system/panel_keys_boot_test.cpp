// tests/system/panel_keys_boot_test.cpp: every key of the default radio's front panel, pressed in
// turn on the home screen of the radio booted under the supervisor in simulated time: after each
// the display shows a picture (not one flat colour), and the home screen can be reached again (a
// screen that opened closes by itself or on the left soft key). A key whose screen is not built
// yet leaves the home screen as it is and records that the screen did not open.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board/panel_keys.h"
#include "platform/hw/lcd_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/evlog_image.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/config_mutation.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u32 KEYS = 32;
constexpr const char *BACK_KEY = "13";  // the left soft key
constexpr u32 BACK_TRIES = 6;

struct KeyResult {
    char name[12];
    u32 screen;     // the active screen after the key
    u32 kind;
    u32 blank;      // the picture was one flat colour
    u32 home_back;  // the home screen was reached again
    u32 back_keys;  // presses of the back key it took
};
struct Shared {
    u32 home;
    u32 count;
    KeyResult keys[KEYS];
};
Shared *const g_shared_at_start = shared_page<Shared>();

// Rows 0..59 are the picture (the last four rows are never drawn): blank when all alike.
bool picture_blank() {
    const bool first = lcd_model_pixel(0, 0);
    for (u32 y = 0; y < 60; ++y) {
        for (u32 x = 0; x < 128; ++x) {
            if (lcd_model_pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

u32 active_screen() {
    return in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
}

int press_every_key() {
    Shared &s = *shared_page<Shared>();
    while (msg_seq_current() < MSG_SEQ_RUNNING) {
        kthread_delay(1);
    }
    s.home = wait_for([] { return cfgmut::home_is_up(); }, cfgmut::HOME_WAIT_MS) ? 1 : 0;
    kthread_delay(cfgmut::HOME_SETTLE_MS / KCLOCK_TICK_MS);
    for (const BoardPanelKey &k : board_panel_keys()) {
        if (k.input == BOARD_KEY_NO_INPUT || s.count == KEYS) {
            continue;  // the side keys (emergency, push-to-talk) open no screen
        }
        KeyResult &r = s.keys[s.count++];
        std::snprintf(r.name, sizeof r.name, "%s", k.name);
        sim::panel::hold(k.name, 300);
        kthread_delay(2 * KCLOCK_TICKS_PER_S);
        r.screen = active_screen();
        r.kind = scr_table_kind(r.screen);
        r.blank = picture_blank() ? 1 : 0;
        // The way back: a notice closes by itself, a screen on the left soft key.
        kthread_delay(3 * KCLOCK_TICKS_PER_S);
        for (; !cfgmut::home_is_up() && r.back_keys < BACK_TRIES; ++r.back_keys) {
            sim::panel::hold(BACK_KEY, 300);
            kthread_delay(KCLOCK_TICKS_PER_S);
        }
        r.home_back = cfgmut::home_is_up() ? 1 : 0;
    }
    return 0;
}

TEST(PanelKeysBoot, EveryKeyLeavesAPictureAndAWayBackToTheHomeScreen) {
    sim::BoardOptions options;
    options.end_at_power_down = true;
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(press_every_key);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code " << b.code;
    const Shared &s = *shared_page<Shared>();
    ASSERT_EQ(s.home, 1u);
    EXPECT_EQ(s.count, 21u) << "keys 1..20 and 23";
    for (u32 i = 0; i < s.count; ++i) {
        const KeyResult &r = s.keys[i];
        SCOPED_TRACE(testing::Message() << "key " << r.name << ": screen " << r.screen << " (kind "
                                        << r.kind << ")");
        EXPECT_EQ(r.blank, 0u) << "a blank picture";
        EXPECT_EQ(r.home_back, 1u) << "no way back to the home screen";
    }
    // Every screen a key asks for opens (the digit keys' number entry among them).
    const sim::EvlogImage log = sim::evlog_image_read(board.flash().image());
    EXPECT_EQ(log.events_of_line(SCR_WINDOW_EVLOG_NOT_OPENED), 0u) << sim::evlog_image_json(log);
}

}  // namespace
