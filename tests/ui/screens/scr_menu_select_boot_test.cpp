// tests/ui/screens/scr_menu_select_boot_test.cpp: taking a menu entry and a menu's digit key in a
// radio booted with the default configuration and a one-level menu of its own. Each case opens
// the menu, points its current entry at the case's screen and presses the right soft key (or a
// digit key with the menu's digit-key screen set); the screen then active, the notice shown and
// the beeps (the two beep posts are wrapped) are compared with the case.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/uisvc_choice.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"

namespace {

const char *kMenu = R"(
database 2
record 5
  fields 0-4 bits 16
  field 5 bits 8 count 20 length 1
  fields 6-7 bits 16
  instance 0
    0 = 318
    4 = 1
    5 = "Main menu"
    6 = 2
    7 = 1
  instance 1
    0 = 300
    2 = 2
    5 = "First"
    7 = 1
  instance 2
    0 = 301
    5 = "Second"
    7 = 1
  instance 3
    0 = 178
    5 = "Gated"
    7 = 1
)";

codeplug::Images images() {
    codeplug::Description d;
    codeplug::Description menu;
    std::string error;
    EXPECT_TRUE(codeplug::parse(codeplug::default_text(), &d, &error)) << error;
    EXPECT_TRUE(codeplug::parse(kMenu, &menu, &error)) << error;
    d[2].records.push_back(menu[2].records.at(0));
    codeplug::Images out;
    EXPECT_TRUE(codeplug::build_all(d, &out, &error)) << error;
    return out;
}

constexpr u32 MENU = 436;
constexpr u32 KEY_RIGHT = 14;
constexpr u32 ANY = 0xFFFFFFFF;  // not compared: the screen's own opener decides

struct Case {
    const char *name;
    u32 target;      // the current entry's screen
    u32 digit_screen;  // the menu's digit-key screen (0 none)
    u32 key;         // the key pressed
    u32 active;      // the screen active afterwards
    u32 notice;      // the notice shown (0 none)
    u32 tone5, tone6;
    u32 node;   // the current entry's menu node (0: as the menu built it)
    u32 gates;  // the engine's two enabling flags: 0 both set, else GATES | the flags set
};
constexpr u32 GATED_NODE = 3;  // function 178
constexpr u32 GATES = 4;

const Case kCases[] = {
    {"an entry that is not available here: refused, the menu stays", 1, 0, KEY_RIGHT, MENU, 0, 0,
     1},
    {"screen 11 is refused: screen 125 opens with the refusal beep", 11, 0, KEY_RIGHT, 125, 0, 0,
     1},
    {"screen 269 without the head's request alert: notice 446", 269, 0, KEY_RIGHT, SCR_NOTICE, 446,
     1, 0},
    {"screen 303 asks the heads for their functions: no screen 303", 303, 0, KEY_RIGHT, ANY, 0,
     ANY, ANY},
    {"screen 62 opens with the acceptance beep", 62, 0, KEY_RIGHT, 62, 0, 1, 0},
    {"screen 132 opens through its own opener: with no dial kind from the radio, its notice",
     132, 0, KEY_RIGHT, ANY, 949, 0, 1},
    {"a digit without a digit-key screen does nothing", 62, 0, 1, MENU, 0, 0, 0},
    {"key 11 with digit-key screen 135 does nothing", 62, 135, 11, MENU, 0, 0, 0},
    {"a digit with digit-key screen 62: the menu gives way to it", 300, 62, 1, 62, 0, 0, 0},
    {"an entry of function 178 without an enabling flag: notice 520 and the refusal beep", 62, 0,
     KEY_RIGHT, SCR_NOTICE, 520, 0, 1, GATED_NODE, GATES},
    {"an entry of function 178 with the second enabling flag opens", 62, 0, KEY_RIGHT, 62, 0, 1,
     0, GATED_NODE, GATES | 2},
    {"the flags do not matter to an entry of another function", 62, 0, KEY_RIGHT, 62, 0, 1, 0,
     0, GATES},
};
constexpr u32 CASES = sizeof kCases / sizeof kCases[0];

