// tests/system/panel_keys_boot_test.cpp: every key of the default radio's front panel, pressed in
// turn on the home screen of the radio booted under the supervisor in simulated time, and again
// inside every screen the home screen's keys open: after each the display shows a picture (not
// one flat colour), and the home screen can be reached again (a screen that opened closes by
// itself or on the left soft key). A key whose screen is not built yet leaves the home screen as
// it is and records that the screen did not open. The tour writes no event record: the default
// configuration holds every text and field the screens and keys read. A second pair of boots
// stores the user's key lock (key 18) and starts again with it: every key is then answered by
// the lock's notice (a timed notice: the keys the lock refuses cannot close it), which closes by
// itself, and key 18 unlocks. A third tour takes a received and a transmitted call, an
// emergency, a zone and a channel change, the knobs and a restart, and writes no event record
// beside the README's normal lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "board/panel_keys.h"
#include "platform/byteorder.h"
#include "platform/hw/lcd_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/evlog_image.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "storage/evlog.h"
#include "tests/support/booted.h"
#include "tests/support/config_mutation.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u32 KEYS = 32;
constexpr u32 STEPS = 160;
constexpr const char *BACK_KEY = "13";  // the left soft key
constexpr const char *LOCK_KEY = "18";  // the user's key lock in the default configuration
constexpr u32 BACK_TRIES = 6;
// The home screen's keys that open a screen of their own: the menu (13), the list of the right
// soft key (14), the channel and zone lists (15, 16).
constexpr const char *OPENERS[] = {"13", "14", "15", "16"};

