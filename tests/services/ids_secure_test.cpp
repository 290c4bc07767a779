// The secure mode and transmit key of the selected group in the PERS task: keys are looked up by
// key id (not by storage location), the secure-mode computation over its modes, the switch and
// the override, the 0x1861 message call control gets (fixed offsets), the change filter of
// 0x1CBA, the erasure of every key by a permanent inhibit when the radio is set up for it, and the
// emergency's mark on the key displays only where the network has an emergency group.
#include <cstring>
#include <functional>
#include <vector>

#include "callctl/chan_ctx.h"
#include "features/feat_lines.h"
#include "keys/keystore.h"
#include "storage/nv_store.h"
#include "services/ids_group.h"
#include "services/ids_secure.h"
#include "services/p25app_reg.h"
#include "services/p25app_regroup.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u8 KEY32[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
constexpr u16 KEY_ID = 0x1234;
constexpr u16 SLN = 10;

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

std::vector<std::vector<u8>> g_cp;
std::vector<std::vector<u8>> g_ui;

void keep(std::vector<std::vector<u8>> &log, TaskMessage *m) {
    const u8 *b = reinterpret_cast<const u8 *>(m);
    log.emplace_back(b, b + m->length);
}

u32 host32(const std::vector<u8> &m, u32 offset) {
    u32 v;
    std::memcpy(&v, m.data() + offset, sizeof v);
    return v;
}
u16 host16(const std::vector<u8> &m, u32 offset) {
    u16 v;
    std::memcpy(&v, m.data() + offset, sizeof v);
    return v;
}
u16 id_of(const std::vector<u8> &m) { return host16(m, 2); }
u32 be32(const std::vector<u8> &m, u32 at) {
    return u32{m[at]} << 24 | u32{m[at + 1]} << 16 | u32{m[at + 2]} << 8 | m[at + 3];
}

std::vector<std::vector<u8>> with_id(const std::vector<std::vector<u8>> &log, u16 id) {
    std::vector<std::vector<u8>> out;
    for (const auto &m : log) {
        if (id_of(m) == id) {
            out.push_back(m);
        }
    }
    return out;
}

class IdsSecureTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());  // an outer session: the writes stay in RAM
        bind(TASK_CP, [](TaskMessage *m) { keep(g_cp, m); });
        bind(TASK_PERS, [](TaskMessage *m) { keep(g_ui, m); });
        g_cp.clear();
        g_ui.clear();
        chan_ctx_publish(ChannelContext{});  // a conventional channel
        in_pers([] {
            keystore_reset_for_tests();
            keystore_init();
            ids_secure_reset_for_tests();
            ids_selection_init();
            ids_selection_listen_inhibit();
        });
    }
    void TearDown() override {
        in_pers([] {
            ids_secure_reset_for_tests();
            keystore_reset_for_tests();
        });
        nv_test_unload();
        TaskTest::TearDown();
    }
    static std::function<void()> &body() {
        static std::function<void()> f;
        return f;
    }
    static void in_pers(std::function<void()> f) {
        body() = std::move(f);
        msg_post_call(TASK_PERS, [](void *) { body()(); });
        run();
    }
    static void store_key() {
        in_pers([] {
            const KeyRecord *r = nullptr;
            ASSERT_TRUE(keystore_store_key(&r, 1, KEY_ALG_AES256, SLN, KEY_ID, KEY_KIND_TRAFFIC,
                                           KEY32, 32, nullptr, 0));
        });
    }
};

TEST_F(IdsSecureTest, KeysAreLookedUpByKeyIdNotByStorageLocation) {
    bool before = true;
    bool by_id = false;
    bool by_sln = true;
    in_pers([&before] { before = ids_key_present(KEY_ID); });
    store_key();
    in_pers([&] {
        by_id = ids_key_present(KEY_ID);
        by_sln = ids_key_present(SLN);
    });
    EXPECT_FALSE(before);
    EXPECT_TRUE(by_id);
    EXPECT_FALSE(by_sln);
}

