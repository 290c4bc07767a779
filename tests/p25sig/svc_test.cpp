// The supplementary services: which service the network allows, the dispatcher's pending service
// and its launch, the result reports to the requester, the call alert (sent and received), the
// emergency alarm with its talkgroup poll and link wait. The request queue runs for real; a CP
// task plays call control's transmitter and records every single block.
#include <cstring>
#include <map>
#include <vector>

#include "callctl/cp_tx.h"
#include "p25sig/requests/treq.h"
#include "p25sig/services/svc.h"
#include "p25sig/services/svc_alert.h"
#include "p25sig/services/svc_netset.h"
#include "p25sig/services/svc_query.h"
#include "p25sig/trunking/trunk_link.h"
#include "platform/kernel/kernel.h"
#include "tests/p25sig/p25sig_fixture.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"

namespace {

constexpr u32 OWN = 1001;
constexpr u32 OTHER = 2002;

std::vector<std::vector<u16>> g_sent;  // the single blocks call control was given
std::vector<std::vector<u8>> g_pers;   // the messages the PERS task received
std::vector<int> g_results;
std::map<std::pair<u32, u16>, u32> g_cfg;
u32 g_trunk = 1;
u16 g_talkgroup = 0;

void cp_handler(TaskMessage *m) {
    if (m->id != CP_MSG_TSBK_REQUEST) {
        return;
    }
    CpTsbkRequestMsg r{};
    std::memcpy(&r, m, sizeof r);
    g_sent.emplace_back(r.octets, r.octets + r.count);
    treq_post_tx_done(0);
}
void pers_handler(TaskMessage *m) {
    const u8 *b = reinterpret_cast<const u8 *>(m);
    g_pers.emplace_back(b, b + m->length);
}

u32 reader(u32 field, u16 instance) {
    auto it = g_cfg.find({field, instance});
    return it == g_cfg.end() ? 0 : it->second;
}
u32 trunk(void) { return g_trunk; }
u32 one(void) { return 1; }
u32 own(void) { return OWN; }
u16 talkgroup(void) { return g_talkgroup; }
void result(int r) { g_results.push_back(r); }

class SvcTest : public P25SigTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        sig_registry_reset_for_tests();
        cp_chanstate_reset();
        bind(TASK_CP, cp_handler);
        bind(TASK_PERS, pers_handler);
        g_sent.clear();
        g_pers.clear();
        g_results.clear();
        g_trunk = 1;
        g_talkgroup = 0;
        // Network 0, trunked, with every service this test uses enabled.
        g_cfg = {{{SVC_FIELD_NETWORK_TYPE, 0}, 3},   {{SVC_FIELD_CALL_ALERT, 0}, 1},
                 {{SVC_FIELD_EMERGENCY, 0}, 1},      {{SVC_FIELD_PAGE_RECEIVE, 0}, 1},
                 {{SVC_FIELD_STATUS, 0}, 1}};
        // Registered on the control channel: the queue sends at once.
        in_cp([] {
            sig_set_own_id(OWN);
            trunk_set_link_state(TRUNK_LINK_ON_CONTROL);
        });
        in_pers([] {
            treq_reset_for_tests();
            TreqAppOps o{};
            o.trunk_link_ready = trunk;
            o.use_assigned_id = one;
            o.working_unit_id = own;
            o.working_talkgroup = talkgroup;
            treq_set_app_ops(o);
            svc_reset_for_tests();
            svc_alert_reset_for_tests();
            svc_set_config_reader_for_tests(reader);
            uimsg_call_lock_reset();
            svc_register_all();
        });
    }
    void TearDown() override {
        in_pers([] {
            svc_alert_reset_for_tests();
            svc_status_query_reset_for_tests();
            svc_reset_for_tests();
            treq_reset_for_tests();
        });
        in_cp([] { trunk_link_reset_for_tests(); });
        P25SigTest::TearDown();
    }
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
    // A response (0x20 acknowledge, 0x27 deny) as the decoder leaves it.
    static SignallingMessage response(u32 key, u8 service, u32 source, u8 reason = 0) {
        SignallingMessage m{};
        m.key = key;
        m.address = OWN;
        SigResponse &r = m.payload.response;
        r.service_type = service;
        r.reason = reason;
        if (source != 0) {
            r.aiv = 1;
            r.additional_info = source;
            r.source_id = source;
            r.source = P25Address{source, 0, 0};
        }
        return m;
    }
    static void dispatch(const SignallingMessage &m) {
        in_cp([&m] { sig_dispatch_message(&m); });
        run();
    }
    static std::vector<std::vector<u8>> pers_with(MessageId id) {
        std::vector<std::vector<u8>> out;
        for (const auto &m : g_pers) {
            u16 v = 0;
            std::memcpy(&v, m.data() + 2, 2);
            if (v == id) {
                out.push_back(m);
            }
        }
        return out;
    }
    static u32 be32_at(const std::vector<u8> &m, u32 at) {
        return u32{m[at]} << 24 | u32{m[at + 1]} << 16 | u32{m[at + 2]} << 8 | m[at + 3];
    }
    static SvcAlertView alert_view() {
        SvcAlertView v{};
        in_pers([&v] { v = svc_alert_view(); });
        return v;
    }
};

