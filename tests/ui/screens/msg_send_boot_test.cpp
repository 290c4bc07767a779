// tests/ui/screens/msg_send_boot_test.cpp: a text message composed on the panel of a radio booted
// with the default configuration, in virtual time (the PERS task's handler wrapped: it keeps the
// 0x1D54 it is handed and the outcome 0x1C48 is injected as the radio services send it):
// - screen 160 opens the composer; "Hello" typed on the keypad, the right soft key opens the
//   send menu and its first option sends 0x1D54 (200 bytes: owner, target type 1, number 0,
//   length 5, the text) while the sending dialog (screen 362) shows (PNG for a reviewer);
// - outcome 3 gives the result notice with text 158 and the stored unsent text is gone;
// - a text whose composer closes before it is sent is kept as the unsent text (NV item 100)
//   and screen 161 offers it again;
// - a failed send (outcome 5, reason 2) opens the retry dialog (363), whose right soft key sends
//   the same message again.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/hw/lcd_model.h"
#include "sim/codeplug/program.h"
#include "sim/inject.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_stored_text.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/msg_compose.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/text_entry.h"

namespace {

struct Shared {
    u32 settled;
    u32 test_pid;
    u32 sends;
    u8 sent[4][uimsg_1d54::BYTES];  // the first four sends
    u32 composer_screen, composer_kind;
    char typed[40];
    u32 menu_screen;
    u32 dialog_screen;
    u32 png;
    char notice[SCR_DIALOG_LINE_BYTES];
    u32 stored_after_sent;
    u32 stored_after_left, kept_len;
    char kept[40];
    u32 reopened_with_stored;
    char reopened_text[40];
    u32 retry_screen, sends_before_retry, sends_after_retry;
};
Shared &shared() { return *shared_page<Shared>(); }
Shared *const g_shared_at_start = shared_page<Shared>();

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == uimsg_1d54::ID) {
        // Kept here: the outcome is the test's to inject.
        if (s.sends < 4) {
            std::memcpy(s.sent[s.sends], message,
                        message->length < uimsg_1d54::BYTES ? message->length : uimsg_1d54::BYTES);
        }
        ++s.sends;
        return;
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }
u32 active() { return in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); }); }

void press(u32 k, u32 wait_ms = 50) {
    static u32 key;
    key = k;
    in_task(TASK_UIMMI_ENGINE, [] {
        const KeyEventBody body{key, KEY_EVENT_PRESS, 0, 0, {0, 0}, 0};
        scr_key_event(&body);
    });
    delay_ms(wait_ms);
}

// Multi-tap: each letter's key pressed its count of times, the tap time-out between letters.
void type(const std::initializer_list<std::pair<u32, u32>> &taps) {
    for (const auto &[key, count] : taps) {
        for (u32 i = 0; i < count; ++i) press(key);
        delay_ms(1'200);
    }
}

void outcome(u32 result, u32 reason) {
    UiMessageBuf<uimsg_1c48::BYTES> m(uimsg_1c48::ID);
    m.put32(uimsg_1c48::FIRST, 1);
    m.put32(uimsg_1c48::OUTCOME, result);
    m.put32(uimsg_1c48::REASON, reason);
    sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
    delay_ms(300);
}

void back_home() {
    for (u32 i = 0; i < 8 && active() != SCR_SCREEN_HOME; ++i) {
        in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_active_window()); });
        delay_ms(100);
    }
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    s.settled = 1;
    in_task(TASK_UIMMI_ENGINE, [] { ui_stored_text_clear(); });

    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 160, 0); });
    delay_ms(200);
    s.composer_screen = active();
    s.composer_kind = in_task(TASK_UIMMI_ENGINE, [] { return scr_focused_kind(); });
    // H (4 x2), e (3 x2), l (5 x3), l, o (6 x3): the first letter a capital.
    type({{5, 2}, {4, 2}, {6, 3}, {6, 3}, {7, 3}});
    in_task(TASK_UIMMI_ENGINE, [] {
        text_entry_copy_text(scr_active_window(), shared().typed, sizeof shared().typed);
    });
    press(14, 200);
    s.menu_screen = active();
    press(14, 300);
    s.dialog_screen = active();
    const std::string png =
        std::string(RENDER_OUT_DIR) + "/msg_sending." + std::to_string(s.test_pid) + ".png";
    s.png = lcd_model_write_png(png, 1) ? 1 : 0;
    outcome(3, 0);
    in_task(TASK_UIMMI_ENGINE, [] {
        const UiDialogRecord *r = scr_dialog_of(scr_active_window());
        std::snprintf(shared().notice, sizeof shared().notice, "%s", r != nullptr ? r->lines[0] : "");
    });
    s.stored_after_sent = in_task(TASK_UIMMI_ENGINE, [] { return ui_stored_text_present(); });
    back_home();

    // The composer closed before sending: the text stays as the unsent text.
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 160, 0); });
    delay_ms(200);
    type({{3, 1}, {4, 2}});  // "Ae"
    back_home();
    s.stored_after_left = in_task(TASK_UIMMI_ENGINE, [] { return ui_stored_text_present(); });
    in_task(TASK_UIMMI_ENGINE, [] {
        ui_stored_text_read(shared().kept, &shared().kept_len, sizeof shared().kept);
    });
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 161, 0); });
    delay_ms(200);
    s.reopened_with_stored = active();
    in_task(TASK_UIMMI_ENGINE, [] {
        text_entry_copy_text(scr_active_window(), shared().reopened_text,
                             sizeof shared().reopened_text);
    });

    // A failed send: the retry dialog sends the kept message again.
    press(14, 200);
    press(14, 300);
    s.sends_before_retry = s.sends;
    outcome(5, 2);
    s.retry_screen = active();
    press(14, 300);
    s.sends_after_retry = s.sends;
    back_home();
    return 0;
}

