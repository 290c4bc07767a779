// tests/ui/screens/scr_keys_boot_test.cpp: the key routing to the screens in a radio booted with
// the default configuration, in virtual time. A list screen whose procedure the test replaces
// records what reaches it.
// - While a key restriction lets the digits through, key 5 is delivered and key 20 is not (press
//   and release); the last key code becomes 30 at the release of either. Without the restriction
//   key 20 is delivered; a restriction without digits holds back key 5 as well.
// - Held-key events reach only a screen that takes its key as such: a list screen holding a
//   waiting key gets key 13's held event (class 2), and without the waiting key it gets none;
//   a restriction holds the held event back.
// - The dial entries 130 and 134 in entry mode 1 take a key only as a held event: its press is
//   held back and its held event delivered; in mode 0, or on another entry screen, the press is
//   delivered and the held event not.
// - Key 23 reaches the screen with its action word at the press and action 3 at the release.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>

#include "board/platform_table.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_key_gate.h"
#include "ui/engine/ui_keys.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u32 MAX_SEEN = 32;

struct Seen {
    u32 type;  // PW_EV_KEY or PW_EV_KEY_RELEASE
    u32 code;
    u32 key_class;
    u32 action;
};

struct EntryCase {
    u32 screen_id;
    u32 mode;  // the entry mode of the record
    u32 kind;  // the engine's key event kind
    u32 delivered;
};

struct Case {
    u8 restricted;
    u8 digits;
    u32 code;
    u32 kind;  // the engine's key event kind
    u8 key_held;
    u32 delivered;  // what reached the screen (0 or 1)
    u32 last_key;   // the last key code afterwards
};

struct Shared {
    Seen seen[MAX_SEEN];
    u32 seen_count;
    Case cases[12];
    u32 case_count;
    EntryCase entry_cases[8];
    u32 entry_count;
    Seen key23[2];
    u32 key23_count;
};
Shared &shared() { return *shared_page<Shared>(); }

s32 recorder(PwEvent *e) {
    Shared &s = shared();
    if ((e->type == PW_EV_KEY || e->type == PW_EV_KEY_RELEASE) && s.seen_count < MAX_SEEN) {
        s.seen[s.seen_count++] = {e->type, key_word_code(e->value), e->value >> 28,
                                  (e->value >> 25) & 7u};
    }
    return 1;
}

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

// The cases in the order they run: (restricted, digits, code, kind, key held).
constexpr Case kCases[] = {
    {1, 1, 5, KEY_EVENT_PRESS, 0, 1, 5},      {1, 1, 5, KEY_EVENT_RELEASE, 0, 1, 30},
    {1, 1, 20, KEY_EVENT_PRESS, 0, 0, 20},    {1, 1, 20, KEY_EVENT_RELEASE, 0, 0, 30},
    {0, 0, 20, KEY_EVENT_PRESS, 0, 1, 20},    {1, 0, 5, KEY_EVENT_PRESS, 0, 0, 5},
    {0, 0, 13, KEY_EVENT_SHORT, 1, 1, 13},    {0, 0, 13, KEY_EVENT_SHORT, 0, 0, 13},
    {1, 1, 13, KEY_EVENT_SHORT, 1, 0, 13},    {0, 0, 13, KEY_EVENT_HOLD, 1, 1, 13},
};

