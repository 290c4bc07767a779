// tests/ui/engine/ui_key_lock_test.cpp: the key lock's modes from the lock word, the keys each
// mode refuses (one table over the configuration's per-key fields, with key 23 by value and its
// busy-and-call-mark exception), the keys that latch, the key-press service's two lock flags, and
// the user's lock announced only when the mode changes, also from user function 16.
#include "ui/engine/ui_key_lock.h"

#include <map>
#include <utility>
#include <vector>

#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_key_functions.h"
#include "ui/engine/ui_key_table.h"
#include "ui/engine/uimsg_call.h"
#include "ui/engine/uisvc_keys.h"

namespace {
std::map<u32, u32> g_fields;
bool g_busy = false;
bool g_call_mark = false;
std::vector<u32> g_notices;
std::vector<std::pair<u8, u32>> g_events;
}  // namespace

extern "C" {
u32 __wrap__Z14ui_config_openv() { return 1; }
u32 __wrap__Z15ui_config_fieldjhj(u32 id, u8, u32 fallback) {
    const auto it = g_fields.find(id);
    return it != g_fields.end() ? it->second : fallback;
}
u32 __wrap__Z19ui_radio_state_busyv() { return g_busy ? 1 : 0; }
u8 __wrap__Z17ui_call_mark_is_1v() { return g_call_mark ? 1 : 0; }
u8 __wrap__Z18ui_operational_getv() { return 1; }
void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }
void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32) { g_events.emplace_back(start, code); }
}

namespace {

class UiKeyLockTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_key_lock_reset_for_tests();
        g_fields.clear();
        g_busy = false;
        g_call_mark = false;
        g_notices.clear();
        g_events.clear();
    }
};

TEST_F(UiKeyLockTest, TheModeFollowsTheLockWord) {
    EXPECT_EQ(ui_key_lock_mode(), 0u);
    ui_key_lock_set_bits(UI_KEY_LOCK_USER);
    EXPECT_EQ(ui_key_lock_mode(), 1u);
    ui_key_lock_set_bits(UI_KEY_LOCK_RADIO);
    EXPECT_EQ(ui_key_lock_mode(), 2u);
    ui_key_lock_clear_bits(UI_KEY_LOCK_USER);
    EXPECT_EQ(ui_key_lock_mode(), 2u);  // the radio side's lock alone is full
    ui_key_lock_clear_bits(UI_KEY_LOCK_RADIO);
    EXPECT_EQ(ui_key_lock_mode(), 0u);
}

TEST_F(UiKeyLockTest, EachModeRefusesTheKeysItShould) {
    struct Case {
        u32 lock;
        std::vector<u32> fields;  // set to 1
        u32 key;
        u8 value;
        bool busy_call;  // the radio busy and the call mark 1
        u8 refused;
    };
    const u32 P = UI_KEY_LOCK_USER;
    const u32 F = UI_KEY_LOCK_RADIO | UI_KEY_LOCK_USER;
    const Case cases[] = {
        {0, {UI_KEY_LOCK_F_1_12}, 5, 0, false, 0},  // off: nothing refused
        {P, {UI_KEY_LOCK_F_1_12}, 1, 0, false, 1},
        {P, {UI_KEY_LOCK_F_1_12}, 12, 0, false, 1},
        {P, {UI_KEY_LOCK_F_1_12}, 24, 0, false, 0},  // keys 24 to 27 never
        {P, {}, 12, 0, false, 0},
        {P, {UI_KEY_LOCK_F_13_16_28_29}, 13, 0, false, 1},
        {P, {UI_KEY_LOCK_F_13_16_28_29}, 29, 0, false, 1},
        {P, {UI_KEY_LOCK_F_13_16_28_29}, 17, 0, false, 0},
        {P, {UI_KEY_LOCK_F_17}, 17, 0, false, 1},
        {P, {UI_KEY_LOCK_F_17 + 5}, 22, 0, false, 1},
        {P, {UI_KEY_LOCK_F_17 + 5}, 21, 0, false, 0},
        {P, {UI_KEY_LOCK_F_1_12}, 0, 0, false, 0},
        {P, {UI_KEY_LOCK_F_1_12}, 30, 0, false, 0},
        // Key 23 by value.
        {P, {UI_KEY_LOCK_F_23_VALUE_0}, 23, 0, false, 1},
        {P, {UI_KEY_LOCK_F_23_VALUE_0}, 23, 1, false, 0},
        {P, {UI_KEY_LOCK_F_23_VALUE_1_2}, 23, 2, false, 1},
        {P, {UI_KEY_LOCK_F_23_VALUE_0, UI_KEY_LOCK_F_23_VALUE_1_2}, 23, 3, false, 0},
        // Busy with the call mark: refused only while field 0x2E10C is 0.
        {P, {UI_KEY_LOCK_F_23_VALUE_0}, 23, 0, true, 1},
        {P, {UI_KEY_LOCK_F_23_VALUE_0, UI_KEY_LOCK_F_23_BUSY_CALL}, 23, 0, true, 0},
        {P, {UI_KEY_LOCK_F_23_VALUE_0, UI_KEY_LOCK_F_23_BUSY_CALL}, 23, 0, false, 1},
        // Full: every key 1 to 29, whatever the fields.
        {F, {}, 24, 0, false, 1},
        {F, {}, 23, 3, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "lock " << c.lock << " key " << c.key << " value "
                                        << int{c.value} << " busy " << c.busy_call);
        ui_key_lock_reset_for_tests();
        g_fields.clear();
        for (u32 f : c.fields) {
            g_fields[f] = 1;
        }
        g_busy = g_call_mark = c.busy_call;
        ui_key_lock_set_bits(c.lock);
        EXPECT_EQ(ui_key_lock_blocks(c.key, c.value), c.refused);
    }
}

