// tests/services/sreq_call_test.cpp: the radio services' call request of a PTT requester, the
// alarm request of the acknowledged alarm and the selected value's companion, on the real
// service-request manager in the PERS task. The configuration, the priority-level choice, the
// home value and the emergency-alarm service are stood in for by link-time wraps
// (tests/services/CMakeLists.txt), so each case says what they answer:
// - channels below 10 have a network (channel 3 is on network 3);
// - the alarm service answers as the case says, at once or later, and records its await flag.
// Shown: the call request is granted only on a channel with a network while no request holds
// the radio, else the requester is sent on to data access; the answer is a deferred call. The
// prepare writes the chosen level and count, or 100 and 0. The alarm request runs as a service
// request of the block's kind that sends the alarm once it holds the radio; each request gets
// exactly one result record whatever becomes of it, and nothing is left behind.
#include "services/sreq_call.h"

#include <gtest/gtest.h>

#include <vector>

#include "p25sig/services/svc.h"
#include "services/sreq.h"
#include "services/sreq_emerg.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/runtime/task_fixture.h"

namespace {

struct Alarm {
    int answer_at_once = -1;  // <0: the service keeps the callback; else the result at once
    ServiceCallback callback = nullptr;
    std::vector<u32> awaits;  // the await flag of each alarm sent
    u32 stops = 0;
    u32 active_kind_when_sent = 0;
};
Alarm g_svc;

struct Prio {
    u32 answer = 0;
    u32 level = 100;
    u32 count = 0;
    std::vector<u32> args;  // channel, value, fallback, class
};
Prio g_prio;

// Outside the companion's test the configuration's own answers stand.
struct Home {
    bool scripted = false;
    u16 value = 0xFFFF;
    bool open = false;
};
Home g_home;

}  // namespace

// ---- the wrapped neighbours -----------------------------------------------------------------
extern "C" {
bool __wrap__Z25cfg_channel_network_indextPt(u16 channel, u16 *network) {
    if (channel >= 10) {
        return false;
    }
    *network = channel;
    return true;
}
u32 __wrap__Z18svc_send_callalertjjPFviE(u32 trunked, u32, ServiceCallback callback) {
    g_svc.awaits.push_back(trunked);
    g_svc.active_kind_when_sent = sreq_get_active_kind();
    g_svc.callback = callback;
    if (g_svc.answer_at_once >= 0) {
        callback(g_svc.answer_at_once);
    }
    return 1;
}
void __wrap__Z18svc_stop_callalertv(void) { g_svc.stops += 1; }
u32 __wrap__Z20prio_select_for_calltPjS_jjj(u16 channel, u32 *level, u32 *count, u32 value,
                                              u32 fallback, u32 request_class) {
    g_prio.args = {channel, value, fallback, request_class};
    *level = g_prio.level;
    *count = g_prio.count;
    return g_prio.answer;
}
bool __real__Z14db_initialisedv(void);
bool __real__Z10db_is_openj(u32 n);
u16 __wrap__Z23sreq_get_selected_valuev(void) { return g_home.value; }
bool __wrap__Z14db_initialisedv(void) {
    return g_home.scripted ? g_home.open : __real__Z14db_initialisedv();
}
bool __wrap__Z10db_is_openj(u32 n) { return g_home.scripted ? g_home.open : __real__Z10db_is_openj(n); }
u16 __wrap__Z17cfg_entry_networkt(u16 entry) { return static_cast<u16>(entry + 0x100); }
}

namespace {

struct CallSeen {
    u32 count;
    u32 cls;
    u32 code;
    u8 node;
    u8 sub;
};
CallSeen g_call;
void heard_call(u32 cls, u32 code, u8 node, u8 sub) {
    g_call.count += 1;
    g_call.cls = cls;
    g_call.code = code;
    g_call.node = node;
    g_call.sub = sub;
}

std::vector<std::vector<u32>> g_records;
void heard_alarm(const u32 *record) { g_records.push_back({record[0], record[1]}); }

// The radio's environment of the manager, scripted: access on the channel at once, channels
// below 10 configured, continuations posted to the PERS task.
const SreqEnvironment kEnv = {
    [](u16, SreqAccessCallback, u8) -> u32 { return 0; },
    [](DataRequestStatus *) -> u32 { return 0; },
    [](u32, u32, u32, u32, u32 *, const DataRequestOps *, u16, u8, u8) -> u32 { return 2; },
    [](u32, u32, u32, SreqReleaseCallback, void *) -> u32 { return 0; },
    []() {},
    [](u16 channel, u16 *out) {
        if (out != nullptr) *out = channel < 10 ? channel : 0xFFFF;
        return channel < 10;
    },
    [](u16) -> u16 { return 1; },
    [](u16) -> u8 { return 0; },
    []() -> u32 { return 0; },
    [](u32 (*)(u16 *)) {},
    [](void (*continuation)(void *)) { msg_post_call(TASK_PERS, continuation); },
};

// An active request of another kind that makes newcomers wait.
const ServiceOps kHolder = {nullptr, nullptr, nullptr,
                            [](u32, u32, void *) -> u32 { return SREQ_ANSWER_WAIT; },
                            nullptr, nullptr, nullptr, nullptr};

constexpr u16 kChannel = 3;
constexpr u32 kAlarmKind = 5;

SreqAlarmBlock block(u8 flags = 0) { return SreqAlarmBlock{kAlarmKind, 0x1234, 7, 2, flags}; }

class SreqCallTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        sreq_init();
        sreq_set_environment(&kEnv);
        g_svc = Alarm{};
        g_prio = Prio{};
        g_home = Home{};
        g_call = CallSeen{};
        g_records.clear();
        before_ = live_blocks();
    }
    void TearDown() override {
        while (sreq_get_active_kind() != 0) {
            sreq_end_active(0);
            run();
        }
        EXPECT_EQ(sreq_alarm_request_pending(), 0u);
        EXPECT_EQ(live_blocks(), before_) << "a client record or request was left behind";
        sreq_set_environment(nullptr);
        sreq_init();
        TaskTest::TearDown();
    }
    void post_alarm(const SreqAlarmBlock &b, u16 channel = kChannel) {
        sreq_post_alarm_request(heard_alarm, &b, kChannel, 0x1234, channel, 1);
    }
    u32 before_ = 0;
};

