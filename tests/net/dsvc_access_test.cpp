// The data services' access arbiter in the PERS task: clients by priority (equal priorities by
// slot, a waiting request answered after the holder's release), preemption with the holder that
// gives access back in time and the one that does not (its access taken after 6 s, with its
// event), the idle and busy notices, and the providers chosen by precedence and type.
#include <string>
#include <vector>

#include "features/feat_persinit.h"
#include "net/dsvc_access.h"
#include "tests/p25sig/p25sig_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

std::vector<std::string> g_trace;  // "grant A", "preempt B", "wait C", "notice 32"
std::vector<u32> g_unregistered;

template <char N>
struct Cb {
    static void grant() { g_trace.push_back(std::string("grant ") + N); }
    static void preempt() { g_trace.push_back(std::string("preempt ") + N); }
    static void wait() { g_trace.push_back(std::string("wait ") + N); }
};
void notice(u32 v) { g_trace.push_back("notice " + std::to_string(v)); }
void unregistered(u32 *context) { g_unregistered.push_back(*context); }

DsvcClient g_a, g_b, g_c;

using Trace = std::vector<std::string>;

class DsvcAccessTest : public P25SigTest {
  protected:
    void SetUp() override {
        P25SigTest::SetUp();
        g_trace.clear();
        g_unregistered.clear();
        evlog_test_clear();
        in_pers([] {
            dsvc_reset_for_tests();
            feat_persinit_reset_for_tests();
            feat_persinit_add_listener(notice);
            dsvc_client_init(&g_a, Cb<'A'>::grant, Cb<'A'>::preempt, Cb<'A'>::wait, 0xA);
            dsvc_client_init(&g_b, Cb<'B'>::grant, Cb<'B'>::preempt, Cb<'B'>::wait, 0xB);
            dsvc_client_init(&g_c, Cb<'C'>::grant, Cb<'C'>::preempt, Cb<'C'>::wait, 0xC);
        });
    }
    static Trace take() {
        Trace t = g_trace;
        g_trace.clear();
        return t;
    }
    static u32 holder_priority() {
        u32 v = 0;
        in_pers([&v] { v = dsvc_holder_priority(); });
        return v;
    }
};

TEST_F(DsvcAccessTest, AnEqualPriorityWaitsForTheHolderAndTheLastReleaseGoesIdle) {
    EXPECT_EQ(g_a.slot, 0);
    EXPECT_EQ(g_b.slot, 1);
    dsvc_post_client_request(&g_b, 4);
    dsvc_post_client_request(&g_a, 4);
    run();
    // B asked first and holds; A of the same priority waits although its slot is lower.
    EXPECT_EQ(take(), (Trace{"notice 32", "grant B", "wait A"}));
    dsvc_post_client_release(&g_b);
    run();
    EXPECT_EQ(take(), (Trace{"grant A"}));
    dsvc_post_client_release(&g_a);
    run();
    EXPECT_EQ(take(), (Trace{"notice 31"}));
    EXPECT_EQ(holder_priority(), 0u);
}

TEST_F(DsvcAccessTest, AHigherPriorityPreemptsAndARequestWhilePreemptingWaitsForTheRelease) {
    dsvc_post_client_request(&g_a, 5);
    run();
    dsvc_post_client_request(&g_b, 7);
    run();
    EXPECT_EQ(take(), (Trace{"notice 32", "grant A", "preempt A"}));
    u8 preemptor = 0;
    in_pers([&preemptor] { preemptor = dsvc_pending_preemptor(); });
    EXPECT_EQ(preemptor, g_b.slot);
    dsvc_post_client_request(&g_c, 23);  // ignored while preempting
    run();
    EXPECT_EQ(take(), Trace{});
    advance(3000);
    dsvc_post_client_release(&g_a);
    run();
    EXPECT_EQ(take(), (Trace{"grant C", "wait B"}));
    EXPECT_EQ(holder_priority(), 23u);
    advance(DSVC_PREEMPT_MS);  // the stopped timer stays quiet
    EXPECT_EQ(take(), Trace{});
    EXPECT_FALSE(evlog_test_seen(DSVC_EVLOG_PREEMPT_FORCED));
}

TEST_F(DsvcAccessTest, AHolderThatKeepsAccessPastTheLimitLosesIt) {
    dsvc_post_client_request(&g_a, 5);
    run();
    dsvc_post_client_request(&g_b, 7);
    run();
    EXPECT_EQ(take(), (Trace{"notice 32", "grant A", "preempt A"}));
    advance(DSVC_PREEMPT_MS - 100);
    EXPECT_EQ(take(), Trace{});
    advance(200);
    // Told again through its preempt path; the waiting client is granted; the radio runs on.
    EXPECT_EQ(take(), (Trace{"preempt A", "grant B"}));
    EXPECT_TRUE(evlog_test_seen(DSVC_EVLOG_PREEMPT_FORCED));
    EXPECT_EQ(holder_priority(), 7u);
    // A's late release changes nothing.
    dsvc_post_client_release(&g_a);
    run();
    EXPECT_EQ(take(), Trace{});
    EXPECT_EQ(holder_priority(), 7u);
}

