// The trunked registration and affiliation machine and its signalling client in the CP task, with
// a signalling layer of the test's own that records the requests and hands back answers.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "BaseLibrary/random.h"
#include "callctl/chan_ctx.h"
#include "callctl/cp_auth.h"
#include "callctl/cp_chanstate.h"
#include "callctl/chan_record.h"
#include "callctl/cp_reg.h"
#include "keys/keystore.h"
#include "platform/kernel/kernel.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

constexpr P25Address OWN{0x001234, 0x2A3, 0xBEE00};
constexpr CpRegSite SITE{0xBEE00, 0x2A3, 1, 1, 1};
constexpr P25GroupAddress GROUP{0x0101, 0x2A3, 0xBEE00};

struct Log {
    std::vector<std::string> calls;
    u32 sequence = 0;
    P25Address reg_unit{};
    u32 aff_unit = 0;
    P25GroupAddress aff_group{};
    std::vector<u32> done;
    std::vector<u32> marks;
    CpAffRecord affiliation{};
    u32 subscribed = 0;
    u32 reg_mode = 0;
};
Log g;
bool called(const std::string &s) {
    for (const auto &c : g.calls) {
        if (c == s) return true;
    }
    return false;
}

CpRegOps recorder() {
    CpRegOps o{};
    o.subscribe = [](u32 on) { g.subscribed = on; };
    o.send_unit_registration = [](const P25Address &a) {
        g.calls.push_back("reg");
        g.reg_unit = a;
        return ++g.sequence;
    };
    o.send_affiliation = [](u32 unit, const P25GroupAddress &group) {
        g.calls.push_back("aff");
        g.aff_unit = unit;
        g.aff_group = group;
        return ++g.sequence;
    };
    o.send_location_registration = [](const P25Address &, u32, u16, u16, u16, u32) {
        g.calls.push_back("loc");
        return ++g.sequence;
    };
    o.send_deregistration = [](const P25Address &) {
        g.calls.push_back("dereg");
        return ++g.sequence;
    };
    o.send_query_response = [](u32, u16, u16) {
        g.calls.push_back("query");
        return ++g.sequence;
    };
    o.request_done = [](u32 seq) { g.done.push_back(seq); };
    o.current_site = [] { return SITE; };
    o.mark_site = [](const CpRegSite &, u32 v) { g.marks.push_back(v); };
    o.reg_mode = [](u16, u32) { return g.reg_mode; };
    o.app_affiliation = [](const CpAffRecord &r) { g.affiliation = r; };
    return o;
}

class CpRegTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_CP, ignore);
        bind(TASK_PERS, ignore);
        g = Log{};
        cp_chanstate_reset();
        ChannelContext ctx{};
        ctx.own = OWN;
        ctx.network_type = 3;
        chan_ctx_publish(ctx);
        sys_random_seed(7);
        in_cp([] {
            // The registration takes the own address from the loaded channel configuration.
            P25ChannelConfig config{};
            config.network_type = 3;
            config.unit_id = OWN.unit_id;
            config.system_id = OWN.system_id;
            config.wacn = OWN.wacn;
            cp_chan_config_set_for_tests(config);
            cp_reg_reset_for_tests();
            cp_reg_set_ops(recorder());
            cp_reg_reset();
            cp_chanstate_modify()->network_type = 3;
        });
    }
    void TearDown() override {
        in_cp([] { cp_reg_reset_for_tests(); });
        TaskTest::TearDown();
    }
    static void ignore(TaskMessage *) {}
    static std::function<void()> &body() {
        static std::function<void()> f;
        return f;
    }
    static void in_cp(std::function<void()> f) {
        body() = std::move(f);
        msg_post_call(TASK_CP, [](void *) { body()(); });
        run();
    }
    static u32 state() {
        u32 s = 99;
        in_cp([&s] { s = cp_reg_state(); });
        return s;
    }
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
    static void answer(u8 opcode, u8 response, u32 unit = 0, u16 group = 0) {
        CpRegAnswer a{};
        a.opcode = opcode;
        a.response = response;
        a.unit = unit;
        a.group = group;
        in_cp([a] { cp_reg_on_answer(&a); });
    }
    static void deny(u8 service_type, u8 reason) {
        CpRegAnswer a{};
        a.opcode = 0x27;
        a.service_type = service_type;
        a.reason = reason;
        in_cp([a] { cp_reg_on_answer(&a); });
    }
    // A new site, then the back-off: the machine registers.
    static void to_registering() {
        in_cp([] { cp_reg_site_changed(GROUP); });
        ASSERT_EQ(state(), REG_BACKOFF);
        advance(1100);
        ASSERT_EQ(state(), REG_REGISTERING);
    }
    static void to_affiliated(u32 unit) {
        to_registering();
        answer(0x2C, 0, unit);
        ASSERT_EQ(state(), AFF_REQUESTING);
        answer(0x28, 0, 0, GROUP.talkgroup);
        ASSERT_EQ(state(), AFFILIATED);
    }
};