// ---- enables ------------------------------------------------------------------------------------

TEST_F(SvcTest, AServiceFlagCountsByNetworkType) {
    struct Case {
        u32 type;
        u32 type2_services;  // field 0x1C815
        u32 enabled;
    };
    const Case cases[] = {{0, 0, 1}, {3, 0, 1}, {6, 0, 1}, {1, 0, 0}, {2, 0, 0}, {2, 1, 1}, {2, 2, 0},
                          {4, 0, 0}};
    for (const Case &c : cases) {
        g_cfg[{SVC_FIELD_NETWORK_TYPE, 0}] = c.type;
        g_cfg[{SVC_FIELD_TYPE2_SERVICES, 0}] = c.type2_services;
        u32 got = 9;
        in_pers([&got] { got = svc_net_flag_enabled(SVC_FIELD_CALL_ALERT); });
        EXPECT_EQ(got, c.enabled) << "type " << c.type << " 0x1C815 " << c.type2_services;
    }
    EXPECT_TRUE(evlog_test_seen(SVC_EVLOG_NET_TYPE));
    g_cfg[{SVC_FIELD_NETWORK_TYPE, 0}] = 3;
    g_cfg[{SVC_FIELD_CALL_ALERT, 0}] = 0;
    u32 got = 9;
    in_pers([&got] { got = svc_net_flag_enabled(SVC_FIELD_CALL_ALERT); });
    EXPECT_EQ(got, 0u);
}

void input_a(u8) {}
void input_b(u8) {}

TEST_F(SvcTest, TheAlertInputsAreKeptByThePersTaskWhenItRuns) {
    in_cp([] { svc_register_alert_inputs(input_b, input_a); });
    run();
    SvcAlertInputFn a = nullptr;
    SvcAlertInputFn b = nullptr;
    in_pers([&a, &b] {
        a = svc_alert_input_a();
        b = svc_alert_input_b();
    });
    EXPECT_EQ(a, &input_a);
    EXPECT_EQ(b, &input_b);
}

TEST_F(SvcTest, TheNetworkSettingFollowsTheNetworkLoadedLast) {
    g_cfg[{SVC_FIELD_NETWORK_SETTING, 2}] = 7;
    u32 got = 0;
    in_pers([&got] {
        svc_load_network_setting(2);
        got = svc_network_setting();
    });
    EXPECT_EQ(got, 7u);
    in_pers([&got] {
        svc_load_network_setting(3);  // the network does not hold the field
        got = svc_network_setting();
    });
    EXPECT_EQ(got, 0u);
}