TEST_F(UiKeyLockTest, LatchingKeysAndTheServiceLockFlagsFollowTheMode) {
    g_fields[UI_KEY_LOCK_F_13_LATCH] = 18;
    g_fields[UI_KEY_LOCK_F_14_LATCH] = 1;
    g_fields[UI_KEY_LOCK_F_LOCK_B] = 1;
    EXPECT_EQ(ui_key_lock_exempt(13), 1);
    ui_key_lock_set_bits(UI_KEY_LOCK_USER);
    EXPECT_EQ(ui_key_lock_exempt(13), 1);
    EXPECT_EQ(ui_key_lock_exempt(14), 1);
    EXPECT_EQ(ui_key_lock_exempt(15), 0);
    EXPECT_EQ(uisvc_key_lock_a(), 0);  // field 0x2E10A clear
    EXPECT_EQ(uisvc_key_lock_b(), 1);
    ui_key_lock_set_bits(UI_KEY_LOCK_RADIO);
    EXPECT_EQ(ui_key_lock_exempt(13), 0);  // full: nothing latches
    EXPECT_EQ(uisvc_key_lock_a(), 1);
    EXPECT_EQ(uisvc_key_lock_b(), 1);
    ui_key_lock_clear_bits(UI_KEY_LOCK_RADIO | UI_KEY_LOCK_USER);
    EXPECT_EQ(uisvc_key_lock_a(), 0);
    EXPECT_EQ(uisvc_key_lock_b(), 0);
    g_fields[UI_KEY_LOCK_F_13_LATCH] = 17;
    EXPECT_EQ(ui_key_lock_exempt(13), 0);
}

TEST_F(UiKeyLockTest, TheUsersLockIsAnnouncedOnlyWhenTheModeChanges) {
    ui_key_lock_toggle();
    EXPECT_EQ(ui_key_lock_mode(), 1u);
    EXPECT_EQ(g_notices, std::vector<u32>{284});
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, 7}}));
    ui_key_lock_toggle();
    EXPECT_EQ(ui_key_lock_mode(), 0u);
    EXPECT_EQ(g_notices, (std::vector<u32>{284, 285}));
    EXPECT_EQ(g_events.back(), (std::pair<u8, u32>{1, 8}));

    // Under the radio side's lock the user's lock changes no mode: no notice.
    g_notices.clear();
    ui_key_lock_set_bits(UI_KEY_LOCK_RADIO);
    ui_key_lock_toggle();
    EXPECT_EQ(ui_key_lock_word(), UI_KEY_LOCK_RADIO | UI_KEY_LOCK_USER);
    EXPECT_TRUE(g_notices.empty());
}

TEST_F(UiKeyLockTest, UserFunction16TogglesTheUsersLock) {
    EXPECT_EQ(ui_function_dispatch(16, 0), 16u);
    EXPECT_EQ(ui_key_lock_mode(), 1u);
    EXPECT_EQ(g_events.back(), (std::pair<u8, u32>{1, 7}));
    EXPECT_EQ(g_notices, std::vector<u32>{284});
    ui_function_dispatch(16, 0);
    EXPECT_EQ(ui_key_lock_mode(), 0u);
    EXPECT_EQ(g_notices, (std::vector<u32>{284, 285}));

    // The radio side asks for it by its function code (0x1D4C).
    u32 code = 0;
    while (code < 256 && ui_action_by_function(code) != 16) {
        ++code;
    }
    ASSERT_LT(code, 256u);
    UiMessageBuf<20> m(0x1D4C);
    m.put32(12, code);
    uimsg_on_1d4c(m.msg());
    EXPECT_EQ(ui_key_lock_mode(), 1u);
}

}  // namespace
