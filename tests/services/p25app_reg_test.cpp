// The registration and affiliation records of the PERS task: what the listeners are told, what the
// getters answer from any task, the release handshake before a channel change, the published
// registration status, and the limits of the listener table.
#include <functional>
#include <vector>

#include "callctl/chan_change.h"
#include "callctl/chan_ctx.h"
#include "platform/byteorder.h"
#include "services/ids_group.h"
#include "services/p25app_reg.h"
#include "tests/runtime/fatal_text.h"
#include "tests/runtime/task_fixture.h"

namespace {

std::vector<u32> g_reg_events;
std::vector<u32> g_aff_events;
u32 g_release_asked;
void on_reg(u32 event, u32) { g_reg_events.push_back(event); }
void on_aff(u32 event) { g_aff_events.push_back(event); }
void on_release() { ++g_release_asked; }
const RegistrationListener kListener{on_reg, on_aff, nullptr};
const RegistrationListener kReleasing{nullptr, nullptr, on_release};

// The registration status reports (0x1C82) the PERS task was sent: {kind, talkgroup}.
struct StatusReport {
    u32 kind;
    u16 talkgroup;
};
std::vector<StatusReport> g_reports;

constexpr P25Address OWN{0x001234, 0x2A3, 0xBEE00};
constexpr P25GroupAddress GROUP{0x0101, 0x2A3, 0xBEE00};

RegistrationRecord record(u32 assigned) {
    RegistrationRecord r{};
    r.status = 0x101;
    r.registration_word = 1;
    r.system_id = OWN.system_id;
    r.wacn = OWN.wacn;
    r.assigned_unit_id = assigned;
    r.unit_address = OWN;
    r.network_index = 2;
    return r;
}

class P25AppRegTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_CP, [](TaskMessage *) {});
        bind(TASK_PERS, [](TaskMessage *m) {
            if (m->id == 0x1C82) {
                const u8 *b = reinterpret_cast<const u8 *>(m);
                g_reports.push_back({be32_get(b + 24), be16_get(b + 20)});
            }
        });
        g_reg_events.clear();
        g_aff_events.clear();
        g_reports.clear();
        g_release_asked = 0;
        ChannelContext ctx{};
        ctx.own = OWN;
        ctx.network_type = 3;
        chan_ctx_publish(ctx);
        in_pers([] {
            p25app_clear_reg_listeners();
            p25app_reg_reset_for_tests();
            ids_group_reset_for_tests();
            p25app_add_reg_listener(&kListener);
        });
        // The first notification: not registered, not affiliated.
        EXPECT_EQ(g_reg_events, std::vector<u32>{P25APP_REG_ENDED});
        EXPECT_EQ(g_aff_events, std::vector<u32>{P25APP_AFF_CLEARED});
        g_reg_events.clear();
        g_aff_events.clear();
    }
    void TearDown() override {
        in_pers([] {
            p25app_clear_reg_listeners();
            p25app_reg_reset_for_tests();
            ids_group_reset_for_tests();
        });
        chan_ctx_publish(ChannelContext{});
        TaskTest::TearDown();
    }
    static std::function<void()> &body() {
        static std::function<void()> f;
        return f;
    }
    static void in_pers(std::function<void()> f) {
        body() = std::move(f);
        msg_post_call(TASK_PERS, [](void *) { body()(); });
        run();
    }
};

TEST_F(P25AppRegTest, TheAssignedIdIsTheWorkingIdWhileTheRegistrationHolds) {
    EXPECT_EQ(p25app_get_working_unit_id(), OWN.unit_id);
    p25app_post_registration(record(0x00BEEF));
    run();
    EXPECT_TRUE(p25app_registration_valid());
    EXPECT_TRUE(p25app_use_assigned_id());
    EXPECT_EQ(p25app_get_working_unit_id(), 0x00BEEFu);
    EXPECT_EQ(g_reg_events, std::vector<u32>{P25APP_REG_REGISTERED});
    // The same registration again tells nobody.
    p25app_post_registration(record(0x00BEEF));
    run();
    EXPECT_EQ(g_reg_events.size(), 1u);
    // Ended without clearing: held, but no longer valid; the configured id is back.
    p25app_post_deregistration(0);
    run();
    EXPECT_FALSE(p25app_registration_valid());
    EXPECT_TRUE(p25app_reg_held());
    EXPECT_EQ(p25app_get_working_unit_id(), OWN.unit_id);
    // Ended with clearing: nothing held, and the listeners hear it although the registration
    // was no longer valid.
    p25app_post_deregistration(1);
    run();
    EXPECT_FALSE(p25app_reg_held());
    EXPECT_EQ(g_reg_events, (std::vector<u32>{P25APP_REG_REGISTERED, P25APP_REG_ENDED,
                                              P25APP_REG_ENDED_CLEARED}));
    // A third ending tells nobody.
    p25app_post_deregistration(1);
    run();
    EXPECT_EQ(g_reg_events.size(), 3u);
}