TEST_F(IdsSecureTest, TheComputationFollowsTheModeTheSwitchAndTheKeyStore) {
    store_key();
    struct Case {
        const char *name;
        u32 mode;
        u8 switch_state;
        u8 override_set, override_value;
        u8 force_clear;
        u16 key_a;
        u32 status;  // 0 no key needed, 1 present, 2 missing
        u8 encrypted;
    };
    const Case cases[] = {
        {"clear", IDS_SECURE_CLEAR, 1, 0, 0, 0, KEY_ID, 0, 0},
        {"always, key held", IDS_SECURE_ALWAYS, 0, 0, 0, 0, KEY_ID, 1, 1},
        {"always, key missing", IDS_SECURE_ALWAYS, 0, 0, 0, 0, 0x4321, 2, 1},
        {"switch on", IDS_SECURE_SWITCH, 1, 0, 0, 0, KEY_ID, 1, 1},
        {"switch off", IDS_SECURE_SWITCH, 0, 0, 0, 0, KEY_ID, 0, 0},
        {"override on beats the switch", IDS_SECURE_SWITCH, 0, 1, 1, 0, KEY_ID, 1, 1},
        {"override off beats the switch", IDS_SECURE_SWITCH, 1, 1, 0, 0, KEY_ID, 0, 0},
        {"forced clear", IDS_SECURE_ALWAYS, 0, 0, 0, 1, KEY_ID, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GroupSelection s{};
        s.secure_mode = c.mode;
        s.key_fixed = 1;
        s.key_id_a = c.key_a;
        s.switch_state = c.switch_state;
        s.override_set = c.override_set;
        s.override_value = c.override_value;
        s.force_clear = c.force_clear;
        s.tx_from_group = 1;
        in_pers([&s] { ids_compute_secure(&s, 0); });
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.key_id, c.status != 0 ? c.key_a : 0);
        EXPECT_EQ(s.tx_key_status, c.status);
        EXPECT_EQ(s.tx_key_status != 0 ? 1 : 0, c.encrypted);
    }
    // The user's key replaces the entry's when the key is not fixed.
    GroupSelection s{};
    s.secure_mode = IDS_SECURE_ALWAYS;
    s.key_fixed = 0;
    s.key_id_a = 0x4321;
    s.key_id_b = KEY_ID;
    s.tx_from_group = 1;
    in_pers([&s] { ids_compute_secure(&s, 0); });
    EXPECT_EQ(s.key_id, KEY_ID);
    EXPECT_EQ(s.status, 1u);
    // A key id of 0 in secure mode is looked up and recorded.
    s.key_id_b = 0;
    s.key_id_a = 0;
    in_pers([&s] { ids_compute_secure(&s, 0); });
    EXPECT_EQ(s.status, 2u);
    EXPECT_TRUE(evlog_test_seen(IDS_EVLOG_KEY_ZERO));
}

TEST_F(IdsSecureTest, AllKeysReachCallControlAsKeyFFFFWithStatus2) {
    in_pers([] { ids_select_group_entry(0, 0, IDS_KEY_ALL); });
    const auto sent = with_id(g_cp, IDS_MSG_TRAFFIC_CRYPTO);
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<u8> &m = sent[0];
    ASSERT_EQ(m.size(), 32u);
    EXPECT_EQ(host16(m, 8), 0xFFFFu);  // key id
    EXPECT_EQ(host32(m, 12), 2u);      // status: all keys
    EXPECT_EQ(host32(m, 16), 0u);      // transmit key status: no key computed
    EXPECT_EQ(host16(m, 20), 0u);      // group
    EXPECT_EQ(host32(m, 24), 1u);      // secure: the status is set
    EXPECT_EQ(m[28], 1u);              // announce: a selection without announcement kind
    EXPECT_EQ(m[29], 0u);              // data state
    u32 not_all = 1;
    in_pers([&not_all] { not_all = ids_status_not_all(); });
    EXPECT_EQ(not_all, 0u);
    // The selected key index: 0 clears, another id sets status 1; each goes to call control.
    g_cp.clear();
    in_pers([] { ids_set_selected_index(KEY_ID); });
    const auto set = with_id(g_cp, IDS_MSG_TRAFFIC_CRYPTO);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(host16(set[0], 8), KEY_ID);
    EXPECT_EQ(host32(set[0], 12), 1u);
}