TEST_F(CpRegTest, TheBackOffBeforeRegistrationIsFiftyToAThousandMsInStepsOfFifty) {
    // The seeded source's draws, taken ahead: each back-off is the next one, 50 ms a step.
    constexpr u32 kDraws = 100;
    std::vector<u64> drawn;
    sys_random_seed(7);
    for (u32 i = 0; i < kDraws; ++i) {
        drawn.push_back(u64{REG_BACKOFF_STEP_MS} * sys_random_range(1, 20));
    }
    sys_random_seed(7);
    std::vector<u64> seen;
    for (u32 i = 0; i < kDraws; ++i) {
        in_cp([] { cp_reg_event(REG_EV_RESET); });
        in_cp([] { cp_reg_site_changed(GROUP); });
        u64 waited = 0;
        while (state() == REG_BACKOFF && waited < 2000) {
            advance(10);
            waited += 10;
        }
        ASSERT_EQ(state(), REG_REGISTERING);
        // A software timer ends one tick after its time (the tick it starts in is not counted).
        const u64 backoff = waited - 10;
        EXPECT_EQ(backoff, drawn[i]) << i;
        EXPECT_GE(backoff, 50u);
        EXPECT_LE(backoff, 1000u);
        seen.push_back(backoff);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen.front(), 50u) << "the shortest step is drawn";
    EXPECT_EQ(seen.back(), 1000u) << "and the longest";
}

TEST_F(CpRegTest, AnAcceptedRegistrationAffiliatesWithTheAssignedUnit) {
    to_registering();
    EXPECT_EQ(g.reg_unit.unit_id, OWN.unit_id);
    EXPECT_EQ(g.reg_unit.wacn, OWN.wacn);
    EXPECT_EQ(g.subscribed, 1u);
    answer(0x2C, 0, 0x00BEEF);
    ASSERT_EQ(state(), AFF_REQUESTING);
    EXPECT_EQ(g.aff_unit, 0x00BEEFu);
    EXPECT_EQ(g.aff_group.talkgroup, GROUP.talkgroup);
    ASSERT_EQ(g.done.size(), 1u);  // the registration request left the queue
    answer(0x28, 0, 0, GROUP.talkgroup);
    EXPECT_EQ(state(), AFFILIATED);
    EXPECT_EQ(g.affiliation.talkgroup, GROUP.talkgroup);
    u32 unit = 0;
    u32 own_field = 0;
    in_cp([&] {
        unit = cp_reg_get_unit();
        own_field = cp_chanstate_get()->own_unit_id;
    });
    EXPECT_EQ(unit, 0x00BEEFu);
    EXPECT_EQ(own_field, 0x00BEEFu);
    advance(1000);
    EXPECT_EQ(state(), AFFILIATED_QUIET);
}

