// tests/ui/engine/ui_alert_rep_test.cpp: the repeating alert machine and the alert messages that
// drive it, in the engine task in virtual time. The alerts' configuration is answered by wrapped
// readers (a table per test), and the play and cancel requests are recorded where the machine
// posts them (ui_post_event_record, wrapped).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hooks/evlog.h"
#include "storage/config_read.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_alert_rep.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uimsg_alert.h"

namespace {

struct AlertConfig {
    u32 continuous = 0, repeat = 0, duration = 0, hold = 0;
};
AlertConfig g_alerts[UI_ALERT_COUNT];
bool g_open = true;
std::vector<std::string> g_requests;  // "play 2" / "cancel 2"

std::function<void()> g_body;

}  // namespace

extern "C" {
bool __real__Z10db_is_openj(u32 n);
// Only the engine task sees the alerts' database; the other tasks see the closed ones.
bool __wrap__Z10db_is_openj(u32 n) {
    return n == 1 && task_current() == TASK_UIMMI_ENGINE ? g_open : __real__Z10db_is_openj(n);
}
u32 __real__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *, u32, u16, u16, u8, bool, bool);
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *h, u32 id, u16 instance, u16 element,
                                                u8 bits, bool is_signed, bool strict) {
    if (task_current() != TASK_UIMMI_ENGINE || (id >> 8) != 0x10B) {
        return __real__Z13db_read_fieldP10LbmVersionjtthbb(h, id, instance, element, bits,
                                                           is_signed, strict);
    }
    if (instance >= UI_ALERT_COUNT) return 0;
    const AlertConfig &a = g_alerts[instance];
    switch (id) {
    case UI_ALERT_FIELD_CONTINUOUS: return a.continuous;
    case UI_ALERT_FIELD_REPEAT: return a.repeat;
    case UI_ALERT_FIELD_DURATION: return a.duration;
    case UI_ALERT_FIELD_HOLD: return a.hold;
    default: return 0;
    }
}
void __wrap__Z20ui_post_event_recordPK7UiEvent(const UiEvent *e) {
    ASSERT_EQ(e->kind, UI_EVENT_KIND_TONE);
    ASSERT_EQ(e->subtype, UI_ALERT_TONE_TYPE);
    ASSERT_EQ(e->value, e->start != 0 ? 0u : 1u) << "a play carries cancel 0, a cancel 1";
    g_requests.push_back(std::string(e->start != 0 ? "play " : "cancel ") +
                         std::to_string(ui_event_param1(*e)));
}
}  // extern "C"

namespace {

using Requests = std::vector<std::string>;

class UiAlertRep : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        for (AlertConfig &a : g_alerts) a = AlertConfig{};
        g_open = true;
        g_requests.clear();
        in_engine([] {
            ui_alert_reset_for_tests();
            ui_alert_hold_reset_for_tests();
        });
        evlog_test_clear();
        evlog_test_forget_input_lines();
    }
    static void in_engine(std::function<void()> body) {
        g_body = std::move(body);
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) { g_body(); });
        run();
    }
    // 0x1D65 with a code, as the radio side sends it.
    static void command(u32 code, u32 length = uimsg_1d65::BYTES) {
        UiMessageBuf<uimsg_1d65::BYTES> m(uimsg_1d65::ID);
        m.put32(uimsg_1d65::CODE, code);
        m.msg()->length = static_cast<u16>(length);
        in_engine([&] { uimsg_on_alert_command(m.msg()); });
    }
    static void played(u16 index) { in_engine([index] { uimsg_alert_play_done(index); }); }
    static Requests take() { return std::exchange(g_requests, {}); }
};