TEST_F(SreqCallTest, TheCallRequestIsGrantedOnlyOnAChannelWithANetworkWhileTheRadioIsFree) {
    struct Case {
        const char *what;
        u16 selection;
        bool holder;
        u32 cls;
        u32 code;
    };
    const Case cases[] = {
        {"free", kChannel, false, SREQ_CALL_CLASS_GRANTED, 0},
        {"no network", 12, false, SREQ_CALL_CLASS_REFUSED, SREQ_CALL_CODE_ASK_ACCESS},
        {"held by another request", kChannel, true, SREQ_CALL_CLASS_REFUSED, SREQ_CALL_CODE_ASK_ACCESS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_call = CallSeen{};
        if (c.holder) {
            ASSERT_EQ(sreq_submit(SREQ_NO_CHANNEL, 43, 0, 0, nullptr, &kHolder), 0);
        }
        EXPECT_EQ(sreq_post_call_request(heard_call, 4, 7, c.selection, 0, 16), 1u);
        EXPECT_EQ(g_call.count, 0u) << "the answer is a deferred call";
        run();
        EXPECT_EQ(g_call.count, 1u);
        EXPECT_EQ(g_call.cls, c.cls);
        EXPECT_EQ(g_call.code, c.code);
        EXPECT_EQ(g_call.node, 4u);
        EXPECT_EQ(g_call.sub, 7u);
        if (c.holder) {
            sreq_end_active(0);
            run();
        }
    }
    EXPECT_EQ(sreq_post_call_request(nullptr, 4, 7, kChannel, 0, 16), 0u);
}

TEST_F(SreqCallTest, ThePrepareWritesTheChosenLevelOrNone) {
    struct Case {
        const char *what;
        u16 channel;
        u32 answer;
        u32 level;
        u32 count;
        u32 context;
        u8 a;
        u8 b;
    };
    const Case cases[] = {
        {"a level chosen", kChannel, 0, 7, 2, 1, 7, 2},
        {"no network", 12, 0, 7, 2, 0, 100, 0},
        {"not allowed", kChannel, 1, 100, 0, 0, 100, 0},
        {"no table", kChannel, 2, 100, 0, 0, 100, 0},
        {"no level in the code", kChannel, 0, 100, 0, 0, 100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_prio = Prio{c.answer, c.level, c.count, {}};
        u8 a = 55;
        u8 b = 55;
        EXPECT_EQ(sreq_alarm_prepare(c.channel, &a, &b, 0x1234, 100, kAlarmKind), c.context);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
        if (c.channel == kChannel) {
            EXPECT_EQ(g_prio.args, (std::vector<u32>{kChannel, 0x1234, 100, kAlarmKind}));
        }
    }
}

TEST_F(SreqCallTest, EachAlarmRequestGetsOneResultFromTheAlarmItSent) {
    struct Case {
        const char *what;
        u8 flags;
        int service_answer;
        std::vector<u32> record;
        u32 await;
    };
    const Case cases[] = {
        {"acknowledged", 0, SVC_RESULT_OK, {0, 0}, 1},
        {"sent, no answer asked for", SREQ_ALARM_NO_ACK, SVC_RESULT_SENT, {0, 0}, 0},
        {"denied", 0, SVC_RESULT_DENIED, {1, SVC_RESULT_DENIED}, 1},
        {"given up", 0, SVC_RESULT_FAILED, {1, SVC_RESULT_FAILED}, 1},
        {"service off (answered inside the start)", 0, SVC_RESULT_UNAVAILABLE, {1, SVC_RESULT_UNAVAILABLE}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_svc = Alarm{};
        g_records.clear();
        const bool at_once = c.service_answer == SVC_RESULT_UNAVAILABLE;
        g_svc.answer_at_once = at_once ? c.service_answer : -1;
        post_alarm(block(c.flags));
        run();
        ASSERT_EQ(g_svc.awaits, std::vector<u32>{c.await});
        EXPECT_EQ(g_svc.active_kind_when_sent, kAlarmKind) << "sent while its request held the radio";
        if (!at_once) {
            EXPECT_TRUE(g_records.empty());
            g_svc.callback(c.service_answer);
            g_svc.callback(c.service_answer);  // a second answer of the service is not a result
            run();
        }
        ASSERT_EQ(g_records.size(), 1u);
        EXPECT_EQ(g_records[0], c.record);
        EXPECT_EQ(sreq_get_active_kind(), 0u) << "the request ended with its result";
        EXPECT_EQ(sreq_alarm_request_pending(), 0u);
    }
}

TEST_F(SreqCallTest, AnAlarmRequestThatCannotRunOrIsEndedStillGetsOneResult) {
    // Without a network for the channel: (1, 2) at once, nothing submitted.
    post_alarm(block(), 12);
    run();
    EXPECT_EQ(g_records, (std::vector<std::vector<u32>>{{1, 2}}));
    EXPECT_TRUE(g_svc.awaits.empty());

    // A kind the manager does not know: its result, once.
    g_records.clear();
    SreqAlarmBlock unknown = block();
    unknown.kind = 99;
    post_alarm(unknown);
    run();
    EXPECT_EQ(g_records, (std::vector<std::vector<u32>>{{1, SREQ_RESULT_FAILED}}));
    EXPECT_TRUE(g_svc.awaits.empty());

    // Behind a request that makes newcomers wait: no alarm until it has gone; a second request
    // meanwhile is answered (1, 1) at once.
    g_records.clear();
    ASSERT_EQ(sreq_submit(SREQ_NO_CHANNEL, 43, 0, 0, nullptr, &kHolder), 0);
    post_alarm(block());
    run();
    EXPECT_TRUE(g_svc.awaits.empty());
    post_alarm(block());
    run();
    EXPECT_EQ(g_records, (std::vector<std::vector<u32>>{{1, 1}}));
    sreq_end_active(0);
    run();
    ASSERT_EQ(g_svc.awaits.size(), 1u) << "the alarm went once the radio was free";

    // Ended by an event while the alarm is on its way: the alarm stops, the result is a
    // failure, and the service's late answer changes nothing.
    g_records.clear();
    EXPECT_EQ(sreq_end_active_on_event(15), 1u);
    run();
    EXPECT_EQ(g_svc.stops, 1u);
    EXPECT_EQ(g_records, (std::vector<std::vector<u32>>{{1, SREQ_RESULT_FAILED}}));
    g_svc.callback(SVC_RESULT_OK);
    run();
    EXPECT_EQ(g_records.size(), 1u);
}

TEST_F(SreqCallTest, AWithdrawnAlarmRequestGivesTheRadioBackOrNeverSends) {
    // While its alarm is on the way.
    post_alarm(block());
    run();
    ASSERT_EQ(g_svc.awaits.size(), 1u);
    sreq_alarm_request_cancel();
    run();
    EXPECT_EQ(g_records, (std::vector<std::vector<u32>>{{1, 1}}));
    EXPECT_EQ(sreq_get_active_kind(), 0u);
    g_svc.callback(SVC_RESULT_OK);  // the stopped service's late answer
    run();
    EXPECT_EQ(g_records.size(), 1u);

    // While it waits behind another request: no alarm once the radio is free.
    g_records.clear();
    ASSERT_EQ(sreq_submit(SREQ_NO_CHANNEL, 43, 0, 0, nullptr, &kHolder), 0);
    post_alarm(block());
    run();
    sreq_alarm_request_cancel();
    run();
    EXPECT_EQ(g_records, (std::vector<std::vector<u32>>{{1, 1}}));
    sreq_end_active(0);
    run();
    EXPECT_EQ(g_svc.awaits.size(), 1u) << "nothing sent";
    EXPECT_EQ(sreq_get_active_kind(), 0u);
    EXPECT_EQ(g_records.size(), 1u);
    sreq_alarm_request_cancel();  // nothing in flight: nothing happens
    run();
    EXPECT_EQ(g_records.size(), 1u);
}

TEST_F(SreqCallTest, TheSelectedValuesCompanionIsItsNetwork) {
    g_home = Home{true, 0xFFFF, true};
    EXPECT_EQ(sreq_get_selected_extra(), 0xFFFF) << "nothing selected";
    g_home = Home{true, 2, true};
    EXPECT_EQ(sreq_get_selected_extra(), 0x102) << "entry 2's network";
    g_home = Home{true, 2, false};
    EXPECT_EQ(sreq_get_selected_extra(), 0xFFFF) << "the configuration closed";
    g_home = Home{};
}

}  // namespace
