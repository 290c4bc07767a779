// The radio inhibit, uninhibit and radio check services: commands sent and answered; commands
// of other units obeyed by the network's policy and the authorised-unit list (an inhibit that
// erases the keys always needs the list), recorded, answered; a radio check answered for this
// radio only, and the answer to our own check counted only in conventional operation.
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "callctl/cp_tx.h"
#include "features/feat_inhibit.h"
#include "features/feat_power.h"
#include "platform/byteorder.h"
#include "runtime/bootargs.h"
#include "p25sig/requests/treq.h"
#include "p25sig/services/svc.h"
#include "p25sig/services/svc_alert.h"
#include "p25sig/services/svc_extfn.h"
#include "p25sig/services/svc_status.h"
#include "p25sig/trunking/trunk_link.h"
#include "platform/kernel/kernel.h"
#include "tests/p25sig/p25sig_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

constexpr u32 OWN = 1001;
constexpr u32 BOSS = 2002;
constexpr u32 STRANGER = 3003;

std::vector<std::vector<u16>> g_sent;
std::vector<std::vector<u8>> g_cp;
std::vector<int> g_results;
std::map<std::pair<u32, u16>, u32> g_cfg;
u32 g_trunk = 1;

void cp_handler(TaskMessage *m) {
    if (m->id == SVC_MSG_CP_INHIBIT_A || m->id == SVC_MSG_CP_INHIBIT_B) {
        const u8 *b = reinterpret_cast<const u8 *>(m);
        g_cp.emplace_back(b, b + m->length);
        return;
    }
    if (m->id != CP_MSG_TSBK_REQUEST) {
        return;
    }
    CpTsbkRequestMsg r{};
    std::memcpy(&r, m, sizeof r);
    g_sent.emplace_back(r.octets, r.octets + r.count);
    treq_post_tx_done(0);
}
std::vector<u32> g_shutdowns;  // the kinds of the power-down requests PERS was sent
void pers_handler(TaskMessage *m) {
    if (m->id == FEAT_MSG_SHUTDOWN && m->length >= 16) {
        g_shutdowns.push_back(be32_get(reinterpret_cast<const u8 *>(m) + 12));
    }
}
u32 reader(u32 field, u16 instance) {
    auto it = g_cfg.find({field, instance});
    return it == g_cfg.end() ? 0 : it->second;
}
u32 trunk(void) { return g_trunk; }
u32 one(void) { return 1; }
u32 own(void) { return OWN; }
u16 no_talkgroup(void) { return 0; }
void result(int r) { g_results.push_back(r); }
bool listed(u32 unit) { return unit == BOSS; }

class SvcExtfnTest : public P25SigTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        sig_registry_reset_for_tests();
        cp_chanstate_reset();
        bind(TASK_CP, cp_handler);
        bind(TASK_PERS, pers_handler);
        g_sent.clear();
        g_cp.clear();
        g_results.clear();
        g_trunk = 1;
        g_cfg = {{{SVC_FIELD_NETWORK_TYPE, 0}, 3},   {{SVC_FIELD_INHIBIT, 0}, 1},
                 {{SVC_FIELD_RADIO_CHECK, 0}, 1},    {{SVC_FIELD_INHIBIT_ACCEPT, 0}, 1},
                 {{SVC_FIELD_UNINHIBIT_ACCEPT, 0}, 1}, {{SVC_FIELD_AUTH_POLICY, 0}, 1},
                 {{SVC_FIELD_CHECK_ANSWER, 0}, 1}};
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
            o.working_talkgroup = no_talkgroup;
            treq_set_app_ops(o);
            svc_reset_for_tests();
            svc_alert_reset_for_tests();
            svc_status_reset_for_tests();
            svc_extfn_reset_for_tests();
            svc_extfn_set_list_for_tests(listed);
            svc_set_config_reader_for_tests(reader);
            feat_inhibit_set_for_tests(false, false);
            svc_register_all();
        });
    }
    void TearDown() override {
        in_pers([] {
            svc_extfn_reset_for_tests();
            svc_status_reset_for_tests();
            svc_alert_reset_for_tests();
            svc_reset_for_tests();
            treq_reset_for_tests();
            feat_inhibit_set_for_tests(false, false);
        });
        in_cp([] { trunk_link_reset_for_tests(); });
        P25SigTest::TearDown();
    }
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
    static void command(u16 function, u32 from, u32 address = OWN) {
        in_pers([function, from, address] {
            SignallingMessage m{};
            m.key = 0x24;
            m.address = address;
            m.payload.ext_function.function = function;
            m.payload.ext_function.argument = from;
            svc_extfn_on_message(&m);
        });
        advance(100);
    }
    // The function code of an answer sent: octets 2 and 3 of the block.
    static u16 function_of(const std::vector<u16> &b) { return static_cast<u16>(b.at(2) << 8 | b.at(3)); }
};