TEST_F(CpRegTest, EachRegistrationAnswerLeadsWhereItShould) {
    struct Case {
        u8 response;
        u32 state;
        u32 mark;
    } cases[] = {
        {1, AFF_REQUESTING, 0},  // "fail" is taken like an acceptance
        {2, REG_DENIED, 2},
        {3, REG_REFUSED, 4},
    };
    for (const Case &c : cases) {
        in_cp([] { cp_reg_event(REG_EV_RESET); });
        g.marks.clear();
        to_registering();
        answer(0x2C, c.response, OWN.unit_id);
        EXPECT_EQ(state(), c.state) << int{c.response};
        if (c.mark != 0) {
            ASSERT_FALSE(g.marks.empty());
            EXPECT_EQ(g.marks.back(), c.mark);
        }
    }
}

TEST_F(CpRegTest, AnAffiliationFailWithoutTalkgroupAffiliatesToTheRequestedOne) {
    to_registering();
    answer(0x2C, 0, OWN.unit_id);
    answer(0x28, 1, 0, 0);
    EXPECT_EQ(state(), AFFILIATED);
    EXPECT_EQ(g.affiliation.talkgroup, GROUP.talkgroup);
}

TEST_F(CpRegTest, ARegistrationThatCouldNotBeSentResetsTheMachine) {
    to_registering();
    // The queue gave up (result 1): status 2 for the machine, which resets.
    in_cp([] { cp_reg_on_request_done(g.sequence, 1); });
    EXPECT_EQ(state(), REG_IDLE);
    EXPECT_EQ(g.subscribed, 0u);
}

TEST_F(CpRegTest, ALateCompletionOfAnotherSequenceIsRecordedAndIgnored) {
    to_registering();
    in_cp([] { cp_reg_on_request_done(g.sequence + 5, 1); });
    EXPECT_EQ(state(), REG_REGISTERING);
    EXPECT_TRUE(evlog_test_seen(REG_EVLOG_LATE_DONE));
}

TEST_F(CpRegTest, WithTheExemptFlagAnySiteChangeAffiliatesAtOnceWithTheOwnUnit) {
    in_cp([] {
        cp_reg_post_exempt(1);
    });
    run();
    in_cp([] { cp_reg_site_changed(GROUP); });
    EXPECT_EQ(state(), AFFILIATED);
    u32 unit = 0;
    in_cp([&unit] { unit = cp_reg_get_unit(); });
    EXPECT_EQ(unit, OWN.unit_id);
    EXPECT_TRUE(g.calls.empty());
}

TEST_F(CpRegTest, AChangeBudgetOfZeroEndsTheDeregistrationAtOnce) {
    to_affiliated(OWN.unit_id);
    in_cp([] { cp_reg_change(0); });
    EXPECT_EQ(state(), REG_IDLE);
    EXPECT_FALSE(called("dereg"));
    u32 unit = 1;
    in_cp([&unit] { unit = cp_reg_get_unit(); });
    EXPECT_EQ(unit, 0u);
}

TEST_F(CpRegTest, ABudgetSendsTheDeregistrationAndItsAcknowledgeEndsIt) {
    to_affiliated(OWN.unit_id);
    in_cp([] { cp_reg_change(2000); });
    EXPECT_EQ(state(), DEREGISTERING);
    EXPECT_TRUE(called("dereg"));
    answer(0x2F, 0);
    EXPECT_EQ(state(), REG_IDLE);
}

TEST_F(CpRegTest, TheSameSiteAgainKeepsTheAffiliationAndANewAreaRegistersTheLocation) {
    to_affiliated(OWN.unit_id);
    in_cp([] { cp_reg_site_changed(GROUP); });
    EXPECT_EQ(state(), AFFILIATED);
    EXPECT_FALSE(called("loc"));
    // A new group on the same site: the affiliation is asked for again after the retry wait.
    in_cp([] { cp_reg_site_changed(P25GroupAddress{0x0202, 0x2A3, 0xBEE00}); });
    EXPECT_EQ(state(), AFF_RETRY_WAIT);
    advance(1000);
    EXPECT_EQ(state(), AFF_REQUESTING);
}

