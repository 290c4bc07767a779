// The trunked group call machine of the PERS task on a registered and affiliated radio: which
// grants it follows and joins (the traffic request goes to trunking, which has no channel service
// here and refuses), the own call's request and its grant, and the network's queue and deny
// answers to the request. The traffic channel itself is shown by the booted trunked call test.
#include <vector>

#include "callctl/chan_ctx.h"
#include "net/dsvc_access.h"
#include "p25sig/requests/cansvc.h"
#include "p25sig/requests/treq.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/byteorder.h"
#include "services/ids_group.h"
#include "services/ids_names.h"
#include "services/p25app_data.h"
#include "services/p25app_gcall.h"
#include "services/p25app_reg.h"
#include "services/p25app_regroup.h"
#include "services/p25app_slots.h"
#include "storage/config_db.h"
#include "tests/services/call_events.h"
#include "tests/services/trunked_radio_fixture.h"
#include "ui/engine/ui_call_record.h"

namespace {

constexpr u16 kGroup = 1;

std::vector<DsvcServiceResult> g_results;

// The call records (0x1C13) posted to the user interface: the flags word and the incoming word.
struct PostedRecord {
    u32 flags;
    u32 incoming;
};
std::vector<PostedRecord> g_records;

void keep_events_and_records(TaskMessage *m) {
    keep_call_events(m);
    if (m->id == 0x1C13) {
        const u8 *b = reinterpret_cast<const u8 *>(m);
        g_records.push_back({be32_get(b + 12 + UI_CALL_AT_FLAGS), be32_get(b + 12 + UI_CALL_AT_INCOMING)});
    }
}

void completion(const DsvcServiceResult *r) { g_results.push_back(*r); }

class P25AppGcallTest : public TrunkedRadioTest {
  protected:
    void SetUp() override {
        g_events.clear();
        g_results.clear();
        g_records.clear();
        set_up_registered(keep_events_and_records, [] { ids_group_reset_for_tests(); });
        in_pers([] {
            ids_on_link_report({1, TRUNK_LINK_ON_CONTROL});
            ids_select_group_now({kGroup, kSys, kWacn});
            p25app_post_affiliation({kGroup, 0, {kGroup, kSys, kWacn}});
        });
        in_pers([] {
            p25app_slots_start(nullptr);
            for (u32 t = 0; t < P25_SLOTS; ++t) {
                p25app_slot_create(t);
            }
        });
    }
    void TearDown() override { tear_down_registered(p25app_gcall_reset_for_tests); }
    static u32 state() {
        u32 s = 99;
        in_pers([&s] { s = p25app_gcall_state(); });
        return s;
    }
    static u32 entered(u32 s) {
        u32 n = 0;
        in_pers([&n, s] { n = p25app_gcall_entered(s); });
        return n;
    }
    static GcallGrant grant() {
        GcallGrant gr{};
        in_pers([&gr] { gr = p25app_gcall_grant(); });
        return gr;
    }
    static SignallingMessage grant_msg(u32 key, u16 group, u16 channel, u32 source) {
        SignallingMessage m{};
        m.key = key;
        m.address = source;
        SigGroupGrant &g = m.payload.group_grant;
        g.source_id = source;
        g.group = group;
        g.channel_t = g.channel_r = {static_cast<u8>(channel >> 12), static_cast<u16>(channel & 0xFFF)};
        return m;
    }
};

TEST_F(P25AppGcallTest, AGrantForTheAffiliatedGroupIsJoinedAndOthersAreNotFollowed) {
    // A grant for a talkgroup the radio does not follow, and one for talkgroup 0: nothing.
    dispatch(grant_msg(0x00, 9, 0x1015, 0x7001));
    dispatch(grant_msg(0x00, 0, 0x1015, 0x7001));
    EXPECT_EQ(state(), GCALL_IDLE);
    EXPECT_EQ(entered(GCALL_PREPARING), 0u);
    // The affiliated group: prepared, access won, joining with a traffic request to trunking
    // (whose tuning has no channel service here: refused, the machine is idle again).
    dispatch(grant_msg(0x00, kGroup, 0x1015, 0x7001));
    EXPECT_EQ(entered(GCALL_PREPARING), 1u);
    EXPECT_EQ(entered(GCALL_JOINING), 1u);
    EXPECT_EQ(state(), GCALL_IDLE);
    u32 slot = 99;
    in_pers([&slot] { slot = p25app_slot_state(P25_SLOT_GROUP); });
    EXPECT_EQ(slot, P25_SLOT_IDLE);
}

TEST_F(P25AppGcallTest, OfTwoGrantsInAnUpdateTheFollowedOneWins) {
    SignallingMessage m = grant_msg(0x02, 9, 0x1011, 0);
    m.payload.group_grant.group2 = kGroup;
    m.payload.group_grant.channel2_t = m.payload.group_grant.channel2_r = {1, 0x22};
    m.payload.group_grant.two_grants = 1;
    dispatch(m);
    EXPECT_EQ(entered(GCALL_JOINING), 1u);
}

TEST_F(P25AppGcallTest, TheOwnRequestGoesOutAndItsGrantRequestsTheTrafficChannel) {
    // A requester of a group call (service type 0) reaches the slot, which hands it to the machine:
    // affiliated with the selected group, it requests (GRP_V_REQ in the request queue).
    in_pers([] {
        const DsvcServiceRequest r{completion, 0, 0};
        dsvc_post_service_request(&r);
    });
    ASSERT_EQ(state(), GCALL_REQUESTING);
    OutboundRequest head{};
    bool queued = false;
    in_pers([&] { queued = treq_head_request_for_tests(&head); });
    ASSERT_TRUE(queued);
    u32 pending = 0;
    in_pers([&pending] { pending = p25app_gcall_pending_request(); });
    EXPECT_NE(pending, 0u);
    // The grant names the radio as source: channel requested, the call talkgroup is the grant's.
    // (A grant for another talkgroup from another unit does not end the wait.)
    dispatch(grant_msg(0x00, 9, 0x1017, 0x7001));
    EXPECT_EQ(state(), GCALL_REQUESTING);
    dispatch(grant_msg(0x00, kGroup, 0x1016, kOwn));
    EXPECT_EQ(entered(GCALL_CHANNEL_REQUESTED), 1u);
    in_pers([&pending] { pending = p25app_gcall_pending_request(); });
    EXPECT_EQ(pending, 0u);  // abandoned: the grant answered it
}

TEST_F(P25AppGcallTest, ARequestForARegroupedTalkgroupGoesThroughTheRegroupTableAndIsAwaited) {
    // The selected group is a member of a group regroup: its request is the regroup table's, and
    // its sequence is the one the machine waits for (an answer to it ends the wait).
    in_pers([] {
        const u16 member = kGroup;
        p25app_regroup_update(0x0200, P25APP_REGROUP_GROUP, 12, 1, &member);
    });
    in_pers([] {
        const DsvcServiceRequest r{completion, 0, 0};
        dsvc_post_service_request(&r);
    });
    ASSERT_EQ(state(), GCALL_REQUESTING);
    u32 pending = 0;
    in_pers([&pending] { pending = p25app_gcall_pending_request(); });
    EXPECT_NE(pending, 0u);
    in_pers([] { p25app_regroup_reset_for_tests(); });
}

TEST_F(P25AppGcallTest, QueueAndDenyAnswersToTheRequest) {
    struct Case {
        u32 key;
        u8 reason;
        u32 state_after;
        u32 client_code;
    } cases[] = {
        {0x21, 0x30, GCALL_HANG, GCALL_CLIENT_DENIED},
        {0x21, 0x40, GCALL_QUEUED, GCALL_CLIENT_QUEUED},
        {0x27, 0x55, GCALL_HANG, GCALL_CLIENT_REFUSED},
        {0x27, 0x60, GCALL_IDLE, GCALL_CLIENT_DENIED},
        {0x27, 0x10, GCALL_HANG, GCALL_CLIENT_DENIED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        in_pers([] { p25app_gcall_set_state(GCALL_IDLE); });
        g_results.clear();
        in_pers([] {
            const DsvcServiceRequest r{completion, 0, 0};
            dsvc_post_service_request(&r);
        });
        ASSERT_EQ(state(), GCALL_REQUESTING);
        SignallingMessage m{};
        m.key = c.key;
        m.address = kOwn;
        m.payload.response.service_type = 0x00;
        m.payload.response.reason = c.reason;
        // An answer for another unit is not the radio's.
        SignallingMessage other = m;
        other.address = kOwn + 1;
        dispatch(other);
        EXPECT_EQ(state(), GCALL_REQUESTING);
        dispatch(m);
        EXPECT_EQ(entered(c.state_after), c.state_after == GCALL_IDLE ? 2u : 1u);
        ASSERT_FALSE(g_results.empty());
        EXPECT_EQ(g_results.front().status, c.client_code);
        in_pers([] { dsvc_reset_for_tests(); p25app_slots_reset_for_tests(); p25app_gcall_reset_for_tests(); });
        in_cp([] { trunk_listeners_init(); });
        in_pers([] {
            p25app_slots_start(nullptr);
            for (u32 t = 0; t < P25_SLOTS; ++t) {
                p25app_slot_create(t);
            }
        });
    }
}

}  // namespace

namespace {

// A queued request (QUE_RSP) that nobody waits for any more is cancelled (service type 0 in the
// talkgroup form, unconfirmed as for a request the network has not granted yet): when its only
// requester lets go, and when the slot ends the call.
TEST_F(P25AppGcallTest, AQueuedRequestNobodyWaitsForIsCancelled) {
    for (const bool by_slot_end : {false, true}) {
        SCOPED_TRACE(by_slot_end ? "slot end" : "requester let go");
        in_pers([] {
            const DsvcServiceRequest r{completion, 0, 0};
            dsvc_post_service_request(&r);
        });
        ASSERT_EQ(state(), GCALL_REQUESTING);
        SignallingMessage m{};
        m.key = 0x21;
        m.address = kOwn;
        m.payload.response.service_type = 0x00;
        m.payload.response.reason = 0x40;
        dispatch(m);
        ASSERT_EQ(state(), GCALL_QUEUED);
        // Call control's report of the request's block (it has no transmitter here) lets the
        // queue drop the answered request.
        treq_post_tx_done(0);
        in_cp([] { cansvc_reset_for_tests(); });
        if (by_slot_end) {
            in_pers([] { p25app_gcall_end(0); });
        } else {
            in_pers([] {
                const u32 type = 0;
                dsvc_post_service_end(&type);
            });
        }
        EXPECT_EQ(entered(GCALL_CANCELLING), 1u);
        OutboundRequest head{};
        bool queued = false;
        in_pers([&] { queued = treq_head_request_for_tests(&head); });
        ASSERT_TRUE(queued) << "the cancel request";
        EXPECT_EQ(head.payload[0] & 0x3F, 0x23);
        EXPECT_EQ(head.payload[2] & 0x3F, 0x00) << "service type: group voice";
        EXPECT_EQ(head.await_answer, 0u) << "unconfirmed";
        in_pers([] { dsvc_reset_for_tests(); p25app_slots_reset_for_tests(); p25app_gcall_reset_for_tests(); treq_reset_for_tests(); });
        in_cp([] { trunk_listeners_init(); cansvc_reset_for_tests(); });
        in_pers([] {
            p25app_slots_start(nullptr);
            for (u32 t = 0; t < P25_SLOTS; ++t) {
                p25app_slot_create(t);
            }
        });
    }
}

}  // namespace

// With the call's view shown, the talking unit named on the channel posts the call's record. A
// received call is already under way then: its record is marked as going on, so that the panel
// does not hold it as an offered call; the call after an emergency call is left offered.
TEST_F(P25AppGcallTest, TheRecordOfAReceivedCallIsMarkedAsGoingOnUnlessAnEmergencyCallCameBefore) {
    const auto talker = [](u8 emergency) {
        in_pers([] { ids_set_history_shown(1); });  // a new view: the next talker is posted again
        in_pers([] {});
        SignallingMessage m{};
        m.key = 0x43;
        m.payload.lc.group = kGroup;
        m.payload.lc.source_id = 0x7001;
        m.payload.lc.emergency = emergency;
        dispatch(m);
        in_pers([] {});
    };
    talker(0);
    talker(1);
    talker(0);
    talker(0);
    ASSERT_EQ(g_records.size(), 4u);
    const u32 want[] = {UI_CALL_FLAG_GOES_ON, UI_CALL_FLAG_GOES_ON | UI_CALL_FLAG_EMERGENCY, 0,
                        UI_CALL_FLAG_GOES_ON};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(g_records[i].flags, want[i]) << i;
        EXPECT_EQ(g_records[i].incoming, 1u) << i;
    }
}
