// tests/services/dreq_change_test.cpp: the data request machine asks the channel context for one
// channel change at a time. With the trunked site machine holding the first change (it is still
// acquiring its control channel), a second base replaces the base that is being pushed down: the
// change back it needs waits for the change away and follows it, instead of reaching the channel
// context while the first one runs.
#include <gtest/gtest.h>

#include "callctl/chan_change.h"
#include "callctl/cp_site.h"
#include "services/dreq_machine.h"
#include "tests/services/dreq_fixture.h"

namespace {

class DreqChangeTest : public DreqTest {
  protected:
    static void in_cp(std::function<void()> body) {
        auto *fn = new std::function<void()>(std::move(body));
        void *p = msg_alloc_call(TASK_CP, [](void *payload) {
            std::function<void()> *f;
            std::memcpy(&f, payload, sizeof f);
            (*f)();
            delete f;
        }, sizeof fn);
        std::memcpy(p, &fn, sizeof fn);
        msg_post(TASK_CP);
        run();
    }
    static u32 change_state() {
        u32 s = 99;
        in_pers([&] { s = chan_change_state(); });
        return s;
    }
    // The site machine answers a change only when the test says so.
    static void site_answers() { in_pers([] { chan_post_change_done(); }); }
};

}  // namespace

TEST_F(DreqChangeTest, AQuickSecondChangeWaitsForTheFirstOne) {
    in_cp([] {
        cp_site_reset_for_tests();
        cp_site_on_select(1, 2);  // acquiring: a change request waits for the found site
    });
    u32 base = DREQ_NONE, client = DREQ_NONE, base2 = DREQ_NONE;
    in_pers([&] { ASSERT_EQ(dreq_submit(base_record(100), &base), 0); });
    in_pers([&] { ASSERT_EQ(dreq_submit(client_record(8, 7), &client), 0); });
    EXPECT_EQ(change_state(), CHAN_CHANGE_LEAVING_SITE) << "the change away runs";
    in_pers([&] {
        EXPECT_EQ(dreq_get_state(base), DREQ_LEAVING);
        // A new base arrives while the old one is still being pushed down: the old one is
        // released and must go back to its channel, a second change.
        dreq_submit(base_record(200), &base2);
        EXPECT_EQ(dreq_get_state(base), DREQ_RETURNING);
    });
    EXPECT_EQ(change_state(), CHAN_CHANGE_LEAVING_SITE) << "still the first change";
    site_answers();
    EXPECT_EQ(change_state(), CHAN_CHANGE_LEAVING_SITE) << "the change back follows the first";
    site_answers();
    EXPECT_EQ(change_state(), CHAN_CHANGE_IDLE);
    in_pers([&] {
        EXPECT_FALSE(dreq_is_valid(base)) << "the old base went back and ended";
        EXPECT_EQ(dreq_get_active(), client);
    });
}
