// tests/callctl/sess_test.cpp: the physical-channel session and the protocol mode manager, with
// protocol modes and clients of the test's own over the real RF layer.
#include <string>
#include <vector>

#include "radio_hw/rf_lock.h"
#include "runtime/timer.h"
#include "tests/callctl/cp_fixture.h"

namespace {

// What the fake modes and clients saw, in order ("start 0", "activate 1", "done A", ...).
std::vector<std::string> g_log;
u32 g_release_answer = 1;
void (*g_release_done)(void) = nullptr;

void log(const std::string &s) { g_log.push_back(s); }

template <u32 M>
void report(void *payload) {
    u32 event;
    std::memcpy(&event, payload, sizeof event);
    sess_mode_event(M, event, 0);
}
template <u32 M>
void post_report(u32 event) {
    void *p = msg_alloc_call(TASK_CP, report<M>, sizeof event);
    std::memcpy(p, &event, sizeof event);
    msg_post(TASK_CP);
}
template <u32 M>
void fake_activate(ChannelRequest *) {
    log("activate " + std::to_string(M));
    post_report<M>(SESS_EV_ACTIVE);
}
template <u32 M>
void fake_deactivate(u32) {
    log("deactivate " + std::to_string(M));
    post_report<M>(SESS_EV_INACTIVE);
}
template <u32 M>
void fake_start(void) { log("start " + std::to_string(M)); }
template <u32 M>
void fake_stop(void) { log("stop " + std::to_string(M)); }
void fake_abort0(void) { log("abort 0"); }

std::vector<std::pair<u64, int>> g_items;  // (ms, source slot)
int g_item_a = 0, g_item_b = 1;
void send_periodic(const void *item) {
    g_items.emplace_back(sys_time_ms(), *static_cast<const int *>(item));
}
const void *get_a(void) { return &g_item_a; }
const void *get_b(void) { return &g_item_b; }
u32 query_a(const SessPeriodicContext *, SessPeriodicGetter *g) {
    *g = get_a;
    return 1;
}
u32 query_b(const SessPeriodicContext *, SessPeriodicGetter *g) {
    *g = get_b;
    return 1;
}
void fake_tx_start(const SessTxRecord *) { log("tx_start"); }

// Mode 0 and mode 2 stand alone; mode 1 chains to mode 0.
const ModeOps kMode0{SESS_MODE_NONE, fake_activate<0>, fake_deactivate<0>, fake_start<0>, fake_stop<0>,
                     nullptr, nullptr, fake_abort0, nullptr, nullptr, nullptr, nullptr};
const ModeOps kMode1{0, fake_activate<1>, fake_deactivate<1>, fake_start<1>, fake_stop<1>, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const ModeOps kMode2{SESS_MODE_NONE, fake_activate<2>, fake_deactivate<2>, fake_start<2>,
                     fake_stop<2>, fake_tx_start, nullptr, nullptr, nullptr, nullptr, nullptr,
                     send_periodic};

// Clients A and B, each with its own request.
template <char C>
struct Client {
    static ChannelRequest request;
    static ChannelRequest *get(void) { return &request; }
    static void done(ChannelRequest *) { log(std::string("done ") + C); }
    static void ended(ChannelRequest *) { log(std::string("ended ") + C); }
    static int release(ChannelRequest *, void (*release_done)(void)) {
        log(std::string("release ") + C);
        g_release_done = release_done;
        return static_cast<int>(g_release_answer);
    }
    static constexpr SessionClientOps ops{nullptr, get, nullptr, done, release, ended};
};
template <char C>
ChannelRequest Client<C>::request{};

ChannelRequest make_request(u32 type, u32 rx_hz) {
    ChannelRequest r{};
    r.type = type;
    r.channel_number = 7;
    r.rx_frequency = rx_hz;
    r.tx_present = 1;
    r.tx_frequency = rx_hz - 45'000'000;
    r.tx_level = 3;
    return r;
}

class SessTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        g_log.clear();
        g_items.clear();
        g_release_answer = 1;
        g_release_done = nullptr;
        in_cp([] {
            sess_timers_init();
            sess_init();
            sess_register_mode(0, &kMode0);
            sess_register_mode(1, &kMode1);
            sess_register_mode(2, &kMode2);
        });
    }

    u32 claim(u32 kind, const SessionClientOps *ops) {
        u32 r = 99;
        in_cp([&] { r = sess_claim(kind, ops); }, 300);
        return r;
    }
};

}  // namespace

