// The packet-data access pipeline: radio access, data connection and link open in order and close
// in reverse; the two client slots; releases and access requests overtaking each other; the grant
// check; the radio-access yield handlers; the link stage's close while opening. The link is the
// link control's channel access (its CP side runs in the CP task); the test sees the stage's calls
// of it and may hold them, so that the link answers nothing by itself.
#include <string>
#include <vector>

#include "net/llc.h"
#include "p25sig/pdata/pdch.h"
#include "p25sig/pdata/pdch_conn.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {
std::vector<std::string> g_link;  // the link stage's calls of the channel access
bool g_held;
}  // namespace

extern "C" {
u32 __real__Z21pdnet_access_registerjPFvjES0_S0_(u32, LlcAccessFn, LlcAccessFn, LlcAccessFn);
void __real__Z23pdnet_access_unregisterj(u32);
void __real__Z20pdnet_access_requestj(u32);
void __real__Z20pdnet_access_releasej(u32);
void __real__Z18pdnet_access_eventjj(u32, u32);
u32 __wrap__Z21pdnet_access_registerjPFvjES0_S0_(u32 user, LlcAccessFn a, LlcAccessFn b,
                                                  LlcAccessFn c) {
    g_link.push_back("register");
    return __real__Z21pdnet_access_registerjPFvjES0_S0_(user, a, b, c);
}
void __wrap__Z23pdnet_access_unregisterj(u32 user) {
    g_link.push_back("unregister");
    __real__Z23pdnet_access_unregisterj(user);
}
void __wrap__Z20pdnet_access_requestj(u32 user) {
    g_link.push_back("open");
    if (!g_held) {
        __real__Z20pdnet_access_requestj(user);
    }
}
void __wrap__Z20pdnet_access_releasej(u32 user) {
    g_link.push_back("stop");
    if (!g_held) {
        __real__Z20pdnet_access_releasej(user);
    }
}
void __wrap__Z18pdnet_access_eventjj(u32 user, u32 event) {
    g_link.push_back("cmd" + std::to_string(event));
    __real__Z18pdnet_access_eventjj(user, event);
}
}

