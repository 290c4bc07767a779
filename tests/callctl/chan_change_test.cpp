// tests/callctl/chan_change_test.cpp: the channel-change procedure in the PERS task, with the
// trunked site machine in a CP task that keeps every other message it is sent.
#include <cstring>
#include <functional>
#include <vector>

#include "callctl/chan_change.h"
#include "callctl/chan_ctx.h"
#include "callctl/cp_site.h"
#include "runtime/message.h"
#include "storage/config_db.h"
#include "tests/runtime/task_fixture.h"

namespace {

std::vector<std::vector<u8>> g_cp;
u32 g_done = 0;
u32 g_starting = 0;
u32 g_completed = 0;

void done_cb(u32) { ++g_done; }

struct SiteRequest {
    u32 type;
    u32 budget;
};

class ChanChangeTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_cp.clear();
        g_done = g_starting = g_completed = 0;
        db_init(true);
        bind(TASK_CP, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_cp.emplace_back(b, b + m->length);
        });
        bind(TASK_PERS, [](TaskMessage *) {});
        in_pers([] {
            chan_ctx_reset_for_test();
            chan_change_reset_for_tests();
            chan_change_init();
        });
    }
    void TearDown() override {
        in_pers([] { chan_change_reset_for_tests(); });
        TaskTest::TearDown();
    }

    static void in_pers(std::function<void()> body, u64 ms = 0) {
        auto *fn = new std::function<void()>(std::move(body));
        void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
            std::function<void()> *f;
            std::memcpy(&f, payload, sizeof f);
            (*f)();
            delete f;
        }, sizeof fn);
        std::memcpy(p, &fn, sizeof fn);
        msg_post(TASK_PERS);
        run();
        if (ms != 0) {
            kernel_advance_ms(ms);
        }
    }
    static u32 state() {
        u32 s = 99;
        in_pers([&] { s = chan_change_state(); });
        return s;
    }
    // The trunked site machine runs in the CP task (deferred calls run there); held in its
    // acquiring state it takes a change request and answers only when the test says so.
    static void hold_site(void) {
        in_cp([] {
            cp_site_reset_for_tests();
            cp_site_on_select(1, 2);
        });
    }
    static SiteRequest site_request(void) {
        SiteRequest r{};
        in_cp([&] { r = {cp_site_change_type(), cp_site_change_budget()}; });
        return r;
    }
    static u32 site_state(void) {
        u32 s = 99;
        in_cp([&] { s = cp_site_state(); });
        return s;
    }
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
    static u32 cp_count(MessageId id) {
        u32 n = 0;
        for (const auto &m : g_cp) {
            u16 mid;
            std::memcpy(&mid, m.data() + 2, 2);
            n += mid == id;
        }
        return n;
    }
};

const ChanObserverOps kSilentObserver = {
    nullptr, [](u32) { ++g_completed; }, [] { ++g_starting; }};

}  // namespace

TEST_F(ChanChangeTest, AChangeToTheChannelAlreadySelectedCompletesAtOnceWithoutCallControl) {
    in_pers([] { chan_change_request(CHAN_CHANGE_ORDINARY, done_cb, 0, chan_get_profile()); });
    EXPECT_EQ(g_done, 1u);
    EXPECT_EQ(state(), CHAN_CHANGE_IDLE);
    EXPECT_TRUE(g_cp.empty());
}

TEST_F(ChanChangeTest, WithoutObserversTheSiteGetsTheRequestAtOnceAndItsAnswerCompletesTheChange) {
    hold_site();
    in_pers([] { chan_change_request(CHAN_CHANGE_ORDINARY, done_cb, 0, 9); });
    EXPECT_EQ(state(), CHAN_CHANGE_LEAVING_SITE);
    EXPECT_EQ(cp_count(CP_MSG_PDATA_CHANNEL_CHANGE), 1u);
    EXPECT_EQ(site_state(), SITE_ACQUIRING_CHANGE);
    EXPECT_EQ(site_request().type, CHAN_CHANGE_ORDINARY);
    EXPECT_GE(site_request().budget, 2000u) << "almost the whole 2200 ms are left";
    EXPECT_EQ(g_done, 0u);
    in_pers([] { chan_post_change_done(); });
    EXPECT_EQ(state(), CHAN_CHANGE_IDLE) << "no maker request pending: 3, 4, then 0";
    EXPECT_EQ(g_done, 1u);
}

TEST_F(ChanChangeTest, AnObserverThatNeverAnswersHoldsTheChangeFor2200MsAndLeavesTheMinimumBudget) {
    in_pers([] {
        chan_observers_init();
        chan_register_observer(&kSilentObserver);
    });
    EXPECT_EQ(g_completed, 1u) << "the registration step reports the current state";
    hold_site();
    in_pers([] { chan_change_request(CHAN_CHANGE_ORDINARY, done_cb, 0, 9); });
    EXPECT_EQ(g_starting, 1u);
    EXPECT_EQ(state(), CHAN_CHANGE_PREPARING);
    kernel_advance_ms(2100);
    EXPECT_EQ(state(), CHAN_CHANGE_PREPARING);
    kernel_advance_ms(200);
    EXPECT_EQ(state(), CHAN_CHANGE_LEAVING_SITE);
    EXPECT_EQ(site_request().budget, CHAN_CHANGE_MIN_BUDGET_MS);
    in_pers([] { chan_post_change_done(); });
    EXPECT_EQ(g_completed, 2u) << "observers hear the completed change";
    EXPECT_EQ(g_done, 1u);
}

TEST_F(ChanChangeTest, AnOrdinaryRequestDuringAPowerDownOnlyAddsItsCompletion) {
    hold_site();
    in_pers([] {
        chan_change_power_down(done_cb);
        chan_change_request(CHAN_CHANGE_ORDINARY, done_cb, 0, 9);
    });
    EXPECT_EQ(chan_change_type(), CHAN_CHANGE_POWER_DOWN);
    EXPECT_EQ(site_request().type, CHAN_CHANGE_POWER_DOWN);
    EXPECT_EQ(g_done, 0u);
    in_pers([] { chan_post_change_done(); });
    EXPECT_EQ(g_done, 2u) << "both completions run at the end of the power-down";
}

TEST_F(ChanChangeTest, AServiceChangeBecomesOrdinaryWhenAnOrdinaryRequestArrives) {
    hold_site();
    in_pers([] {
        chan_change_request(CHAN_CHANGE_SERVICE, done_cb, 1, 9);
        chan_change_request(CHAN_CHANGE_ORDINARY, done_cb, 0, 9);
    });
    EXPECT_EQ(chan_change_type(), CHAN_CHANGE_ORDINARY);
    EXPECT_EQ(site_request().type, CHAN_CHANGE_ORDINARY) << "the restart hands the site an ordinary request";
}

TEST_F(ChanChangeTest, OurOwnServicesOverrunningTheProcedureIsFatal) {
    // Two ordinary changes at once, a start while a change runs.
    hold_site();
    in_pers([] { chan_change_request(CHAN_CHANGE_ORDINARY, done_cb, 0, 9); });
    ASSERT_EQ(state(), CHAN_CHANGE_LEAVING_SITE);
    EXPECT_EXIT(in_pers([] { chan_change_request(CHAN_CHANGE_ORDINARY, done_cb, 0, 9); }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(CHAN_CHANGE_LEAVING_SITE, 0));
    EXPECT_EXIT(in_pers([] { chan_change_event(CHAN_CHANGE_EV_START); }),
                testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(CHAN_CHANGE_LEAVING_SITE, CHAN_CHANGE_EV_START));
}