TEST_F(SessTest, ClaimFromIdleSetsUpOnceStartsAndActivatesTheChainAndMakesTheOwner) {
    Client<'A'>::request = make_request(SESS_TYPE_CONVENTIONAL, 851'012'500);
    ASSERT_EQ(claim(SESS_CLAIM, &Client<'A'>::ops), SESS_OK);
    const SessView v = sess_view_for_tests();
    EXPECT_EQ(v.state, SESS_ESTABLISHED);
    EXPECT_EQ(v.setup_requests, 1u) << "one ChannelSetupRequest";
    EXPECT_EQ(v.last_rf_class, 0u);
    EXPECT_EQ(v.owner, &Client<'A'>::request);
    EXPECT_EQ(g_log, (std::vector<std::string>{"start 0", "start 1", "activate 0", "activate 1",
                                               "done A"}))
        << "the chained mode 0 starts and activates first, mode 1 after its event 11";
    EXPECT_EQ(sess_get_active_mode(), 1u);
    EXPECT_EQ(sess_get_rx_frequency(), 851'012'500u);
    EXPECT_EQ(sess_get_tx_frequency(), 806'012'500u);
    EXPECT_EQ(sess_get_channel_number(), 7u);
    EXPECT_EQ(sess_is_in_transition(), 0u);
}

TEST_F(SessTest, HandOverSetsUpOnlyAcrossRfClassesAndKeepsTheOwner) {
    Client<'A'>::request = make_request(SESS_TYPE_CONVENTIONAL, 851'012'500);
    ASSERT_EQ(claim(SESS_CLAIM, &Client<'A'>::ops), SESS_OK);
    g_log.clear();

    Client<'B'>::request = make_request(SESS_TYPE_RFCTL, 0);  // type 0: the same RF class 0
    ASSERT_EQ(claim(SESS_HANDOVER, &Client<'B'>::ops), SESS_OK);
    SessView v = sess_view_for_tests();
    EXPECT_EQ(v.state, SESS_ESTABLISHED);
    EXPECT_EQ(v.setup_requests, 1u) << "no ChannelSetupRequest within one RF class";
    EXPECT_EQ(v.owner, &Client<'A'>::request) << "the old owner stays the owner";
    EXPECT_EQ(g_log, (std::vector<std::string>{"deactivate 1", "deactivate 0", "stop 1", "stop 0",
                                               "start 0", "activate 0", "done B", "ended B"}));
    EXPECT_EQ(sess_get_active_mode(), 0u);
    EXPECT_EQ(sess_get_rx_frequency(), 851'012'500u) << "the owner's channel is kept";

    Client<'B'>::request = make_request(SESS_TYPE_TRUNKING, 0);  // RF class 2
    ASSERT_EQ(claim(SESS_HANDOVER, &Client<'B'>::ops), SESS_OK);
    v = sess_view_for_tests();
    EXPECT_EQ(v.setup_requests, 2u) << "another class: one set-up with the old frequencies";
    EXPECT_EQ(v.last_rf_class, 2u);
    EXPECT_EQ(sess_get_rx_frequency(), 851'012'500u);
    EXPECT_EQ(sess_get_active_mode(), 2u);
}

TEST_F(SessTest, ReleaseEndsInIdleWithClearedBlocks) {
    Client<'A'>::request = make_request(SESS_TYPE_CONVENTIONAL, 851'012'500);
    ASSERT_EQ(claim(SESS_CLAIM, &Client<'A'>::ops), SESS_OK);
    g_log.clear();
    ASSERT_EQ(claim(SESS_RELEASE, &Client<'A'>::ops), SESS_OK);
    const SessView v = sess_view_for_tests();
    EXPECT_EQ(v.state, SESS_IDLE);
    EXPECT_EQ(v.setup_requests, 2u);
    EXPECT_EQ(v.last_rf_class, 0u);
    EXPECT_EQ(v.owner, nullptr);
    EXPECT_EQ(sess_get_rx_frequency(), 0u);
    EXPECT_EQ(sess_get_tx_frequency(), 0u);
    EXPECT_EQ(sess_get_request_type(), SESS_TYPE_NONE);
    EXPECT_EQ(sess_get_active_mode(), SESS_MODE_NONE);
    EXPECT_EQ(g_log, (std::vector<std::string>{"deactivate 1", "deactivate 0", "release A",
                                               "stop 1", "stop 0", "ended A"}))
        << "the releasing owner's claim ends once";
    EXPECT_EQ(sess_get_mode_ops(7), nullptr) << "nothing active and nothing started";
}