TEST_F(SvcExtfnTest, AnInhibitFromAnAuthorisedUnitIsObeyedAndAnswered) {
    command(SVC_FN_INHIBIT, BOSS);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].at(0) & 0x3F, 0x24);
    EXPECT_EQ(function_of(g_sent[0]), SVC_FN_INHIBIT_ANSWER);
    ASSERT_EQ(g_cp.size(), 2u);
    // 0x182F with 0, then 0x182E with 1; selector 11.
    const auto word = [](const std::vector<u8> &m, u32 at) {
        u32 v = 0;
        std::memcpy(&v, m.data() + at, 4);
        return v;
    };
    EXPECT_EQ(g_cp[0][2] | g_cp[0][3] << 8, SVC_MSG_CP_INHIBIT_B);
    EXPECT_EQ(g_cp[1][2] | g_cp[1][3] << 8, SVC_MSG_CP_INHIBIT_A);
    EXPECT_EQ(word(g_cp[0], 8), 11u);
    EXPECT_EQ(word(g_cp[0], 12), 0u);
    EXPECT_EQ(word(g_cp[1], 8), 11u);
    EXPECT_EQ(word(g_cp[1], 12), 1u);
    bool inhibited = false;
    in_pers([&inhibited] { inhibited = feat_inhibit_active(); });
    EXPECT_TRUE(inhibited);

    // An uninhibit while not inhibited is still answered.
    in_pers([] { feat_inhibit_set_for_tests(false, false); });
    g_sent.clear();
    command(SVC_FN_UNINHIBIT, BOSS);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(function_of(g_sent[0]), SVC_FN_UNINHIBIT_ANSWER);
}

