// tests/services/svcg_test.cpp: the talkaround service against stand-ins for what it asks (the
// data request queue's head, the scan state, the trunked link, the transmit status and the
// entry's talkaround field) and with call control's change requests and the UI events recorded.
#include "services/svcg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callctl/chan_act.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

struct World {
    int head_active = 1;
    int head_client = 0;
    u32 trunk_ready = 0;
    int scanning = 0;
    int transmitting = 0;
    bool db_open = true;
    u32 entry_allows = 1;
    std::vector<u32> ops;                    // call control's change requests (0 on, 1 off)
    void (*callback)(const u32 *) = nullptr;  // the last request's answer path
    std::vector<std::string> events;          // "kind value a b"
};
World w;

}  // namespace

extern "C" {
int __wrap__Z26dreq_head_active_on_targetv() { return w.head_active; }
int __wrap__Z35dreq_head_is_client_channel_or_listv() { return w.head_client; }
u32 __wrap__Z23p25app_trunk_link_readyv() { return w.trunk_ready; }
int __wrap__Z22sreq_notified_state_onv() { return w.scanning; }
int __wrap__Z22txstat_is_transmittingv() { return w.transmitting; }
u16 __wrap__Z23sreq_get_current_targetv() { return 12; }
bool __wrap__Z10db_is_openj(u32) { return w.db_open; }
bool __wrap__Z15db_has_instanceP10LbmVersionjj(void *, u32, u32) { return true; }
u8 __wrap__Z22db_field_element_countP10LbmVersionjt(void *, u32, u16) { return 1; }
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(void *, u32 id, u16, u16, u8, bool, bool) {
    return id == SVCG_ENTRY_FIELD ? w.entry_allows : 0;
}
void __wrap__Z18feat_post_ui_eventjjhh(u32 kind, u32 value, u8 a, u8 b) {
    w.events.push_back(std::to_string(kind) + " " + std::to_string(value) + " " +
                       std::to_string(a) + " " + std::to_string(b));
}
void __wrap__Z20chan_post_talkaroundRK21ChanTalkaroundRequest(const ChanTalkaroundRequest &r) {
    w.ops.push_back(r.mode);
    w.callback = r.callback;
}
}

namespace {

class SvcgTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        w = World{};
        // Back to off: a change in flight is answered, then the service forgets its request.
        svcg_reset();
        if (svcg_view().cp_state == SVCG_CP_TURNING_ON || svcg_view().cp_state == SVCG_CP_TURNING_OFF) {
            svcg_on_cp_result(0);
        }
        if (svcg_view().cp_state == SVCG_CP_ON) {
            svcg_on_activity(0);  // nothing requested: the state stays; turn it off through a stop
            w.head_active = 1;
        }
        svcg_on_activity(0);
        w = World{};
        evlog_test_clear();
    }
    // Call control answers the last request (in the CP task it would be; the answer is posted).
    void answer(u32 result) {
        ASSERT_NE(w.callback, nullptr);
        w.callback(&result);
        run();
    }
};

TEST_F(SvcgTest, AStartTurnsTalkaroundOnOnceCallControlAnswers) {
    svcg_start_on_channel(0, 40);
    EXPECT_EQ(w.events, (std::vector<std::string>{"2 0 1 1"}));
    EXPECT_EQ(w.ops, (std::vector<u32>{0}));
    EXPECT_EQ(svcg_active_on_channel(40), 0);  // still switching on
    answer(0);
    EXPECT_EQ(svcg_view().cp_state, SVCG_CP_ON);
    EXPECT_EQ(svcg_active_on_channel(40), 1);
    EXPECT_EQ(svcg_active_on_channel(41), 0);
    EXPECT_EQ(svcg_active_on_channel(0xFFFF), 0);

    svcg_stop_on_channel(40);
    EXPECT_EQ(w.events.back(), "2 1 1 1");
    EXPECT_EQ(w.ops, (std::vector<u32>{0, 1}));
    answer(0);
    EXPECT_EQ(svcg_view().cp_state, SVCG_CP_OFF);
    EXPECT_EQ(svcg_view().requested, 0);
    EXPECT_EQ(svcg_view().channel, 0xFFFF);
}

TEST_F(SvcgTest, AStartOnAClientChannelRequestWaitsForItsActivation) {
    w.head_client = 1;
    svcg_start_on_channel(1, 40);
    EXPECT_TRUE(w.ops.empty());
    svcg_on_activation();
    EXPECT_EQ(w.ops, (std::vector<u32>{0}));
    EXPECT_EQ(w.events, (std::vector<std::string>{"2 0 1 1", "2 0 0 1"}));
}