TEST_F(SessTest, ClaimsAreRefusedOutsideTheRestingStatesAndWithoutAChannel) {
    EXPECT_EQ(claim(SESS_RELEASE, &Client<'A'>::ops), SESS_NOT_ESTABLISHED);
    EXPECT_EQ(claim(SESS_HANDOVER, &Client<'A'>::ops), SESS_NOT_ESTABLISHED);
    Client<'A'>::request = make_request(SESS_TYPE_CONVENTIONAL, 851'012'500);
    u32 first = 99, second = 99;
    in_cp([&] {
        first = sess_claim(SESS_CLAIM, &Client<'A'>::ops);
        second = sess_claim(SESS_CLAIM, &Client<'B'>::ops);  // the set-up is still on its way
    });
    EXPECT_EQ(first, SESS_OK);
    EXPECT_EQ(second, SESS_IN_TRANSITION);
    EXPECT_EQ(sess_view_for_tests().owner, &Client<'A'>::request);
}

TEST_F(SessTest, ANewClaimWaitsForTheOwnerToGiveTheChannelUp) {
    Client<'A'>::request = make_request(SESS_TYPE_CONVENTIONAL, 851'012'500);
    ASSERT_EQ(claim(SESS_CLAIM, &Client<'A'>::ops), SESS_OK);
    g_release_answer = 0;  // "I will call release_done later"
    Client<'B'>::request = make_request(SESS_TYPE_TRUNKING, 852'000'000);
    ASSERT_EQ(claim(SESS_CLAIM, &Client<'B'>::ops), SESS_OK);
    EXPECT_EQ(sess_view_for_tests().state, SESS_RELEASING_OWNER);
    ASSERT_NE(g_release_done, nullptr);
    in_cp([] { g_release_done(); }, 300);
    const SessView v = sess_view_for_tests();
    EXPECT_EQ(v.state, SESS_ESTABLISHED);
    EXPECT_EQ(v.owner, &Client<'B'>::request);
    EXPECT_EQ(v.setup_requests, 2u);
    EXPECT_EQ(v.last_rf_class, 2u);
    EXPECT_EQ(sess_get_rx_frequency(), 852'000'000u);
}

TEST_F(SessTest, TransmitLevelCapAndOverride) {
    Client<'A'>::request = make_request(SESS_TYPE_CONVENTIONAL, 851'012'500);
    Client<'A'>::request.tx_level = 5;
    ASSERT_EQ(claim(SESS_CLAIM, &Client<'A'>::ops), SESS_OK);
    u32 r = 0;
    in_cp([&] { r = sess_set_tx_level(7); });
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(sess_get_tx_level(), 5u) << "a level above 6 changes nothing";
    // The cap (field 0x12203) is read from the configuration; here its effect through the getter.
    in_cp([&] { r = sess_capped_level(5); });
    EXPECT_EQ(r, 5u);
    in_cp([] { sess_level_override(1); });
    in_cp([&] { r = sess_capped_level(5); });
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(pers_count(SESS_NOTE_LEVEL_CAP), 1u);
    in_cp([] { sess_level_override_clear(); });
    in_cp([&] { r = sess_capped_level(5); });
    EXPECT_EQ(r, 5u);
}

