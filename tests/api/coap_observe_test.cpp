// tests/api/coap_observe_test.cpp: observers and notifications: registration and its limits,
// notifications on change and every 15 s with fresher Observe values, collapsing of bursts, RST
// and unacknowledged notifications, and the deletion of an observed resource.
#include "tests/api/coap_fixture.h"

using namespace coaptest;

namespace {

u32 g_value;
int g_fill_result;
u32 g_error_code;

int value_handler(CoapMessage *, CoapMessage *response) {
    const u8 b = static_cast<u8>(g_value);
    coap_set_payload(response, &b, 1);
    response->code = COAP_CONTENT;
    return COAP_HANDLER_OK;
}

int value_observe(CoapObserver *, CoapMessage *notification) {
    if (g_error_code != 0) {
        notification->code = g_error_code;
        return 0;
    }
    const u8 b = static_cast<u8>(g_value);
    coap_set_payload(notification, &b, 1);
    return g_fill_result;
}

u32 observe_value(const Reply &r) {
    u32 v = 0;
    for (u8 b : r.opt(COAP_OPT_OBSERVE)) {
        v = v << 8 | b;
    }
    return v;
}

class CoapObserve : public CoapTest {
  protected:
    void SetUp() override {
        CoapTest::SetUp();
        g_value = 1;
        g_fill_result = 0;
        g_error_code = 0;
        const CoapResourceAttributes attrs = {COAP_FORMAT_PROTOBUF, COAP_METHOD_GET, 0};
        res_ = coap_resource_create("counter", "", &attrs, value_handler, value_observe,
                                    COAP_NOTIFY_INTERVAL_S);
        plain_ = coap_resource_create("plain", "", &attrs, value_handler, nullptr, 0);
        ASSERT_NE(res_, nullptr);
        ASSERT_NE(plain_, nullptr);
    }

    static Wire observe_request(u8 observe, std::vector<u8> token = {0x0B},
                                const char *where = "counter") {
        Wire w;
        w.mid = ++mid_;
        w.token = std::move(token);
        w.options = {{COAP_OPT_OBSERVE, observe == 0 ? std::vector<u8>{} : std::vector<u8>{observe}}};
        for (const Opt &o : path(where)) {
            w.options.push_back(o);
        }
        return w;
    }
    static void ack(const Reply &r, const CoapEndpoint &from = peer()) {
        Wire a;
        a.type = COAP_TYPE_ACK;
        a.code = COAP_CODE_EMPTY;
        a.mid = r.mid;
        a.token.clear();
        deliver(a, from);
    }
    static void reset(const Reply &r) {
        Wire a;
        a.type = COAP_TYPE_RST;
        a.code = COAP_CODE_EMPTY;
        a.mid = r.mid;
        a.token.clear();
        deliver(a);
    }

    CoapResource *res_ = nullptr;
    CoapResource *plain_ = nullptr;
    static inline u16 mid_ = 0x100;
};

TEST_F(CoapObserve, RegistrationChangeAndPeriodicNotificationsAreEachFresher) {
    deliver(observe_request(0));
    std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, COAP_CONTENT);
    EXPECT_TRUE(r[0].has(COAP_OPT_OBSERVE));
    EXPECT_EQ(observe_value(r[0]), 0u);
    EXPECT_EQ(coap_test_observer_count(res_), 1u);

    g_value = 2;
    ASSERT_EQ(coap_resource_changed(res_), COAP_OK);
    work();
    r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, COAP_TYPE_CON);
    EXPECT_EQ(r[0].token, (std::vector<u8>{0x0B}));
    EXPECT_EQ(r[0].payload, std::string(1, '\2'));
    const u32 after_change = observe_value(r[0]);
    EXPECT_GT(after_change, 0u);
    ack(r[0]);

    // Nothing changes: the observer hears again 15 s after the last notification, with a value
    // fresher than the last one (the same value would be taken as stale and dropped).
    advance(14000);
    EXPECT_TRUE(take().empty());
    advance(1500);
    r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_GT(observe_value(r[0]), after_change);
    ack(r[0]);
    EXPECT_EQ(coap_test_interaction_count(), 0u);
}

TEST_F(CoapObserve, ObserveValuesAreThreeBytesAndWrapAt24Bits) {
    deliver(observe_request(0));
    take();
    struct Row {
        u32 before;
        std::vector<u8> bytes;
    };
    const Row rows[] = {
        {65999, {0x01, 0x01, 0xD0}},   // 66000
        {0xFFFFFE, {0xFF, 0xFF, 0xFF}},
        {0xFFFFFF, {}},                // wraps to 0: no bytes
    };
    for (const Row &row : rows) {
        res_->change_counter = row.before;
        ASSERT_EQ(coap_resource_changed(res_), COAP_OK);
        work();
        const std::vector<Reply> r = take();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_TRUE(r[0].has(COAP_OPT_OBSERVE));
        EXPECT_EQ(r[0].opt(COAP_OPT_OBSERVE), row.bytes) << row.before;
        ack(r[0]);
    }
}

TEST_F(CoapObserve, BurstWhileAwaitingAckCollapsesIntoOneNotificationAfterIt) {
    deliver(observe_request(0));
    take();
    coap_resource_changed(res_);
    work();
    std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    g_value = 5;
    coap_resource_changed(res_);
    coap_resource_changed(res_);
    work();
    EXPECT_TRUE(take().empty()) << "one notification in flight per observer";
    ack(r[0]);
    work();
    r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(observe_value(r[0]), res_->change_counter);
    EXPECT_EQ(r[0].payload, std::string(1, '\5'));
    ack(r[0]);
    work();
    EXPECT_TRUE(take().empty());
}

