// tests/ui/screens/scr_menu_text_boot_test.cpp: editing the head's menu text in a radio booted
// with the default configuration. A stand-in screen 84 and a screen above it stand for the menus;
// the text entry opens over them on the head's text, its right soft key offers the choice screen
// 397 (its options follow the entry's state and the head's menu flag a), each option does its
// part (the 0x1D4A the PERS task receives is kept: its handler is wrapped), and the radio's
// answer 0x1D4B closes the menus or shows its notice.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstdio>
#include <cstring>

#include "board/platform_table.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_api.h"
#include "ui/engine/uimsg_dialogs.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_menu_text.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/text_entry.h"

namespace {

constexpr u32 MENUS = 84;
constexpr u32 ABOVE = 85;  // a screen between the menus and the entry
constexpr u32 OPTIONS_MAX = 4;

struct Sent {
    u8 flag;
    u8 length;
    char text[uimsg_1d4a::TEXT_BYTES + 1];
};

struct Shared {
    // The entry as opened.
    u32 entry_screen;
    char entry_text[40];
    u32 entry_max;
    // The options offered: unmodified, unmodified with flag a, modified.
    u32 options[3][OPTIONS_MAX];
    // 65 sends the edited text; 63 sends an empty one with flag 1.
    Sent sent[4];
    u32 sent_count;
    u32 after_send;   // the screen active after 65 (the choice stays)
    u32 after_clear;  // after 63 (the choice closes)
    // 40 empties the entry and marks it modified.
    char emptied_text[8];
    u32 emptied_modified;
    // 66 leaves the menus.
    u32 after_leave;
    // The radio's answers.
    u32 answer_done_screen;
    u32 answer_kept_notice;
    u32 answer_not_kept_notice;
    u32 bad_option_event;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

s32 plain_proc(PwEvent *e) {
    if (e->type == PW_EV_UNLINKED) {
        scr_window_free(e->window);
    }
    return 1;
}
void plain_paint(PwGC *gc) { scr_clear_window(gc); }

// A screen of id over the active one.
PwWindow *plain_screen(u32 id) {
    PwWindow *parent = scr_active_window();
    UiScreenHead head{};
    head.screen_id = id;
    head.screen_kind = 1;
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                    sizeof(UiScreenHead));
    w->focusable = 1;
    scr_install_handlers(w, plain_paint, plain_proc);
    pw_window_map(w);
    scr_focus_window(w);
    return w;
}

void press(u32 code) {
    pw_window_bubble_key(scr_focus_window_get(), key_make_word(code, 0, 3));
}

void options_into(u32 *out) {
    const ScrChoiceRecord *c = scr_choice_of(scr_focus_window_get());
    for (u32 i = 0; c != nullptr && i < c->count && i < OPTIONS_MAX; ++i) out[i] = c->rows[i].value;
}

void choose(u32 option) {
    PwWindow *w = scr_focus_window_get();
    ScrChoiceRecord *c = scr_choice_of(w);
    for (u32 i = 0; c != nullptr && i < c->count; ++i) {
        if (c->rows[i].value == option) {
            c->cursor = static_cast<u8>(i);
            press(14);
            return;
        }
    }
}

void answer(u8 kept, u8 done) {
    alignas(8) u8 m[uimsg_1d4b::BYTES] = {};
    const u8 own = board_local_platform();
    uimsg_set_head(m, uimsg_1d4b::ID, sizeof m, UIMSG_KIND_STACK, own, 0, own, 0);
    m[uimsg_1d4b::KEPT] = kept;
    m[uimsg_1d4b::DONE] = done;
    scr_forward_to_active(reinterpret_cast<TaskMessage *>(m));
}

u32 notice_shown() {
    const UiDialogRecord *d = scr_dialog_of(scr_focus_window_get());
    return d != nullptr ? d->text_id : 0;
}

// The menus, the screen above them and the entry on "Old text".
void open_entry() {
    in_task(TASK_UIMMI_ENGINE, [] {
        for (u32 i = 0; i < 6 && scr_active_screen_id() != SCR_SCREEN_HOME; ++i) {
            scr_window_destroy(scr_focus_window_get());
        }
    });
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        plain_screen(MENUS);
        plain_screen(ABOVE);
        menu_text_edit();
    });
    delay_ms(200);
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    in_task(TASK_UIMMI_ENGINE, [] {
        const u8 head = ui_current_head();
        ui_hs_set_menu_text(head, "Old text");
        ui_hs_set_menu_flag_b(head, 16);
        ui_hs_set_menu_flag_a(head, 0);
    });
    open_entry();
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &sh = shared();
        PwWindow *w = scr_focus_window_get();
        sh.entry_screen = scr_screen_id(w);
        const TextEntry *e = text_entry_of(w);
        if (e == nullptr) return;
        std::snprintf(sh.entry_text, sizeof sh.entry_text, "%.39s", e->text);
        sh.entry_max = e->limit.max;
    });
    // Unmodified: 66, 63 and 40.
    in_task(TASK_UIMMI_ENGINE, [] { press(14); });
    delay_ms(200);
    in_task(TASK_UIMMI_ENGINE, [] { options_into(shared().options[0]); });
    // An option the choice does not offer is recorded.
    evlog_test_clear();
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_focus_window_get();
        menu_text_choice(w, 7);
    });
    s.bad_option_event = evlog_test_seen(MENU_TEXT_EVLOG_OPTION) ? 1 : 0;
    // 40 empties the entry: the choice closes on the entry, now modified.
    in_task(TASK_UIMMI_ENGINE, [] { choose(40); });
    delay_ms(200);
    in_task(TASK_UIMMI_ENGINE, [] {
        const TextEntry *e = text_entry_of(scr_focus_window_get());
        if (e == nullptr) return;
        std::snprintf(shared().emptied_text, sizeof shared().emptied_text, "%.7s", e->text);
        shared().emptied_modified = e->modified;
    });
    // Modified and empty: 65, 66 and 63; 65 sends the (empty) edited text and the choice stays.
    in_task(TASK_UIMMI_ENGINE, [] { text_entry_set_text(scr_focus_window_get(), "New"); });
    in_task(TASK_UIMMI_ENGINE, [] { press(14); });
    delay_ms(200);
    in_task(TASK_UIMMI_ENGINE, [] { options_into(shared().options[2]); });
    in_task(TASK_UIMMI_ENGINE, [] { choose(65); });
    delay_ms(200);
    s.after_send = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    // 63 clears the radio's text; the choice closes.
    in_task(TASK_UIMMI_ENGINE, [] { choose(63); });
    delay_ms(200);
    s.after_clear = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    // 66 leaves the menus: screen 84 is active again.
    in_task(TASK_UIMMI_ENGINE, [] { press(14); });
    delay_ms(200);
    in_task(TASK_UIMMI_ENGINE, [] { choose(66); });
    delay_ms(300);
    s.after_leave = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });

    // With the head's menu flag a set, 63 is not offered.
    in_task(TASK_UIMMI_ENGINE, [] { ui_hs_set_menu_flag_a(ui_current_head(), 1); });
    open_entry();
    in_task(TASK_UIMMI_ENGINE, [] { press(14); });
    delay_ms(200);
    in_task(TASK_UIMMI_ENGINE, [] { options_into(shared().options[1]); });
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });
    delay_ms(200);

    // The radio's answers on the entry.
    in_task(TASK_UIMMI_ENGINE, [] { answer(0, 1); });
    delay_ms(300);
    s.answer_done_screen = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    open_entry();
    in_task(TASK_UIMMI_ENGINE, [] { answer(1, 0); });
    delay_ms(300);
    s.answer_kept_notice = in_task(TASK_UIMMI_ENGINE, [] { return notice_shown(); });
    open_entry();
    in_task(TASK_UIMMI_ENGINE, [] { answer(0, 0); });
    delay_ms(300);
    s.answer_not_kept_notice = in_task(TASK_UIMMI_ENGINE, [] { return notice_shown(); });
    return 0;
}

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == uimsg_1d4a::ID && message->length >= uimsg_1d4a::BYTES && s.sent_count < 4) {
        Sent &out = s.sent[s.sent_count++];
        out.flag = uimsg_u8(message, uimsg_1d4a::FLAG);
        out.length = uimsg_u8(message, uimsg_1d4a::LENGTH);
        std::memcpy(out.text, uimsg_bytes(message) + uimsg_1d4a::TEXT, uimsg_1d4a::TEXT_BYTES);
        return;
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

TEST(MenuTextBoot, EditOfferSendClearLeaveAndAnswers) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot boot = board.boot(scenario);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended) << " " << boot.code;
    const Shared &s = shared();
    EXPECT_EQ(s.entry_screen, TEXT_ENTRY_SCREEN);
    EXPECT_STREQ(s.entry_text, "Old text");
    EXPECT_EQ(s.entry_max, 16u) << "the head's menu length limits the entry";
    const u32 plain[OPTIONS_MAX] = {66, 63, 40, 0};
    const u32 flag_a[OPTIONS_MAX] = {66, 40, 0, 0};
    const u32 modified[OPTIONS_MAX] = {65, 66, 63, 40};
    for (u32 i = 0; i < OPTIONS_MAX; ++i) {
        EXPECT_EQ(s.options[0][i], plain[i]) << "unmodified, option " << i;
        EXPECT_EQ(s.options[1][i], flag_a[i]) << "menu flag a, option " << i;
        EXPECT_EQ(s.options[2][i], modified[i]) << "modified, option " << i;
    }
    EXPECT_EQ(s.bad_option_event, 1u);
    EXPECT_STREQ(s.emptied_text, "");
    EXPECT_EQ(s.emptied_modified, 1u);
    ASSERT_EQ(s.sent_count, 2u);
    EXPECT_EQ(s.sent[0].flag, 0u);
    EXPECT_EQ(s.sent[0].length, 3u);
    EXPECT_STREQ(s.sent[0].text, "New");
    EXPECT_EQ(s.sent[1].flag, 1u);
    EXPECT_EQ(s.sent[1].length, 0u);
    EXPECT_EQ(s.after_send, MENU_TEXT_CHOICE_SCREEN) << "the choice stays after sending";
    EXPECT_EQ(s.after_clear, TEXT_ENTRY_SCREEN) << "the choice closes after clearing";
    EXPECT_EQ(s.after_leave, MENUS) << "the screens above the menus closed";
    EXPECT_EQ(s.answer_done_screen, MENUS);
    EXPECT_EQ(s.answer_kept_notice, 829u);
    EXPECT_EQ(s.answer_not_kept_notice, 830u);
}

}  // namespace
