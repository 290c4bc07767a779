// The affiliation target and the trunking link state in the PERS task: the delayed post of the
// selected group to call control's site machine, and the trunked status report (0x2C01) on each
// change of the link state.
#include <cstring>
#include <vector>

#include "callctl/chan_ctx.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_site.h"
#include "platform/kernel/kernel.h"
#include "services/ids_group.h"
#include "services/p25app_reg.h"
#include "tests/runtime/task_fixture.h"

namespace {

std::vector<IdsTrunkStatusMsg> g_reports;

void pers_handler(TaskMessage *m) {
    if (m->id == IDS_MSG_TRUNK_STATUS) {
        IdsTrunkStatusMsg r{};
        std::memcpy(&r, m, sizeof r);
        g_reports.push_back(r);
    }
}
void ignore(TaskMessage *) {}

class IdsGroupTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_CP, ignore);
        bind(TASK_PERS, pers_handler);
        g_reports.clear();
        ChannelContext ctx{};
        ctx.network_type = 3;
        chan_ctx_publish(ctx);
        in_task(TASK_CP, [] { cp_site_reset_for_tests(); });
        in_task(TASK_PERS, [] {
            ids_group_reset_for_tests();
            p25app_reg_reset_for_tests();
            ids_group_init();
        });
    }
    void TearDown() override {
        in_task(TASK_PERS, [] { ids_group_reset_for_tests(); });
        in_task(TASK_CP, [] { cp_site_reset_for_tests(); });
        TaskTest::TearDown();
    }
    static std::function<void()> &body() {
        static std::function<void()> f;
        return f;
    }
    static void in_task(u32 task, std::function<void()> f) {
        body() = std::move(f);
        msg_post_call(task, [](void *) { body()(); });
        run();
    }
    static u16 site_group() {
        u16 tg = 0;
        in_task(TASK_CP, [&tg] { tg = cp_site_aff_group().talkgroup; });
        return tg;
    }
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
    static void report(u8 valid, u32 state) {
        in_task(TASK_PERS, [valid, state] { ids_on_link_report({valid, state}); });
    }
};

TEST_F(IdsGroupTest, ASelectionReachesTheSiteMachineAfterItsDelayAndOnlyTheLastCounts) {
    in_task(TASK_PERS, [] { ids_select_group_address({0x0101, 0x2A3, 0xBEE00}, 500); });
    advance(300);
    in_task(TASK_PERS, [] { ids_select_group_address({0x0202, 0x2A3, 0xBEE00}, 500); });
    advance(400);
    EXPECT_EQ(site_group(), 0u);  // the first selection's time was restarted by the second
    advance(200);
    EXPECT_EQ(site_group(), 0x0202u);
    u16 pending = 0;
    in_task(TASK_PERS, [&pending] { pending = ids_get_pending_talkgroup(); });
    EXPECT_EQ(pending, 0x0202u);
}

TEST_F(IdsGroupTest, EachChangeOfTheLinkStateIsReportedOnce) {
    report(1, 2);
    report(1, 2);
    report(1, 4);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].head.length, sizeof(IdsTrunkStatusMsg));
    EXPECT_EQ(g_reports[0].link_class, 4u);  // trunked, not registered
    EXPECT_EQ(g_reports[0].link_state, 0u);  // shown only while registered
    bool on_control = true;
    u32 cls = 0;
    in_task(TASK_PERS, [&] {
        on_control = ids_on_control_channel();
        cls = ids_link_state_class();
    });
    EXPECT_FALSE(on_control);
    EXPECT_EQ(cls, 2u);
    // Registered: the registration's words and the link state are shown, class 0.
    RegistrationRecord r{};
    r.status = 0x101;
    r.registration_word = 7;
    p25app_post_registration(r);
    run();
    report(1, 2);
    ASSERT_EQ(g_reports.size(), 3u);
    EXPECT_EQ(g_reports[2].link_class, 0u);
    EXPECT_EQ(g_reports[2].registration_status, 0x101u);
    EXPECT_EQ(g_reports[2].registration_word, 7u);
    EXPECT_EQ(g_reports[2].link_state, 2u);
    // Off the trunked network: class 3.
    chan_ctx_publish(ChannelContext{});
    report(1, 0);
    ASSERT_EQ(g_reports.size(), 4u);
    EXPECT_EQ(g_reports[3].link_class, 3u);
}

