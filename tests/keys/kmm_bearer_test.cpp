// tests/keys/kmm_bearer_test.cpp: the rekeying bearer: a start reads the network's KMF profile,
// opens the transport of its bearer mode and starts the poll timer; failed starts leave nothing
// open; the release query is answered at once or after the deregistration exchange; the poll
// timer's expiry contacts the KMF by the current transport. The configuration is the test's own
// (the readers are wrapped).
#include <map>
#include <utility>

#include "keys/kmm_bearer.h"
#include "keys/kmm_register.h"
#include "tests/keys/kmm_session_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

constexpr u16 kNetwork = 2;
constexpr u16 kProfile = 5;

struct Config {
    bool wrapped = false;
    std::map<std::pair<u32, u16>, u32> fields;
};
Config g_config;

struct Seen {
    int client_done = 0;
    size_t sent_at_done = 0;  // KMMs sent when the release query was last answered
    int status = 0;
    int shutdown = 0;
    std::vector<std::pair<u32, u16>> data_sessions;
    int ip_open = 0;
    int ip_close = 0;
    bool ip_ok = true;
    bool sap_ok = true;
};
Seen g_seen;

const KmmNetOps kNetOps = {
    [](u16) { ++g_seen.ip_open; return u32{g_seen.ip_ok ? 1u : 0u}; },
    [] { ++g_seen.ip_close; },
    [](u32) { return u32{g_seen.sap_ok ? 1u : 0u}; },
    [](u32) {},
};
const KmmSessionHooks kHooks = {nullptr, [] {
    ++g_seen.client_done;
    g_seen.sent_at_done = KmmTestTransport::get().sent.size();
}};
const KmmBearerOps kOps = {
    [](u32 mode, u16 network) { g_seen.data_sessions.emplace_back(mode, network); },
    [] { ++g_seen.shutdown; },
    [] { return u16{7}; },
    [] { ++g_seen.status; },
};

}  // namespace

extern "C" {
bool __real__Z10db_is_openj(u32 n);
u32 __real__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *, u32, u16, u16, u8, bool, bool);

bool __wrap__Z10db_is_openj(u32 n) { return g_config.wrapped ? true : __real__Z10db_is_openj(n); }
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *h, u32 id, u16 instance, u16 element,
                                                 u8 bits, bool is_signed, bool strict) {
    if (!g_config.wrapped) {
        return __real__Z13db_read_fieldP10LbmVersionjtthbb(h, id, instance, element, bits,
                                                           is_signed, strict);
    }
    const auto it = g_config.fields.find({id, instance});
    return it != g_config.fields.end() ? it->second : 0;
}
}  // extern "C"

namespace {

class KmmBearerTest : public KmmSessionTest {
  protected:
    void SetUp() override {
        KmmSessionTest::SetUp();
        g_seen = {};
        g_config = {};
        g_config.wrapped = true;
        // Rekeying on, KMF profile 5: answer time-out 20 s, retry limit 2, poll every 3 h, the IP
        // session allowed, registration on.
        g_config.fields = {
            {{KMM_FIELD_OTAR_ENABLED, kNetwork}, 1},   {{KMM_FIELD_KMF_PROFILE, kNetwork}, kProfile},
            {{KMM_FIELD_ANSWER_TIMEOUT_S, kProfile}, 20}, {{KMM_FIELD_IP_ALLOWED, kProfile}, 1},
            {{KMM_FIELD_RETRY_LIMIT, kProfile}, 2},    {{KMM_FIELD_POLL_HOURS, kProfile}, 3},
            {{KMM_FIELD_REGISTRATION, kProfile}, 1},
        };
        in_pers([] {
            kmm_bearer_reset_for_tests();
            kmm_register_reset_for_tests();
            kmm_transport_set_net_ops(&kNetOps);
            kmm_bearer_set_ops(&kOps);
            kmm_session_set_hooks(&kHooks);
        });
    }
    void TearDown() override {
        in_pers([] {
            kmm_bearer_reset_for_tests();
            kmm_bearer_set_ops(nullptr);
            kmm_session_set_hooks(nullptr);
            kmm_transport_set_net_ops(nullptr);
        });
        g_config = {};
        KmmSessionTest::TearDown();
    }
    // The transfer machine's callbacks, as it calls them (the work runs in the PERS task).
    void bearer_up(u32 mode) {
        threads.run([mode] {
            const KmmBearerStart s{mode, kNetwork};
            kmm_bearer_opened_cb(&s);
        });
        kernel_advance_ms(10);
    }
    void release_query(u32 word) {
        threads.run([word] { kmm_bearer_release_query_cb(&word); });
        kernel_advance_ms(10);
    }
    void bearer_gone() {
        threads.run([] { kmm_bearer_closed_cb(); });
        kernel_advance_ms(10);
    }
    static bool timer_running() { return kmm_poll_timer_running(); }
};

}  // namespace

