// tests/ui/screens/scr_dialog_boot_test.cpp: dialogs in a radio booted with the default
// configuration, in virtual time, seen on the panel model's display. UI messages whose producers
// are not built are sent to the engine task with the shared layouts.
// - Notices: 0x1C09 shows notice 146 of text 425 with its icon (PNG compared with its golden
//   image) and the refusal tone (0x1CA0 of event 6); the notice is gone 2,100 ms later; in UI
//   mode 8 no notice appears.
// - Prompts: 0x1D57 at the home screen is answered 1 and shows dialog 400 (PNG); soft key 2
//   answers 4 and nothing after it; a prompt closed by its timer answers 2 once; a prompt type of
//   6 and the shown prompt arriving again are ignored with their events.
// - Dialog 380's soft key 2 sends the update decision 0x1D14 {0} to the FS_CLIENT task.
// - Style 16 shows its title in the title bar and its line alone in the largest font that fits;
//   style 17 shows the head's status mark in the top right corner while the head's flag is set
//   (PNGs).
#include <gtest/gtest.h>

#include "tests/ui/screens/render_golden.h"
#include "tests/ui/screens/screen_boot.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/byteorder.h"
#include "platform/hw/lcd_model.h"
#include "runtime/mailbox.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "board/platform_table.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/uisvc_volume.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"

