// tests/p25sig/sig_registry_test.cpp: the signalling registry: who is called for a message, in
// which order, and what the user states, the mute switch, the wait-next hook, duplicates and
// removal do; the default address test by key; the reason table; a subscriber that calls the
// registry from inside its callback.
#include <string>
#include <vector>

#include "p25sig/trunking/trunk_site.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

std::vector<std::string> &calls() {
    static std::vector<std::string> c;
    return c;
}
void cb_a(const SignallingMessage *m) { calls().push_back("a" + std::to_string(m->key)); }
void cb_b(const SignallingMessage *m) { calls().push_back("b" + std::to_string(m->key)); }
void cb_all(const SignallingMessage *m) { calls().push_back("*" + std::to_string(m->key)); }
bool accept_any(u32) { return true; }

SignallingMessage message(u32 key, u32 address = 0) {
    SignallingMessage m{};
    m.key = key;
    m.address = address;
    return m;
}

class SigRegistryTest : public P25SigTest {
  protected:
    void SetUp() override {
        P25SigTest::SetUp();
        calls().clear();
    }
    static void dispatch(const SignallingMessage &m) {
        in_cp([&] { sig_dispatch_message(&m); });
    }
};

u32 &wait_result() {
    static u32 r;
    return r;
}
void wait_hook(u32 arrived) { wait_result() = arrived + 10; }

}  // namespace

TEST_F(SigRegistryTest, DispatchVisitsTheKeyInOrderThenEveryKeyAndSkipsDisabledAndMuted) {
    u16 h1 = 0, h2 = 0;
    in_pers([&] {
        h1 = sig_alloc_user();
        h2 = sig_alloc_user();
        EXPECT_EQ(sig_register_handler(cb_all, SIG_KEY_ALL, h1), 1u);
        EXPECT_EQ(sig_register_handler(cb_b, 0x1A, h2), 1u);
        EXPECT_EQ(sig_register_handler(cb_a, 0x1A, h1), 1u);
        // 0x1A and 0x1B share a hash list: the key still has to match.
        EXPECT_EQ(sig_register_handler(cb_a, 0x12, h1), 1u);
    });
    EXPECT_EQ(h1, 1u);
    EXPECT_EQ(h2, 2u);
    sig_set_own_id(0x1234);
    dispatch(message(0x1A, 0x1234));
    EXPECT_EQ(calls(), (std::vector<std::string>{"b26", "a26", "*26"}));

    calls().clear();
    in_pers([&] { EXPECT_EQ(sig_disable_user(h2), 1u); });
    dispatch(message(0x1A, 0x1234));
    EXPECT_EQ(calls(), (std::vector<std::string>{"a26", "*26"}));
    in_pers([&] { EXPECT_EQ(sig_enable_user(h2), 1u); });

    // Muted: nobody is called, but the wait-next hook still hears of the message.
    calls().clear();
    in_cp([] {
        sig_set_muted(1);
        sig_wait_next(500, wait_hook);
    });
    dispatch(message(0x1A, 0x1234));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(wait_result(), 11u);
    in_cp([] { sig_set_muted(0); });
    dispatch(message(0x1A, 0x1234));
    EXPECT_EQ(calls(), (std::vector<std::string>{"b26", "a26", "*26"}));
}

TEST_F(SigRegistryTest, DuplicatesAreRefusedUnregisteringTakesEveryCallbackOfTheHandle) {
    in_pers([] {
        const u16 h1 = sig_alloc_user(), h2 = sig_alloc_user();
        EXPECT_EQ(sig_register_handler(cb_a, 0x1F, h1), 1u);
        EXPECT_EQ(sig_register_handler(cb_a, 0x1F, h1), 0u) << "same callback, key and handle";
        EXPECT_TRUE(evlog_test_seen(SIG_EVLOG_DUPLICATE));
        EXPECT_EQ(sig_register_handler(cb_a, 0x1F, h2), 1u) << "the same callback, another handle";
        EXPECT_EQ(sig_register_handler(cb_b, 0x1F, h1), 1u) << "another callback, same handle";
        EXPECT_EQ(sig_register_handler(cb_a, 0x1F, 0), 0u);
        EXPECT_TRUE(evlog_test_seen(SIG_EVLOG_HANDLE_ZERO));
        EXPECT_EQ(sig_register_handler(cb_a, 0x1F, 9), 0u) << "a handle never handed out";

        EXPECT_EQ(sig_unregister_handler(0x1F, h1), 1u);
        EXPECT_EQ(sig_unregister_handler(0x1F, h1), 0u) << "nothing left to remove";
    });
    sig_set_own_id(0x77);
    dispatch(message(0x1F, 0x77));
    EXPECT_EQ(calls(), (std::vector<std::string>{"a31"})) << "only the second handle's is left";
}