TEST_F(SvcTest, TrunkedServicesNeedTheAssignedIdentity) {
    u32 with = 0, without = 0;
    in_pers([&] {
        with = svc_is_enabled(SVC_CALL_ALERT);
        TreqAppOps o = treq_app_ops();
        o.use_assigned_id = [] { return u32{0}; };
        treq_set_app_ops(o);
        without = svc_is_enabled(SVC_CALL_ALERT);
    });
    EXPECT_EQ(with, 1u);
    EXPECT_EQ(without, 0u);
}

TEST_F(SvcTest, CapabilitiesOfATrunkedNetwork) {
    g_cfg[{SVC_FIELD_MESSAGE, 0}] = 1;
    g_cfg[{SVC_FIELD_SYSTEM_KIND, 0}] = 3;
    u32 word = 0;
    in_pers([&word] { word = svc_capabilities(); });
    // Messages, status, call alert; bits 8 and 9 of a trunked network with its system kind 3; no
    // conventional acknowledgement, no tunnel (bit 12).
    EXPECT_EQ(word, 1u << 7 | 1u << 6 | 1u << 5 | 1u << 8 | 1u << 9 | 1u << 19);
    g_trunk = 0;
    in_pers([&word] { word = svc_capabilities(); });
    EXPECT_NE(word & 1u << 12, 0u);  // trunked services not usable
}

// ---- dispatcher and reports ---------------------------------------------------------------------

TEST_F(SvcTest, ACallAlertWithoutTargetWaitsForOneAndTheRadioItselfDoesNotStartIt) {
    in_pers([] { svc_dispatch(0, 5, 0, 0, 0, 0, 0, 4, 2); });
    EXPECT_EQ(svc_pending_view().kind, SVC_KIND_CALL_ALERT);
    in_pers([] { svc_select_target(OWN, 0, 0); });
    advance(100);
    EXPECT_EQ(svc_pending_view().kind, SVC_KIND_NONE);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_TRUE(pers_with(UIMSG_CALL_REQUEST).empty());

    in_pers([] { svc_dispatch(0, 5, 0, 0, 0, 0, 0, 4, 2); });
    in_pers([] { svc_select_target(OTHER, 0, 0); });
    advance(100);
    // The call is shown to the requester, then CALL_ALRT_REQ names the target and the own id.
    const auto shown = pers_with(UIMSG_CALL_REQUEST);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0][8], 4);
    EXPECT_EQ(shown[0][9], 2);
    EXPECT_EQ(be32_at(shown[0], 12 + UI_CALL_AT_TYPE), 5u);
    EXPECT_EQ(be32_at(shown[0], 12 + UI_CALL_AT_SECOND_ID), OTHER);
    EXPECT_EQ(be32_at(shown[0], 12 + UI_CALL_AT_FIRST_ID), OWN);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], (std::vector<u16>{0x80 | 0x1F, 0, 0, 0, 0x00, 0x07, 0xD2, 0x00, 0x03, 0xE9}));
}

TEST_F(SvcTest, ResultsReachTheRequesterAsCallEvents) {
    struct Case {
        int result;
        u8 sub;
        u32 kind;
        u32 code;
    };
    const Case cases[] = {{SVC_RESULT_OK, 2, 1, 10},        {SVC_RESULT_SENT, 2, 1, 10},
                          {SVC_RESULT_FAILED, 2, 1, 28},    {SVC_RESULT_UNAVAILABLE, 2, 7, 0},
                          {SVC_RESULT_DENIED, 2, 7, 25},    {SVC_RESULT_DENIED_2F, 2, 7, 25},
                          {SVC_RESULT_DENIED_2F, 7, 7, 28}, {SVC_RESULT_DENIED_BUSY, 2, 7, 30}};
    for (const Case &c : cases) {
        g_pers.clear();
        in_pers([&c] {
            uimsg_call_lock_reset();
            svc_ui_call_request(5, nullptr, OTHER, 4, c.sub);
            svc_report_result(c.result);
        });
        const auto events = pers_with(UIMSG_CALL_EVENT);
        ASSERT_EQ(events.size(), 2u) << c.result;  // {3, 0} with the call request, then the result
        EXPECT_EQ(be32_at(events[1], 12), c.kind) << c.result;
        EXPECT_EQ(be32_at(events[1], 16), c.code) << c.result;
        EXPECT_EQ(events[1][9], c.sub);
        EXPECT_EQ(svc_pending_view().requester_in_progress, 0);
    }
}