TEST_F(CoapObserve, RegistrationErrorsAndLimits) {
    // Not observable: the handler's 2.05 becomes 5.00 with the not-found result.
    deliver(observe_request(0, {0x01}, "plain"));
    std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, COAP_INTERNAL_ERROR);
    EXPECT_EQ(r[0].payload, "failed to handle observer:6");

    // Deregistering a token that never registered.
    deliver(observe_request(1, {0x77}));
    r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].payload, "failed to handle observer:6");

    // 30 from one endpoint; the 31st is refused; re-registering a token replaces its observer.
    // (Answered requests count against the request limit for 1 s: the time passes in between.)
    advance(1100);
    for (u8 t = 0; t < 30; ++t) {
        deliver(observe_request(0, {0x10, t}));
    }
    EXPECT_EQ(coap_test_observer_count(res_), 30u);
    take();
    advance(1100);
    deliver(observe_request(0, {0x10, 30}));
    r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, COAP_SERVICE_UNAVAILABLE);
    EXPECT_EQ(r[0].payload, "failed to handle observer:5");
    deliver(observe_request(0, {0x10, 29}));
    r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, COAP_CONTENT) << "a re-registration at the limit keeps its place";
    EXPECT_EQ(coap_test_observer_count(res_), 30u);

    // Deregistration removes it.
    deliver(observe_request(1, {0x10, 29}));
    EXPECT_EQ(coap_test_observer_count(res_), 29u);
}

TEST_F(CoapObserve, TotalLimitCountsEveryEndpoint) {
    for (u16 i = 0; i < 100; ++i) {
        const Wire w = observe_request(0, {static_cast<u8>(i)});
        deliver(w, peer(static_cast<u16>(41000 + i / 25)));
    }
    EXPECT_EQ(coap_test_observer_count(res_), 100u);
    take();
    advance(1100);  // the answered registrations no longer count as requests
    deliver(observe_request(0, {0xEE}), peer(43000));
    const std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, COAP_SERVICE_UNAVAILABLE);
    EXPECT_EQ(r[0].payload, "failed to handle observer:5");
}

TEST_F(CoapObserve, ResetOrSilenceEndsTheObservation) {
    deliver(observe_request(0, {0x01}));
    deliver(observe_request(0, {0x02}), peer(40001));
    take();
    coap_resource_changed(res_);
    work();
    std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 2u);
    reset(r[0]);  // the first observer resets; the second never answers
    advance(60000);
    r = take();
    EXPECT_EQ(r.size(), 2u) << "two retransmissions to the silent observer";
    EXPECT_EQ(coap_test_observer_count(res_), 0u);
    advance(30000);
    EXPECT_TRUE(take().empty()) << "nothing more, not even at the periodic refresh";
    EXPECT_EQ(coap_test_interaction_count(), 0u);
}

TEST_F(CoapObserve, ErrorNotificationEndsTheObservationWithoutObserve) {
    deliver(observe_request(0));
    take();
    g_error_code = COAP_NOT_FOUND;
    coap_resource_changed(res_);
    work();
    const std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, COAP_NOT_FOUND);
    EXPECT_FALSE(r[0].has(COAP_OPT_OBSERVE));
    EXPECT_EQ(coap_test_observer_count(res_), 0u);
}

TEST_F(CoapObserve, DeletingTheResourceSendsALastNotFoundExceptToAnObserverAwaitingAck) {
    deliver(observe_request(0, {0x01}));
    deliver(observe_request(0, {0x02}), peer(40001));
    take();
    // The second observer's notification is out and not acknowledged.
    coap_resource_changed(res_);
    work();
    std::vector<Reply> r = take();
    ASSERT_EQ(r.size(), 2u);
    ack(r[0]);
    work();
    coap_resource_delete(res_);
    work();
    r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, COAP_NOT_FOUND);
    EXPECT_FALSE(r[0].has(COAP_OPT_OBSERVE));
    EXPECT_TRUE(r[0].payload.empty());
    EXPECT_EQ(r[0].token, (std::vector<u8>{0x01}));
    ack(r[0]);
    advance(60000);
    r = take();
    for (const Reply &x : r) {
        EXPECT_EQ(x.token, (std::vector<u8>{0x02})) << "only retransmissions of the old one";
        EXPECT_EQ(x.code, COAP_CONTENT);
    }
    EXPECT_EQ(coap_test_interaction_count(), 0u);
    // A request for the deleted path is not found.
    Wire w;
    w.options = path("counter");
    deliver(w);
    r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, COAP_NOT_FOUND);
}

TEST_F(CoapObserve, NonNotificationGoesConAtEveryTwentiethValue) {
    const CoapResourceAttributes attrs = {COAP_FORMAT_PROTOBUF, COAP_METHOD_GET, 0};
    CoapResource *r20 = coap_resource_create(
        "non", "", &attrs, value_handler,
        [](CoapObserver *, CoapMessage *n) {
            n->type = COAP_TYPE_NON;
            return 0;
        },
        0);
    deliver(observe_request(0, {0x01}, "non"));
    take();
    for (u32 i = 1; i <= 20; ++i) {
        coap_resource_changed(r20);
        work();
        const std::vector<Reply> r = take();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].type, i == 20 ? COAP_TYPE_CON : COAP_TYPE_NON) << i;
        if (r[0].type == COAP_TYPE_CON) {
            ack(r[0]);
        }
        advance(1100);
        take();
    }
}

}  // namespace