TEST_F(KmmBearerTest, StartTakesTheKmfProfileAndPollsByRegistrationEveryPeriod) {
    bearer_up(KMM_BEARER_IP);
    EXPECT_EQ(state(), KMM_SESSION_IDLE);
    EXPECT_EQ(g_seen.ip_open, 1);
    EXPECT_EQ(kmm_session()->answer_timeout_ms, 20'000u);
    EXPECT_EQ(kmm_session()->retry_limit, 2);
    EXPECT_EQ(kmm_poll_period_ms(), 10'800'000u);
    in_pers([] { kmm_transport_on_ip_session(1); });  // asks for registration on its own
    // Activity moves the poll: a restart 1 h in puts the next expiry at 4 h.
    kernel_advance_ms(3'600'000);
    transport() = {};
    in_pers([] { kmm_poll_timer_restart(); });
    kernel_advance_ms(10'800'000 - 3'600'000);
    EXPECT_TRUE(transport().sent.empty()) << "polled although a KMM restarted the timer";
    kernel_advance_ms(3'600'000 + 100);
    ASSERT_EQ(transport().sent.size(), 1u);
    EXPECT_EQ(transport().sent[0].bytes[0], 0x25) << "the poll asks for registration";
}

TEST_F(KmmBearerTest, FailedStartsLeaveNothingOpen) {
    struct Case {
        const char *what;
        u32 mode;
        std::pair<u32, u16> field;
        u32 value;
        bool sap_ok;
        bool recorded;  // a network without rekeying is no fault
    };
    const Case cases[] = {
        {"rekeying off", KMM_BEARER_IP, {KMM_FIELD_OTAR_ENABLED, kNetwork}, 0, true, false},
        {"no IP session", KMM_BEARER_IP, {KMM_FIELD_IP_ALLOWED, kProfile}, 0, true, true},
        {"unknown mode", 2, {KMM_FIELD_IP_ALLOWED, kProfile}, 1, true, true},
        {"SAPs refused", KMM_BEARER_SAP, {KMM_FIELD_IP_ALLOWED, kProfile}, 1, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_config.fields[c.field] = c.value;
        g_seen.sap_ok = c.sap_ok;
        g_seen.status = 0;
        evlog_test_clear();
        bearer_up(c.mode);
        EXPECT_EQ(state(), KMM_SESSION_CLOSED);
        EXPECT_FALSE(timer_running());
        EXPECT_EQ(kmm_transport_kind(), KMM_TRANSPORT_NONE);
        EXPECT_EQ(g_seen.status, 1);
        EXPECT_EQ(evlog_test_seen(KMM_BEARER_EVLOG_FAILED), c.recorded);
        g_config.fields[c.field] = 1;
    }
}

TEST_F(KmmBearerTest, SecondStartIsRecordedAndChangesNothing) {
    bearer_up(KMM_BEARER_SAP);
    ASSERT_EQ(kmm_transport_kind(), KMM_TRANSPORT_SAP);
    evlog_test_clear();
    bearer_up(KMM_BEARER_IP);
    EXPECT_TRUE(evlog_test_seen(KMM_BEARER_EVLOG_OPEN));
    EXPECT_EQ(g_seen.ip_open, 0);
    EXPECT_EQ(kmm_transport_kind(), KMM_TRANSPORT_SAP);
}

TEST_F(KmmBearerTest, ReleaseQueryWaitsForTheDeregistrationExchangeOnlyWhenOneIsSent) {
    g_config.fields[{KMM_FIELD_DEREGISTRATION, kProfile}] = 1;
    bearer_up(KMM_BEARER_SAP);
    release_query(1);
    EXPECT_EQ(g_seen.client_done, 1) << "a nonzero word is answered at once";
    transport() = {};
    transport().report_sent = false;  // the deregistration message stays on its way
    release_query(0);
    EXPECT_EQ(g_seen.client_done, 1) << "answered before the deregistration exchange";
    ASSERT_EQ(transport().sent.size(), 1u);
    EXPECT_EQ(transport().sent[0].bytes[0], 0x23);
    in_pers([] { kmm_transport_on_sent(nullptr, 0); });  // the carrier reports it sent
    EXPECT_EQ(g_seen.client_done, 2) << "the exchange's end answers";
    EXPECT_EQ(g_seen.sent_at_done, 1u);
    transport().report_sent = true;
    g_config.fields[{KMM_FIELD_DEREGISTRATION, kProfile}] = 0;
    in_pers([] { kmm_load_registration_settings(kProfile); });
    release_query(0);
    EXPECT_EQ(g_seen.client_done, 3) << "nothing to deregister: answered at once";
}

TEST_F(KmmBearerTest, CloseEndsTheSessionOnceAndStopsThePoll) {
    bearer_gone();
    EXPECT_EQ(g_seen.status, 0) << "closing a closed session refreshes nothing";
    bearer_up(KMM_BEARER_SAP);
    ASSERT_TRUE(timer_running());
    bearer_gone();
    EXPECT_EQ(state(), KMM_SESSION_CLOSED);
    EXPECT_FALSE(timer_running());
    EXPECT_EQ(kmm_transport_kind(), KMM_TRANSPORT_NONE);
    EXPECT_EQ(g_seen.status, 1);
}

TEST_F(KmmBearerTest, PollByTransportAZeroPeriodRefusedAndALongOneClamped) {
    bearer_up(KMM_BEARER_SAP);
    in_pers([] { kmm_poll(); });
    ASSERT_EQ(g_seen.data_sessions.size(), 1u);
    EXPECT_EQ(g_seen.data_sessions[0], (std::pair<u32, u16>{1, 7}));
    bearer_gone();
    in_pers([] {
        kmm_open_local_transport();
        kmm_transport_on_ip_session(1);
        kmm_poll();
    });
    EXPECT_EQ(g_seen.shutdown, 1) << "the local session polls by a power-down request";
    evlog_test_clear();
    in_pers([] { kmm_poll_timer_start(0); });
    EXPECT_TRUE(evlog_test_seen(KMM_BEARER_EVLOG_PERIOD));
    EXPECT_FALSE(timer_running());
    g_config.fields[{KMM_FIELD_POLL_HOURS, kProfile}] = 0;
    in_pers([] { kmm_poll_timer_start_hours(kProfile); });
    EXPECT_FALSE(timer_running());
    // Periods past a u32 of ms are the timer's longest, never a wrapped few seconds.
    for (const auto &[hours, ms] : {std::pair<u32, u32>{1'193, 4'294'800'000u},
                                    {1'194, 0xFFFF'FFFFu}, {51'301, 0xFFFF'FFFFu},
                                    {0xFFFF, 0xFFFF'FFFFu}}) {
        SCOPED_TRACE(hours);
        g_config.fields[{KMM_FIELD_POLL_HOURS, kProfile}] = hours;
        in_pers([] { kmm_poll_timer_start_hours(kProfile); });
        EXPECT_TRUE(timer_running());
        EXPECT_EQ(kmm_poll_period_ms(), ms);
    }
}