TEST_F(DsvcAccessTest, UnregisteringTheHolderGrantsTheNextAndHandsBackTheContext) {
    dsvc_post_client_request_ctx(&g_a, 9, 0x1234);
    dsvc_post_client_request(&g_b, 3);
    run();
    EXPECT_EQ(take(), (Trace{"notice 32", "grant A", "wait B"}));
    dsvc_post_client_unregister(&g_a, unregistered);
    run();
    EXPECT_EQ(take(), (Trace{"grant B"}));
    EXPECT_EQ(g_unregistered, (std::vector<u32>{0x1234}));
    EXPECT_EQ(g_a.slot, 0xFF);
    // The freed entry is the next registration's.
    DsvcClient d{Cb<'D'>::grant, Cb<'D'>::preempt, Cb<'D'>::wait, 0, 0xFF};
    dsvc_post_client_request(&d, 1);
    run();
    EXPECT_EQ(d.slot, 0);
    EXPECT_EQ(take(), (Trace{"wait D"}));
}

TEST_F(DsvcAccessTest, TheClientTableGrowsPastItsFirstFiveEntries) {
    static DsvcClient more[8];
    for (DsvcClient &c : more) {
        c = DsvcClient{Cb<'M'>::grant, Cb<'M'>::preempt, Cb<'M'>::wait, 0, 0xFF};
    }
    for (u32 i = 0; i < 8; ++i) {
        dsvc_post_client_request(&more[i], 10 + i);
    }
    run();
    EXPECT_EQ(more[7].slot, 10);
    EXPECT_EQ(holder_priority(), 10u);  // the first one holds; the later ones preempt it
    u32 current = 0;
    in_pers([&current] { current = dsvc_current_priority(); });
    EXPECT_EQ(current, 17u);
}

TEST_F(DsvcAccessTest, AZeroPriorityIsOurOwnFault) {
    EXPECT_EXIT(
        {
            dsvc_post_client_request(&g_a, 0);
            run();
        },
        testing::ExitedWithCode(EXIT_FATAL), "fatal: code=0x0 ");
}

// ---- providers -------------------------------------------------------------------------------

std::vector<std::string> g_calls;
std::vector<DsvcServiceResult> g_results;
void handler(const DsvcServiceRequest *r, u32 context, u32 start) {
    g_calls.push_back(std::to_string(context) + (start != 0 ? " start " : " end ") +
                      std::to_string(r->service_type) + " arg " + std::to_string(r->argument & 0xFF));
}
void completion(const DsvcServiceResult *r) { g_results.push_back(*r); }

TEST_F(DsvcAccessTest, ProvidersAreChosenByPrecedenceAmongThoseServingTheType) {
    g_calls.clear();
    g_results.clear();
    in_pers([] {
        for (u32 i = 0; i < 7; ++i) {
            dsvc_provider_register(handler, 100 + i, i == 6 ? 0x2u : DSVC_TYPES_ALL);
        }
        dsvc_provider_enable(1, 6);
        dsvc_provider_enable(3, 12);
        dsvc_provider_enable(4, 12);  // equal precedence: the lower index
        dsvc_provider_enable(6, 99);  // serves type 1 only
    });
    struct Case {
        u32 type;
        const char *call;
    } const cases[] = {{0, "103 start 0 arg 7"}, {1, "106 start 1 arg 7"}, {2, "103 start 2 arg 7"}};
    for (const Case &c : cases) {
        const DsvcServiceRequest r{completion, c.type, 0x107};
        dsvc_post_service_request(&r);
        run();
        ASSERT_EQ(g_calls.size(), 1u) << c.type;
        EXPECT_EQ(g_calls[0], c.call);
        g_calls.clear();
    }
    const u32 type = 0;
    dsvc_post_service_end(&type);
    dsvc_post_service_end(&type);  // no current provider any more: nothing
    run();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"103 end 0 arg 0"}));
    // Nobody enabled serves type 0 once 1, 3 and 4 are disabled: status 5 at once.
    in_pers([] {
        dsvc_provider_disable(1);
        dsvc_provider_disable(3);
        dsvc_provider_disable(4);
    });
    const DsvcServiceRequest r{completion, 0, 0};
    dsvc_post_service_request(&r);
    run();
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0].status, DSVC_STATUS_NO_PROVIDER);
    EXPECT_EQ(g_results[0].service_type, 0u);
}

}  // namespace