namespace {

std::vector<std::string> g_log;

void log(const std::string &s) { g_log.push_back(s); }
std::string n(u32 v) { return std::to_string(v); }

template <int S>
struct Client {
    static void access(const PdchAccessResult *r) {
        log("c" + n(S) + " access ctx=" + n(r->context) + " failed=" + n(r->failed) +
            " code=" + n(r->code));
    }
    static void release_done(const u32 *v) { log("c" + n(S) + " release_done " + n(*v)); }
    static void taken(const void *) { log("c" + n(S) + " taken"); }
    static void down(const u32 *code) { log("c" + n(S) + " down " + n(*code)); }
    static void connect(const PdchConnectResult *r) {
        log("c" + n(S) + " connect ctx=" + n(r->context) + " failed=" + n(r->failed));
    }
    static void mask(const PdchMaskResult *r) { log("c" + n(S) + " mask " + n(r->context)); }
    static void grant_check(const PdchGrantCheck *c) {
        log("c" + n(S) + " grant_check opts=" + n(c->service_options));
        handle = c->handle;
    }
    static void event(const u32 *v) { log("c" + n(S) + " event " + n(*v)); }
    static inline u32 handle;
    static constexpr PdchClientOps ops{access, release_done, taken, down,    connect,
                                       mask,   grant_check,  nullptr, event, nullptr,
                                       nullptr, nullptr};
};

// The radio services' data access client as the data connection sees it: a request is answered
// with the channel at once, a release with released.
struct Services {
    static void request(u8, u16) { pdch_conn_on_dacc_result(1, 0); }
    static void release() { pdch_conn_on_dacc_released(); }
    static constexpr PdchConnServiceOps ops{nullptr, nullptr, request, release, nullptr, nullptr};
};
[[maybe_unused]] const bool kServicesInstalled = [] {
    pdch_conn_set_service_ops(&Services::ops);
    return true;
}();

std::string link_trace() {
    std::string s;
    for (const std::string &call : g_link) {
        s += (s.empty() ? "" : " ") + call;
    }
    return s;
}
void hold_link(bool held) { g_held = held; }

// The CP task hands the link control its messages, as call control's P25 handler does.
void cp_handler(TaskMessage *m) {
    if ((m->id >= LLC_MSG_SLOT_READY && m->id <= LLC_MSG_ACCESS_EVENT3) ||
        m->id == LLC_MSG_ABORT_CONVENTIONAL || m->id == LLC_MSG_ABORT) {
        llc_handle_message(m);
    }
}

class PdchTest : public P25SigTest {
  protected:
    void SetUp() override {
        set_up_tasks(cp_handler, ignore);
        g_log.clear();
        g_link.clear();
        g_held = false;
        in_cp([] { llc_reset_for_tests(); });
        in_pers([] { pdch_reset_for_tests(); });
        g_link.clear();
    }
    void TearDown() override {
        g_held = false;
        in_pers([] { pdch_reset_for_tests(); });
        in_cp([] { llc_reset_for_tests(); });
        P25SigTest::TearDown();
    }
    static u8 reg(const PdchClientOps *ops) {
        u8 slot = 0;
        in_pers([&] {
            const u8 done = pdch_register(ops, &slot);
            EXPECT_EQ(done, slot != 0xFF ? 1 : 0);
        });
        return slot;
    }
    // A conventional link request whose flag permits packet data.
    static void access(u8 slot, u32 context, u32 word = 0x100) {
        const PdchAccessParams p{slot, context, PDCH_MODE_CONV_LINK, word, 0, 1};
        pdch_post_access_request(&p);
        run();
    }
    static void release(u8 slot, u32 value) {
        pdch_post_release(slot, value);
        run();
    }
};

TEST_F(PdchTest, StagesOpenInOrderAndCloseInReverse) {
    ASSERT_EQ(reg(&Client<0>::ops), 0);
    EXPECT_EQ(link_trace(), "register");
    access(0, 11);
    // The link control tells every client that the channel is usable (event 4).
    EXPECT_EQ(g_log, (std::vector<std::string>{"c0 access ctx=11 failed=0 code=0", "c0 event 4"}));
    EXPECT_EQ(link_trace(), "register open");
    in_pers([] {
        EXPECT_EQ(pdch_access_state(), PDCH_ACC_GRANTED);
        EXPECT_EQ(pdch_link_state(), PDCH_LINK_OPEN);
        EXPECT_EQ(pdch_view().ready[0], 1);
    });
    g_log.clear();
    release(0, 42);
    // Link first (command 2, stopped), then connection and radio access; then the clients hear.
    EXPECT_EQ(link_trace(), "register open cmd2 stop");
    EXPECT_EQ(g_log, (std::vector<std::string>{"c0 release_done 42", "c0 down 0"}));
    in_pers([] {
        EXPECT_EQ(pdch_access_state(), PDCH_ACC_IDLE);
        EXPECT_EQ(pdch_link_state(), PDCH_LINK_CLOSED);
        const PdchView v = pdch_view();
        EXPECT_EQ(v.access_requests + v.releases, 0u);
    });
    in_pers([] { pdch_deregister(0); });
    EXPECT_EQ(link_trace(), "register open cmd2 stop stop unregister");
}

TEST_F(PdchTest, SlotsAndRequestsOfUnregisteredSlots) {
    ASSERT_EQ(reg(&Client<0>::ops), 0);
    ASSERT_EQ(reg(&Client<1>::ops), 1);
    EXPECT_EQ(reg(&Client<0>::ops), 0xFF);
    EXPECT_TRUE(evlog_test_seen(PDCH_EVLOG_SLOTS_FULL));
    in_pers([] { pdch_deregister(1); });
    access(1, 5);
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(evlog_test_seen(PDCH_EVLOG_UNREGISTERED));
    in_pers([] { pdch_deregister(7); });
    EXPECT_TRUE(evlog_test_seen(PDCH_EVLOG_BAD_SLOT));
}

TEST_F(PdchTest, ReleaseWhileTheOtherClientIsReadyKeepsTheLink) {
    reg(&Client<0>::ops);
    reg(&Client<1>::ops);
    access(0, 1);
    access(1, 2);
    g_log.clear();
    release(0, 9);
    EXPECT_EQ(g_log, (std::vector<std::string>{"c0 release_done 9"}));
    EXPECT_EQ(link_trace(), "register open");  // the second request found the link open
    in_pers([] { EXPECT_EQ(pdch_link_state(), PDCH_LINK_OPEN); });
}

TEST_F(PdchTest, AccessRequestCompletesARunningReleaseFirst) {
    reg(&Client<0>::ops);
    access(0, 1);
    hold_link(true);
    release(0, 3);  // the link does not report closed
    in_pers([] { EXPECT_EQ(pdch_view().releases, 1u); });
    g_log.clear();
    access(0, 4);
    ASSERT_GE(g_log.size(), 2u);
    EXPECT_EQ(g_log[0], "c0 release_done 3");
    EXPECT_EQ(g_log[1], "c0 down 0");
    in_pers([] {
        EXPECT_EQ(pdch_view().releases, 0u);
        EXPECT_EQ(pdch_link_state(), PDCH_LINK_OPENING);  // started again from radio access
    });
    in_pers([] { pdch_link_on_open_result(0); });
    EXPECT_EQ(g_log.back(), "c0 access ctx=4 failed=0 code=0");
}

// A release of another kind aborts a waiting request with code 4; the client's own release
// cancels it (code 5). Neither is followed by a release of the unused link.
TEST_F(PdchTest, ReleaseEndsAWaitingRequestWithoutAFurtherRelease) {
    reg(&Client<0>::ops);
    hold_link(true);
    access(0, 6);
    EXPECT_TRUE(g_log.empty());
    release(0, 1);
    in_pers([] { pdch_link_on_closed(); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"c0 access ctx=6 failed=1 code=5",
                                               "c0 release_done 1", "c0 down 0"}));
    g_log.clear();
    access(0, 7);
    in_pers([] {
        pdch_link_on_event(5);  // the link was lost while opening
        pdch_link_on_closed();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"c0 access ctx=7 failed=1 code=4", "c0 down 2"}));
}