TEST_F(SvcExtfnTest, WhoMayCommandFollowsThePolicyAndTheKeyErasingInhibitNeedsTheList) {
    struct Case {
        u32 policy;
        u32 erase;
        u16 function;
        u32 from;
        bool obeyed;
    } cases[] = {
        {1, 0, SVC_FN_INHIBIT, STRANGER, false},
        {1, 0, SVC_FN_UNINHIBIT, STRANGER, false},
        {0, 0, SVC_FN_INHIBIT, STRANGER, true},
        {0, 1, SVC_FN_INHIBIT, STRANGER, false},  // erases the keys: the list holds
        {0, 1, SVC_FN_INHIBIT, BOSS, true},
        {0, 1, SVC_FN_UNINHIBIT, STRANGER, true},
        {2, 0, SVC_FN_INHIBIT, BOSS, false},
        {2, 1, SVC_FN_INHIBIT, BOSS, false},  // a refusing policy refuses the erasing one too
        {3, 1, SVC_FN_INHIBIT, BOSS, false},
        {2, 0, SVC_FN_UNINHIBIT, BOSS, false},
    };
    for (const Case &c : cases) {
        in_pers([] { feat_inhibit_set_for_tests(false, false); });
        g_sent.clear();
        g_cp.clear();
        evlog_test_clear();
        evlog_test_forget_input_lines();
        g_cfg[{SVC_FIELD_AUTH_POLICY, 0}] = c.policy;
        g_cfg[{SVC_FIELD_ERASE_ON_INHIBIT, 0}] = c.erase;
        command(c.function, c.from);
        SCOPED_TRACE(testing::Message() << c.policy << " " << c.erase << " " << c.function << " "
                                        << c.from);
        EXPECT_EQ(g_sent.size(), c.obeyed ? 1u : 0u);
        // Obeyed or refused, the command is on record.
        EXPECT_EQ(evlog_test_seen(SVC_EVLOG_EXTFN_ACCEPTED), c.obeyed);
        EXPECT_EQ(evlog_test_seen(SVC_EVLOG_EXTFN_REFUSED), !c.obeyed);
    }
    // With the acceptance flag clear, nobody is obeyed.
    g_sent.clear();
    g_cfg[{SVC_FIELD_AUTH_POLICY, 0}] = 0;
    g_cfg[{SVC_FIELD_ERASE_ON_INHIBIT, 0}] = 0;
    g_cfg[{SVC_FIELD_INHIBIT_ACCEPT, 0}] = 0;
    command(SVC_FN_INHIBIT, BOSS);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(SvcExtfnTest, CommandsSentAreAnsweredOrRefusedWhenDisabled) {
    in_pers([] { svc_send_inhibit(STRANGER, result); });
    advance(100);
    ASSERT_EQ(g_sent.size(), 1u);
    command(SVC_FN_INHIBIT_ANSWER, STRANGER);
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_OK}));
    command(SVC_FN_INHIBIT_ANSWER, STRANGER);  // nothing pending any more
    EXPECT_EQ(g_results.size(), 1u);

    g_cfg[{SVC_FIELD_INHIBIT, 0}] = 0;
    g_cfg[{SVC_FIELD_RADIO_CHECK, 0}] = 0;
    g_sent.clear();
    in_pers([] {
        svc_send_uninhibit(STRANGER, result);
        svc_send_radio_check(STRANGER, result);
    });
    advance(100);
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_OK, SVC_RESULT_UNAVAILABLE,
                                           SVC_RESULT_UNAVAILABLE}));
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(SvcExtfnTest, ARadioCheckIsAnsweredForThisRadioOnly) {
    command(SVC_FN_CHECK, BOSS, STRANGER);
    EXPECT_TRUE(g_sent.empty());
    command(SVC_FN_CHECK, BOSS);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(function_of(g_sent[0]), SVC_FN_CHECK_ANSWER);
}

TEST_F(SvcExtfnTest, TheAnswerToOurCheckCountsOnlyInConventionalOperation) {
    in_pers([] { svc_send_radio_check(STRANGER, result); });
    advance(100);
    ASSERT_EQ(g_sent.size(), 1u);
    command(SVC_FN_CHECK_ANSWER, STRANGER);
    EXPECT_TRUE(g_results.empty()) << "trunked";
    g_trunk = 0;
    command(SVC_FN_CHECK_ANSWER, BOSS);  // not our target
    EXPECT_TRUE(g_results.empty());
    command(SVC_FN_CHECK_ANSWER, STRANGER);
    EXPECT_EQ(g_results, (std::vector<int>{SVC_RESULT_OK}));
}

}  // namespace

