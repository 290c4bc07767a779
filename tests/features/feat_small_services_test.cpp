// tests/features/feat_small_services_test.cpp: the application module's report hold, the
// appF mask bits and the received-service report of a message.
#include <gtest/gtest.h>

#include "features/feat_appf.h"
#include "features/feat_appmod.h"
#include "features/feat_report.h"

#include <string>
#include <vector>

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

std::vector<std::string> g_shown;

TEST(FeatSmallServices, AReceivedMessageIsHandedOnAsATextWithItsSenderAndGroupFlag) {
    feat_report_set_ops({.message_received = [](const char *text, u32 length, u32 source, u32 group) {
        g_shown.push_back(std::string(text, length) + "|" + std::to_string(source) + "|" +
                          std::to_string(group));
    }});
    const std::string long_text(200, 'x');
    struct Case {
        u32 kind, value;
        const char *hex;
        std::string text;
        u32 group;
        std::string shown;  // empty: nothing handed on
    };
    const Case cases[] = {
        {2, 7, "0007D2", "Return to base", 0, "Return to base|2002|0"},
        {2, 7, "0007D2", "Return to base", 5, "Return to base|2002|1"},  // any group flag is 1
        {2, 12, "FFFFFE", "", 1, "12|16777214|1"},  // no programmed text: its number
        {2, 3, "000001", long_text, 0, std::string(FEAT_REPORT_TEXT_MAX, 'x') + "|1|0"},
        {8, 5, "0007D2", "", 0, ""},  // a received status: not a text
        {5, 0, "0007D2", "", 0, ""},  // a call alert: not a text
    };
    for (const Case &c : cases) {
        g_shown.clear();
        feat_report_received(c.kind, c.value, "Name", c.hex, c.text.c_str(), c.group);
        if (c.shown.empty()) {
            EXPECT_TRUE(g_shown.empty()) << c.kind;
        } else {
            EXPECT_EQ(g_shown, std::vector<std::string>{c.shown}) << c.kind << "/" << c.value;
        }
    }
    // Unwired: nothing happens.
    feat_report_set_ops({});
    g_shown.clear();
    feat_report_received(2, 7, "Name", "0007D2", "Return to base", 0);
    EXPECT_TRUE(g_shown.empty());
}

}  // namespace