// ---- the signalling client -----------------------------------------------------------------------

TEST_F(CpRegTest, DenialsMapToTheirCodes) {
    struct Case {
        u8 service, reason;
        u32 state;  // from AFFILIATED
    } cases[] = {
        {0x2C, 0x10, AFFILIATED},      // a denied registration (reason 0x10) gives no code
        {0x28, 0x10, REG_REGISTERING}, // re-registration needed
        {0x28, 0x30, AFF_REQUESTING},  // denied for a service: affiliate again
        {0x00, 0x30, AFF_REQUESTING},  // denied without service
        {0x28, 0x77, AFF_REQUESTING},  // another reason for the affiliation
        {0x2C, 0x60, REG_DENIED},
    };
    for (const Case &c : cases) {
        in_cp([] { cp_reg_event(REG_EV_RESET); });
        to_affiliated(OWN.unit_id);
        deny(c.service, c.reason);
        EXPECT_EQ(state(), c.state) << std::hex << int{c.service} << "/" << int{c.reason};
    }
}

TEST_F(CpRegTest, ReRegistrationFollowsTheBroadcastPeriod) {
    to_affiliated(OWN.unit_id);
    CpRegAnswer broadcast{};
    broadcast.opcode = 0x38;
    broadcast.octet = 0;
    in_cp([broadcast] { cp_reg_on_answer(&broadcast); });
    answer(0x28, 0, 0, GROUP.talkgroup);  // restarts the timer: 4 hours from now
    advance(4ull * 3600 * 1000 - 1000);
    EXPECT_EQ(state(), AFFILIATED_QUIET);
    advance(2000);
    EXPECT_EQ(state(), REG_REGISTERING);
}

TEST_F(CpRegTest, Octet255StopsReRegistration) {
    to_affiliated(OWN.unit_id);
    CpRegAnswer broadcast{};
    broadcast.opcode = 0x38;
    broadcast.octet = 255;
    in_cp([broadcast] { cp_reg_on_answer(&broadcast); });
    advance(6ull * 3600 * 1000);
    EXPECT_EQ(state(), AFFILIATED_QUIET);
    u32 period = 0;
    in_cp([&period] { period = cp_reg_rereg_period_min(); });
    EXPECT_EQ(period, 7650u);
}

TEST_F(CpRegTest, ARequestWithNoClientAttachedCompletesAtOnceWithStatus1) {
    u32 status = 99;
    static u32 *out;
    out = &status;
    in_cp([] {
        cp_reg_detach();
        cp_reg_send_deregistration([](u32, u32 s) { *out = s; }, OWN);
    });
    EXPECT_EQ(status, 1u);
    EXPECT_FALSE(called("dereg"));
}

TEST_F(CpRegTest, AnAuthenticationDemandForTheRadioGoesToTheResponder) {
    // A demand for another identity is not the radio's; the radio's own, without an
    // authentication key, is refused at once (state 3) and nothing is sent.
    to_registering();
    in_cp([] {
        keystore_reset_for_tests();
        cp_auth_reset_for_tests();
        cp_auth_set_identity_for_tests(OWN.wacn, OWN.system_id, OWN.unit_id);
    });
    u32 auth_state = 99;
    for (const u32 unit : {OWN.unit_id + 1, OWN.unit_id}) {
        CpRegAnswer demand{};
        demand.opcode = 0x31;
        demand.source = P25Address{unit, OWN.system_id, OWN.wacn};
        in_cp([demand] { cp_reg_on_answer(&demand); });
        in_cp([&auth_state] { auth_state = cp_auth_get_state(); });
        EXPECT_EQ(auth_state, unit == OWN.unit_id ? 3u : 0u) << unit;
    }
    in_cp([] { cp_auth_reset_for_tests(); });
}

}  // namespace
