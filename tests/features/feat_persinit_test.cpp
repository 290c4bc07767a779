// The PERS start-up listener list in the PERS task: a listener is kept once, a full list refuses
// the next one (so that its caller can record the failure), and a listener that removes itself
// or another during a notification neither stops the others nor is called after its removal.
#include <string>
#include <vector>

#include "features/feat_persinit.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

std::vector<std::string> g_heard;

template <int N>
void listener(u32 value) {
    g_heard.push_back(std::to_string(N) + ":" + std::to_string(value));
}
void remove_self_and_next(u32 value) {
    g_heard.push_back("r:" + std::to_string(value));
    feat_persinit_remove_listener(remove_self_and_next);
    feat_persinit_remove_listener(listener<2>);
}

using Heard = std::vector<std::string>;

class PersinitTest : public P25SigTest {
  protected:
    void SetUp() override {
        P25SigTest::SetUp();
        g_heard.clear();
        in_pers([] {
            feat_persinit_list_init();
            feat_persinit_reset_for_tests();
        });
    }
    void TearDown() override {
        in_pers([] { feat_persinit_reset_for_tests(); });
        P25SigTest::TearDown();
    }
};

TEST_F(PersinitTest, AListenerIsKeptOnceAndAFullListRefusesTheNext) {
    FeatPersinitListener all[] = {listener<0>, listener<1>, listener<2>, listener<3>, listener<4>,
                                  listener<5>, listener<6>, listener<7>, listener<8>};
    static_assert(sizeof all / sizeof all[0] == FEAT_PERSINIT_LISTENERS + 1);
    std::vector<u32> answers;
    in_pers([&] {
        answers.push_back(feat_persinit_add_listener(nullptr));
        for (FeatPersinitListener l : all) {
            answers.push_back(feat_persinit_add_listener(l));
        }
        answers.push_back(feat_persinit_add_listener(listener<0>));  // there already
        feat_persinit_notify(5);
    });
    EXPECT_EQ(answers, (std::vector<u32>{0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}));
    EXPECT_EQ(g_heard, (Heard{"0:5", "1:5", "2:5", "3:5", "4:5", "5:5", "6:5", "7:5"}));

    // A removal frees a slot for the one refused.
    g_heard.clear();
    in_pers([&] {
        feat_persinit_remove_listener(listener<3>);
        answers.assign(1, feat_persinit_add_listener(listener<8>));
        feat_persinit_notify(1);
    });
    EXPECT_EQ(answers, (std::vector<u32>{1}));
    EXPECT_EQ(g_heard, (Heard{"0:1", "1:1", "2:1", "8:1", "4:1", "5:1", "6:1", "7:1"}));
}

TEST_F(PersinitTest, ListenersMayRemoveListenersWhileTheyAreCalled) {
    in_pers([] {
        feat_persinit_add_listener(listener<1>);
        feat_persinit_add_listener(remove_self_and_next);
        feat_persinit_add_listener(listener<2>);
        feat_persinit_notify(7);
        feat_persinit_add_listener(listener<3>);  // into a slot freed by the removals
        feat_persinit_notify(8);
    });
    EXPECT_EQ(g_heard, (Heard{"1:7", "r:7", "1:8", "3:8"}));
}

}  // namespace
