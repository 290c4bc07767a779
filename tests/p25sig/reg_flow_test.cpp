// Registration and affiliation end to end below the board: call control's registration machine
// sends through the builders and the request queue; every single block it hands to call control
// is answered by a trunked site of the air simulator (sim/air/site.h) as the site would answer it
// on the air, decoded by the firmware's own TSBK decoder and dispatched by the registry.
#include <cstring>
#include <vector>

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "callctl/cp_reg.h"
#include "callctl/cp_tx.h"
#include "callctl/p25sig_ops.h"
#include "p25sig/requests/reg_link.h"
#include "p25sig/requests/treq.h"
#include "p25sig/rx/p25rx.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/kernel/kernel.h"
#include "sim/air/site.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

constexpr P25Address OWN{0x001234, 0x2A3, 0xBEE00};
constexpr P25GroupAddress GROUP{0x0101, 0, 0};

sim::air::AirSite g_site;
sim::air::AirSiteAnswers g_answers;
std::vector<std::vector<u8>> g_sent;  // the blocks handed to call control

void cp_handler(TaskMessage *m) {
    if (m->id != CP_MSG_TSBK_REQUEST) {
        return;
    }
    CpTsbkRequestMsg r{};
    std::memcpy(&r, m, sizeof r);
    std::vector<u8> o(12);
    for (u32 i = 0; i < r.count && i < 10; ++i) {
        o[i] = static_cast<u8>(r.octets[i]);
    }
    g_sent.push_back(o);
    treq_post_tx_done(0);
    sim::air::AirTsbk answer{};
    if (sim::air::site_answer_for(g_site, g_answers, o, &answer)) {
        SignallingMessage msg{};
        if (tsbk_build_osp(g_site.nac, answer.data(), &msg)) {
            sig_dispatch_message(&msg);
        }
    }
}

u8 opcode_of(const std::vector<u8> &o) { return o[0] & 0x3F; }
u32 unit_of(const std::vector<u8> &o) { return u32{o[7]} << 16 | u32{o[8]} << 8 | o[9]; }

