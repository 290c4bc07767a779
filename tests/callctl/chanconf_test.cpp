// tests/callctl/chanconf_test.cpp: call control's idle query and the callback setter over the
// channel-configuration module's words.
#include "callctl/chanconf.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<u32> g_states;

TEST(Chanconf, TheIdleQueryFollowsTheSequenceAndTheStateCallbackHearsIt) {
    EXPECT_EQ(chanconf_flag_clear(), 1u);
    chanconf_set_callbacks([]() -> u32 { return 7; }, [](u32 s) { g_states.push_back(s); });
    EXPECT_EQ(chanconf_words()->step(), 7u);
    chanconf_sequence_start();
    EXPECT_EQ(chanconf_flag_clear(), 0u);
    chanconf_reset();
    EXPECT_EQ(chanconf_flag_clear(), 1u);
    EXPECT_EQ(g_states, (std::vector<u32>{1, 0}));
    chanconf_set_callbacks(nullptr, nullptr);  // either may be null
    chanconf_sequence_start();
    EXPECT_EQ(chanconf_flag_clear(), 0u);
    EXPECT_EQ(g_states.size(), 2u);
}

}  // namespace
