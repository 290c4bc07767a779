// tests/ui/screens/scr_choice_actions_boot_test.cpp: choice lists and list screens in a radio
// booted with the default configuration, in virtual time. The PERS task's handler is wrapped: the
// scripted list-view peer (tests/support/list_view_peer.h) answers the list requests of kind 18,
// and the choice lists' messages to the radio side are kept.
// - The peer: screen 61 opens kind 18, shows the peer's rows (display PNG) and key 16 reads one
//   step on.
// - A choice list of kind 7 sends 0x1C5B {11, 1} for its first option and {11, 3} for its second
//   and closes; the table of kinds: which message each sends, and whether the list stays.
// - Cursor moves on a five-item choice list without wrap (down three times, then refused at the
//   end) and with wrap (up from the first item shows the last), as PNGs against golden images.
// - A list result of kind 2: result 1 is a success (notice 147, the accept tone, the screen
//   closes), result 2 a failure (notice 146, the error tone, the screen stays).
// - Screen 77 asks the radio side for its list (0x1CED word 1); a list screen's request 0x1CAC
//   goes out for its own list number only, another number is recorded.
// - The numeric signal setting chosen from a choice list (kind 41) is kept in NV item 102: the
//   host's flash inspector reads it after the run and the next start shows it.
#include <gtest/gtest.h>

#include "tests/ui/screens/render_golden.h"
#include "tests/ui/screens/screen_boot.h"

#include <cstring>
#include <string>
#include <vector>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "platform/hw/lcd_model.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "ui/screens/scr_shared.h"
#include "tests/support/list_view_peer.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_lists.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_choice_actions.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u32 CHOICE_SCREEN = 405;
constexpr u32 KEY_RIGHT = 14;
constexpr u32 KEY_UP = 15;
constexpr u32 KEY_DOWN = 16;

struct Sent {
    u16 id;
    u32 w12, w16;
    u8 b20;
};

struct ApplyRow {
    u32 kind, value;
    u16 id;      // the message the choice sends to the radio side (0 none)
    u32 w12;     // its word at 12
    u32 w16;     // its word at 16 (0x1C5B's state)
    u32 stays;   // 1: the list stays open (a refresh rebuilds the screens from the home screen)
};
constexpr ApplyRow kApply[] = {
    {7, 1, uimsg_1c5b::ID, 11, 1, 0},  {7, 2, uimsg_1c5b::ID, 11, 3, 0},
    {8, 2, uimsg_1c5b::ID, 10, 3, 1},  {26, 1, uimsg_1c5b::ID, 13, 1, 1},
    {43, 19, uimsg_1c5b::ID, 17, 1, 0}, {45, 2, uimsg_1c5b::ID, 8, 3, 0},
    {31, 2, 0x1CD1, 3, 0, 0},          {56, 18, 0x1D41, 1, 0, 0},
    {56, 5, 0x1D41, 2, 0, 0},          {9, 1, 0, 0, 0, 0},
};
constexpr u32 APPLY_ROWS = sizeof kApply / sizeof kApply[0];