TEST_F(SvcTest, AnotherRequesterIsRefusedWhileACallIsShown) {
    u32 first = 0, second = 0, stop = 0;
    in_pers([&] {
        first = svc_ui_call_request(5, nullptr, OTHER, 4, 2);
        uimsg_call_lock_reset();  // even with the lock free the first requester holds the display
        second = svc_ui_call_request(5, nullptr, OTHER, 5, 3);
        stop = svc_ui_call_request(14, nullptr, OTHER, 5, 3);
    });
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(stop, 1u);
}

TEST_F(SvcTest, StopAllReportsItsFlagInverted) {
    in_pers([] { svc_stop_all(0); });
    const auto events = pers_with(UIMSG_CALL_EVENT);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(be32_at(events[0], 12), 1u);
    EXPECT_EQ(be32_at(events[0], 16), 27u);
    EXPECT_EQ(be32_at(events[0], 20), 1u);
}

// ---- call alert ---------------------------------------------------------------------------------

TEST_F(SvcTest, APageDisabledAnswersTwoAndSendsNothing) {
    g_cfg[{SVC_FIELD_CALL_ALERT, 0}] = 0;
    in_pers([] { svc_send_page(P25Address{OTHER, 0, 0}, result); });
    advance(100);
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_UNAVAILABLE}));
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(SvcTest, APageAcknowledgedGetsOneResultEvenWhenTheQueueGivesItUpLater) {
    in_pers([] { svc_send_page(P25Address{OTHER, 0, 0}, result); });
    advance(100);
    ASSERT_EQ(g_sent.size(), 1u);
    dispatch(response(0x20, 0x1F, OTHER));
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_OK}));
    EXPECT_NE(alert_view().page_sequence, 0u);  // queued until the relay is seen
    advance(60'000);  // the queue repeats the page and gives it up
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_OK}));
}

TEST_F(SvcTest, PageAnswersByWhomTheyName) {
    struct Case {
        u32 key;
        u32 source;
        u8 reason;
        std::vector<int> results;
    };
    const Case cases[] = {
        {0x20, 3003, 0, {}},                              // names another unit: ignored
        {0x20, 0, 0, {SVC_RESULT_OK}},                    // names no unit
        {0x27, OTHER, 0x25, {SVC_RESULT_DENIED_BUSY}},
        {0x27, OTHER, 0x27, {SVC_RESULT_DENIED_BUSY}},
        {0x27, OTHER, 0x2F, {SVC_RESULT_DENIED}},
        {0x27, 0, 0x30, {SVC_RESULT_DENIED}},             // no additional information
    };
    for (const Case &c : cases) {
        g_results.clear();
        in_pers([&c] {
            svc_send_page(P25Address{OTHER, 0, 0}, result);
            const SignallingMessage m = response(c.key, 0x1F, c.source, c.reason);
            svc_page_on_answer(&m);
            svc_page_done();
        });
        EXPECT_EQ(g_results, c.results) << c.key << " " << c.source;
    }
}

