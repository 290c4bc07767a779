// tests/ui/engine/ui_key_table_test.cpp: the programmable-key table's code tables, the radio's
// key functions (0x1C77) with the lamps queued before them and replayed after, the lamp rules of
// a key, the 0x1C60/0x1C62 lock reactions and requests, the lock details kept per head (0x1C63),
// the forwarded-press latch, user functions 8 and 49's choices, and the radio's key texts
// (0x1C9B) on the screens' key-text display.
#include "ui/engine/ui_key_table.h"

#include <string>
#include <utility>
#include <vector>

#include "board/hal.h"
#include "board/platform_table.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_key_functions.h"
#include "ui/engine/ui_lock_state.h"
#include "ui/engine/ui_reactions.h"
#include "ui/engine/uimsg_keys.h"
#include "ui/engine/uisvc.h"

namespace {
std::vector<std::pair<u8, u32>> g_events;  // (start, code); the beeps as (1, 5) and (1, 6)
std::vector<u32> g_notices;
std::vector<std::pair<u32, u8>> g_marks;  // (key, on) on the soft-key bar
std::vector<u32> g_holds;                 // the radio hold events asked for
std::vector<u32> g_opened;                // the screens posted to open
struct KeyText {
    u32 key;
    u32 value;
    std::string text;
    bool operator==(const KeyText &) const = default;
};
std::vector<KeyText> g_key_texts;
}  // namespace

extern "C" {
void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32) { g_events.emplace_back(start, code); }
void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }
void __wrap__Z19ui_post_event_code6v() { g_events.emplace_back(1, 6); }
void __wrap__Z19ui_post_event_code5v() { g_events.emplace_back(1, 5); }
void __wrap__Z29scr_softkey_bar_set_key2_markh(u8 on) { g_marks.emplace_back(2, on); }
void __wrap__Z29scr_softkey_bar_set_key3_markh(u8 on) { g_marks.emplace_back(3, on); }
void __wrap__Z13ui_hold_eventj(u32 type) { g_holds.push_back(type); }
void __wrap__Z13scr_post_openjjPv(u32 screen, u32, void *) { g_opened.push_back(screen); }
void __wrap__Z20scr_key_text_displayjjPKc(u32 key, u32 value, const char *text) {
    g_key_texts.push_back({key, value, text});
}
}