TEST_F(PdchTest, FailedAccessWithNoSlotReadyReleasesTheUnusedLink) {
    reg(&Client<0>::ops);
    hold_link(true);
    access(0, 8);
    in_pers([] { pdch_link_on_open_result(1); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"c0 access ctx=8 failed=1 code=5", "c0 down 7"}));
    in_pers([] {
        EXPECT_EQ(pdch_link_state(), PDCH_LINK_CLOSED);
        EXPECT_EQ(pdch_access_state(), PDCH_ACC_IDLE);
    });
}

TEST_F(PdchTest, GrantCheckGoesToSlotZeroAndItsAnswerToTheAsker) {
    reg(&Client<0>::ops);
    reg(&Client<1>::ops);
    static std::vector<u32> answers;
    answers.clear();
    in_pers([] {
        pdch_ask_grant_check(1, 1, 0x55, [](u8 slot, u32 refused, u32 value) {
            answers = {slot, refused, value};
        }, 77);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"c0 grant_check opts=85"}));
    pdch_post_grant_answer(0, Client<0>::handle, 1);
    run();
    EXPECT_EQ(answers, (std::vector<u32>{0, 1, 77}));
    pdch_post_grant_answer(0, Client<0>::handle, 0);  // a spent handle
    run();
    EXPECT_EQ(answers, (std::vector<u32>{0, 1, 77}));
    EXPECT_TRUE(evlog_test_seen(PDCH_EVLOG_UNREGISTERED));
}

TEST_F(PdchTest, ConnectResumeAndMaskAnswerAtOnce) {
    reg(&Client<0>::ops);
    const PdchConnectParams c{0, 21, 1, 0, 0, 0};
    pdch_post_connect(&c);
    pdch_post_set_mask(0, 22, 0, 0x3);
    run();
    EXPECT_EQ(g_log, (std::vector<std::string>{"c0 connect ctx=21 failed=0", "c0 mask 22"}));
    EXPECT_EQ(link_trace(), "register cmd3");
}

TEST_F(PdchTest, YieldHandlers) {
    static std::vector<std::string> answers;
    answers.clear();
    reg(&Client<0>::ops);
    pdch_access_post_yield_handler([](const u8 *a) { answers.push_back("idle " + n(*a)); }, 1);
    run();
    EXPECT_EQ(answers, (std::vector<std::string>{"idle 0"}));
    access(0, 1);
    pdch_access_post_yield_handler([](const u8 *a) { answers.push_back("first " + n(*a)); }, 2);
    pdch_access_post_yield_handler([](const u8 *a) { answers.push_back("second " + n(*a)); }, 3);
    run();
    EXPECT_EQ(answers, (std::vector<std::string>{"idle 0", "first 0"}));
    in_pers([] { EXPECT_EQ(pdch_access_state(), PDCH_ACC_YIELD_PENDING); });
    g_log.clear();
    in_pers([] { pdch_access_on_taken_away(3); });
    // The radio is given up: the link closes, the connection stops, the arbiter gets it back.
    EXPECT_EQ(answers.back(), "second 1");
    EXPECT_EQ(g_log.back(), "c0 down 5");
    // Given back to the arbiter, packet data is idle and asks again with its next request.
    in_pers([] { EXPECT_EQ(pdch_access_state(), PDCH_ACC_IDLE); });
}

TEST_F(PdchTest, CloseWhileOpeningWaitsForTheLinkToClose) {
    reg(&Client<0>::ops);
    hold_link(true);
    access(0, 1);
    in_pers([] { pdch_link_close(0); });
    EXPECT_EQ(link_trace(), "register open cmd3 stop");
    advance(PDCH_LINK_CLOSE_WAIT_MS + 20);
    EXPECT_TRUE(evlog_test_seen(PDCH_EVLOG_LINK_CLOSE_WAIT));
    in_pers([] {
        pdch_link_on_closed();
        EXPECT_EQ(pdch_link_state(), PDCH_LINK_CLOSED);
    });
}

TEST_F(PdchTest, LinkEventsReachEveryClient) {
    reg(&Client<0>::ops);
    reg(&Client<1>::ops);
    in_pers([] {
        pdch_link_on_event(2);
        pdch_link_on_event(9);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"c0 event 2", "c1 event 2", "c0 event 1",
                                               "c1 event 1"}));
    EXPECT_TRUE(evlog_test_seen(PDCH_EVLOG_LINK_EVENT_TYPE));
}

}  // namespace
