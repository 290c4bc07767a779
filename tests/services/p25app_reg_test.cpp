// The registration and affiliation records of the PERS task: what the listeners are told, what the
// getters answer from any task, and the limit of six listeners.
#include <functional>

#include "callctl/chan_ctx.h"
#include "services/p25app_reg.h"
#include "services/svc_glue.h"
#include "tests/runtime/fatal_text.h"
#include "tests/runtime/task_fixture.h"

namespace {

u32 g_told;
void told(u32) { ++g_told; }
const P25RegListener kListener{0, told};

constexpr P25Address OWN{0x001234, 0x2A3, 0xBEE00};

RegistrationRecord record(u32 assigned) {
    RegistrationRecord r{};
    r.status = 0x101;
    r.registration_word = 1;
    r.system_id = OWN.system_id;
    r.wacn = OWN.wacn;
    r.assigned_unit_id = assigned;
    r.unit_address = OWN;
    return r;
}

class P25AppRegTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        g_told = 0;
        ChannelContext ctx{};
        ctx.own = OWN;
        ctx.network_type = 3;
        chan_ctx_publish(ctx);
        in_pers([] {
            p25app_reset_listeners();
            p25app_reg_reset_for_tests();
            p25app_add_reg_listener(&kListener);
        });
    }
    void TearDown() override {
        in_pers([] { p25app_reset_listeners(); });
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
    EXPECT_EQ(g_told, 1u);
    // The same registration again tells nobody.
    p25app_post_registration(record(0x00BEEF));
    run();
    EXPECT_EQ(g_told, 1u);
    // Ended without clearing: held, but no longer valid; the configured id is back.
    p25app_post_deregistration(0);
    run();
    EXPECT_FALSE(p25app_registration_valid());
    EXPECT_TRUE(p25app_reg_held());
    EXPECT_EQ(p25app_get_working_unit_id(), OWN.unit_id);
    // Ended with clearing: nothing held.
    p25app_post_deregistration(1);
    run();
    EXPECT_FALSE(p25app_reg_held());
}

TEST_F(P25AppRegTest, TheAffiliationCountsOnlyWithAValidRegistration) {
    p25app_post_affiliation(GroupAffiliationRecord{0x0101, 0, {0x0101, 0x2A3, 0xBEE00}});
    run();
    EXPECT_EQ(p25app_get_affiliated_talkgroup(), 0u);
    p25app_post_registration(record(OWN.unit_id));
    run();
    EXPECT_EQ(p25app_get_affiliated_talkgroup(), 0x0101u);
    EXPECT_EQ(p25app_get_affiliated_group_address().wacn, 0xBEE00u);
    p25app_post_link_lost();
    run();
    EXPECT_EQ(p25app_get_affiliated_talkgroup(), 0u);
    EXPECT_FALSE(p25app_reg_fresh());
}

TEST_F(P25AppRegTest, ASeventhListenerIsFatal) {
    in_pers([] {
        for (u32 i = 1; i < P25APP_REG_LISTENERS; ++i) {
            p25app_add_reg_listener(&kListener);
        }
    });
    EXPECT_EXIT(in_pers([] { p25app_add_reg_listener(&kListener); }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(P25APP_REG_LISTENERS, 0));
}

}  // namespace