TEST_F(SigRegistryTest, UsersComeIntoBeingOnFirstUseAndFreedHandlesAreReused) {
    in_pers([] {
        EXPECT_EQ(sig_register_handler(cb_a, 0x20, 1), 0u) << "before the registry exists";
        EXPECT_TRUE(sig_registry_exists());
        const u16 h1 = sig_alloc_user(), h2 = sig_alloc_user(), h3 = sig_alloc_user();
        EXPECT_EQ(h3, 3u) << "the table grows past its first two slots";
        EXPECT_EQ(sig_register_handler(cb_a, 0x20, h2), 1u);
        sig_free_user(h2);
        EXPECT_EQ(sig_enable_user(h2), 0u) << "a free slot";
        EXPECT_EQ(sig_alloc_user(), h2);
        EXPECT_EQ(sig_alloc_user(), 4u);
        (void)h1;
    });
    dispatch(message(0x20, 0xFFFFFF));
    EXPECT_TRUE(calls().empty()) << "freeing the user removed its registrations";
}

TEST_F(SigRegistryTest, ListsGrowWithoutLosingOrder) {
    static const SigHandler handlers[] = {
        [](const SignallingMessage *) { calls().push_back("0"); },
        [](const SignallingMessage *) { calls().push_back("1"); },
        [](const SignallingMessage *) { calls().push_back("2"); },
        [](const SignallingMessage *) { calls().push_back("3"); },
        [](const SignallingMessage *) { calls().push_back("4"); },
    };
    in_pers([] {
        const u16 h = sig_alloc_user();
        for (SigHandler f : handlers) {
            EXPECT_EQ(sig_register_handler(f, 0x3B, h), 1u);
        }
    });
    dispatch(message(0x3B));
    EXPECT_EQ(calls(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

// The default address test, one row per rule: key, address, payload set-up, trunked channel with
// a known site, expected.
TEST_F(SigRegistryTest, DefaultAddressTestByKey) {
    constexpr u32 OWN = 0x00A1B2;
    struct Row {
        const char *what;
        u32 key;
        u32 address;
        void (*payload)(SignallingMessage &);
        bool site;
        bool own_id_zero;
        bool heard;
    };
    auto none = [](SignallingMessage &) {};
    const Row rows[] = {
        {"grant: site valid", 0x00, 0, none, true, false, true},
        {"grant: no site", 0x00, 0, none, false, false, false},
        {"maker grant: site valid", sig_maker_key(0x00), 0, none, true, false, true},
        {"unit grant to me", 0x04, OWN, none, false, false, true},
        {"unit grant from me", 0x04, 0x5, [](SignallingMessage &m) { m.payload.unit_grant.source_id = OWN; },
         false, false, true},
        {"unit grant for others", 0x04, 0x5, none, false, false, false},
        {"answer request, my full source address", 0x05, 0x5,
         [](SignallingMessage &m) { m.payload.unit_grant.source = {OWN, 0x123, 0xBEE00}; }, false, false, true},
        {"answer request, another system", 0x05, 0x5,
         [](SignallingMessage &m) { m.payload.unit_grant.source = {OWN, 0x124, 0xBEE00}; }, false, false, false},
        {"status query to all", 0x1A, 0xFFFFFF, none, false, false, true},
        {"status query to another", 0x1A, 0x5, none, false, false, false},
        {"data grant to me without site", 0x14, OWN, none, false, false, false},
        {"data grant to me on the site", 0x14, OWN, none, true, false, true},
        {"status update on a trunked channel", 0x19, 0, none, true, false, false},
        {"ack, explicit target mine", 0x20, 0x5,
         [](SignallingMessage &m) { m.payload.response = {}; m.payload.response.aiv = 1; m.payload.response.ex = 1;
                                    m.payload.response.target = {OWN, 0, 0}; }, false, false, true},
        {"deny for another, no info, own id set", 0x27, 0x5, none, true, false, false},
        {"deny for another, no info, own id 0", 0x27, 0x5, none, true, true, true},
        {"deny for another, info names me", 0x27, 0x5,
         [](SignallingMessage &m) { m.payload.response.aiv = 1; m.payload.response.service_type = 0x30;
                                    m.payload.response.additional_info = OWN; }, true, false, true},
        {"registration response mine", 0x2C, 0,
         [](SignallingMessage &m) { m.payload.registration.wacn = 0xBEE00; m.payload.registration.system = 0x123;
                                    m.payload.registration.source_id = OWN; }, true, false, true},
        {"registration command to all on the site", 0x2D, 0,
         [](SignallingMessage &m) { m.payload.registration.target_id = 0xFFFFFF; }, true, false, true},
        {"network status by link control, traffic kind 0", 0x4B, 0, none, true, false, false},
        {"vendor key, source 0xFFFFFD", 0xA422, 0,
         [](SignallingMessage &m) { m.payload.a422.source_id = 0xFFFFFD; }, false, false, true},
        {"key 0x12 never by default", 0x12, OWN, none, true, false, false},
        {"a key without a rule", 0x38, 0, none, false, false, true},
    };
    u16 h = 0;
    in_pers([&] { h = sig_alloc_user(); });
    for (const Row &r : rows) {
        in_pers([&] {
            sig_unregister_handler(r.key, h);
            sig_register_handler(cb_a, r.key, h);
        });
        sig_set_own_address(0xBEE00, 0x123, OWN);
        sig_set_own_id(r.own_id_zero ? 0 : OWN);
        trunk_site_set_known_for_tests(r.site ? 1 : 0);
        in_cp([&] { cp_chanstate_modify()->network_type = r.site ? P25_NET_TRUNKED : 0; });
        SignallingMessage m = message(r.key, r.address);
        r.payload(m);
        calls().clear();
        dispatch(m);
        EXPECT_EQ(!calls().empty(), r.heard) << r.what;
    }
}

TEST_F(SigRegistryTest, AnOwnFilterDecidesInsteadOfTheDefaultTest) {
    in_pers([] { EXPECT_EQ(sig_register_filtered(cb_a, 0x12, sig_alloc_user(), accept_any), 1u); });
    dispatch(message(0x12, 0x42));
    EXPECT_EQ(calls(), (std::vector<std::string>{"a18"}));
}

TEST_F(SigRegistryTest, PostedMessagesAreCopiesDispatchedInTheCpTask) {
    static u32 seen_task;
    static u32 seen_address;
    in_pers([] {
        sig_register_handler([](const SignallingMessage *m) { seen_task = task_current();
                                                              seen_address = m->address; },
                             0x38, sig_alloc_user());
        SignallingMessage m = message(0x38, 0x11);
        sig_post_message(&m);
        m.address = 0x22;  // the registry took its own copy
    });
    EXPECT_EQ(seen_task, static_cast<u32>(TASK_CP));
    EXPECT_EQ(seen_address, 0x11u);
}

TEST_F(SigRegistryTest, WaitNextRunsOnceWithZeroWhenTheTimeRunsOut) {
    in_cp([] { sig_wait_next(200, wait_hook); });
    kernel_advance_ms(150);
    run();
    EXPECT_EQ(wait_result(), 0u);
    kernel_advance_ms(100);
    run();
    EXPECT_EQ(wait_result(), 10u);
    wait_result() = 0;
    in_pers([] { sig_alloc_user(); });
    dispatch(message(0x38));
    EXPECT_EQ(wait_result(), 0u) << "the hook ran once";

    in_cp([] {
        sig_wait_next(200, wait_hook);
        sig_wait_next(0, wait_hook);  // cancelled
    });
    kernel_advance_ms(300);
    run();
    EXPECT_EQ(wait_result(), 0u);
}

TEST(SigMapReason, TableAndDefault) {
    const struct {
        u8 reason;
        u32 code, cls;
    } rows[] = {{0x02, 4, 7},    {0x03, 0x1A, 7}, {0x2F, 0x1A, 7}, {0x50, 0x1A, 7}, {0x05, 0x18, 7},
                {0x10, 0x19, 7}, {0x5F, 0x19, 7}, {0xF3, 0x19, 7}, {0xFF, 0x19, 7}, {0x20, 0x15, 7},
                {0x42, 0x15, 7}, {0x27, 0x1E, 7}, {0x01, 5, 1},    {0x43, 5, 1},    {0xF4, 5, 1}};
    for (const auto &r : rows) {
        u32 code = 0, cls = 0;
        sig_map_reason(r.reason, &code, &cls);
        EXPECT_EQ(code, r.code) << std::hex << +r.reason;
        EXPECT_EQ(cls, r.cls) << std::hex << +r.reason;
    }
}

// A subscriber that changes registrations from inside its callback would wait for the mutex the
// dispatch holds, for ever. It is recorded and refused (a debug build stops on it instead).
TEST_F(SigRegistryTest, ASubscriberCallingTheRegistryIsCaughtInsteadOfDeadlocking) {
    static u16 h;
    static u32 answer = 99;
    in_pers([] {
        h = sig_alloc_user();
        sig_register_handler([](const SignallingMessage *) { answer = sig_register_handler(cb_b, 0x38, h); },
                             0x38, h);
    });
#ifdef NDEBUG
    dispatch(message(0x38));
    EXPECT_EQ(answer, 0u);
    EXPECT_TRUE(evlog_test_seen(SIG_EVLOG_REENTERED));
    dispatch(message(0x38));  // the registry is still usable: the mutex was released
    EXPECT_EQ(answer, 0u);
#else
    EXPECT_EXIT(dispatch(message(0x38)), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(6043, 0x38));
#endif
}