struct KeyResult {
    char name[12];
    u32 screen;     // the active screen after the key
    u32 kind;
    u32 blank;      // the picture was one flat colour
    u32 home_back;  // the home screen was reached again
    u32 back_keys;  // presses of the back key it took
};
struct Step {
    char opener[4];  // the key that opened the screen at home ("" for none)
    KeyResult key;   // the key pressed on that screen
    u32 opened;      // the screen the opener left active
};
struct Shared {
    u32 home;
    u32 count;
    KeyResult keys[KEYS];
    u32 steps;
    Step step[STEPS];
    u32 locked_home;        // the second pair: the home screen came up with the lock stored
    u32 locked_notices;     // keys answered with the lock's notice
    u32 locked_home_back;   // keys after which the home screen came back by itself
    u32 locked_keys;
    u32 unlocked;           // key 18 took the lock off: a later key opens its screen again
    u32 calls;              // the air took the call to play
    u32 home_after_tour;
    u32 lists_opened;       // the zone list (screen 3) and the channel list (screen 2) opened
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

bool wait_home() {
    while (msg_seq_current() < MSG_SEQ_RUNNING) {
        kthread_delay(1);
    }
    const bool home = wait_for([] { return cfgmut::home_is_up(); }, cfgmut::HOME_WAIT_MS);
    kthread_delay(cfgmut::HOME_SETTLE_MS / KCLOCK_TICK_MS);
    return home;
}

// Presses the key, looks at the screen, then goes back to the home screen.
void press_and_back(const char *name, KeyResult &r) {
    std::snprintf(r.name, sizeof r.name, "%s", name);
    sim::panel::hold(name, 300);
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

int press_every_key() {
    Shared &s = *shared_page<Shared>();
    s.home = wait_home() ? 1 : 0;
    for (const BoardPanelKey &k : board_panel_keys()) {
        if (k.input == BOARD_KEY_NO_INPUT || s.count == KEYS) {
            continue;  // the side keys (emergency, push-to-talk) open no screen
        }
        if (std::string(k.name) == LOCK_KEY) {
            continue;  // the lock is the second pair's
        }
        press_and_back(k.name, s.keys[s.count++]);
    }
    // Every key again inside each screen the home screen's keys open.
    for (const char *opener : OPENERS) {
        for (const BoardPanelKey &k : board_panel_keys()) {
            if (k.input == BOARD_KEY_NO_INPUT || std::string(k.name) == LOCK_KEY ||
                s.steps == STEPS) {
                continue;
            }
            Step &st = s.step[s.steps++];
            std::snprintf(st.opener, sizeof st.opener, "%s", opener);
            sim::panel::hold(opener, 300);
            kthread_delay(2 * KCLOCK_TICKS_PER_S);
            st.opened = active_screen();
            press_and_back(k.name, st.key);
        }
    }
    return 0;
}

// The user's key lock, stored for the next start.
int lock_keys() {
    if (!wait_home()) {
        return 1;
    }
    sim::panel::hold(LOCK_KEY, 300);
    kthread_delay(5 * KCLOCK_TICKS_PER_S);
    return 0;
}

// Started with the lock stored: every key shows the lock's notice, which goes by itself; key 18
// takes the lock off.
int keys_under_the_lock() {
    Shared &s = *shared_page<Shared>();
    s.locked_home = wait_home() ? 1 : 0;
    for (const BoardPanelKey &k : board_panel_keys()) {
        if (k.input == BOARD_KEY_NO_INPUT || std::string(k.name) == LOCK_KEY) {
            continue;
        }
        ++s.locked_keys;
        sim::panel::hold(k.name, 300);
        kthread_delay(KCLOCK_TICKS_PER_S);
        if (active_screen() == SCR_NOTICE && !picture_blank()) {
            ++s.locked_notices;
        }
        if (wait_for([] { return cfgmut::home_is_up(); }, 5000)) {
            ++s.locked_home_back;
        }
    }
    sim::panel::hold(LOCK_KEY, 300);
    kthread_delay(5 * KCLOCK_TICKS_PER_S);
    sim::panel::hold("15", 300);  // the channel list opens again
    kthread_delay(2 * KCLOCK_TICKS_PER_S);
    s.unlocked = active_screen() != SCR_NOTICE && !cfgmut::home_is_up() ? 1 : 0;
    return 0;
}

// A call received from the channel's repeater, one transmitted with the push-to-talk key, an
// emergency, a change of zone and of channel, the knobs; then the radio starts again.
int receive_then_transmit() {
    Shared &s = *shared_page<Shared>();
    s.home = wait_home() ? 1 : 0;
    s.calls = air("play call tg=1 src=1234 for 1 s") ? 1 : 0;
    kthread_delay(4 * KCLOCK_TICKS_PER_S);
    sim::panel::hold("PTT", 2000);
    kthread_delay(5 * KCLOCK_TICKS_PER_S);
    // The emergency raised and cancelled by the next press.
    sim::panel::hold("EMERGENCY", 600);
    kthread_delay(15 * KCLOCK_TICKS_PER_S);
    sim::panel::hold("EMERGENCY", 600);
    kthread_delay(5 * KCLOCK_TICKS_PER_S);
    // Another zone (the zone list: down, select), another channel (the channel list), the knobs.
    for (const char *key : {"13", "16", "14", "15", "16", "14"}) {
        sim::panel::hold(key, 300);
        kthread_delay(KCLOCK_TICKS_PER_S);
        if (std::string(key) == "13" || std::string(key) == "15") {
            s.lists_opened += active_screen() == (std::string(key) == "13" ? 3u : 2u) ? 1 : 0;
        }
    }
    kthread_delay(5 * KCLOCK_TICKS_PER_S);
    for (const int steps : {3, -3}) {
        sim::panel::knob(0, steps);
        sim::panel::knob(1, steps);
        kthread_delay(2 * KCLOCK_TICKS_PER_S);
    }
    s.home_after_tour = wait_for([] { return cfgmut::home_is_up(); }, 10'000) ? 1 : 0;
    return 0;
}

// The start after the tour: the home screen comes up again.
int start_again() { return wait_home() ? 0 : 1; }

// The lines the README counts as normal that this tour meets: the transmitter's start at each
// push-to-talk on the conventional channel outlasts radio channel control's 80 ms guard while
// the DSP has not yet confirmed the transmission.
const std::set<s32> kNormalLines = {8830};

// The event records of the log outside the normal lines, by line and aux1 ("" when none).
std::string event_lines(const sim::EvlogImage &log) {
    std::string out;
    for (const sim::EvlogImageRecord &r : log.records) {
        if (r.type() == EVLOG_TYPE_EVENT && r.bytes.size() >= 24 &&
            kNormalLines.count(static_cast<s32>(be32_get(r.bytes.data() + 4))) == 0) {
            char line[64];
            std::snprintf(line, sizeof line, "line %d aux1 0x%X; ",
                          static_cast<s32>(be32_get(r.bytes.data() + 4)),
                          be32_get(r.bytes.data() + 16));
            out += line;
        }
    }
    return out;
}

TEST(PanelKeysBoot, EveryKeyAtHomeAndInEveryScreenLeavesAPictureAndAWayBack) {
    sim::BoardOptions options;
    options.end_at_power_down = true;
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(press_every_key);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code " << b.code;
    const Shared &s = *shared_page<Shared>();
    ASSERT_EQ(s.home, 1u);
    EXPECT_EQ(s.count, 20u) << "keys 1..20 and 23 but the lock's";
    for (u32 i = 0; i < s.count; ++i) {
        const KeyResult &r = s.keys[i];
        SCOPED_TRACE(testing::Message() << "key " << r.name << ": screen " << r.screen << " (kind "
                                        << r.kind << ")");
        EXPECT_EQ(r.blank, 0u) << "a blank picture";
        EXPECT_EQ(r.home_back, 1u) << "no way back to the home screen";
    }
    EXPECT_EQ(s.steps, 4u * 20u);
    std::set<u32> opened;
    for (u32 i = 0; i < s.steps; ++i) {
        const Step &st = s.step[i];
        opened.insert(st.opened);
        SCOPED_TRACE(testing::Message() << "key " << st.opener << " (screen " << st.opened
                                        << "), then key " << st.key.name << ": screen "
                                        << st.key.screen << " (kind " << st.key.kind << ")");
        EXPECT_EQ(st.key.blank, 0u) << "a blank picture";
        EXPECT_EQ(st.key.home_back, 1u) << "no way back to the home screen";
    }
    EXPECT_GE(opened.size(), 3u) << "the openers opened screens of their own";
    // Every screen a key asks for opens, and finds every text and field it reads.
    const sim::EvlogImage log = sim::evlog_image_read(board.flash().image());
    EXPECT_EQ(log.events_of_line(SCR_WINDOW_EVLOG_NOT_OPENED), 0u) << sim::evlog_image_json(log);
    EXPECT_EQ(event_lines(log), "") << sim::evlog_image_json(log);
}

TEST(PanelKeysBoot, AStoredKeyLockAnswersEveryKeyWithANoticeThatGoesByItself) {
    sim::BoardOptions options;
    options.end_at_power_down = true;
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot first = board.boot(lock_keys);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED) << "code " << first.code;
    ASSERT_EQ(first.code, 0);
    const sim::Boot b = board.boot(keys_under_the_lock);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code " << b.code;
    const Shared &s = *shared_page<Shared>();
    ASSERT_EQ(s.locked_home, 1u);
    EXPECT_EQ(s.locked_keys, 20u);
    // Keys 19 and 20 carry no function in the default configuration: a press makes no event,
    // so the lock has nothing to refuse.
    EXPECT_EQ(s.locked_notices, s.locked_keys - 2) << "a key the lock refuses shows its notice";
    EXPECT_EQ(s.locked_home_back, s.locked_keys) << "the notice closes by itself";
    EXPECT_EQ(s.unlocked, 1u) << "key 18 takes the lock off";
    const sim::EvlogImage log = sim::evlog_image_read(board.flash().image());
    EXPECT_EQ(event_lines(log), "") << sim::evlog_image_json(log);
}

TEST(PanelKeysBoot, CallsAnEmergencyAZoneAndChannelChangeAndARestartWriteNoEventRecord) {
    sim::BoardOptions options;
    options.end_at_power_down = true;
    options.air_scenario = sim::air::default_scenario();
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(receive_then_transmit);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code " << b.code;
    const Shared &s = *shared_page<Shared>();
    ASSERT_EQ(s.home, 1u);
    ASSERT_EQ(s.calls, 1u);
    EXPECT_EQ(s.lists_opened, 2u);
    EXPECT_EQ(s.home_after_tour, 1u);
    const sim::Boot again = board.boot(start_again);
    EXPECT_EQ(again.ended, sim::Ended::RETURNED);
    EXPECT_EQ(again.code, 0);
    const sim::EvlogImage log = sim::evlog_image_read(board.flash().image());
    EXPECT_EQ(event_lines(log), "") << sim::evlog_image_json(log);
}

}  // namespace