TEST_F(P25AppRegTest, TheAffiliationCountsOnlyWithAValidRegistration) {
    p25app_post_affiliation(GroupAffiliationRecord{GROUP.talkgroup, 0x0202, GROUP});
    run();
    EXPECT_EQ(p25app_get_affiliated_talkgroup(), 0u);
    p25app_post_registration(record(OWN.unit_id));
    run();
    EXPECT_EQ(p25app_get_affiliated_talkgroup(), GROUP.talkgroup);
    EXPECT_EQ(p25app_get_secondary_group(), 0x0202u);
    EXPECT_EQ(p25app_get_affiliated_group_address().wacn, GROUP.wacn);
    p25app_post_link_lost();
    run();
    EXPECT_EQ(p25app_get_affiliated_talkgroup(), 0u);
    EXPECT_FALSE(p25app_reg_fresh());
    EXPECT_EQ(g_aff_events, (std::vector<u32>{P25APP_AFF_AFFILIATED}));
}

TEST_F(P25AppRegTest, ARegistrationIsNeededOnlyWhenAffiliatedOrNoGroupIsPending) {
    EXPECT_FALSE(p25app_registration_needed());
    EXPECT_EQ(p25app_registration_pending(), 1);
    p25app_post_registration(record(OWN.unit_id));
    run();
    // No affiliation, no pending selection.
    EXPECT_TRUE(p25app_registration_needed());
    EXPECT_EQ(p25app_registration_pending(), 0);
    // A selection is pending: the registration waits for its affiliation.
    in_pers([] { ids_select_group_now(GROUP); });
    EXPECT_FALSE(p25app_registration_needed());
    EXPECT_EQ(p25app_registration_pending(), 1);
    EXPECT_EQ(p25app_get_working_talkgroup(), 0u);  // the assigned identity is in use
    p25app_post_affiliation(GroupAffiliationRecord{GROUP.talkgroup, 0, GROUP});
    run();
    EXPECT_TRUE(p25app_registration_needed());
    EXPECT_EQ(p25app_get_working_talkgroup(), GROUP.talkgroup);
    // Off a trunked network nothing is pending.
    chan_ctx_publish(ChannelContext{});
    p25app_post_affiliation_clear();
    run();
    EXPECT_EQ(p25app_registration_pending(), 0);
    EXPECT_EQ(g_aff_events, (std::vector<u32>{P25APP_AFF_AFFILIATED, P25APP_AFF_CLEARED}));
}

TEST_F(P25AppRegTest, GroupAddressesFollowTheRegistrationsSystem) {
    RegistrationRecord r = record(OWN.unit_id);
    r.system_id = 0x111;
    r.wacn = 0xAAAAA;
    r.system_class = 1;  // a roaming system: other groups take the unit address's system
    p25app_post_registration(r);
    p25app_post_affiliation(GroupAffiliationRecord{GROUP.talkgroup, 0, {GROUP.talkgroup, 0x111, 0xAAAAA}});
    run();
    in_pers([] {
        const P25GroupAddress other = p25app_group_address_for(0x0300);
        EXPECT_EQ(other.talkgroup, 0x0300u);
        EXPECT_EQ(other.system_id, OWN.system_id);
        EXPECT_EQ(other.wacn, OWN.wacn);
        const P25GroupAddress own = p25app_group_address_for(GROUP.talkgroup);
        EXPECT_EQ(own.system_id, 0x111u);
        EXPECT_EQ(own.wacn, 0xAAAAAu);
        struct Case {
            P25GroupAddress address;
            u16 talkgroup;
        } cases[] = {
            {{GROUP.talkgroup, 0x111, 0xAAAAA}, GROUP.talkgroup},  // the affiliation
            {{0x0400, 0x111, 0xAAAAA}, 0x0400},                    // the registration's system
            {{0x0500, 0x222, 0xBBBBB}, 0x0500},                    // class 1: any system
        };
        for (const Case &c : cases) {
            EXPECT_EQ(p25app_match_group_address(c.address), c.talkgroup) << c.address.talkgroup;
        }
    });
    // Class 2: only a talkgroup without system passes.
    r.system_class = 2;
    p25app_post_registration(r);
    run();
    in_pers([] {
        EXPECT_EQ(p25app_match_group_address({0x0500, 0x222, 0xBBBBB}), 0u);
        EXPECT_EQ(p25app_match_group_address({0x0500, 0, 0}), 0x0500u);
        EXPECT_EQ(p25app_get_group_hint(), 0u);
    });
}

