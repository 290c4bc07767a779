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
#include <gtest/gtest.h>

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
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_dialogs.h"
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
    // Dialog 380.
    u32 update_screen;
    u32 decisions_before;
    u32 decisions_after;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

std::string out_path(const char *name) { return std::string(RENDER_OUT_DIR) + "/" + name; }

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
        n += r->mailbox == mb && r->id == uimsg_1d13_1d15::ID_DECISION ? 1 : 0;
    }
    return n;
}

void key(const char *k) {
    sim::panel::press(k);
    delay_ms(100);
    sim::panel::release(k);
    delay_ms(300);
}

int scenario() {
    Shared &s = shared();
    if (!wait_for([] { return ui_get_mode() == UI_MODE_NORMAL || ui_get_mode() == UI_MODE_OPERATION_START; },
                  10'000)) {
        return 1;
    }
    delay_ms(1'000);
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_set_mode(UI_MODE_NORMAL, 0); });
    delay_ms(600);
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

// ImageMagick's count of differing pixels against the golden image ("0" when equal); with
// RENDER_GOLDEN_UPDATE=1 the golden image is written instead.
std::string compare_with_golden(const char *name) {
    const std::string golden = std::string(RENDER_GOLDEN_DIR) + "/" + name;
    const char *update = std::getenv("RENDER_GOLDEN_UPDATE");
    if (update != nullptr && std::string(update) == "1") {
        std::system(("cp '" + out_path(name) + "' '" + golden + "'").c_str());
        return "0";
    }
    FILE *p = popen(("compare -metric AE '" + golden + "' '" + out_path(name) + "' null: 2>&1").c_str(), "r");
    char buf[128] = {};
    const size_t n = p != nullptr ? std::fread(buf, 1, sizeof buf - 1, p) : 0;
    if (p != nullptr) pclose(p);
    return std::string(buf, n);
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

}  // namespace