TEST_F(IdsGroupTest, AValidReportAfterAnInvalidOneStopsTheLossTimer) {
    report(1, 2);
    g_reports.clear();
    report(0, 0);
    report(1, 2);
    advance(60'000);
    EXPECT_TRUE(g_reports.empty());
    bool known = false;
    in_task(TASK_PERS, [&known] { known = ids_link_state_known(); });
    EXPECT_TRUE(known);
}

TEST_F(IdsGroupTest, ALostLinkIsReportedWhenTheLossTimerRunsOut) {
    report(1, 2);
    g_reports.clear();
    report(0, 0);
    report(0, 0);  // a second invalid report starts nothing more
    advance(100);
    ASSERT_EQ(g_reports.size(), 1u);
    u32 state = 9;
    in_task(TASK_PERS, [&state] { state = ids_link_state(); });
    EXPECT_EQ(state, 0u);
}

// Each registration target reaches call control's channel state with its kind, address, value and
// talkgroup; the target the radio services keep follows.
TEST_F(IdsGroupTest, EachRegistrationTargetIsStoredInTheChannelState) {
    const P25Address unit{0x123456, 0x2A3, 0xBEE00};
    struct Case {
        const char *name;
        void (*post)(void);
        u32 kind;
        u32 unit_id;
        u32 value;
        u16 talkgroup;
        u32 target;
    };
    static P25Address s_unit;
    s_unit = unit;
    const Case cases[] = {
        {"group", [] { ids_target_pending_group(); }, IDS_IDENTITY_GROUP, 0, 0, 0x0101, IDS_TARGET_GROUP},
        {"unit", [] { ids_target_unit_and_start(s_unit, 77); }, IDS_IDENTITY_UNIT, 0x123456, 77, 0,
         IDS_TARGET_UNIT},
        {"none", [] { ids_target_none(); }, IDS_IDENTITY_NONE, 0, 0, 0, IDS_TARGET_NONE},
        {"group again", [] { ids_target_pending_group_and_reselect(); }, IDS_IDENTITY_GROUP, 0, 0,
         0x0101, IDS_TARGET_GROUP},
    };
    in_task(TASK_PERS, [] { ids_select_group_now({0x0101, 0x2A3, 0xBEE00}); });
    for (const Case &c : cases) {
        in_task(TASK_PERS, [&c] { c.post(); });
        P25ChannelState s{};
        in_task(TASK_CP, [&s] { s = *cp_chanstate_get(); });
        EXPECT_EQ(s.identity_kind, c.kind) << c.name;
        EXPECT_EQ(s.identity_address.unit_id, c.unit_id) << c.name;
        EXPECT_EQ(s.identity_address.system_id, c.unit_id != 0 ? 0x2A3 : 0) << c.name;
        EXPECT_EQ(s.identity_address.wacn, c.unit_id != 0 ? 0xBEE00u : 0u) << c.name;
        EXPECT_EQ(s.identity_value, c.value) << c.name;
        EXPECT_EQ(s.identity_talkgroup, c.talkgroup) << c.name;
        u32 target = 9;
        bool none = false;
        in_task(TASK_PERS, [&target, &none] {
            target = ids_get_target();
            none = ids_target_is_none();
        });
        EXPECT_EQ(target, c.target) << c.name;
        EXPECT_EQ(none, c.target == IDS_TARGET_NONE) << c.name;
    }
}

}  // namespace