TEST_F(P25AppRegTest, TheStatusKindFollowsRegistrationAndAffiliation) {
    p25app_post_registration(record(OWN.unit_id));
    run();
    in_pers([] { ids_select_group_now(GROUP); });  // registered, waiting for the group
    in_pers([] { p25app_publish_registration_status(); });
    p25app_post_affiliation(GroupAffiliationRecord{GROUP.talkgroup, 0, GROUP});
    run();
    // The ending publishes nothing at once: it re-arms the status timer, whose expiry does.
    p25app_post_deregistration(1);
    run();
    ASSERT_EQ(g_reports.size(), 3u);
    kernel_advance_ms(P25APP_STATUS_SHORT_MS + 50);
    run();
    ASSERT_EQ(g_reports.size(), 4u);
    EXPECT_EQ(g_reports[0].kind, P25APP_STATUS_REGISTERED);  // the registration, no selection yet
    EXPECT_EQ(g_reports[1].kind, P25APP_STATUS_REGISTERED);
    EXPECT_EQ(g_reports[2].kind, P25APP_STATUS_AFFILIATED);
    EXPECT_EQ(g_reports[2].talkgroup, GROUP.talkgroup);
    EXPECT_EQ(g_reports[3].kind, P25APP_STATUS_NONE);
    in_pers([] { EXPECT_EQ(p25app_status_kind(), P25APP_STATUS_NONE); });
}

TEST_F(P25AppRegTest, AChannelChangeWaitsUntilEveryListenerHasReleased) {
    in_pers([] { EXPECT_FALSE(p25app_request_release()); });  // nobody has a release operation
    u8 a = 0;
    u8 b = 0;
    in_pers([&] {
        a = p25app_add_reg_listener(&kReleasing);
        b = p25app_add_reg_listener(&kReleasing);
    });
    // A change off the trunked network: the P25 application is asked instead of the observers.
    static u32 done;
    done = 0;
    in_pers([] {
        chan_change_reset_for_tests();
        ChanChangeServices s{};
        s.app_change_starting = [] {
            if (!p25app_request_release()) {
                chan_change_post_ready();
            }
        };
        chan_change_set_services(s);
        chan_change_init();
        chan_change_request(CHAN_CHANGE_ORDINARY, [](u32) { ++done; }, 1, 0);
    });
    EXPECT_EQ(g_release_asked, 2u);
    EXPECT_EQ(chan_change_state(), CHAN_CHANGE_PREPARING);
    p25app_post_release_done(a);
    run();
    EXPECT_EQ(chan_change_state(), CHAN_CHANGE_PREPARING);
    EXPECT_EQ(done, 0u);
    // The last release lets the change go on: the site (idle here) gives way at once and the
    // change completes well before its guard time.
    p25app_post_release_done(b);
    run();
    EXPECT_EQ(done, 1u);
    in_pers([] { chan_change_reset_for_tests(); });
}

TEST_F(P25AppRegTest, ASeventhListenerAndAReleaseOfAnUnknownSlotAreFatal) {
    in_pers([] {
        for (u32 i = 1; i < P25APP_REG_LISTENERS; ++i) {
            p25app_add_reg_listener(&kListener);
        }
    });
    EXPECT_EQ(p25app_listener_count(), P25APP_REG_LISTENERS);
    EXPECT_EXIT(in_pers([] { p25app_add_reg_listener(&kListener); }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(P25APP_FATAL_LISTENERS, 0));
    EXPECT_EXIT(
        {
            p25app_post_release_done(6);
            run();
        },
        testing::ExitedWithCode(EXIT_FATAL), fatal_text(P25APP_FATAL_RELEASE_SLOT, 6));
}

}  // namespace