struct Result {
    u32 opened;
    u32 active;
    u32 notice;
    u32 menu_left;  // the menu is still in the chain
    u32 tone5, tone6;
    u32 argument;   // the active screen's argument
};

struct Shared {
    u32 tone5, tone6;
    Result results[CASES];
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

u32 g_case;

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    for (g_case = 0; g_case < CASES; ++g_case) {
        in_task(TASK_UIMMI_ENGINE, [] {
            const Case &c = kCases[g_case];
            PwWindow *w = scr_menu_open(scr_active_window(), 0, board_local_platform(), 0);
            ScrChoiceRecord *r = scr_choice_of(w);
            if (r == nullptr) return;
            scr_focus_window(w);
            shared().results[g_case].opened = 1;
            r->rows[r->cursor].screen_id = c.target;
            r->head.entry_screen_id = c.digit_screen;
            if (c.node != 0) {
                r->rows[r->cursor].value = c.node;
            }
            const u32 gates = c.gates == 0 ? 3 : c.gates;
            uisvc_menu_gate_set(0, (gates & 1) != 0 ? 1 : 0);
            uisvc_menu_gate_set(1, (gates & 2) != 0 ? 1 : 0);
        });
        delay_ms(200);
        s.tone5 = 0;
        s.tone6 = 0;
        in_task(TASK_UIMMI_ENGINE, [] {
            pw_window_bubble_key(scr_focus_window_get(), key_make_word(kCases[g_case].key, 0, 3));
        });
        delay_ms(300);
        Result &r = s.results[g_case];
        r.tone5 = s.tone5;
        r.tone6 = s.tone6;
        in_task(TASK_UIMMI_ENGINE, [] {
            Result &res = shared().results[g_case];
            PwWindow *f = scr_focus_window_get();
            res.active = scr_screen_id(f);
            const UiDialogRecord *d = scr_dialog_of(f);
            res.notice = d != nullptr ? d->text_id : 0;
            const UiScreenHead *h = scr_head(f);
            res.argument = h != nullptr ? h->argument : 0;
            for (PwWindow *w = f; w != nullptr; w = w->parent) {
                if (scr_screen_id(w) == MENU) res.menu_left = 1;
            }
        });
        in_task(TASK_UIMMI_ENGINE, [] {
            for (u32 i = 0; i < 4 && scr_active_screen_id() != SCR_SCREEN_HOME; ++i) {
                scr_window_destroy(scr_focus_window_get());
            }
        });
        delay_ms(300);
    }
    return 0;
}

}  // namespace

extern "C" void __real__Z19ui_post_event_code5v(void);
extern "C" void __wrap__Z19ui_post_event_code5v(void) {
    ++shared().tone5;
    __real__Z19ui_post_event_code5v();
}
extern "C" void __real__Z19ui_post_event_code6v(void);
extern "C" void __wrap__Z19ui_post_event_code6v(void) {
    ++shared().tone6;
    __real__Z19ui_post_event_code6v();
}

namespace {

TEST(MenuSelectBoot, EntriesAndDigitKeys) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot boot = board.boot(scenario);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended) << " " << boot.code;
    const Shared &s = shared();
    for (u32 i = 0; i < CASES; ++i) {
        const Case &c = kCases[i];
        const Result &r = s.results[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(r.opened, 1u);
        if (c.active != ANY) {
            EXPECT_EQ(r.active, c.active);
        } else {
            EXPECT_NE(r.active, c.target);
        }
        EXPECT_EQ(r.notice, c.notice);
        if (c.tone5 != ANY) {
            EXPECT_EQ(r.tone5, c.tone5);
            EXPECT_EQ(r.tone6, c.tone6);
        }
        if (c.digit_screen == c.active) {
            EXPECT_EQ(r.menu_left, 0u) << "the menu closed";
            EXPECT_EQ(key_word_code(r.argument), c.key) << "the key word is the argument";
        }
    }
}

}  // namespace