// (screen id, entry mode, kind) -> whether key 5 reached the entry.
constexpr EntryCase kEntryCases[] = {
    {130, 1, KEY_EVENT_PRESS, 0}, {130, 1, KEY_EVENT_SHORT, 1}, {134, 1, KEY_EVENT_PRESS, 0},
    {134, 1, KEY_EVENT_HOLD, 1},  {130, 0, KEY_EVENT_PRESS, 1}, {130, 0, KEY_EVENT_SHORT, 0},
    {131, 1, KEY_EVENT_PRESS, 1}, {131, 1, KEY_EVENT_SHORT, 0},
};

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    // A list screen with no list view behind it: nothing asks the radio for items.
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = list_screen_create(scr_active_window(), 61, 0, board_local_platform());
        if (list_screen_of(w) == nullptr) return;
        scr_map_windows(w, list_screen_of(w)->box);
        scr_focus_window(w);
        scr_install_handlers(w, nullptr, recorder);
    });
    delay_ms(200);
    for (const Case &c : kCases) {
        static Case g_case;
        g_case = c;
        in_task(TASK_UIMMI_ENGINE, [] {
            Shared &t = shared();
            ui_key_restriction_set(g_case.restricted, g_case.digits);
            ListScreen *l = list_screen_of(scr_focus_window_get());
            if (l != nullptr) l->key_held = g_case.key_held;
            const u32 before = t.seen_count;
            const KeyEventBody body{g_case.code, g_case.kind, 0, 0, {0, 0}, 0};
            scr_key_event(&body);
            Case out = g_case;
            out.delivered = t.seen_count - before;
            out.last_key = scr_last_key_code();
            t.cases[t.case_count++] = out;
        });
    }
    in_task(TASK_UIMMI_ENGINE, [] {
        ui_key_restriction_set(0, 0);
        ListScreen *l = list_screen_of(scr_focus_window_get());
        if (l != nullptr) l->key_held = 0;
    });

    // Key 23 on the list screen: its action word at the press, 3 at the release.
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        const u32 before = t.seen_count;
        const KeyEventBody press{23, KEY_EVENT_PRESS, 0, 0, {0, 0}, 5};
        scr_key_event(&press);
        const KeyEventBody release{23, KEY_EVENT_RELEASE, 0, 0, {0, 0}, 5};
        scr_key_event(&release);
        for (u32 i = before; i < t.seen_count && t.key23_count < 2; ++i) {
            t.key23[t.key23_count++] = t.seen[i];
        }
    });

    // The entry screens: a kind-6 record of each case's screen id and mode on top.
    for (const EntryCase &c : kEntryCases) {
        static EntryCase g_entry;
        g_entry = c;
        in_task(TASK_UIMMI_ENGINE, [] {
            Shared &t = shared();
            PwWindow *parent = scr_active_window();
            UiScreenHead head{};
            head.screen_id = g_entry.screen_id;
            head.screen_kind = 6;
            PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                            sizeof(UiEntryRecord));
            if (w == nullptr) return;
            reinterpret_cast<UiEntryRecord *>(scr_record(w))->entry_mode = g_entry.mode;
            w->focusable = 1;
            scr_install_handlers(w, nullptr, recorder);
            scr_map_windows(w, nullptr);
            scr_focus_window(w);
            const u32 before = t.seen_count;
            const KeyEventBody body{5, g_entry.kind, 0, 0, {0, 0}, 0};
            scr_key_event(&body);
            EntryCase out = g_entry;
            out.delivered = t.seen_count - before;
            t.entry_cases[t.entry_count++] = out;
            scr_window_destroy(w);
        });
    }
    (void)s;
    return 0;
}

TEST(KeysBoot, RestrictionAndHeldKeyEvents) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    ASSERT_EQ(s.case_count, std::size(kCases));
    for (u32 i = 0; i < s.case_count; ++i) {
        const Case &c = s.cases[i];
        EXPECT_EQ(c.delivered, kCases[i].delivered)
            << "case " << i << ": restricted " << u32{c.restricted} << " digits " << u32{c.digits}
            << " code " << c.code << " kind " << c.kind << " held " << u32{c.key_held};
        EXPECT_EQ(c.last_key, kCases[i].last_key) << "case " << i;
    }
    // The held events arrive with their kind as the class.
    bool held_seen = false;
    for (u32 i = 0; i < s.seen_count; ++i) {
        if (s.seen[i].code == 13 && s.seen[i].type == PW_EV_KEY) {
            EXPECT_TRUE(s.seen[i].key_class == KEY_EVENT_SHORT || s.seen[i].key_class == KEY_EVENT_HOLD);
            held_seen = true;
        }
    }
    EXPECT_TRUE(held_seen);
    ASSERT_EQ(s.entry_count, std::size(kEntryCases));
    for (u32 i = 0; i < s.entry_count; ++i) {
        const EntryCase &c = s.entry_cases[i];
        EXPECT_EQ(c.delivered, kEntryCases[i].delivered)
            << "entry " << c.screen_id << " mode " << c.mode << " kind " << c.kind;
    }
    ASSERT_EQ(s.key23_count, 2u);
    EXPECT_EQ(s.key23[0].type, u32{PW_EV_KEY});
    EXPECT_EQ(s.key23[0].code, 23u);
    EXPECT_EQ(s.key23[0].key_class, 0u);
    EXPECT_EQ(s.key23[0].action, 5u) << "the press carries the key's action word";
    EXPECT_EQ(s.key23[1].type, u32{PW_EV_KEY_RELEASE});
    EXPECT_EQ(s.key23[1].key_class, 1u);
    EXPECT_EQ(s.key23[1].action, 3u);
}

}  // namespace