TEST_F(UiAlertRep, HoldFromTheModeWordAndInputsSuspendsOnceAndResumes) {
    g_alerts[0].continuous = 1;
    command(2);
    take();
    UiMessageBuf<uimsg_1c72_hold::BYTES> a(0x1C72);
    a.put32(uimsg_1c72_hold::VALUE, 1);
    in_engine([&] { uimsg_on_alert_hold_b(a.msg()); });
    EXPECT_EQ(ui_alert_hold(), 0) << "mode word 3: input a alone holds nothing";
    UiMessageBuf<uimsg_1ccb::BYTES> mode(uimsg_1ccb::ID);
    mode.put32(uimsg_1ccb::MODE, 1);
    in_engine([&] { uimsg_on_alert_hold_a(mode.msg()); });
    EXPECT_EQ(ui_alert_hold(), 1);
    EXPECT_EQ(take(), (Requests{"cancel 0"}));
    UiMessageBuf<uimsg_1c89_hold::BYTES> c(0x1C89);
    c.put32(uimsg_1c89_hold::VALUE, 1);
    in_engine([&] { uimsg_on_alert_hold_d(c.msg()); });  // a second reason: no second suspend
    EXPECT_EQ(ui_alert_state(), 6u);
    c.put32(uimsg_1c89_hold::VALUE, 2);
    in_engine([&] { uimsg_on_alert_hold_d(c.msg()); });
    a.put32(uimsg_1c72_hold::VALUE, 0);
    in_engine([&] { uimsg_on_alert_hold_b(a.msg()); });
    EXPECT_EQ(ui_alert_hold(), 0);
    advance_ms(UI_ALERT_RESUME_MS + 10);
    EXPECT_EQ(take(), (Requests{"play 0"})) << "the continuous alert sounds again";
}

TEST_F(UiAlertRep, CountedAlertPlaysTwiceAtOnceThenOnePerFinishedPlay) {
    g_alerts[0].repeat = 3;
    command(2);
    EXPECT_EQ(take(), (Requests{"play 0", "play 0"}));
    played(0);
    EXPECT_EQ(take(), (Requests{"play 0"}));
    played(0);
    EXPECT_EQ(take(), Requests{});
    played(6);  // beyond the six alerts: ignored
    played(0);
    EXPECT_EQ(take(), Requests{});
    EXPECT_EQ(ui_alert_state(), 0u);
    EXPECT_EQ(ui_alert_current().kind, UI_ALERT_NONE);

    g_alerts[1].repeat = 1;
    command(3);
    EXPECT_EQ(take(), (Requests{"play 1"})) << "one play, no repeat";
    played(1);
    EXPECT_EQ(ui_alert_state(), 0u);
}

TEST_F(UiAlertRep, TimedAlertPlaysOnceAndIsCancelledWhenItsTimeRunsOut) {
    g_alerts[4].duration = 5;
    command(6);
    EXPECT_EQ(take(), (Requests{"play 4"}));
    advance_ms(4990);
    EXPECT_EQ(take(), Requests{});
    advance_ms(20);
    EXPECT_EQ(take(), (Requests{"cancel 4"}));
    EXPECT_EQ(ui_alert_state(), 0u);
}

TEST_F(UiAlertRep, SuspendedTimedAlertKeepsItsRestAndStartsAgain2sAfterTheResume) {
    g_alerts[2].duration = 5;
    command(4);
    advance_ms(1200);
    take();
    in_engine([] { ui_alert_suspend(); });
    EXPECT_EQ(take(), (Requests{"cancel 2"}));
    EXPECT_EQ(ui_alert_state(), 6u);
    EXPECT_EQ(ui_alert_pending().count, 4u) << "3800 ms left: 3 whole seconds plus one";
    advance_ms(10000);
    EXPECT_EQ(take(), Requests{}) << "nothing sounds while suspended";
    in_engine([] { ui_alert_resume(); });
    advance_ms(1990);
    EXPECT_EQ(take(), Requests{});
    advance_ms(20);
    EXPECT_EQ(take(), (Requests{"play 2"}));
    advance_ms(3990);
    EXPECT_EQ(take(), Requests{});
    advance_ms(20);
    EXPECT_EQ(take(), (Requests{"cancel 2"})) << "a fresh timed alert of 4 s";

    // Suspended at once, the longest duration keeps all its 255 s (256 would not fit the count).
    g_alerts[3].duration = 255;
    command(5);
    in_engine([] { ui_alert_suspend(); });
    EXPECT_EQ(ui_alert_pending().count, 255u);
}