struct Shared {
    ListViewPeer peer;
    u32 watching;
    Sent sent[64];
    u32 sent_count;
    // Results.
    u32 peer_screen;
    u32 peer_reads_before, peer_reads_after;
    s16 peer_step;
    u32 peer_png;
    Sent apply_sent[APPLY_ROWS];
    u32 apply_open_after[APPLY_ROWS];
    u32 down_cursor[4];
    u32 refused_cursor;
    u32 wrap_cursor, wrap_first;
    u32 png_down, png_wrap;
    u32 nv102_valid;
    u8 nv102;
    u32 tone5, tone6;
    u32 notice_text[2];
    u32 notice_tone5[2], notice_tone6[2];
    u32 notice_closed[2];
    Sent ask77;
    u32 ask77_count;
    Sent request_1cac;
    u32 request_1cac_count;
    u32 other_number_event;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

bool watched(u16 id) {
    return id == uimsg_1c5b::ID || id == 0x1CD1 || id == 0x1D41 || id == 0x1CED || id == uimsg_1cac::ID;
}

// The last kept message of id, or an empty one; how many were kept in count.
Sent last_sent(u16 id, u32 *count) {
    Sent found{};
    *count = 0;
    for (u32 i = 0; i < shared().sent_count; ++i) {
        if (shared().sent[i].id == id) {
            found = shared().sent[i];
            ++*count;
        }
    }
    return found;
}

// A choice list of kind with the given values ("Option n"), its cursor on row.
PwWindow *show_choice(u32 kind, const u32 *values, u32 count, u32 row) {
    static const char *const kTexts[] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"};
    ScreenDescriptor d;
    scr_desc_init(&d, CHOICE_SCREEN, 0, nullptr);
    d.setting_id = kind;
    for (u32 i = 0; i < count; ++i) {
        scr_desc_add_item_text(&d, values[i], kTexts[i]);
    }
    scr_desc_set_preselected(&d, values[row]);
    return scr_desc_show(&d, 0);
}

void key(u32 code) {
    static u32 g_code;
    g_code = code;
    in_task(TASK_UIMMI_ENGINE, [] { pw_window_bubble_key(scr_focus_window_get(), key_make_word(g_code, 0, 3)); });
    delay_ms(100);
}

u32 focus_cursor() {
    return in_task(TASK_UIMMI_ENGINE, [] {
        ScrChoiceRecord *r = scr_choice_of(scr_focus_window_get());
        return r != nullptr ? u32{r->cursor} : 99u;
    });
}

void close_focus() {
    in_task(TASK_UIMMI_ENGINE, [] {
        if (scr_active_screen_id() != SCR_SCREEN_HOME) scr_window_destroy(scr_focus_window_get());
    });
    delay_ms(200);
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    // The peer answers screen 61's list.
    static const char *const kRows[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"};
    list_peer_script(s.peer, 18, kRows, 6);
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 61, 1); });
    delay_ms(400);
    s.peer_screen = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    s.peer_png = lcd_model_write_png(out_path("choice_actions_peer61.png"), 1) ? 1 : 0;
    s.peer_reads_before = s.peer.reads;
    key(KEY_DOWN);
    delay_ms(200);
    s.peer_reads_after = s.peer.reads;
    s.peer_step = s.peer.last_read_steps;
    close_focus();

    // The choice apply table: each kind's option 1 or 2 taken with the right soft key.
    s.watching = 1;
    for (u32 i = 0; i < APPLY_ROWS; ++i) {
        static u32 g_row;
        g_row = i;
        s.sent_count = 0;
        in_task(TASK_UIMMI_ENGINE, [] {
            const u32 values[] = {kApply[g_row].value, kApply[g_row].value + 100};
            scr_focus_window(show_choice(kApply[g_row].kind, values, 2, 0));
        });
        delay_ms(100);
        key(KEY_RIGHT);
        delay_ms(100);
        s.apply_sent[i] = s.sent_count != 0 ? s.sent[s.sent_count - 1] : Sent{};
        s.apply_open_after[i] = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id() == CHOICE_SCREEN ? 1u : 0u; });
        close_focus();
    }
    s.watching = 0;

    // Cursor moves without wrap, then with wrap.
    in_task(TASK_UIMMI_ENGINE, [] {
        const u32 values[] = {1, 2, 3, 4, 5};
        PwWindow *w = show_choice(9, values, 5, 0);
        scr_choice_of(w)->wrap = 0;
        scr_focus_window(w);
    });
    delay_ms(200);
    for (u32 i = 0; i < 4; ++i) {
        key(KEY_DOWN);
        s.down_cursor[i] = focus_cursor();
    }
    delay_ms(200);
    s.png_down = lcd_model_write_png(out_path("choice_cursor_down.png"), 1) ? 1 : 0;
    key(KEY_DOWN);
    s.refused_cursor = focus_cursor();
    close_focus();
    in_task(TASK_UIMMI_ENGINE, [] {
        const u32 values[] = {1, 2, 3, 4, 5};
        PwWindow *w = show_choice(9, values, 5, 0);
        scr_choice_of(w)->wrap = 1;
        scr_focus_window(w);
    });
    delay_ms(200);
    key(KEY_UP);
    s.wrap_cursor = focus_cursor();
    s.wrap_first = in_task(TASK_UIMMI_ENGINE, [] { return u32{scr_choice_of(scr_focus_window_get())->first}; });
    delay_ms(200);
    s.png_wrap = lcd_model_write_png(out_path("choice_cursor_wrap.png"), 1) ? 1 : 0;
    close_focus();

    // Screen 77 asks the radio side for its list instead of opening a view; a list screen's
    // 0x1CB0 request goes out as 0x1CAC for its own list number only (another is recorded).
    s.watching = 1;
    s.sent_count = 0;
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 77, 1); });
    delay_ms(300);
    s.ask77 = last_sent(0x1CED, &s.ask77_count);
    close_focus();
    s.sent_count = 0;
    evlog_test_clear();
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_open_local(scr_active_window(), 65, 1);
        ListScreen *l = list_screen_of(w);
        if (l == nullptr) return;
        l->head.list_number = 7;
        scr_list_request_1cac(w, 7, 9);
        scr_list_request_1cac(w, 8, 9);
    });
    delay_ms(300);
    s.request_1cac = last_sent(uimsg_1cac::ID, &s.request_1cac_count);
    s.other_number_event = evlog_test_seen(SCR_SHARED_EVLOG_LIST_NUMBER) ? 1 : 0;
    s.watching = 0;
    close_focus();

    // A list result of kind 2: result 1 shows notice 147 with the accept tone and closes the
    // screen; result 2 shows notice 146 with the error tone and leaves it.
    for (u32 i = 0; i < 2; ++i) {
        static u32 g_i;
        g_i = i;
        s.tone5 = 0;
        s.tone6 = 0;
        in_task(TASK_UIMMI_ENGINE, [] {
            const u32 values[] = {1, 2};
            PwWindow *w = show_choice(9, values, 2, 0);
            scr_focus_window(w);
            scr_result_notice(w, 0, 2, g_i + 1);
        });
        delay_ms(200);
        s.notice_tone5[i] = s.tone5;
        s.notice_tone6[i] = s.tone6;
        s.notice_text[i] = in_task(TASK_UIMMI_ENGINE, [] {
            UiDialogRecord *r = scr_dialog_of(scr_focus_window_get());
            return r != nullptr ? r->text_id : 0u;
        });
        s.notice_closed[i] = in_task(TASK_UIMMI_ENGINE, [] {
            for (PwWindow *w = scr_focus_window_get(); w != nullptr; w = w->parent) {
                if (scr_screen_id(w) == CHOICE_SCREEN) return 0u;
            }
            return 1u;
        });
        close_focus();
        close_focus();
    }

    // The numeric signal setting from its choice list: kept in NV item 102.
    in_task(TASK_UIMMI_ENGINE, [] {
        const u32 values[] = {14, 15};
        scr_focus_window(show_choice(41, values, 2, 1));
    });
    delay_ms(100);
    key(KEY_RIGHT);
    delay_ms(3'000);  // the NV store's save reaches the flash
    return 0;
}