namespace {

struct PersRecord {
    u16 id;
    u32 word12;
    u32 word16;
    u16 tone;
};
constexpr u32 MAX_PERS = 256;

struct Shared {
    PersRecord pers[MAX_PERS];
    u32 pers_count;
    u32 mode;
    // Notices.
    u32 notice_screen;
    u32 notice_style;
    u32 notice_png;
    u32 after_notice_screen;
    u32 notice_mark;
    u16 refuse_tone;
    u32 mode8_screen;
    // Prompts.
    u32 prompt_mark;
    u32 prompt_screen;
    u32 prompt_png;
    u32 after_accept_screen;
    u32 timer_mark;
    u32 timer_screen_before;
    u32 timer_screen_after;
    u32 type6_event;
    u32 type6_screen;
    u32 duplicate_event;
    u32 duplicate_screen_parent;
    // Dialog rules.
    u32 pending_first;
    u32 pending_count;
    u32 pending_shown_after;
    u32 replaced_screen;
    u32 replaced_depth;
    u32 on_close_calls;
    u32 prompt153_len;
    u32 prompt153_event;
    u32 entry_screens[8];
    u32 entry_kind9_event;
    u32 brightness_screen;
    u32 level_png;
    u32 large_png;
    u32 marked_png;
    char error_lines[3][SCR_DIALOG_LINE_BYTES];
    u32 last_key_after_release;
    char entry_text[64];
    // Dialog 380.
    u32 update_screen;
    u32 decisions_before;
    u32 decisions_after;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    const bool kept = message->id == SCR_MSG_PROMPT_ANSWER || message->id == UIMSG_TONE_REQUEST ||
                      message->id == SCR_MSG_PROMPT_REPLY;
    if (kept && s.pers_count < MAX_PERS && message->length >= 20) {
        s.pers[s.pers_count++] = {message->id, uimsg_u32(message, 12), uimsg_u32(message, 16),
                                  uimsg_u16(message, 20)};
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

// A UI message to the engine task from the own node, as the radio side sends it.
template <u32 N>
void to_engine(UiMessageBuf<N> &m) {
    const u8 own = board_local_platform();
    m.address(own, 0, own, 0);
    msg_send_copy(TASK_UIMMI_ENGINE, m.msg());
}

u32 active_screen() {
    return in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
}

// The prompt answers (id, answer) recorded from index first on.
u32 answers(u32 first, u32 answer) {
    const Shared &s = shared();
    u32 n = 0;
    for (u32 i = first; i < s.pers_count; ++i) {
        n += s.pers[i].id == SCR_MSG_PROMPT_ANSWER && s.pers[i].word16 == answer ? 1 : 0;
    }
    return n;
}

u16 first_tone(u32 first) {
    const Shared &s = shared();
    for (u32 i = first; i < s.pers_count; ++i) {
        if (s.pers[i].id == UIMSG_TONE_REQUEST) return s.pers[i].tone;
    }
    return 0;
}

void send_prompt(u32 id, u32 type, const char *text, u8 persistent) {
    UiMessageBuf<prompt_rec::BYTES> m(SCR_MSG_PROMPT);
    const u8 own = board_local_platform();
    m.address(own, 0, own, 0);
    m.msg();
    m.b[prompt_rec::KIND] = 5;
    m.b[prompt_rec::SUB] = 1;
    m.put32(prompt_rec::ID, id);
    m.put32(prompt_rec::TYPE, type);
    m.put_bytes(prompt_rec::TEXT, text, static_cast<u32>(std::strlen(text)));
    m.put_bytes(prompt_rec::LABEL1, "No", 2);
    m.put_bytes(prompt_rec::LABEL2, "Yes", 3);
    m.put8(prompt_rec::PERSISTENT, persistent);
    msg_send_copy(TASK_UIMMI_ENGINE, m.msg());
}

u32 fs_client_decisions() {
    Mailbox *mb = task_mailbox(TASK_FS_CLIENT);
    u32 n = 0;
    for (u32 i = 0; i < mbox_history_count(); ++i) {
        const MessageHistoryRecord *r = mbox_history_at(i);
        n += r->mailbox == mb && r->id == uimsg_1d14::ID ? 1 : 0;
    }
    return n;
}

void key(const char *k) {
    sim::panel::press(k);
    delay_ms(100);
    sim::panel::release(k);
    delay_ms(300);
}

// A dialog of style 16 shows its title in the title bar and its one line alone in the largest
// font that fits; a dialog of style 17 shows the head's status mark in its top right corner while
// the head's flag for it is set.
void styled_pictures(Shared &s) {
    auto show = [](u32 style, const char *title, const char *line) {
        static u32 g_style;
        static const char *g_title;
        static const char *g_line;
        g_style = style;
        g_title = title;
        g_line = line;
        in_task(TASK_UIMMI_ENGINE, [] {
            for (u32 guard = 0; guard < 8 && scr_screen_kind_of(scr_focus_window_get()) == 7; ++guard) {
                scr_window_destroy(scr_focus_window_get());
            }
            PwWindow *w = scr_dialog_open(scr_active_window(), SCR_DIALOG_CUSTOM, nullptr,
                                          board_local_platform());
            UiDialogRecord *r = scr_dialog_of(w);
            if (r == nullptr) return;
            scr_dialog_set_style(w, g_style);
            std::strcpy(r->title_text, g_title);
            scr_dialog_clear_lines(w);
            std::strcpy(r->lines[0], g_line);
            r->close_mode = 3;
            scr_request_redraw(w->display, nullptr);
        });
        delay_ms(300);
    };
    show(16, "Volume", "42");
    s.large_png = lcd_model_write_png(out_path("dialog_style_16.png"), 1) ? 1 : 0;
    in_task(TASK_UIMMI_ENGINE, [] { ui_hs_set_feature_12(ui_current_head(), 1); });
    show(17, "", "Scanning");
    s.marked_png = lcd_model_write_png(out_path("dialog_style_17_mark.png"), 1) ? 1 : 0;
    in_task(TASK_UIMMI_ENGINE, [] { ui_hs_set_feature_12(ui_current_head(), 0); });
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    s.mode = ui_get_mode();

    // The refusal tone as event 6 gives it.
    u32 mark = s.pers_count;
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_post_event_code6(); });
    delay_ms(300);
    s.refuse_tone = first_tone(mark);