TEST_F(SessTest, TimeOutTimerWarnsTenSecondsBeforeThenStartsThePenalty) {
    struct Case {
        u16 tot_s;
        u32 prealerts;
    };
    for (const Case c : {Case{30, 1}, Case{10, 0}}) {
        pers().clear();
        ChannelRequest r = make_request(SESS_TYPE_CONVENTIONAL, 851'012'500);
        r.tot_enable = 1;
        r.tot_period_s = c.tot_s;
        r.penalty_period_s = 5;
        in_cp([&] {
            sess_timers_load(&r);
            sess_tot_start();
        }, 1);
        u64 elapsed = 1;
        if (c.tot_s > 10) {
            const u64 at = (c.tot_s - 10) * 1000ull;
            kernel_advance_ms(at - 100 - elapsed);
            EXPECT_EQ(pers_count(SESS_NOTE_TOT_PREALERT), 0u);
            kernel_advance_ms(200);
            elapsed = at + 100;
        }
        EXPECT_EQ(pers_count(SESS_NOTE_TOT_PREALERT), c.prealerts) << c.tot_s << " s";
        kernel_advance_ms(c.tot_s * 1000ull - 100 - elapsed);
        EXPECT_EQ(pers_count(SESS_NOTE_TOT_EXPIRED), 0u);
        kernel_advance_ms(200);
        EXPECT_EQ(pers_count(SESS_NOTE_TOT_EXPIRED), 1u);
        EXPECT_EQ(pers_count(SESS_NOTE_TOT_PREALERT), c.prealerts);
        ASSERT_EQ(pers_count(SESS_NOTE_PENALTY), 1u) << "the penalty starts with the expiry";
        kernel_advance_ms(5'100);
        ASSERT_EQ(pers_count(SESS_NOTE_PENALTY), 2u);
        std::vector<u32> values;
        for (const auto &m : pers()) {
            u16 id;
            std::memcpy(&id, m.data() + 2, 2);
            if (id == SESS_NOTE_PENALTY) {
                u32 v;
                std::memcpy(&v, m.data() + 8, 4);
                values.push_back(v);
            }
        }
        EXPECT_EQ(values, (std::vector<u32>{0, 1})) << "penalty started, then over";
    }
    pers().clear();
    ChannelRequest none{};
    in_cp([&] {
        sess_timers_load(&none);
        sess_tot_start();
    }, 1);
    EXPECT_EQ(sess_tot_is_running(), 0u) << "a period of 0 starts nothing";
}

TEST_F(SessTest, LockReportsAreCombinedAndChangesSentOnce) {
    const u32 unlocked = RF_LOCK_UNLOCKED, locked = RF_LOCK_LOCKED, full = RF_LOCK_FULL;
    // The CP task's own 0x0801/0x0802 go to the base map (nothing started here): count them in
    // the session's view instead.
    threads.run([&] { sess_lock_rx_changed(&unlocked); });
    kernel_advance_ms(5);
    EXPECT_EQ(sess_view_for_tests().combined_lock, 0u);
    const u32 tx_before = sess_view_for_tests().tx_lock;
    threads.run([&] { sess_lock_rx_changed(&unlocked); });
    threads.run([&] { sess_lock_tx_changed(&full); });  // above 1: ignored
    kernel_advance_ms(5);
    EXPECT_EQ(sess_view_for_tests().tx_lock, tx_before);
    EXPECT_EQ(sess_view_for_tests().combined_lock, 0u);
    threads.run([&] { sess_lock_rx_changed(&locked); });
    kernel_advance_ms(5);
    EXPECT_EQ(sess_view_for_tests().combined_lock, 1u);
}

TEST_F(SessTest, ModeManagerRoutesAbortsAlongTheChainAndRefusesTransmissionsWithoutAMode) {
    const SessTxRecord record{0, 0x05u << 24};
    in_cp([&] { sess_mode_tx_start(&record); });
    ASSERT_EQ(pers_count(SESS_NOTE_TX_REFUSED), 1u) << "no mode: refused, not fatal";
    const std::vector<u8> &refusal = pers().back();
    ASSERT_EQ(refusal.size(), sizeof(RfctlRefusedNote));
    EXPECT_EQ(refusal[8], 5u) << "the client kind";
    u32 status;
    std::memcpy(&status, refusal.data() + 12, 4);
    EXPECT_EQ(status, 64u);
    EXPECT_TRUE(recorded(SESS_EVLOG_TX_NO_MODE));
    in_cp([&] { sess_mode_tx_stop(&record); });
    EXPECT_EQ(pers_count(SESS_NOTE_TX_NONE), 1u) << "a stop with no mode is answered too";
    in_cp([] { sess_mode_tx_abort(); });
    EXPECT_EQ(pers_count(SESS_NOTE_TX_NONE), 2u);

    Client<'A'>::request = make_request(SESS_TYPE_CONVENTIONAL, 851'012'500);
    ASSERT_EQ(claim(SESS_CLAIM, &Client<'A'>::ops), SESS_OK);
    g_log.clear();
    in_cp([] { sess_mode_tx_abort(); });
    EXPECT_EQ(g_log, std::vector<std::string>{"abort 0"}) << "mode 1 has none: mode 0 takes it";
    EXPECT_EQ(pers_count(SESS_NOTE_TX_NONE), 2u);
    EXPECT_EQ(sess_get_mode_ops(7), &kMode1);
    EXPECT_EQ(sess_register_mode(4, &kMode0), 2u);
}

TEST_F(SessTest, PeriodicDataOnTrunkingUsesEntryEightAndAlternatesTheSources) {
    Client<'A'>::request = make_request(SESS_TYPE_TRUNKING, 851'012'500);
    ASSERT_EQ(claim(SESS_CLAIM, &Client<'A'>::ops), SESS_OK);
    in_cp([] {
        sess_register_periodic_source(1, query_a);
        sess_register_periodic_source(2, query_b);
    }, 1);
    u64 t0 = 0;
    const SessTxRecord record{0, 1u << 22};
    in_cp([&] {
        t0 = sys_time_ms();
        sess_mode_tx_start(&record);
    }, 1);
    EXPECT_EQ(sess_periodic_view_for_tests().entry, 8);
    kernel_advance_ms(360 + 1440 * 3 + 50);
    ASSERT_GE(g_items.size(), 4u);
    EXPECT_NEAR(static_cast<double>(g_items[0].first - t0), 360.0, 15.0) << "the first item";
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_NEAR(static_cast<double>(g_items[i].first - g_items[i - 1].first), 1440.0, 15.0);
        EXPECT_NE(g_items[i].second, g_items[i - 1].second) << "slots 0 and 1 alternate";
    }
    EXPECT_EQ(g_items[0].second, 0);
}
