// The unit-to-unit call machine of the PERS task on a registered trunked radio: the targets it
// refuses, the outgoing request and its grant (trunking has no channel service here and refuses
// the traffic channel, which clears the call down), the network's deny and queue answers, the
// request's time-out, and the incoming call from the answer request through alerting to the
// user's answer or refusal. The traffic channel itself is shown by the booted scenario tests.
#include <cstring>
#include <vector>

#include "callctl/chan_ctx.h"
#include "net/dsvc_access.h"
#include "p25sig/requests/treq.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/byteorder.h"
#include "services/p25app_data.h"
#include "services/p25app_reg.h"
#include "services/p25app_slots.h"
#include "services/p25app_ucall.h"
#include "storage/config_db.h"
#include "tests/services/call_events.h"
#include "tests/services/trunked_radio_fixture.h"
#include "ui/engine/uimsg_send.h"

namespace {

constexpr u32 kPeer = 0x004321;



using Sent = SentRequest;

class P25AppUcallTest : public TrunkedRadioTest {
  protected:
    void SetUp() override {
        g_events.clear();
        set_up_registered(keep_call_events, [] { uimsg_call_lock_reset(); });
        in_pers([] {
            // Answer mode 0, the network flag set (a trunked request goes out at once), no
            // call-end hold.
            p25app_ucall_set_config_for_tests(0, 1, 0, 0);
            p25app_slots_start(nullptr);
            for (u32 t = 0; t < P25_SLOTS; ++t) {
                p25app_slot_create(t);
            }
        });
        g_events.clear();
    }
    void TearDown() override { tear_down_registered(p25app_ucall_reset_for_tests); }
    static u32 state() {
        u32 s = 99;
        in_pers([&s] { s = p25app_ucall_state(); });
        return s;
    }
    static u32 entered(u32 s) {
        u32 n = 0;
        in_pers([&n, s] { n = p25app_ucall_entered(s); });
        return n;
    }
    static void call(u32 unit) {
        in_pers([unit] {
            P25CallRecord r{};
            r.first = unit;
            p25app_slot_request(P25_SLOT_UNIT, &r, 0);
        });
    }
    static SignallingMessage unit_message(u32 key, u32 address, u32 source) {
        SignallingMessage m{};
        m.key = key;
        m.address = address;
        SigUnitGrant &u = m.payload.unit_grant;
        u.source_id = source;
        u.source = {source, kSys, kWacn};
        u.target = {address, kSys, kWacn};
        u.channel_t = u.channel_r = {1, 0x015};
        return m;
    }
    static SignallingMessage response(u32 key, u8 service, u8 reason) {
        SignallingMessage m{};
        m.key = key;
        m.address = kOwn;
        m.payload.response.service_type = service;
        m.payload.response.reason = reason;
        return m;
    }
    // The outgoing call up to its request: CALL_START, then CALL_REQUESTED with UU_V_REQ queued.
    static void to_requested(void) {
        call(kPeer);
        ASSERT_EQ(state(), UCALL_CALL_REQUESTED);
        Sent s{};
        ASSERT_TRUE(take_request(&s));
        EXPECT_EQ(s.opcode, 0x04u);
        ASSERT_GE(s.octets.size(), 10u);
        EXPECT_EQ(u32{s.octets[4]} << 16 | u32{s.octets[5]} << 8 | s.octets[6], kPeer);
        EXPECT_EQ(u32{s.octets[7]} << 16 | u32{s.octets[8]} << 8 | s.octets[9], kOwn);
    }
};

TEST_F(P25AppUcallTest, TargetsOfUnitZeroAllUnitsOrTheRadioItselfAreRefusedWithoutAnEvent) {
    for (u32 unit : {0u, 0xFFFFFFu, kOwn}) {
        SCOPED_TRACE(unit);
        u32 started = 9;
        in_pers([&started, unit] {
            P25CallRecord r{};
            r.first = unit;
            started = p25app_ucall_set_target(&r);
        });
        EXPECT_EQ(started, 0u);
        EXPECT_EQ(state(), UCALL_IDLE);
        EXPECT_EQ(entered(UCALL_CALL_START), 0u);
    }
}

TEST_F(P25AppUcallTest, TheOwnRequestIsGrantedAndClearedDownWhenTrunkingRefusesTheChannel) {
    to_requested();
    EXPECT_EQ(g_events.front(), (CallEvent{3, 40}));
    // A grant between two other units is not this call's.
    dispatch(unit_message(0x04, 0x777777, 0x666666));
    EXPECT_EQ(state(), UCALL_CALL_REQUESTED);
    // The grant of the own request (the radio is the source).
    dispatch(unit_message(0x04, kPeer, kOwn));
    EXPECT_EQ(entered(UCALL_CHANNEL_ASSIGNED), 1u);
    // Trunking refused the channel: ended, cleared down with a cancel-service request, released.
    EXPECT_EQ(entered(UCALL_ENDED), 1u);
    EXPECT_EQ(entered(UCALL_CLEAR_DOWN), 1u);
    u32 reason = 9;
    in_pers([&reason] { reason = p25app_ucall_end_reason(); });
    EXPECT_EQ(reason, 2u);
}

TEST_F(P25AppUcallTest, DenyAnswersLeadToDeniedOrRefusedByReasonAndState) {
    const struct {
        bool repeat;  // from REQUEST_REPEAT (after a cancel's answer) instead of CALL_REQUESTED
        u8 reason;
        u32 reached;
        CallEvent shown;
    } cases[] = {
        {false, 0x55, UCALL_DENIED, {7, 25}},
        {false, 0x20, UCALL_DENIED, {7, 21}},
        {true, 0x5F, UCALL_REQUEST_REFUSED, {0, 0}},
        {true, 0x20, UCALL_DENIED, {7, 21}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        to_requested();
        if (c.repeat) {
            in_pers([] { p25app_ucall_set_state_for_tests(UCALL_REQUEST_REPEAT); });
        }
        g_events.clear();
        dispatch(response(0x27, 0x04, c.reason));
        EXPECT_EQ(entered(c.reached), 1u);
        if (c.shown.kind != 0) {
            ASSERT_FALSE(g_events.empty());
            EXPECT_EQ(g_events.front(), c.shown);
        }
        in_pers([] {
            p25app_ucall_reset_for_tests();
            p25app_slots_reset_for_tests();
            dsvc_reset_for_tests();
            treq_reset_for_tests();
            uimsg_call_lock_reset();
            p25app_ucall_set_config_for_tests(0, 1, 0, 0);
            p25app_slots_start(nullptr);
            for (u32 t = 0; t < P25_SLOTS; ++t) {
                p25app_slot_create(t);
            }
        });
    }
}

TEST_F(P25AppUcallTest, ARequestWithoutAnswerTimesOutAndShowsReason3) {
    to_requested();
    // A queued answer with reason 0x40 shows (1, 2) and waits 10 s more.
    g_events.clear();
    dispatch(response(0x21, 0x04, 0x40));
    EXPECT_EQ(g_events, (std::vector<CallEvent>{{1, 2}}));
    advance(9990);
    EXPECT_EQ(state(), UCALL_CALL_REQUESTED);
    g_events.clear();
    advance(20);
    EXPECT_EQ(entered(UCALL_FAILED), 1u);
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events.front(), (CallEvent{7, 26}));
}

TEST_F(P25AppUcallTest, AnAnswerRequestAlertsAndTheUsersAnswerProceeds) {
    // For another unit: dropped without an event.
    dispatch(unit_message(0x05, 0x777777, kPeer));
    EXPECT_EQ(state(), UCALL_IDLE);
    dispatch(unit_message(0x05, kOwn, kPeer));
    // The slot asked for access for the network's call and started it: alerting, with the wait
    // answer (0x22) to the site.
    EXPECT_EQ(state(), UCALL_ALERTING);
    P25Address peer{};
    in_pers([&peer] { peer = p25app_ucall_peer(); });
    EXPECT_EQ(peer.unit_id, kPeer);
    Sent s{};
    ASSERT_TRUE(take_request(&s));
    EXPECT_EQ(s.opcode, 0x05u);
    EXPECT_EQ(s.octets[3], UCALL_ANS_WAIT);
    EXPECT_EQ(u32{s.octets[4]} << 16 | u32{s.octets[5]} << 8 | s.octets[6], kPeer);
    in_pers([] { p25app_ucall_accept(); });
    EXPECT_EQ(state(), UCALL_ANSWERING);
    ASSERT_TRUE(take_request(&s));
    EXPECT_EQ(s.octets[3], UCALL_ANS_PROCEED);
    // The grant of the answered call.
    dispatch(unit_message(0x04, kOwn, kPeer));
    EXPECT_EQ(entered(UCALL_CHANNEL_ASSIGNED), 1u);
}

TEST_F(P25AppUcallTest, RefusingAnAlertingCallSendsTheDenyAnswer) {
    dispatch(unit_message(0x05, kOwn, kPeer));
    ASSERT_EQ(state(), UCALL_ALERTING);
    Sent s{};
    ASSERT_TRUE(take_request(&s));
    g_events.clear();
    in_pers([] { p25app_ucall_end(1); });
    EXPECT_EQ(state(), UCALL_ANSWER_DENY);
    ASSERT_TRUE(take_request(&s));
    EXPECT_EQ(s.opcode, 0x05u);
    EXPECT_EQ(s.octets[3], UCALL_ANS_REFUSE);
    // Its answer's time passes: cleared down.
    advance(4010);
    EXPECT_EQ(entered(UCALL_CLEAR_DOWN), 1u);
}

TEST_F(P25AppUcallTest, AGrantForAnotherPeerDuringACallIsDroppedAndWhileIdleStartsOne) {
    to_requested();
    dispatch(unit_message(0x04, 0x555555, kOwn));
    EXPECT_EQ(state(), UCALL_CALL_REQUESTED);
    in_pers([] {
        p25app_ucall_reset_for_tests();
        p25app_slots_reset_for_tests();
        dsvc_reset_for_tests();
        p25app_ucall_set_config_for_tests(0, 1, 0, 0);
        p25app_slots_start(nullptr);
        p25app_slot_create(P25_SLOT_UNIT);
    });
    dispatch(unit_message(0x04, kOwn, 0x555555));
    EXPECT_EQ(entered(UCALL_GRANT_RECEIVED), 1u);
}

TEST_F(P25AppUcallTest, OnAConventionalNetworkTheRequestGoesStraightToTheActiveCall) {
    in_pers([] {
        RegistrationRecord r{};
        p25app_post_registration(r);  // no assigned identity
    });
    in_cp([] { cp_chanstate_modify()->network_type = 1; });
    call(kPeer);
    ASSERT_EQ(state(), UCALL_CALL_START);
    // A client (the push-to-talk session) is present: requested, and active at once.
    in_pers([] { p25app_ucall_event(UCALL_EV_CLIENTS); });
    EXPECT_EQ(entered(UCALL_CALL_REQUESTED), 1u);
    EXPECT_EQ(entered(UCALL_CALL_ACTIVE), 1u);
    Sent s{};
    EXPECT_FALSE(take_request(&s));  // nothing on the air
}

}  // namespace