    // Notices.
    s.notice_mark = s.pers_count;
    UiMessageBuf<16> m1c09(0x1C09);
    to_engine(m1c09);
    delay_ms(400);
    s.notice_screen = active_screen();
    s.notice_style = in_task(TASK_UIMMI_ENGINE, [] {
        UiDialogRecord *r = scr_dialog_of(scr_focus_window_get());
        return r != nullptr ? r->style : 99u;
    });
    s.notice_png = lcd_model_write_png(out_path("dialog_notice_425.png"), 1) ? 1 : 0;
    delay_ms(2'100);
    s.after_notice_screen = active_screen();

    in_task(TASK_UIMMI_ENGINE, [] { ui_mode_set_for_tests(UI_MODE_PROGRAMMING); });
    in_task(TASK_UIMMI_ENGINE, [] { ShowTimedNotice(425); });
    delay_ms(400);
    s.mode8_screen = active_screen();
    in_task(TASK_UIMMI_ENGINE, [] { ui_mode_set_for_tests(UI_MODE_NORMAL); });

    // A prompt answered with soft key 2.
    s.prompt_mark = s.pers_count;
    send_prompt(77, 1, "Call back unit 1234?", 1);
    delay_ms(500);
    s.prompt_screen = active_screen();
    s.prompt_png = lcd_model_write_png(out_path("dialog_prompt.png"), 1) ? 1 : 0;
    key("14");
    s.after_accept_screen = active_screen();

    // A prompt closed by its timer; a type 6 and the shown prompt again meanwhile.
    s.timer_mark = s.pers_count;
    send_prompt(78, 2, "Status received", 0);
    delay_ms(500);
    s.timer_screen_before = active_screen();
    evlog_test_clear();
    send_prompt(79, 6, "Bad type", 0);
    delay_ms(100);
    s.type6_event = evlog_test_seen(SCR_PROMPT_EVLOG_TYPE) ? 1 : 0;
    send_prompt(78, 2, "Status received", 0);
    delay_ms(100);
    s.duplicate_event = evlog_test_seen(SCR_PROMPT_EVLOG_DUPLICATE) ? 1 : 0;
    s.duplicate_screen_parent = in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_focus_window_get();
        return w != nullptr && w->parent != nullptr ? scr_screen_id(w->parent) : 0u;
    });
    delay_ms(2'300);
    s.timer_screen_after = active_screen();

    // Dialog 380: soft key 2 activates.
    s.decisions_before = fs_client_decisions();
    in_task(TASK_UIMMI_ENGINE, [] { scr_show_dialog_timed(380, 0, 0, nullptr, nullptr, nullptr); });
    delay_ms(400);
    s.update_screen = active_screen();
    key("14");
    delay_ms(300);
    s.decisions_after = fs_client_decisions();
    return 0;
}

// The number of dialogs stacked on the home screen.
u32 dialog_depth() {
    return in_task(TASK_UIMMI_ENGINE, [] {
        u32 n = 0;
        for (PwWindow *w = scr_focus_window_get(); w != nullptr && scr_screen_kind_of(w) == 7;
             w = w->parent) {
            ++n;
        }
        return n;
    });
}

PwWindow *count_on_close(PwWindow *) {
    ++shared().on_close_calls;
    return nullptr;
}

void entry_event(u32 kind, u32 result, u32 entry) {
    UiMessageBuf<28> m(0x1D5F);
    m.put32(12, kind);
    m.put32(16, result);
    m.put32(20, entry);
    m.put32(24, 1);
    to_engine(m);
    delay_ms(300);
}

int rules() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }

    // A notice, then two of text 625: the first waits for it, the second replaces it.
    in_task(TASK_UIMMI_ENGINE, [] { ShowTimedNotice(88); });
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] { ShowTimedNotice(625); });
    delay_ms(300);
    s.pending_count = in_task(TASK_UIMMI_ENGINE, [] { return u32{scr_notice_pending_count()}; });
    s.pending_first = in_task(TASK_UIMMI_ENGINE, [] {
        UiDialogRecord *r = scr_dialog_of(scr_focus_window_get());
        return r != nullptr ? r->text_id : 0u;
    });
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });
    delay_ms(300);
    s.pending_shown_after = in_task(TASK_UIMMI_ENGINE, [] {
        UiDialogRecord *r = scr_dialog_of(scr_focus_window_get());
        return r != nullptr ? r->text_id : 0u;
    });
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });
    delay_ms(300);

    // Dialog 150 replaces dialog 150, whose on-close function runs first.
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_dialog_request_plain(SCR_NOTICE_REPLACING, 1, 0, 88, nullptr, nullptr, nullptr, 0, 0,
                                 count_on_close);
    });
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_dialog_request_plain(SCR_NOTICE_REPLACING, 1, 0, 92, nullptr, nullptr, nullptr, 0, 0,
                                 nullptr);
    });
    delay_ms(300);
    s.replaced_screen = active_screen();
    s.replaced_depth = dialog_depth();
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });
    delay_ms(300);

    // Dialog 153 with a prompt length of 200: drawn at 137 with its event.
    evlog_test_clear();
    // 130 blanks (no line starts with them), "abcdefg" up to byte 137, then "y"s.
    static u8 record[17 + 200];
    std::memset(record, 'y', sizeof record);
    std::memset(record + 17, ' ', 130);
    std::memcpy(record + 17 + 130, "abcdefg", 7);
    record[12] = 0;
    record[13] = 100;  // 100 ms
    record[16] = 200;
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_dialog_open(scr_active_window(), 153, record, board_local_platform());
        UiDialogRecord *r = scr_dialog_of(w);
        shared().prompt153_len = r != nullptr && std::strcmp(r->lines[0], "abcdefg") == 0 &&
                                         r->lines[1][0] == '\0'
                                     ? 137
                                     : 0;
    });
    s.prompt153_event = evlog_test_seen(SCR_DIALOG_EVLOG_PROMPT_LEN) ? 1 : 0;
    delay_ms(400);

    // 0x1D5F: kind 1 (entry 6, the headset), 3, 4 with result 5, 5, and 9.
    entry_event(1, 0, 6);
    s.entry_screens[0] = active_screen();
    in_task(TASK_UIMMI_ENGINE, [] {
        UiDialogRecord *r = scr_dialog_of(scr_focus_window_get());
        if (r != nullptr) std::strncpy(shared().entry_text, r->lines[0], sizeof shared().entry_text - 1);
    });
    entry_event(3, 0, 1);
    s.entry_screens[1] = active_screen();
    entry_event(4, 5, 1);
    s.entry_screens[2] = active_screen();
    entry_event(5, 0, 1);
    s.entry_screens[3] = active_screen();
    entry_event(4, 3, 1);  // nothing
    s.entry_screens[4] = active_screen();
    evlog_test_clear();
    entry_event(9, 0, 1);
    s.entry_kind9_event = evlog_test_seen(SCR_PROMPT_EVLOG_KIND) ? 1 : 0;
    in_task(TASK_UIMMI_ENGINE, [] {
        for (u32 guard = 0; guard < 8 && scr_screen_kind_of(scr_focus_window_get()) == 7; ++guard) {
            scr_window_destroy(scr_focus_window_get());
        }
    });
    delay_ms(200);

    // Dialog 141 for category 16, unit selector 1, number 7.
    in_task(TASK_UIMMI_ENGINE, [] {
        ui_prog_reason_set(7, 16, 1);
        PwWindow *w = scr_dialog_open(scr_active_window(), 141, nullptr, board_local_platform());
        UiDialogRecord *r = scr_dialog_of(w);
        for (u32 i = 0; r != nullptr && i < 3; ++i) std::strcpy(shared().error_lines[i], r->lines[i]);
        scr_window_destroy(w);
    });
    delay_ms(200);

    // Key 28 reaches no window: it shows the brightness dialog 78, its level bar one step up
    // from 100 (the configured minimum is 0).
    in_task(TASK_UIMMI_ENGINE, [] {  // the radio side reports level 100
        UiMessageBuf<uimsg_1d12::BYTES> m(uimsg_1d12::ID);
        m.put8(uimsg_1d12::LEVEL, 100);
        uisvc_volume_on_report(m.msg());
    });
    in_task(TASK_UIMMI_ENGINE, [] {
        const KeyEventBody press{28, KEY_EVENT_PRESS, 0, 0, {0, 0}, 0};
        scr_key_event(&press);
    });
    delay_ms(300);
    s.brightness_screen = active_screen();
    s.level_png = lcd_model_write_png(out_path("dialog_level_78.png"), 1) ? 1 : 0;
    in_task(TASK_UIMMI_ENGINE, [] {
        const KeyEventBody release{28, KEY_EVENT_RELEASE, 0, 0, {0, 0}, 0};
        scr_key_event(&release);
        shared().last_key_after_release = scr_last_key_code();
    });
    delay_ms(300);
    styled_pictures(s);
    return 0;
}


