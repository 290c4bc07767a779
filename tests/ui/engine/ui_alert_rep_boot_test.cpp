// tests/ui/engine/ui_alert_rep_boot_test.cpp: the radio side's alert requests (0x1D65 through
// the PERS task) on a radio booted with the default configuration, whose alert 0 plays three
// times: code 2 asks for two plays at once and one more when the PERS task reports a finished
// play; code 0 is recorded and changes nothing. The engine's announcement requests are wrapped
// (recorded with their radio time, then the real ones run).
#include <gtest/gtest.h>

#include "hooks/evlog.h"
#include "sim/codeplug/program.h"
#include "sim/inject.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/screens/screen_boot.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uimsg_alert.h"
#include "ui/engine/uisvc_vann.h"

namespace {

struct Shared {
    u32 plays;
    u64 play_ms[8];
    u32 cancels;
    u32 plays_after_code0;
    u32 code0_recorded;
    u32 recording;
};
Shared &shared() { return *shared_page<Shared>(); }
Shared *const g_at_start = &shared();

void request(u32 code) {
    UiMessageBuf<uimsg_1d65::BYTES> m(uimsg_1d65::ID);
    m.put32(uimsg_1d65::CODE, code);
    sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
}

int scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    Shared &s = shared();
    s.recording = 1;
    evlog_test_clear();
    request(0);
    task_sleep_ms(500);
    s.plays_after_code0 = s.plays;
    s.code0_recorded = evlog_test_seen(UIMSG_ALERT_EVLOG_BAD_CODE) ? 1 : 0;
    request(2);
    wait_for([] { return shared().plays >= 3; }, 20'000);
    task_sleep_ms(3000);  // nothing more follows the third play
    return 0;
}

}  // namespace

extern "C" {
void __real__Z20ui_post_event_recordPK7UiEvent(const UiEvent *e);
void __wrap__Z20ui_post_event_recordPK7UiEvent(const UiEvent *e) {
    Shared &s = shared();
    if (s.recording != 0 && e->kind == UI_EVENT_KIND_TONE && e->subtype == VANN_REQ_ALERT) {
        if (e->start != 0) {
            if (s.plays < 8) {
                s.play_ms[s.plays] = sys_time_ms();
            }
            ++s.plays;
        } else {
            ++s.cancels;
        }
    }
    __real__Z20ui_post_event_recordPK7UiEvent(e);
}
}

namespace {

TEST(UiAlertRepBoot, ACountedAlertPlaysTwiceAtOnceThenOncePerFinishedPlay) {
    shared() = Shared{};
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
    ASSERT_EQ(b.code, 0u);
    const Shared &s = shared();
    EXPECT_EQ(s.plays_after_code0, 0u) << "code 0 plays nothing";
    EXPECT_EQ(s.code0_recorded, 1u);
    ASSERT_EQ(s.plays, 3u) << "alert 0 is programmed for three plays";
    EXPECT_EQ(s.play_ms[1], s.play_ms[0]) << "the first two plays are asked at once";
    EXPECT_GT(s.play_ms[2], s.play_ms[1]) << "the third when the first has finished";
    EXPECT_EQ(s.cancels, 0u);
}

}  // namespace
