// tests/ui/screens/scr_countdown_boot_test.cpp: the countdown dialog 423 in a radio booted with the
// default configuration, in virtual time. The radio side's countdown of kind 5 (0x1D7F) opens it
// over the home screen with text 1009, a left label and no right label, and holds the backlight;
// a refresh request (0x805A) meanwhile is kept for its close; soft key 1 asks the radio side to
// stop timer 5 (0x1D81 {5, 1}) with notice 442 and leaves the dialog up; the stop of kind 5 closes
// it once the notice has gone, and the home screen is active again. A second start while kind 5 is shown opens no second dialog.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>

#include "board/platform_table.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_countdown.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_countdown.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_requests.h"
#include "ui/screens/scr_text.h"

namespace {

struct Shared {
    u32 settled;
    char line_open[SCR_DIALOG_LINE_BYTES], line_want[SCR_DIALOG_LINE_BYTES];
    u32 screen_open, kind_open, left_labelled, right_labelled, mode_open;
    u32 refresh_kept;
    u32 dialogs_after_second_start;
    u32 requests_before_key, requests_after_key;
    u32 request_a, request_b;
    u32 screen_after_key, dialog_after_key;
    u32 screen_after_stop, kind_after_stop, dialog_after_stop;
};
Shared &shared() { return *shared_page<Shared>(); }
Shared *const g_shared_at_start = shared_page<Shared>();

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    if (message->id == SCR_MSG_REQUEST_1D81) {
        Shared &s = shared();
        ++s.requests_after_key;
        s.request_a = uimsg_u32(message, 12);
        s.request_b = uimsg_u32(message, 16);
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

void countdown(u32 kind, u8 start) {
    UiMessageBuf<20> m(0x1D7F);
    const u8 own = board_local_platform();
    m.address(own, 0, own, 0);
    m.put32(12, kind);
    m.put8(16, start);
    msg_send_copy(TASK_UIMMI_ENGINE, m.msg());
}

u32 dialogs_423() {
    u32 n = 0;
    for (PwWindow *w = scr_active_window(); w != nullptr; w = w->parent) {
        n += scr_screen_id(w) == SCR_COUNTDOWN_SCREEN ? 1 : 0;
    }
    return n;
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    s.settled = 1;
    countdown(5, 1);
    delay_ms(400);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        UiDialogRecord *r = scr_dialog_of(scr_active_window());
        t.screen_open = scr_active_screen_id();
        t.kind_open = ui_countdown_kind_get();
        char want[SCR_DIALOG_TEXT_BYTES] = {};
        scr_get_text(1009, want, sizeof want);
        std::memcpy(t.line_want, want, sizeof t.line_want - 1);
        if (r != nullptr) {
            std::memcpy(t.line_open, r->lines[0], sizeof t.line_open);
            t.mode_open = r->close_mode;
            t.left_labelled = r->head.left_key_label.bytes[1] != 0 ? 1 : 0;
            t.right_labelled = r->head.right_key_label.bytes[1] != 0 ? 1 : 0;
        }
    });
    msg_send_byte(TASK_UIMMI_ENGINE, 0x805A, 0);
    countdown(5, 1);  // already shown: nothing
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        UiDialogRecord *r = scr_dialog_of(scr_find_screen_window(SCR_COUNTDOWN_SCREEN));
        t.refresh_kept = r != nullptr ? r->refresh_on_close : 0;
        t.dialogs_after_second_start = dialogs_423();
    });
    s.requests_before_key = s.requests_after_key;
    sim::panel::press("13");
    delay_ms(100);
    sim::panel::release("13");
    delay_ms(400);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        t.screen_after_key = scr_active_screen_id();
        t.dialog_after_key = scr_find_screen_window(SCR_COUNTDOWN_SCREEN) != nullptr ? 1 : 0;
    });
    countdown(5, 0);
    delay_ms(3'000);  // the notice's 2.1 s: then the dialog is active again and goes
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        t.screen_after_stop = scr_active_screen_id();
        t.kind_after_stop = ui_countdown_kind_get();
        t.dialog_after_stop = scr_find_screen_window(SCR_COUNTDOWN_SCREEN) != nullptr ? 1 : 0;
    });
    return 0;
}

TEST(CountdownDialogBoot, KindFiveOpensTheDialogWhoseKeyAsksTheStopAndTheStopClosesIt) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    ASSERT_EQ(s.settled, 1u);

    EXPECT_EQ(s.screen_open, SCR_COUNTDOWN_SCREEN);
    EXPECT_EQ(s.kind_open, 5u);
    EXPECT_STRNE(s.line_want, "");
    EXPECT_STRNE(s.line_open, "");
    EXPECT_EQ(std::strncmp(s.line_open, s.line_want, std::strlen(s.line_open)), 0)
        << s.line_open << " / " << s.line_want << ": text 1009";
    EXPECT_EQ(s.mode_open, 3u) << "the dialog stays until the countdown ends";
    EXPECT_EQ(s.left_labelled, 1u);
    EXPECT_EQ(s.right_labelled, 0u);
    EXPECT_EQ(s.refresh_kept, 1u) << "0x805A during kind 5 is kept for the close";
    EXPECT_EQ(s.dialogs_after_second_start, 1u);

    EXPECT_EQ(s.requests_after_key - s.requests_before_key, 1u);
    EXPECT_EQ(s.request_a, 5u);
    EXPECT_EQ(s.request_b, 1u);
    EXPECT_EQ(s.screen_after_key, SCR_NOTICE) << "notice 442 over the dialog";
    EXPECT_EQ(s.dialog_after_key, 1u) << "the key leaves the dialog up";

    EXPECT_EQ(s.kind_after_stop, 0u);
    EXPECT_EQ(s.dialog_after_stop, 0u);
    EXPECT_EQ(s.screen_after_stop, 1u) << "the home screen again";
}

}  // namespace
