// tests/features/feat_small_services_test.cpp: the application module's report hold and the
// appF mask bits.
#include <gtest/gtest.h>

#include "features/feat_appf.h"
#include "features/feat_appmod.h"

namespace {

TEST(FeatSmallServices, ReportsAreHeldByTheApplicationModulesWordsUnlessInPhaseSeven) {
    struct Case {
        u32 mode, state, phase;
        u8 suspended;
    };
    const Case cases[] = {
        {1, 0, 0, 0},  // at rest
        {0, 0, 0, 1},  // mode 0
        {1, 3, 0, 1},  // busy
        {0, 3, 7, 0},  // phase 7 lets reports through whatever the words say
        {2, 0, 6, 0},
    };
    for (const Case &c : cases) {
        feat_app_module_words() = {c.mode, c.state, c.phase};
        EXPECT_EQ(feat_reports_suspended(), c.suspended) << c.mode << "/" << c.state << "/" << c.phase;
    }
    feat_app_module_words() = FeatAppModuleWords{};
}

TEST(FeatSmallServices, TheAppfMaskKeepsItsTwoBits) {
    feat_appf_mask_clear(3);
    feat_appf_mask_set(2);
    EXPECT_EQ(feat_appf_mask(), 2u);
    feat_appf_mask_set(0xFD);  // only the two low bits exist
    EXPECT_EQ(feat_appf_mask(), 3u);
    feat_appf_mask_clear(2);
    EXPECT_EQ(feat_appf_mask(), 1u);
    feat_appf_mask_clear(3);
}

}  // namespace
