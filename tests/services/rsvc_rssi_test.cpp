// tests/services/rsvc_rssi_test.cpp: the "RSSI" status item of the PERS task in simulated time:
// its 500 ms cadence, the prompt report 50 ms after a flag change (one for changes close
// together) and the cadence counted from it; the CP task (the receive-audio gate's) keeps the
// client registration.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "services/rsvc_rssi.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

constexpr u16 STATUS_ITEM = 0x1C83;

class RsvcRssiTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        task_create(TASK_CP, [](TaskMessage *) {});
        task_resume(TASK_CP);
        run();
        task_release(TASK_CP);
        run();
        in_pers([] { rsvc_rssi_init(); });
        pers_.clear();
    }
    static void in_pers(std::function<void()> fn) {
        static std::function<void()> f;
        f = std::move(fn);
        msg_post_call(TASK_PERS, [](void *) { f(); });
        run();
    }
    // The times (ms from now) of the status items sent in the next ms.
    std::vector<u32> reports(u32 ms) {
        std::vector<u32> at;
        for (u32 t = 1; t <= ms; ++t) {
            advance_ms(1);
            const auto r = sent(pers_, STATUS_ITEM);
            if (!r.empty()) {
                EXPECT_EQ(r[0].size(), 48u);
                EXPECT_EQ(std::string(reinterpret_cast<const char *>(r[0].data() + 25), r[0][24]), "RSSI");
                at.push_back(t);
                pers_.clear();
            }
        }
        return at;
    }
};

TEST_F(RsvcRssiTest, TenthsOfADbmAreTruncatedTowardsZero) {
    struct Case {
        s16 in, out;
    };
    for (const Case c : {Case{-1234, -123}, Case{-5, 0}, Case{-1300, -130}, Case{19, 1}}) {
        EXPECT_EQ(rsvc_rssi_shown(c.in), c.out) << c.in;
    }
}

TEST_F(RsvcRssiTest, EveryHalfSecondAndOncePromptlyAfterFlagChanges) {
    const auto steady = reports(1'020);
    ASSERT_EQ(steady.size(), 2u);
    EXPECT_EQ(steady[1] - steady[0], 500u);
    in_pers([] { rsvc_rssi_set_flag0(1); });
    advance_ms(20);
    in_pers([] { rsvc_rssi_gate_update(1); });
    EXPECT_EQ(rsvc_rssi_flags(), 3u);
    const auto after = reports(600);
    ASSERT_GE(after.size(), 2u);
    EXPECT_NEAR(after[0], 40.0, 10.0) << "one prompt report about 50 ms after the first change";
    EXPECT_NEAR(after[1], 490.0, 10.0) << "the cadence counts from the first change";
}

}  // namespace