namespace {

constexpr u8 kNode = 8;

class UiKeyTableTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_keys_reset_flags();
        ui_lock_reset();
        ui_head_attach(board_platform_slot(kNode), 0, 1);
        run();
        g_events.clear();
        g_notices.clear();
        g_holds.clear();
        g_opened.clear();
        g_key_texts.clear();
    }
    static void radio_slot(u32 key, u32 slot, u16 id) {
        UiKeySlot *s = ui_key_slot(ui_key_entry(0, key), slot);
        s->assignment_type = 1;
        s->assignment_id = id;
    }
    // 0x1C77 from the head: (id, feature) entries.
    static void functions(std::vector<std::pair<u16, u8>> entries) {
        UiMessageBuf<uimsg_1c77::ENTRIES + 8 * 8> m(uimsg_1c77::ID);
        m.address(kNode, 0, kNode, 0);
        m.put8(uimsg_1c77::COUNT, static_cast<u8>(entries.size()));
        for (u32 i = 0; i < entries.size(); ++i) {
            const u32 at = uimsg_1c77::ENTRIES + i * uimsg_1c77::ENTRY_BYTES;
            m.put16(at + uimsg_1c77::E_ID, entries[i].first);
            m.put8(at + uimsg_1c77::E_FEATURE, entries[i].second);
        }
        ui_key_functions_message(m.msg());
    }
    static bool lamp_event(u8 start, u32 key) {
        for (auto &e : g_events) {
            if (e.first == start && e.second == 126 + key) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(UiKeyTableTest, TheCodeTablesMapTheirEdges) {
    const struct {
        u32 in, feature_a, action_b, function_c;
    } kCases[] = {
        {1, 10, 1, 1},  {35, 57, 0, 0}, {18, 0, 45, 0}, {54, 98, 99, 23},
        {38, 43, 0, 10}, {37, 25, 61, 0}, {99, 0, 0, 54}, {55, 0, 0, 24}, {0, 0, 0, 0},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(ui_feature_function(c.in), c.feature_a) << c.in;
        EXPECT_EQ(ui_position_function(c.in), c.action_b) << c.in;
        EXPECT_EQ(ui_action_by_function(c.in), c.function_c) << c.in;
    }
    const struct {
        u32 code;
        u32 ok, index;
    } kKeys[] = {{17, 1, 0}, {18, 1, 1}, {22, 1, 5}, {1, 1, 6}, {10, 1, 15}, {11, 0, 0}, {23, 0, 0}};
    for (const auto &k : kKeys) {
        u32 index = 99;
        EXPECT_EQ(ui_key_index(k.code, &index), k.ok) << k.code;
        if (k.ok != 0) {
            EXPECT_EQ(index, k.index) << k.code;
        }
    }
}

TEST_F(UiKeyTableTest, LampsBeforeTheRadiosFunctionsAreQueuedAndReplayedWithTheLastState) {
    radio_slot(1, 0, 0x101);   // key 1: feature 1 (function 10)
    radio_slot(5, 0, 0x102);   // key 5: no lamp past key 3
    ui_lamp_on(1, kNode);
    ui_lamp_off(1, kNode);
    ui_lamp_on(1, kNode);
    EXPECT_EQ(ui_lamp_queue_count(), 1u) << "repeated changes keep one entry";
    EXPECT_FALSE(lamp_event(1, 1));
    functions({{0x101, 1}, {0x102, 1}});
    EXPECT_EQ(ui_head_keys_ready(0), 1);
    EXPECT_TRUE(lamp_event(1, 1)) << "the replay lights key 1";
    EXPECT_FALSE(lamp_event(1, 5));
    g_events.clear();
    ui_lamp_off(1, kNode);
    EXPECT_TRUE(lamp_event(0, 1)) << "a ready head is changed at once";
    EXPECT_EQ(ui_lamp_is_on(1, kNode), 0);
}

TEST_F(UiKeyTableTest, AKeyWithTwoLampFunctionsKeepsItsLampUnlessInSlot3) {
    radio_slot(2, 0, 0x201);  // feature 1: function 10
    radio_slot(2, 1, 0x202);  // feature 2: function 11
    radio_slot(3, 3, 0x301);  // slot 3: feature 1
    radio_slot(3, 0, 0x302);  // feature 2
    functions({{0x201, 1}, {0x202, 2}, {0x301, 1}, {0x302, 2}});
    g_events.clear();
    ui_lamp_on(1, kNode);
    EXPECT_FALSE(lamp_event(1, 2));
    EXPECT_TRUE(lamp_event(1, 3));
    u32 flags = 0;
    EXPECT_EQ(ui_key_has_function(3, 10, &flags), 1);
    EXPECT_EQ(flags, UI_KEY_FLAG_SLOT3);
}

TEST_F(UiKeyTableTest, TheImmediateFunctionBypassesTheQueue) {
    ui_lamp_on(35, kNode);  // feature 35: function 57
    EXPECT_EQ(ui_lamp_queue_count(), 0u);
}

TEST_F(UiKeyTableTest, AFullLampQueueDropsTheChangeWithAnEvent) {
    for (u32 f = 1; f <= 33; ++f) {
        ui_lamp_queue(f, 1, 0);
    }
    EXPECT_EQ(ui_lamp_queue_count(), UI_LAMP_QUEUE_MAX);
    EXPECT_TRUE(evlog_test_seen(UI_KEY_EVLOG_LAMP_QUEUE_FULL));
}

TEST_F(UiKeyTableTest, TheLockStateFollowsOnlyChanges) {
    UiMessageBuf<uimsg_1c62::BYTES> m(uimsg_1c62::ID);
    m.address(kNode, 0, kNode, 0);
    const struct {
        u32 state;
        std::vector<u32> notices;
    } kSteps[] = {{7, {}}, {7, {}}, {1, {305}}, {7, {306}}, {2, {}}};
    for (const auto &s : kSteps) {
        g_notices.clear();
        m.put32(uimsg_1c62::STATE, s.state);
        ui_lock_state_message(m.msg());
        EXPECT_EQ(g_notices, s.notices) << s.state;
        EXPECT_EQ(ui_lock_last_state(), s.state);
    }
}

TEST_F(UiKeyTableTest, LockRequestsGoOnlyWhileLockAIs2) {
    UiHeadState *s = ui_hs_record(0);
    s->lock.lock_a = 1;
    pers_.clear();
    EXPECT_EQ(ui_request_toggle(), 0);
    run();
    EXPECT_TRUE(sent(pers_, uimsg_1c5e::ID).empty());
    s->lock.lock_a = 2;
    EXPECT_EQ(ui_request_toggle(), 1);
    run();
    auto out = sent(pers_, uimsg_1c5e::ID);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][uimsg_1c5e::ENGAGE], 1);
    EXPECT_EQ(be32(out[0], uimsg_1c5e::VALUE), 0u);
    ui_lock_step_send(3);
    run();
    auto step = sent(pers_, uimsg_1c5d::ID);
    ASSERT_EQ(step.size(), 1u);
    EXPECT_EQ(be32(step[0], uimsg_1c5d::STEP), 3u);
}