// Each refusal: UI event (2, 6, 1, 1), no change asked, and a one-shot start leaves nothing
// requested.
TEST_F(SvcgTest, StartsAreRefusedWhereTalkaroundCannotRun) {
    struct Case {
        const char *name;
        void (*set)();
        u32 mode;
        u8 requested_after;
    };
    const Case cases[] = {
        {"no active head", [] { w.head_active = 0; }, 0, 0},
        {"scanning", [] { w.scanning = 1; }, 0, 0},
        {"trunked link ready", [] { w.trunk_ready = 1; }, 0, 0},
        {"entry forbids", [] { w.entry_allows = 0; }, 0, 0},
        {"database closed", [] { w.db_open = false; }, 0, 0},
        {"transmitting, one-shot", [] { w.transmitting = 1; }, 0, 0},
        {"transmitting, kept", [] { w.transmitting = 1; }, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        svcg_reset();
        w = World{};
        c.set();
        svcg_start_on_channel(c.mode, 40);
        EXPECT_EQ(w.events, (std::vector<std::string>{"2 6 1 1"}));
        EXPECT_TRUE(w.ops.empty());
        EXPECT_EQ(svcg_view().requested, c.requested_after);
    }
}

TEST_F(SvcgTest, AStopForAnotherChannelIsIgnoredUnlessTheModeIsKept) {
    svcg_start_on_channel(0, 40);
    answer(0);
    svcg_stop_on_channel(41);
    EXPECT_EQ(w.ops.size(), 1u);
    EXPECT_EQ(svcg_view().requested, 1);

    svcg_stop_on_channel(0xFFFF);  // recorded, and still not this channel
    EXPECT_TRUE(evlog_test_seen(SVCG_EVLOG_NO_CHANNEL));
    EXPECT_EQ(svcg_view().requested, 1);

    svcg_stop_on_channel(40);
    answer(0);
    svcg_start_on_channel(1, 40);
    answer(0);
    svcg_stop_on_channel(41);  // kept mode: any channel stops it
    EXPECT_EQ(w.ops, (std::vector<u32>{0, 1, 0, 1}));
    EXPECT_EQ(svcg_view().requested, 0);
}

TEST_F(SvcgTest, AStopDuringATransmissionAnswersBusyAndKeepsTheRequest) {
    svcg_start_on_channel(1, 40);
    answer(0);
    w.transmitting = 1;
    svcg_stop_on_channel(40);
    EXPECT_EQ(w.events.back(), "2 7 1 1");
    EXPECT_EQ(svcg_view().requested, 1);
    EXPECT_EQ(svcg_active_on_channel(40), 1);
}

TEST_F(SvcgTest, ARefusedChangeIsAskedAgainWhenTheTransmissionEnds) {
    svcg_start_on_channel(0, 40);
    answer(1);  // call control is busy
    EXPECT_EQ(svcg_view().cp_state, SVCG_CP_TURNING_ON);
    svcg_start_on_channel(0, 40);  // already requested: nothing
    EXPECT_EQ(w.ops.size(), 1u);
    svcg_retry_pending();
    EXPECT_EQ(w.ops, (std::vector<u32>{0, 0}));
    answer(0);
    EXPECT_EQ(svcg_active_on_channel(40), 1);
    svcg_retry_pending();  // nothing waits any more
    EXPECT_EQ(w.ops.size(), 2u);
    svcg_on_cp_result(0);  // an answer with no change running
    EXPECT_TRUE(evlog_test_seen(SVCG_EVLOG_STRAY_RESULT));
}

TEST_F(SvcgTest, AChangeAskedWhileOneRunsIsRecordedAndNotSent) {
    svcg_start_on_channel(1, 40);
    svcg_on_activation();  // still switching on
    EXPECT_EQ(w.ops.size(), 1u);
    EXPECT_TRUE(evlog_test_seen(SVCG_EVLOG_CHANGE_RUNNING));
}

TEST_F(SvcgTest, AnActivationOnASimplexChannelBlocksStartsUntilAnotherActivation) {
    svcg_on_activity(1);
    EXPECT_EQ(w.events, (std::vector<std::string>{"2 1 0 1"}));
    svcg_start_on_channel(0, 40);
    EXPECT_EQ(w.events.back(), "2 6 1 1");
    svcg_on_activity(0);
    w.events.clear();
    svcg_start_on_channel(0, 40);
    EXPECT_EQ(w.events, (std::vector<std::string>{"2 0 1 1"}));
}

TEST_F(SvcgTest, AnActivationReappliesAKeptRequestAndEndsAOneShot) {
    svcg_start_on_channel(1, 40);
    answer(0);
    svcg_on_activity(0);  // kept: on again
    EXPECT_EQ(w.ops, (std::vector<u32>{0, 0}));
    EXPECT_EQ(w.events.back(), "2 0 0 1");
    answer(0);
    svcg_on_activity(2);  // a list: off, still requested
    EXPECT_EQ(w.events.back(), "2 1 0 1");
    EXPECT_EQ(svcg_view().requested, 1);
    EXPECT_EQ(svcg_view().cp_state, SVCG_CP_OFF);

    svcg_reset();
    svcg_start_on_channel(0, 41);
    svcg_on_activity(0);  // one-shot: ended
    EXPECT_EQ(svcg_view().requested, 0);
    EXPECT_EQ(w.events.back(), "2 1 0 1");
}

TEST_F(SvcgTest, AnActivationThatIsNotAllowedOnlyForgetsTheState) {
    svcg_start_on_channel(1, 40);
    answer(0);
    w.scanning = 1;
    const size_t before = w.events.size();
    svcg_on_activation();
    EXPECT_EQ(svcg_view().cp_state, SVCG_CP_OFF);
    EXPECT_EQ(w.events.size(), before);
    EXPECT_EQ(w.ops.size(), 1u);
}

}  // namespace