TEST(DialogBoot, NoticesPromptsAndTheUpdateDecision) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    ASSERT_EQ(s.mode, u32{UI_MODE_NORMAL});

    // Notice 146 of text 425 in the plain style with its icon, the refusal tone with it.
    EXPECT_EQ(s.notice_screen, SCR_NOTICE);
    EXPECT_EQ(s.notice_style, 0u);
    ASSERT_EQ(s.notice_png, 1u);
    EXPECT_EQ(compare_with_golden("dialog_notice_425.png"), "0");
    ASSERT_NE(s.refuse_tone, 0);
    EXPECT_EQ(first_tone(s.notice_mark), s.refuse_tone);
    EXPECT_EQ(s.after_notice_screen, u32{SCR_SCREEN_HOME});
    EXPECT_EQ(s.mode8_screen, u32{SCR_SCREEN_HOME});

    // The prompt: shown (1), soft key 2 (4), no close answer after it.
    EXPECT_EQ(s.prompt_screen, SCR_DIALOG_PROMPT);
    ASSERT_EQ(s.prompt_png, 1u);
    EXPECT_EQ(compare_with_golden("dialog_prompt.png"), "0");
    EXPECT_EQ(answers(s.prompt_mark, PROMPT_SHOWN), 2u);  // 77 and, later, 78
    EXPECT_EQ(answers(s.prompt_mark, PROMPT_SOFTKEY2), 1u);
    EXPECT_EQ(answers(s.prompt_mark, PROMPT_CLOSED), 1u) << "only prompt 78 closes unanswered";
    EXPECT_EQ(s.after_accept_screen, u32{SCR_SCREEN_HOME});
    EXPECT_EQ(s.timer_screen_before, SCR_DIALOG_PROMPT);
    EXPECT_EQ(s.timer_screen_after, u32{SCR_SCREEN_HOME});
    EXPECT_EQ(answers(s.timer_mark, PROMPT_CLOSED), 1u);
    EXPECT_EQ(s.type6_event, 1u);
    EXPECT_EQ(s.duplicate_event, 1u);
    EXPECT_EQ(s.duplicate_screen_parent, u32{SCR_SCREEN_HOME}) << "no second prompt over the first";

    // Dialog 380's soft key 2 sends the decision to the FS_CLIENT task.
    EXPECT_EQ(s.update_screen, 380u);
    EXPECT_EQ(s.decisions_after, s.decisions_before + 1);
}