TEST_F(UiKeyTableTest, AForwardedPressLatchesUntil1C79) {
    EXPECT_EQ(ui_key_forwarded(), 0);
    ui_key_mark_done();
    EXPECT_EQ(ui_key_is_done(), 1);
    ui_key_forward_clear();
    EXPECT_EQ(ui_key_forwarded(), 0);
    g_events.clear();
    EXPECT_EQ(ui_function_dispatch(54, 0), 54u);
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, 6}})) << "action 54 refuses";
}

TEST_F(UiKeyTableTest, Function8AsksTheHoldReleaseAnd49sChoicesOpenTheirScreens) {
    EXPECT_EQ(ui_function_dispatch(8, 0), 8u);
    EXPECT_EQ(g_holds, std::vector<u32>{9});
    const struct {
        u32 choice;
        std::vector<u32> opened;
        std::vector<std::pair<u8, u32>> events;
    } kChoices[] = {{73, {275}, {{1, 5}}}, {74, {385}, {{1, 5}}}, {12, {}, {}}};
    for (const auto &c : kChoices) {
        g_opened.clear();
        g_events.clear();
        EXPECT_EQ(ui_function49_choice(nullptr, c.choice), 0u) << "a choice closes the screen";
        EXPECT_EQ(g_opened, c.opened) << c.choice;
        EXPECT_EQ(g_events, c.events) << c.choice;
    }
}

// 0x1C9B of kind 0 (show only) hands the key, its value byte and the text to the key-text
// display; a lamp change (kind 1) of a key without the alert function shows nothing there.
TEST_F(UiKeyTableTest, AShowOnlyKeyStateGoesToTheKeyTextDisplay) {
    auto state = [](u32 sub, u8 kind, u8 value, const char *text) {
        UiMessageBuf<uimsg_1c9b::BYTES> m(uimsg_1c9b::ID);
        m.address(kNode, 0, kNode, 0);
        m.put32(uimsg_1c9b::SUB, sub);
        m.put8(uimsg_1c9b::ACT, kind);
        m.put8(uimsg_1c9b::LIT, value);
        m.put_bytes(uimsg_1c9b::TEXT, text, static_cast<u32>(std::string(text).size()));
        ui_key_state_message(m.msg());
    };
    state(15, 0, 1, "SCAN");
    state(49, 0, 0, "");
    state(16, 1, 1, "LAMP");
    state(17, 0, 1, "NONE");  // no key
    EXPECT_EQ(g_key_texts, (std::vector<KeyText>{{2, 1, "SCAN"}, {5, 0, ""}}));
}

