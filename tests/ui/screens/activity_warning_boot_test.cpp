// tests/ui/screens/activity_warning_boot_test.cpp: the radio side's activity warning in a radio
// booted with the default configuration, in virtual time: the activity report's sub-event 3
// (0x1C72) opens dialog 148 with text 56 over the home screen; given again 2 s later while the
// dialog is up, no second dialog opens; the activity's end (sub-event 0) closes it and the repeat
// stops, so the dialog does not come back.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_text.h"

namespace {

constexpr u32 kDialog = 148;

struct Shared {
    u32 settled;
    u32 screen_open;
    char line_open[SCR_DIALOG_LINE_BYTES], line_want[SCR_DIALOG_LINE_BYTES];
    u32 dialogs_after_repeat;
    u32 dialog_after_end, dialog_later;
};
Shared &shared() { return *shared_page<Shared>(); }
Shared *const g_shared_at_start = shared_page<Shared>();

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

void activity(u32 sub_event) {
    UiMessageBuf<24> m(0x1C72);
    const u8 own = board_local_platform();
    m.address(own, 0, own, 0);
    m.put32(16, sub_event);
    msg_send_copy(TASK_UIMMI_ENGINE, m.msg());
}

u32 dialogs() {
    u32 n = 0;
    for (PwWindow *w = scr_active_window(); w != nullptr; w = w->parent) {
        n += scr_screen_id(w) == kDialog ? 1 : 0;
    }
    return n;
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    s.settled = 1;
    activity(3);
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        t.screen_open = scr_active_screen_id();
        const UiDialogRecord *r = scr_dialog_of(scr_active_window());
        if (r != nullptr) {
            std::memcpy(t.line_open, r->lines[0], sizeof t.line_open);
        }
        char want[SCR_DIALOG_TEXT_BYTES] = {};
        scr_get_text(56, want, sizeof want);
        std::memcpy(t.line_want, want, sizeof t.line_want - 1);
    });
    delay_ms(2'200);  // the warning's repeat
    in_task(TASK_UIMMI_ENGINE, [] { shared().dialogs_after_repeat = dialogs(); });
    activity(0);
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] { shared().dialog_after_end = scr_find_screen_window(kDialog) != nullptr ? 1 : 0; });
    delay_ms(4'000);
    in_task(TASK_UIMMI_ENGINE, [] { shared().dialog_later = scr_find_screen_window(kDialog) != nullptr ? 1 : 0; });
    return 0;
}

TEST(ActivityWarningBoot, TheWarningDialogShowsOnceAndGoesWithTheActivity) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    ASSERT_EQ(s.settled, 1u);
    EXPECT_EQ(s.screen_open, kDialog);
    EXPECT_STRNE(s.line_open, "");
    EXPECT_EQ(std::string(s.line_want).rfind(s.line_open, 0), 0u)
        << s.line_open << " / " << s.line_want << ": text 56";
    EXPECT_EQ(s.dialogs_after_repeat, 1u) << "the repeat opens no second dialog";
    EXPECT_EQ(s.dialog_after_end, 0u);
    EXPECT_EQ(s.dialog_later, 0u) << "the repeat stopped with the activity";
}

}  // namespace