TEST(DialogBoot, PendingNoticesReplacingNoticesPromptLengthAndEntryPrompts) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(rules);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    // Text 625 waited for the notice shown and came after it.
    EXPECT_EQ(s.pending_count, 1u);
    EXPECT_EQ(s.pending_first, 88u);
    EXPECT_EQ(s.pending_shown_after, 625u);
    // One dialog 150, the newer one; the older one's on-close function ran.
    EXPECT_EQ(s.replaced_screen, SCR_NOTICE_REPLACING);
    EXPECT_EQ(s.replaced_depth, 1u);
    EXPECT_EQ(s.on_close_calls, 1u);
    // The prompt length cut to 137, with its event.
    EXPECT_EQ(s.prompt153_len, 137u);
    EXPECT_EQ(s.prompt153_event, 1u);
    // The entry prompts.
    EXPECT_EQ(s.entry_screens[0], 404u);
    EXPECT_STREQ(s.entry_text, "Headset added");
    EXPECT_EQ(s.entry_screens[1], 403u);
    EXPECT_EQ(s.entry_screens[2], 403u);
    EXPECT_EQ(s.entry_screens[3], 402u);
    EXPECT_EQ(s.entry_screens[4], 402u) << "result 3 shows nothing";
    EXPECT_EQ(s.entry_kind9_event, 1u);
    EXPECT_STREQ(s.error_lines[0], "System error");
    EXPECT_STREQ(s.error_lines[1], "RAP");
    EXPECT_STREQ(s.error_lines[2], "CH ID 07");
    EXPECT_EQ(s.brightness_screen, 78u);
    ASSERT_EQ(s.level_png, 1u);
    EXPECT_EQ(compare_with_golden("dialog_level_78.png"), "0");
    EXPECT_EQ(s.last_key_after_release, 30u);
    ASSERT_EQ(s.large_png, 1u);
    EXPECT_EQ(compare_with_golden("dialog_style_16.png"), "0");
    ASSERT_EQ(s.marked_png, 1u);
    EXPECT_EQ(compare_with_golden("dialog_style_17_mark.png"), "0");
}

}  // namespace