class RegFlowTest : public P25SigTest {
  protected:
    void SetUp() override {
        // As P25SigTest, with a CP task that plays call control's transmitter.
        TaskTest::SetUp();
        sig_registry_reset_for_tests();
        cp_chanstate_reset();
        bind(TASK_CP, cp_handler);
        bind(TASK_PERS, ignore);
        g_site = sim::air::AirSite{};
        g_site.system_id = OWN.system_id;
        g_site.wacn = OWN.wacn;
        g_answers = sim::air::AirSiteAnswers{};
        g_sent.clear();
        ChannelContext ctx{};
        ctx.own = OWN;
        ctx.network_type = 3;
        chan_ctx_publish(ctx);
        in_pers([] { treq_reset_for_tests(); });
        in_cp([] {
            cp_chanstate_modify()->network_type = 3;
            trunk_site_set_known_for_tests(1);
            SiteIdentity id{};
            id.wacn = g_site.wacn;
            id.system_id = g_site.system_id;
            id.rfss_id = g_site.rfss;
            id.site_id = g_site.site;
            id.lra = g_site.lra;
            trunk_site_set_identity_for_tests(id);
            // The registration's own address: the loaded channel configuration's.
            P25ChannelConfig config{};
            config.network_type = 3;
            config.unit_id = OWN.unit_id;
            config.system_id = OWN.system_id;
            config.wacn = OWN.wacn;
            cp_chan_config_set_for_tests(config);
            sig_set_own_id(OWN.unit_id);
            sig_set_own_address(OWN.wacn, OWN.system_id, OWN.unit_id);
            CpP25SigOps sig{};
            sig.set_own_id = sig_set_own_id;
            cp_set_p25sig_ops(sig);
            reg_link_reset_for_tests();
            cp_reg_reset_for_tests();
            cp_reg_set_ops(reg_link_ops());
            cp_reg_reset();
        });
    }
    void TearDown() override {
        in_cp([] {
            cp_reg_reset_for_tests();
            cp_p25sig_ops_reset();
            trunk_site_set_known_for_tests(0);
            trunk_site_set_identity_for_tests(SiteIdentity{});
        });
        in_pers([] { treq_reset_for_tests(); });
        P25SigTest::TearDown();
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
    // AFFILIATED, or its quiet follower once 900 ms have passed.
    static bool affiliated() {
        const u32 s = state();
        return s == AFFILIATED || s == AFFILIATED_QUIET;
    }
    static u32 view_entries() {
        u32 n = 99;
        in_pers([&n] { n = treq_view().entries; });
        return n;
    }
    static void register_now() {
        in_cp([] { cp_reg_site_changed(GROUP); });
        advance(1100);
    }
};

TEST_F(RegFlowTest, TheSiteAcceptsTheRegistrationAndTheAffiliation) {
    register_now();
    ASSERT_TRUE(affiliated()) << state();
    ASSERT_EQ(g_sent.size(), 2u);
    // U_REG_REQ with the configured WACN, system id and unit id.
    EXPECT_EQ(g_sent[0], (std::vector<u8>{0xAC, 0x00, 0x40, 0xBE, 0xE0, 0x02, 0xA3, 0x00, 0x12,
                                          0x34, 0, 0}));
    // GRP_AFF_REQ for the selected talkgroup.
    EXPECT_EQ(opcode_of(g_sent[1]), 0x28);
    EXPECT_EQ(u32{g_sent[1][5]} << 8 | g_sent[1][6], GROUP.talkgroup);
    EXPECT_EQ(unit_of(g_sent[1]), OWN.unit_id);
    u16 talkgroup = 0;
    in_cp([&talkgroup] { talkgroup = cp_get_call_talkgroup(); });
    EXPECT_EQ(talkgroup, GROUP.talkgroup);
    EXPECT_EQ(view_entries(), 0u);
}

TEST_F(RegFlowTest, AnAssignedIdDifferentFromTheConfiguredOneBecomesTheRadiosAddress) {
    g_answers.assigned_unit = 0x00BEEF;
    register_now();
    ASSERT_TRUE(affiliated()) << state();  // the affiliation answer to the new id passed the test
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(unit_of(g_sent[1]), 0x00BEEFu);
    u32 unit = 0;
    in_cp([&unit] { unit = cp_reg_get_unit(); });
    EXPECT_EQ(unit, 0x00BEEFu);
    // A later message addressed to the assigned id is the radio's; one to the old id is not.
    SignallingMessage to_new{};
    to_new.key = 0x1A;  // status query
    to_new.address = 0x00BEEF;
    SignallingMessage to_old = to_new;
    to_old.address = OWN.unit_id;
    static u32 heard;
    heard = 0;
    in_cp([&] {
        const u16 user = sig_alloc_user();
        sig_register_handler([](const SignallingMessage *) { ++heard; }, 0x1A, user);
        sig_dispatch_message(&to_new);
        sig_dispatch_message(&to_old);
    });
    EXPECT_EQ(heard, 1u);
}

TEST_F(RegFlowTest, DeniedAndRefusedRegistrationsStopThere) {
    struct Case {
        sim::air::AirAnswer answer;
        u32 state;
    } cases[] = {{sim::air::AirAnswer::DENY, REG_DENIED},
                 {sim::air::AirAnswer::REFUSE, REG_REFUSED},
                 {sim::air::AirAnswer::FAIL, AFFILIATED_QUIET}};
    for (const Case &c : cases) {
        g_sent.clear();
        g_answers.reg = c.answer;
        in_cp([] { cp_reg_event(REG_EV_RESET); });
        register_now();
        advance(1000);  // past the quiet time of an affiliation
        EXPECT_EQ(state(), c.state) << static_cast<int>(c.answer);
    }
}

TEST_F(RegFlowTest, AMuteSiteGetsExactlyTheRetriesThenTheSiteIsGivenUp) {
    g_answers.reg = sim::air::AirAnswer::MUTE;
    const u32 restarts = trunk_link_view().acquisition_restarts;
    register_now();
    advance(10'000);
    ASSERT_EQ(g_sent.size(), TREQ_DEFAULT_RETRIES);
    for (const auto &o : g_sent) {
        EXPECT_EQ(opcode_of(o), 0x2C);
    }
    // The queue gave up: registration class 1 reaches trunking, which reports the site's failure
    // and acquires again; the machine resets.
    EXPECT_EQ(state(), REG_IDLE);
    EXPECT_GT(trunk_link_view().acquisition_restarts, restarts);
}

TEST_F(RegFlowTest, ARefusedAffiliationLeavesTheRegistrationStanding) {
    g_answers.aff = sim::air::AirAnswer::REFUSE;
    register_now();
    EXPECT_EQ(state(), AFF_REFUSED);
    u32 unit = 0;
    in_cp([&unit] { unit = cp_reg_get_unit(); });
    EXPECT_EQ(unit, OWN.unit_id);
}

TEST_F(RegFlowTest, ALocationRegistrationOnANewSiteIsAnswered) {
    struct Case {
        sim::air::AirAnswer answer;
        u32 state;
    } cases[] = {{sim::air::AirAnswer::ACCEPT, AFFILIATED},
                 {sim::air::AirAnswer::FAIL, AFFILIATED},
                 {sim::air::AirAnswer::DENY, AFF_DENIED},
                 {sim::air::AirAnswer::REFUSE, REG_REFUSED}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        in_cp([] {
            cp_reg_event(REG_EV_RESET);
            SiteIdentity id{};
            id.wacn = g_site.wacn;
            id.system_id = g_site.system_id;
            id.rfss_id = g_site.rfss;
            id.site_id = g_site.site;
            id.lra = g_site.lra;
            trunk_site_set_identity_for_tests(id);
        });
        g_answers.loc = c.answer;
        register_now();
        ASSERT_TRUE(affiliated()) << state();
        g_sent.clear();
        // The next site of the same system and location area: location registration.
        in_cp([] {
            SiteIdentity id{};
            id.wacn = g_site.wacn;
            id.system_id = g_site.system_id;
            id.rfss_id = g_site.rfss;
            id.site_id = static_cast<u16>(g_site.site + 1);
            id.lra = g_site.lra;
            trunk_site_set_identity_for_tests(id);
            cp_reg_site_changed(GROUP);
        });
        advance(200);
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(opcode_of(g_sent[0]), 0x2D);
        EXPECT_EQ(u32{g_sent[0][5]} << 8 | g_sent[0][6], GROUP.talkgroup);
        EXPECT_EQ(unit_of(g_sent[0]), OWN.unit_id);
        const u32 s = state();
        EXPECT_TRUE(s == c.state || (c.state == AFFILIATED && s == AFFILIATED_QUIET)) << s;
    }
}

TEST_F(RegFlowTest, ADeregistrationEndsAtTheAcknowledgeOrAtTheBudget) {
    for (const bool acknowledged : {true, false}) {
        SCOPED_TRACE(acknowledged ? "acknowledged" : "mute");
        in_cp([] { cp_reg_event(REG_EV_RESET); });
        g_answers.dereg = acknowledged ? sim::air::AirAnswer::ACCEPT : sim::air::AirAnswer::MUTE;
        register_now();
        ASSERT_TRUE(affiliated()) << state();
        g_sent.clear();
        in_cp([] { cp_reg_change(3000); });
        advance(200);
        ASSERT_FALSE(g_sent.empty());
        EXPECT_EQ(opcode_of(g_sent[0]), 0x2B);
        EXPECT_EQ(unit_of(g_sent[0]), OWN.unit_id);
        EXPECT_EQ(state(), acknowledged ? REG_IDLE : DEREGISTERING);
        advance(3000);
        EXPECT_EQ(state(), REG_IDLE);
        u32 unit = 1;
        in_cp([&unit] { unit = cp_reg_get_unit(); });
        EXPECT_EQ(unit, 0u);
    }
}

TEST_F(RegFlowTest, AnAcknowledgeQueuedResponseOrDenialInPlaceOfTheResponse) {
    // An acknowledge stretches the next repeat to the acknowledge wait; a queued response and a
    // denial the client does not map leave the repeats at the answer wait. The radio is on the
    // control channel.
    const auto on_control_channel = [] {
        treq_reset_for_tests();
        TreqAppOps app{};
        app.trunk_link_ready = [] { return 1u; };
        treq_set_app_ops(app);
    };
    struct Case {
        const char *name;
        sim::air::AirAnswer answer;
        u8 reason;
        u32 sent_after_3s;
    } cases[] = {{"ack", sim::air::AirAnswer::ACK, 0, 1},
                 {"queued", sim::air::AirAnswer::QUEUE, 0x30, 2},
                 {"denied 0x10", sim::air::AirAnswer::DENY_RSP, 0x10, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        in_cp([] { cp_reg_event(REG_EV_RESET); });
        in_pers(on_control_channel);
        g_sent.clear();
        g_answers.reg = c.answer;
        g_answers.reason = c.reason;
        in_cp([] { cp_reg_site_changed(GROUP); });
        advance(1100);
        advance(2000);
        EXPECT_GE(g_sent.size(), c.sent_after_3s);
        if (c.answer == sim::air::AirAnswer::ACK) {
            EXPECT_EQ(g_sent.size(), 1u);
            advance(TREQ_DEFAULT_ACK_WAIT_MS);
            EXPECT_EQ(g_sent.size(), 2u);
        }
        EXPECT_EQ(state(), REG_REGISTERING);
    }
    // A denial of the affiliation's service: the machine gives the registration up.
    in_cp([] { cp_reg_event(REG_EV_RESET); });
    in_pers(on_control_channel);
    g_answers.reg = sim::air::AirAnswer::ACCEPT;
    g_answers.aff = sim::air::AirAnswer::DENY_RSP;
    g_answers.reason = 0x30;
    register_now();
    EXPECT_EQ(state(), REG_FAILED);
    in_pers([] { treq_set_app_ops(TreqAppOps{}); });
}

}  // namespace