int read_nv102() {
    u8 v = 0;
    shared().nv102_valid = static_cast<u32>(nv_read(102, &v, 1));
    shared().nv102 = v;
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

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (list_peer_answer(s.peer, message)) {
        return;
    }
    if (s.watching != 0 && watched(message->id) && s.sent_count < 64) {
        s.sent[s.sent_count++] = {message->id, uimsg_u32(message, 12), uimsg_u32(message, 16),
                                  uimsg_u8(message, 20)};
        return;  // the radio side's answers would change the screens under the table
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

TEST(ChoiceActionsBoot, PeerListsChoiceActionsCursorAndSetting) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();

    EXPECT_EQ(s.peer_screen, 61u);
    EXPECT_EQ(s.peer.opened_kind, 18u);
    EXPECT_GE(s.peer_reads_before, 1u);
    EXPECT_GT(s.peer_reads_after, s.peer_reads_before);
    EXPECT_EQ(s.peer_step, 1);
    EXPECT_EQ(s.peer_png, 1u);

    for (u32 i = 0; i < APPLY_ROWS; ++i) {
        const ApplyRow &row = kApply[i];
        const Sent &sent = s.apply_sent[i];
        EXPECT_EQ(sent.id, row.id) << "kind " << row.kind << " value " << row.value;
        if (row.id != 0) {
            EXPECT_EQ(sent.w12, row.w12) << "kind " << row.kind << " value " << row.value;
        }
        if (row.id == uimsg_1c5b::ID) {
            EXPECT_EQ(sent.w16, row.w16) << "kind " << row.kind << " value " << row.value;
        }
        EXPECT_EQ(s.apply_open_after[i], row.stays) << "kind " << row.kind << " value " << row.value;
    }
    EXPECT_EQ(s.apply_sent[4].b20, 1u);  // kind 43 carries flag 1
    EXPECT_EQ(s.apply_sent[5].b20, 2u);  // kind 45 carries flag 2

    EXPECT_EQ(s.notice_text[0], 147u);
    EXPECT_EQ(s.notice_tone5[0], 1u);
    EXPECT_EQ(s.notice_tone6[0], 0u);
    EXPECT_EQ(s.notice_closed[0], 1u);
    EXPECT_EQ(s.notice_text[1], 146u);
    EXPECT_EQ(s.notice_tone5[1], 0u);
    EXPECT_EQ(s.notice_tone6[1], 1u);
    EXPECT_EQ(s.notice_closed[1], 0u);

    EXPECT_EQ(s.ask77_count, 1u);
    EXPECT_EQ(s.ask77.w12, 1u);
    EXPECT_EQ(s.request_1cac_count, 1u);
    EXPECT_EQ(s.request_1cac.w12, (7u << 16) | 9u);  // number 7 at 12, second 9 at 14
    EXPECT_EQ(s.request_1cac.w16, 0u);                // list kind 20: mode 0
    EXPECT_EQ(s.other_number_event, 1u);

    EXPECT_EQ(s.down_cursor[0], 1u);
    EXPECT_EQ(s.down_cursor[3], 4u);
    EXPECT_EQ(s.refused_cursor, 4u);
    EXPECT_EQ(s.wrap_cursor, 4u);
    ASSERT_EQ(s.png_down, 1u);
    ASSERT_EQ(s.png_wrap, 1u);
    EXPECT_EQ(compare_with_golden("choice_cursor_down.png"), "0");
    EXPECT_EQ(compare_with_golden("choice_cursor_wrap.png"), "0");

    {
        const std::string image = board.state_dir() + "/flash.img";
        std::vector<const char *> args = {"fsinspect", image.c_str(), "nv", "102"};
        testing::internal::CaptureStdout();
        EXPECT_EQ(fsinspect::run(static_cast<int>(args.size()), const_cast<char **>(args.data())), 0);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.rfind("NV item 102 (1 bytes): 01", 0), 0u) << printed;
    }
    const sim::Boot again = board.boot(read_nv102);
    ASSERT_EQ(again.ended, sim::Ended::RETURNED);
    EXPECT_EQ(shared().nv102_valid, 1u);
    EXPECT_EQ(shared().nv102, 1u);
}