TEST_F(UiAlertRep, NonInterruptibleAlertKeepsSoundingAndTheNewestStartWaits) {
    g_alerts[1].continuous = 1;
    g_alerts[1].hold = 1;  // not interruptible
    g_alerts[2].continuous = 1;
    g_alerts[3].continuous = 1;
    command(3);
    command(4);
    command(5);  // replaces alert 2 in the queue
    EXPECT_EQ(take(), (Requests{"play 1"}));
    EXPECT_EQ(ui_alert_queued().index, 3u);
    command(8 + 3);  // stopping a queued alert: no cancel
    EXPECT_EQ(take(), Requests{});
    command(5);
    command(8 + 1);
    EXPECT_EQ(take(), (Requests{"cancel 1", "play 3"}));
    command(1);  // stop all
    EXPECT_EQ(take(), (Requests{"cancel 3"}));
    command(1);  // nothing sounding: stopping still cancels the last index
    EXPECT_EQ(take(), (Requests{"cancel 3"}));
}

// A non-interruptible alert whose count or duration keeps a low byte of 0 starts nothing, so the
// alerts after it still sound.
TEST_F(UiAlertRep, ACountOrDurationWithLowByteZeroBlocksNoLaterAlert) {
    for (const AlertConfig bad : {AlertConfig{0, 256, 0, 1}, AlertConfig{0, 0, 512, 1}}) {
        SCOPED_TRACE(bad.repeat + bad.duration);
        in_engine([] { ui_alert_reset_for_tests(); });
        g_alerts[0] = bad;
        g_alerts[1] = AlertConfig{0, 2, 0, 0};
        command(2);
        EXPECT_EQ(take(), Requests{});
        EXPECT_EQ(ui_alert_state(), 0u);
        command(3);
        EXPECT_EQ(take(), (Requests{"play 1", "play 1"}));
        played(1);
        played(1);
        EXPECT_EQ(ui_alert_state(), 0u);
        advance_ms(120'000);
        EXPECT_EQ(take(), Requests{});
    }
}

TEST_F(UiAlertRep, InvalidRequestsAndConfigurationsAreRecordedNotFatal) {
    command(14);
    command(0);
    command(2, 12);  // no body
    EXPECT_EQ(take(), Requests{});
    EXPECT_TRUE(evlog_test_seen(UIMSG_ALERT_EVLOG_BAD_CODE));

    const struct {
        AlertConfig config;
        u32 kind;
        s32 line;
    } cases[] = {
        {{1, 2, 0, 0}, UI_ALERT_COUNTED, UI_ALERT_EVLOG_COUNTED_AND_MORE},
        {{1, 0, 3, 0}, UI_ALERT_TIMED, UI_ALERT_EVLOG_TIMED_AND_CONTINUOUS},
        {{0, 0, 0, 0}, UI_ALERT_NONE, UI_ALERT_EVLOG_NOTHING_CONFIGURED},
        // The alert keeps a count's or a duration's low byte: 0 there is nothing configured.
        {{0, 256, 0, 0}, UI_ALERT_NONE, UI_ALERT_EVLOG_ZERO_LOW_BYTE},
        {{0, 512, 3, 0}, UI_ALERT_NONE, UI_ALERT_EVLOG_ZERO_LOW_BYTE},
        {{1, 0, 256, 0}, UI_ALERT_NONE, UI_ALERT_EVLOG_ZERO_LOW_BYTE},
    };
    for (const auto &c : cases) {
        g_alerts[5] = c.config;
        evlog_test_clear();
        UiAlertRecord r{};
        in_engine([&] { ui_alert_load(5, &r); });
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_TRUE(evlog_test_seen(c.line)) << c.line;
    }
    g_open = false;
    g_alerts[0].repeat = 2;
    command(2);
    EXPECT_EQ(take(), Requests{}) << "no configuration: nothing to sound";
}

}  // namespace