TEST_F(SvcTest, APageToThisRadioIsReportedAndAcknowledged) {
    SignallingMessage m{};
    m.key = 0x1F;
    m.address = OWN;
    m.payload.unit_service.source_id = OTHER;
    m.payload.unit_service.source = P25Address{OTHER, 0, 0};
    dispatch(m);
    advance(100);
    // ACK_RSP_U for service 0x1F: in trunked operation the target (the caller), then the own id.
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], (std::vector<u16>{0x80 | 0x20, 0, 0x1F, 0, 0x00, 0x07, 0xD2, 0x00, 0x03, 0xE9}));
    const auto record = pers_with(SVC_MSG_PAGE_RECEIVED);
    ASSERT_EQ(record.size(), 1u);
    ASSERT_EQ(record[0].size(), SVC_PAGE_RECORD_BYTES);
    EXPECT_EQ(be32_at(record[0], 8), 4u);
    EXPECT_EQ(be32_at(record[0], 12), 6u);

    // Not while the service is off on the network.
    g_sent.clear();
    g_cfg[{SVC_FIELD_PAGE_RECEIVE, 0}] = 0;
    dispatch(m);
    advance(100);
    EXPECT_TRUE(g_sent.empty());
}

// ---- emergency alarm ----------------------------------------------------------------------------

TEST_F(SvcTest, AnAlarmWithoutATalkgroupDecidesAfterSixHundredMilliseconds) {
    in_pers([] { svc_send_callalert(1, 0, result); });
    advance(500);
    EXPECT_TRUE(g_results.empty());
    EXPECT_EQ(alert_view().alarm_polling, 1);
    advance(200);
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_FAILED}));
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(SvcTest, AnAlarmOnTheControlChannelRepeatsUntilAcknowledgedAndAnswersOnce) {
    g_talkgroup = 1;
    in_pers([] { svc_send_callalert(1, 0, result); });
    advance(3000);  // the talkgroup is in use and the radio is on the control channel
    ASSERT_GE(g_sent.size(), 2u);  // repeated while unanswered
    EXPECT_EQ(g_sent[0], (std::vector<u16>{0x80 | 0x27, 0, 0, 0, 0, 0, 1, 0x00, 0x03, 0xE9}));
    dispatch(response(0x20, 0x27, 0));
    const size_t sent = g_sent.size();
    advance(60'000);
    EXPECT_EQ(g_sent.size(), sent);  // withdrawn
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_OK}));
}

TEST_F(SvcTest, TheLinkWaitJudgesReports) {
    struct Case {
        u32 mode;
        LinkReport report;
        std::vector<u32> reached;
    };
    const Case cases[] = {
        {0, {1, 2, 0, 0}, {1}},
        {0, {1, 4, 0, 1}, {}},
        {0, {1, 4, 2, 0}, {1}},  // another channel type
        {1, {1, 4, 0, 1}, {1}},
        {1, {1, 3, 1, 1}, {1}},
        {1, {1, 4, 0, 2}, {}},
        {2, {1, 1, 0, 0}, {1}},
        {0, {0, 0, 0, 0}, {}},  // the link unknown: the wait goes on
    };
    static std::vector<u32> reached;
    in_cp([] { trunk_set_link_state(TRUNK_LINK_UNKNOWN); });  // only the reports below count
    for (const Case &c : cases) {
        reached.clear();
        in_pers([&c] {
            svc_linkwait_start(c.mode, 1000, [](u32 r) { reached.push_back(r); });
        });
        svc_linkwait_forward(&c.report);
        run();
        EXPECT_EQ(reached, c.reached) << c.mode << " " << c.report.link_state;
        in_pers([] { svc_linkwait_cancel(); });
    }
}

TEST_F(SvcTest, AnUnknownLinkKeepsTheAlarmWaitingToItsTimeOut) {
    g_talkgroup = 1;
    in_cp([] { trunk_set_link_state(TRUNK_LINK_UNKNOWN); });
    in_pers([] { svc_send_callalert(1, 0, result); });
    advance(150);
    const LinkReport unknown{0, 0, 0, 0};
    svc_linkwait_forward(&unknown);
    advance(SVC_ALARM_LINK_WAIT_MS - 1000);
    EXPECT_TRUE(g_results.empty());
    EXPECT_TRUE(g_sent.empty());
    advance(2000);
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_UNAVAILABLE}));
    EXPECT_TRUE(g_sent.empty());
}