// Key management asks beforehand whether a command it hands over will be obeyed (its answer says
// so): the forecast matches what the hand-over then meets.
TEST_F(SvcExtfnTest, KeyManagementFormFollowsItsOwnFlagsAndNamesThisUnit) {
    struct Case {
        const char *what;
        u16 function;
        u32 target;
        u32 from;
        u32 erase;           // 0x1DF02: a permanent inhibit erases every key
        u32 policy;          // 0x1C811
        u32 alt_flag;        // 0x1C830 or 0x1C831 for the function
        bool was_permanent;  // inhibited permanently before
        bool obeyed;
        bool inhibited_after;
    } cases[] = {
        {"inhibit, flag set", SVC_FN_INHIBIT, OWN, STRANGER, 0, 0, 1, false, true, true},
        {"inhibit, flag clear: the ordinary flag does not count", SVC_FN_INHIBIT, OWN, BOSS, 0, 0, 0,
         false, false, false},
        {"inhibit for another unit", SVC_FN_INHIBIT, STRANGER, BOSS, 0, 0, 1, false, false, false},
        {"key-erasing inhibit from a unit off the list", SVC_FN_INHIBIT, OWN, STRANGER, 1, 0, 1, false,
         false, false},
        {"key-erasing inhibit from a listed unit", SVC_FN_INHIBIT, OWN, BOSS, 1, 0, 1, false, true,
         true},
        {"permanent inhibit kept outside the test personality", SVC_FN_UNINHIBIT, OWN, BOSS, 0, 0, 1,
         true, false, true},
        {"uninhibit of a radio not inhibited", SVC_FN_UNINHIBIT, OWN, BOSS, 0, 0, 1, false, true,
         false},
        {"key-erasing inhibit from a listed unit where the network refuses all", SVC_FN_INHIBIT, OWN,
         BOSS, 1, 2, 1, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        in_pers([&] { feat_inhibit_set_for_tests(c.was_permanent, c.was_permanent); });
        g_cfg[{SVC_FIELD_AUTH_POLICY, 0}] = c.policy;
        g_cfg[{SVC_FIELD_ERASE_ON_INHIBIT, 0}] = c.erase;
        g_cfg[{SVC_FIELD_INHIBIT_ACCEPT_ALT, 0}] = c.function == SVC_FN_INHIBIT ? c.alt_flag : 0;
        g_cfg[{SVC_FIELD_UNINHIBIT_ACCEPT_ALT, 0}] = c.function == SVC_FN_UNINHIBIT ? c.alt_flag : 0;
        evlog_test_clear();
        u32 refused = 9;
        in_pers([&] {
            refused = svc_extfn_refuses_key_management(c.target, static_cast<u8>(c.function), c.from);
            SignallingMessage m{};
            m.key = 0x24;
            m.address = c.target;
            m.payload.ext_function.function = c.function;
            m.payload.ext_function.argument = c.from;
            m.payload.ext_function.alternate = 1;
            sig_post_local_message(&m);
        });
        advance(100);
        EXPECT_EQ(refused, c.obeyed ? 0u : 1u);
        EXPECT_EQ(evlog_test_seen(SVC_EVLOG_EXTFN_ACCEPTED), c.obeyed);
        bool inhibited = false;
        in_pers([&] { inhibited = feat_inhibit_active(); });
        EXPECT_EQ(inhibited, c.inhibited_after);
    }
    u32 refused = 0;
    in_pers([&] { refused = svc_extfn_refuses_key_management(OWN, 0x80, BOSS); });
    EXPECT_EQ(refused, 1u) << "neither inhibit nor uninhibit";
}

// On a test bench (boot mode '%') key management may end a permanent inhibit: the radio is
// uninhibited, and two seconds later it restarts through its power-down sequence.
TEST_F(SvcExtfnTest, OnATestBenchKeyManagementEndsAPermanentInhibitWithARestart) {
    const char args[] = {'n', 'N', '-', 'A', '%', 0};
    bootargs_reset();
    bootargs_append(args);
    sys_parse_boot_args();
    g_shutdowns.clear();
    g_cfg[{SVC_FIELD_AUTH_POLICY, 0}] = 0;
    g_cfg[{SVC_FIELD_UNINHIBIT_ACCEPT_ALT, 0}] = 1;
    u32 refused = 9;
    in_pers([&] {
        feat_inhibit_set_for_tests(true, true);
        refused = svc_extfn_refuses_key_management(OWN, SVC_FN_UNINHIBIT, BOSS);
        SignallingMessage m{};
        m.key = 0x24;
        m.address = OWN;
        m.payload.ext_function.function = SVC_FN_UNINHIBIT;
        m.payload.ext_function.argument = BOSS;
        m.payload.ext_function.alternate = 1;
        sig_post_local_message(&m);
    });
    advance(100);
    EXPECT_EQ(refused, 0u) << "key management acknowledges it";
    bool inhibited = true;
    in_pers([&] { inhibited = feat_inhibit_active(); });
    EXPECT_FALSE(inhibited);
    EXPECT_TRUE(g_shutdowns.empty());
    advance(SVC_UNINHIBIT_RESTART_MS);
    EXPECT_EQ(g_shutdowns, std::vector<u32>{FEAT_SHUTDOWN_RESTART});
    bootargs_reset();
    sys_parse_boot_args();
}