TEST_F(IdsSecureTest, TheSameSelectionSendsNoSecondKeyStatus) {
    in_pers([] { ids_select_group_entry(0, 1, 0); });
    in_pers([] { ids_select_group_entry(0, 1, 0); });
    const auto status = with_id(g_ui, IDS_MSG_KEY_STATUS);
    ASSERT_EQ(status.size(), 1u);
    const std::vector<u8> &m = status[0];
    ASSERT_EQ(m.size(), IDS_KEY_STATUS_BYTES);
    EXPECT_EQ(m[8], 4u);   // to node 4, sub-address 2
    EXPECT_EQ(m[9], 2u);
    EXPECT_EQ(m[11], 2u);  // from sub-address 2
    EXPECT_EQ(be32_get(m.data() + 20), 0u);  // the key is fixed: no user choice
    // Two computations for call control, one per selection.
    EXPECT_EQ(with_id(g_cp, IDS_MSG_TRAFFIC_CRYPTO).size(), 2u);
}

TEST_F(IdsSecureTest, APermanentInhibitErasesEveryKeyOnceWhenTheRadioIsSetUpForIt) {
    struct Case {
        const char *name;
        u8 erase_on_inhibit;
        std::vector<u32> states;
        bool erased;
    };
    const Case cases[] = {
        {"not set up", 0, {2}, false},
        {"temporary inhibit", 1, {1}, false},
        {"permanent inhibit", 1, {1, 2, 2}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_ui.clear();
        in_pers([] { ids_secure_reset_for_tests(); });
        store_key();
        const u8 flag = c.erase_on_inhibit;
        in_pers([flag] { ids_secure_set_radio_flags_for_tests(0, flag); });
        for (u32 state : c.states) {
            in_pers([state] { ids_on_inhibit(state); });
        }
        bool present = false;
        in_pers([&present] { present = ids_key_present(KEY_ID); });
        EXPECT_EQ(present, !c.erased);
        const auto results = with_id(g_ui, IDS_MSG_KEY_RESULT);
        ASSERT_EQ(results.size(), c.erased ? 1u : 0u);
        if (c.erased) {
            EXPECT_EQ(be32_get(results[0].data() + 48), IDS_KEY_RESULT_ALL_ERASED);
            EXPECT_TRUE(evlog_test_seen(IDS_EVLOG_INHIBIT_ERASE));
        }
    }
}

TEST_F(IdsSecureTest, TheEmergencyMarksTheKeyDisplaysOnlyWhereTheNetworkHasAnEmergencyGroup) {
    // No configuration here: the network has no emergency profile, so no emergency group.
    in_pers([] { ids_emergency_refresh(); });
    in_pers([] { ids_refresh_request(); });
    in_pers([] { ids_erase_refresh(); });
    EXPECT_TRUE(with_id(g_ui, IDS_MSG_KEY_STATUS).empty());
    EXPECT_TRUE(with_id(g_ui, IDS_MSG_KEY_DISPLAY).empty());
}

// User functions 13 and 14 reach the secure switch: each move the user makes is told with UI event
// 13 (value 0 on, 1 off, the old position beside it); once the override is set the switch no
// longer moves and tells nothing.
TEST_F(IdsSecureTest, TheSwitchTellsEachMoveAndTheOverrideHoldsIt) {
    struct Event {
        u32 value;
        u8 old;
        bool operator==(const Event &) const = default;
    };
    const auto events = [] {
        std::vector<Event> out;
        for (const auto &m : with_id(g_ui, FEAT_MSG_UI_EVENT)) {
            EXPECT_EQ(be32(m, 12), IDS_UI_EVENT_SECURE);
            out.push_back(Event{be32(m, 16), m[20]});
        }
        return out;
    };
    in_pers([] {
        ids_secure_on();  // not allowed yet: nothing
        EXPECT_EQ(ids_secure_toggle(), 2u);
    });
    EXPECT_TRUE(events().empty());
    in_pers([] {
        ids_set_data_state(1);
        ids_secure_on();
        EXPECT_EQ(ids_secure_switch_state(), 1);
        ids_secure_off();
        EXPECT_EQ(ids_secure_switch_state(), 0);
        EXPECT_EQ(ids_secure_toggle(), 0u);
        EXPECT_EQ(ids_secure_switch_state(), 1);
    });
    EXPECT_EQ(events(), (std::vector<Event>{{0, 0}, {1, 1}, {0, 0}}));
    g_ui.clear();
    in_pers([] {
        ids_secure_override(1);
        EXPECT_FALSE(ids_secure_allowed());
        ids_secure_off();
        EXPECT_EQ(ids_secure_switch_state(), 1);
        EXPECT_EQ(ids_secure_toggle(), 2u);
    });
    EXPECT_TRUE(events().empty());
}

}  // namespace