// The status query is a mode-1 link wait limited to its time; its answer always arrives later,
// in the PERS task, and at most once.
TEST_F(SvcTest, TheStatusQueryAnswersOnceAfterTheStart) {
    static std::vector<u8> answers;
    answers.clear();
    const SvcQueryCallback note = [](u8 r) { answers.push_back(r); };
    in_cp([] { trunk_set_link_state(TRUNK_LINK_UNKNOWN); });
    // On a traffic channel of a group call: reached.
    in_pers([note] {
        svc_status_query_start(1, 600, note);
        EXPECT_TRUE(answers.empty());
    });
    const LinkReport traffic{1, 4, 0, 1};
    svc_linkwait_forward(&traffic);
    run();
    EXPECT_EQ(answers, (std::vector<u8>{1}));
    // Nothing acceptable within 600 ms: 0, once.
    answers.clear();
    in_pers([note] { svc_status_query_start(1, 600, note); });
    advance(590);
    EXPECT_TRUE(answers.empty());
    advance(30);
    EXPECT_EQ(answers, (std::vector<u8>{0}));
    advance(1000);
    EXPECT_EQ(answers, (std::vector<u8>{0}));
    // Trunked services not usable: reached, yet not inside the start.
    answers.clear();
    g_trunk = 0;
    in_pers([note] {
        svc_status_query_start(1, 600, note);
        EXPECT_TRUE(answers.empty());
    });
    run();
    EXPECT_EQ(answers, (std::vector<u8>{1}));
}

TEST_F(SvcTest, AWithdrawnQueryIsNotAnsweredAndFreesTheLinkWait) {
    static std::vector<u8> answers;
    answers.clear();
    const SvcQueryCallback note = [](u8 r) { answers.push_back(r); };
    in_cp([] { trunk_set_link_state(TRUNK_LINK_UNKNOWN); });
    in_pers([note] {
        svc_status_query_start(1, 600, note);
        svc_status_query_cancel([](u8) {});  // another callback withdraws nothing
        EXPECT_EQ(svc_linkwait_active(), 1u);
        svc_status_query_cancel(note);
        EXPECT_EQ(svc_linkwait_active(), 0u);
    });
    advance(1000);
    EXPECT_TRUE(answers.empty());
    // Withdrawn after the answer was posted, before it ran: not delivered either.
    g_trunk = 0;
    in_pers([note] {
        svc_status_query_start(1, 600, note);
        svc_status_query_cancel(note);
    });
    run();
    EXPECT_TRUE(answers.empty());
}

// The link wait is single: while the emergency alarm waits for the control channel, a query is
// answered 0 instead of starting a second wait (which is fatal), and the alarm's wait goes on.
TEST_F(SvcTest, AQueryDuringTheAlarmsLinkWaitIsAnsweredNotReached) {
    static std::vector<u8> answers;
    answers.clear();
    g_talkgroup = 1;
    in_cp([] { trunk_set_link_state(TRUNK_LINK_UNKNOWN); });
    in_pers([] { svc_send_callalert(1, 0, result); });
    advance(150);
    in_pers([] { EXPECT_EQ(svc_linkwait_active(), 1u); });
    in_pers([] { svc_status_query_start(1, 600, [](u8 r) { answers.push_back(r); }); });
    run();
    EXPECT_EQ(answers, (std::vector<u8>{0}));
    in_pers([] { EXPECT_EQ(svc_linkwait_active(), 1u); });
    EXPECT_TRUE(g_results.empty());
}

// A new query replaces a running one: only the newer client hears an answer.
TEST_F(SvcTest, ANewQueryReplacesTheRunningOne) {
    static std::vector<int> answers;
    answers.clear();
    in_cp([] { trunk_set_link_state(TRUNK_LINK_UNKNOWN); });
    in_pers([] {
        svc_status_query_start(1, 600, [](u8 r) { answers.push_back(100 + r); });
        svc_status_query_start(1, 600, [](u8 r) { answers.push_back(200 + r); });
    });
    advance(700);
    EXPECT_EQ(answers, (std::vector<int>{200}));
}

}  // namespace