// 0x1C63 keeps the lock's details in the sending head's state; the busy tests read them.
TEST_F(UiKeyTableTest, TheLockDetailsAreKeptPerHead) {
    UiMessageBuf<uimsg_1c63::BYTES> m(uimsg_1c63::ID);
    m.address(kNode, 0, kNode, 0);
    m.put32(uimsg_1c63::A, 1);
    m.put32(uimsg_1c63::B, 3);
    m.put32(uimsg_1c63::F, 2500);
    m.put8(uimsg_1c63::D, 4);
    m.put8(uimsg_1c63::C, 1);
    m.put8(uimsg_1c63::E, 5);
    m.put32(uimsg_1c63::STATE, 2);
    ui_on_msg_1c63(m.msg());
    const UiLockStatus &l = ui_hs_record(0)->lock;
    EXPECT_EQ(l.lock_a, 1u);
    EXPECT_EQ(l.lock_b, 3u);
    EXPECT_EQ(l.lock_f, 2500u);
    EXPECT_EQ(l.lock_d, 4);
    EXPECT_EQ(l.lock_c, 1);
    EXPECT_EQ(l.lock_e, 5);
    EXPECT_EQ(ui_hs_any_lock_g(), 1) << "state 2 is busy";
    EXPECT_EQ(ui_hs_any_lock_blocking(), 1) << "lock state 0 gives the enabled byte";
    m.put32(uimsg_1c63::STATE, 6);
    m.put8(uimsg_1c63::C, 0);
    ui_on_msg_1c63(m.msg());
    EXPECT_EQ(ui_hs_any_lock_g(), 0);
    EXPECT_EQ(ui_hs_any_lock_blocking(), 0);
    // A short report and one from an unknown node change nothing.
    UiMessageBuf<uimsg_1c63::BYTES> other(uimsg_1c63::ID);
    other.address(kNode, 0, 0x3F, 0);
    other.put32(uimsg_1c63::STATE, 2);
    ui_on_msg_1c63(other.msg());
    m.put32(uimsg_1c63::STATE, 2);
    m.msg()->length = uimsg_1c63::BYTES - 1;
    ui_on_msg_1c63(m.msg());
    EXPECT_EQ(ui_hs_any_lock_g(), 0);
}

// The lamp's requests are the HAL's own: on sets the indicator GPIO, off clears it.
TEST_F(UiKeyTableTest, TheHeadLampFollowsTheHalsPolarity) {
    const struct {
        void (*op)(void);
        MessageId id;
        u8 state;
    } kCases[] = {{uisvc_head_lamp_on, HAL_MSG_IND_SET, 1},
                  {uisvc_head_lamp_off, HAL_MSG_IND_CLEAR, 0}};
    for (const auto &c : kCases) {
        hal_.clear();
        c.op();
        run();
        ASSERT_EQ(hal_.size(), 1u);
        EXPECT_EQ(host_u16(hal_[0], 2), c.id);
        EXPECT_EQ(uisvc_head_lamp_state(), c.state);
    }
}

TEST_F(UiKeyTableTest, TheSelectorKeyIsTheFirstFunction16KeyWithParam2From1To3) {
    u8 key = 0;
    u16 value = 0;
    EXPECT_EQ(ui_key_find_selector(&key, &value), 0);  // no key: no running selection either
    EXPECT_EQ(ui_key_selector_present(), 0);
    auto slot = [](u32 k, u32 p, u16 param1, u16 param2) {
        UiKeySlot *s = ui_key_slot(ui_key_entry(0, k), p);
        s->assignment_type = 2;
        s->function = 16;
        s->param1 = param1;
        s->param2 = param2;
    };
    slot(3, 0, 11, 0);  // param2 0: not a selector
    slot(5, 1, 33, 4);  // slot 2 is chosen before slot 1 (slot order 3, 2, 0, 1)
    slot(5, 2, 22, 2);
    slot(7, 0, 44, 1);
    EXPECT_EQ(ui_key_find_selector(&key, &value), 1);
    EXPECT_EQ(key, 5);
    EXPECT_EQ(value, 22);
    EXPECT_EQ(ui_key_selector_value(&value), 1);
    EXPECT_EQ(value, 22);
    ui_key_selector_set(99, 0);
    EXPECT_EQ(ui_key_slot(ui_key_entry(0, 5), 1)->param1, 99);
    EXPECT_EQ(ui_key_slot(ui_key_entry(0, 5), 2)->param1, 99);  // every function-16 slot
    EXPECT_EQ(ui_key_slot(ui_key_entry(0, 7), 0)->param1, 44);  // not the selector key
}

TEST_F(UiKeyTableTest, KeyLampsOf2And3AlsoMarkTheSoftKeyBar) {
    g_marks.clear();
    for (u32 key = 0; key < 5; ++key) {
        ui_key_lamp_on(key);
        ui_key_lamp_off(key);
    }
    EXPECT_EQ(g_marks, (std::vector<std::pair<u32, u8>>{{2, 1}, {2, 0}, {3, 1}, {3, 0}}));
    EXPECT_TRUE(lamp_event(1, 3) && lamp_event(0, 3));
}

}  // namespace