class MsgSendBoot : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim::Board board;
        ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended,
                  sim::Ended::RETURNED);
        std::memset(&shared(), 0, sizeof(Shared));
        shared().test_pid = static_cast<u32>(getpid());
        std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
        const sim::Boot r = board.boot(scenario);
        ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
        ASSERT_EQ(shared().settled, 1u);
    }
    static void TearDownTestSuite() {
        std::remove((std::string(RENDER_OUT_DIR) + "/msg_sending." +
                     std::to_string(shared().test_pid) + ".png").c_str());
    }
};

TEST_F(MsgSendBoot, ComposedTextIsSentAndItsResultShown) {
    const Shared &s = shared();
    EXPECT_EQ(s.composer_kind, TEXT_ENTRY_KIND);
    EXPECT_STREQ(s.typed, "Hello");
    EXPECT_EQ(s.menu_screen, 118u);
    EXPECT_EQ(s.dialog_screen, MSG_SENDING_SCREEN);
    EXPECT_EQ(s.png, 1u);
    ASSERT_GE(s.sends, 1u);
    // The message's fixed bytes.
    const u8 *b = s.sent[0];
    EXPECT_EQ(reinterpret_cast<const TaskMessage *>(b)->length, uimsg_1d54::BYTES);
    EXPECT_EQ(be32_get(b + 16), 1u) << "the head's addressing mode 1: group target 1";
    EXPECT_EQ(be32_get(b + 20), 0u);
    EXPECT_EQ(be16_get(b + 24), 5u);
    EXPECT_EQ(be16_get(b + 26), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b + 28), 5), "Hello");
    EXPECT_EQ(b[33], 0u);
    EXPECT_STREQ(s.notice, "Message sent") << "text 158";
    EXPECT_EQ(s.stored_after_sent, 0u);
}

TEST_F(MsgSendBoot, TextLeftUnsentIsKeptAndOfferedAgain) {
    const Shared &s = shared();
    EXPECT_EQ(s.stored_after_left, 1u);
    EXPECT_STREQ(s.kept, "Ae");
    EXPECT_EQ(s.reopened_with_stored, 161u);
    EXPECT_STREQ(s.reopened_text, "Ae");
}

TEST_F(MsgSendBoot, FailedSendOffersARetryThatSendsTheSameMessage) {
    const Shared &s = shared();
    EXPECT_EQ(s.retry_screen, MSG_RETRY_SCREEN);
    EXPECT_EQ(s.sends_after_retry, s.sends_before_retry + 1);
    ASSERT_EQ(s.sends_before_retry, 2u);
    EXPECT_EQ(std::memcmp(s.sent[1], s.sent[2], uimsg_1d54::BYTES), 0) << "the same message";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(s.sent[2] + 28)), "Ae");
}

}  // namespace
