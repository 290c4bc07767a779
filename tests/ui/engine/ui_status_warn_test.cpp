// tests/ui/engine/ui_status_warn_test.cpp: the three status warnings (raised and cleared by id,
// kept until cleared, the shown walk in priority order), the warning dialog that starts the
// warning's UI event and stops it when destroyed, the link alert of 0x1C70 and the indications of
// 0x1C9E (among them the presses of programmable keys 17 to 22). The dialog calls, the UI events and the notices are recorded (wrapped).
#include "ui/engine/ui_status_warn.h"

#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "board/platform_table.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_dialogs.h"

namespace {
std::vector<std::pair<u8, u32>> g_events;
std::vector<u32> g_notices;
UiDialogRecord g_dialog;
PwWindow *const FAKE = reinterpret_cast<PwWindow *>(0x1000);
u32 g_dialog_screen = 0;
UiDialogHandler g_dialog_handler = nullptr;
bool g_config_open = true;
u32 g_field_203 = 0;
std::vector<std::tuple<u32, u32, u8>> g_keys;  // (code, pressed, node)
bool g_key22_fitted = false;
}  // namespace

extern "C" {
void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32) { g_events.emplace_back(start, code); }
void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }
PwWindow *__wrap__Z17scr_active_windowv() { return FAKE; }
PwWindow *__wrap__Z17scr_dialog_createP8PwWindowjjj(PwWindow *, u32 screen, u32, u32) {
    g_dialog_screen = screen;
    return FAKE;
}
UiDialogRecord *__wrap__Z17scr_dialog_recordP8PwWindow(PwWindow *) { return &g_dialog; }
PwWindow *__wrap__Z25scr_dialog_set_left_labelP8PwWindowt(PwWindow *w, u16) { return w; }
PwWindow *__wrap__Z20scr_dialog_set_timedP8PwWindowjj(PwWindow *w, u32, u32) { return w; }
PwWindow *__wrap__Z22scr_dialog_set_text_idP8PwWindowjj(PwWindow *w, u32, u32) { return w; }
void __wrap__Z31scr_dialog_set_handler_and_showP8PwWindowPFjS0_jPhE(PwWindow *,
                                                                    UiDialogHandler h) {
    g_dialog_handler = h;
}
void __wrap__Z17ui_key_slot_eventjjh(u32 code, u32 pressed, u8 node) {
    g_keys.emplace_back(code, pressed, node);
}
u32 __wrap__Z21uisvc_key21_availablev() { return 0; }
u32 __wrap__Z21uisvc_key22_availablev() { return g_key22_fitted ? 1 : 0; }
u32 __wrap__Z14ui_config_openv() { return g_config_open ? 1 : 0; }
u32 __wrap__Z15ui_config_fieldjhj(u32 id, u8, u32 fallback) {
    return id == 0x2263C && g_config_open ? g_field_203 : fallback;
}
}

namespace {

class UiStatusWarnTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_status_warn_reset_for_tests();
        g_events.clear();
        g_notices.clear();
        g_dialog = UiDialogRecord{};
        g_dialog_screen = 0;
        g_dialog_handler = nullptr;
        g_config_open = true;
        g_field_203 = 0;
        g_keys.clear();
        g_key22_fitted = false;
    }

    static u32 text() { return ui_status_warning_text(nullptr); }

    // A UI message of id with u32 words and bytes placed at offsets (big-endian).
    static std::vector<u8> message(u16 id, std::vector<std::pair<u32, u32>> words,
                                   std::vector<std::pair<u32, u8>> bytes = {}) {
        std::vector<u8> b(32, 0);
        const TaskMessage head{static_cast<u16>(b.size()), id, MSG_KIND_INLINE};
        std::memcpy(b.data(), &head, sizeof head);
        for (const auto &[at, v] : words) {
            be32_put(b.data() + at, v);
        }
        for (const auto &[at, v] : bytes) {
            b[at] = v;
        }
        return b;
    }
    static const TaskMessage *tm(const std::vector<u8> &b) {
        return reinterpret_cast<const TaskMessage *>(b.data());
    }
};

TEST_F(UiStatusWarnTest, AWarningStaysUntilItsClearIdAndThePriorityDecidesWhatShows) {
    // Nothing active.
    u32 code = 99;
    EXPECT_EQ(ui_status_warning_text(&code), 0u);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(ui_status_warning_pending(), 0u);

    // Warning 10 shows; raising 7 behind it leaves 7 active and not shown.
    ui_status_warning_request(10, 1);
    ui_status_warning_request(7, 1);
    EXPECT_EQ(ui_status_warning_text(&code), 839u);
    EXPECT_EQ(code, 191u);
    // Unrelated ids and repeated raises change nothing.
    ui_status_warning_request(99, 1);
    ui_status_warning_request(10, 1);
    EXPECT_EQ(text(), 839u);
    // The home screen takes the warning: still active, now pending.
    ui_status_warnings_unmark();
    EXPECT_EQ(text(), 0u);
    EXPECT_EQ(ui_status_warning_pending(), 839u);
    // Clearing 10 leaves 7 active but pending (it never was shown).
    ui_status_warning_request(11, 1);
    EXPECT_EQ(text(), 0u);
    EXPECT_EQ(ui_status_warning_pending(), 676u);
    ui_status_warning_request(8, 0);
    EXPECT_EQ(ui_status_warning_pending(), 0u);
}

TEST_F(UiStatusWarnTest, TheShownWalkKeepsOneWarningShown) {
    ui_status_warning_request(13, 1);  // alone: shown
    EXPECT_EQ(text(), 840u);
    // 10 comes first in the table, so it is raised shown while 13 stays shown too.
    ui_status_warning_request(10, 1);
    EXPECT_EQ(text(), 839u);
    // Raising 7 stops at entry 1: entry 2 keeps its mark, so once 10 is cleared, 7 is pending
    // and 13 still shows behind it when 7 is cleared too.
    ui_status_warning_request(7, 1);
    ui_status_warning_request(11, 1);
    EXPECT_EQ(text(), 0u);
    EXPECT_EQ(ui_status_warning_pending(), 676u);
    ui_status_warning_request(8, 1);
    EXPECT_EQ(text(), 840u);
    // A request that walks past a shown entry 0 clears entry 2's mark: with 10 raised again,
    // an id of no entry walks all three, and clearing 10 leaves 13 pending.
    ui_status_warning_request(10, 1);
    ui_status_warning_request(99, 1);
    ui_status_warning_request(11, 1);
    EXPECT_EQ(text(), 0u);
    EXPECT_EQ(ui_status_warning_pending(), 840u);
}

TEST_F(UiStatusWarnTest, TheDialogStartsTheWarningsEventAndStopsItWhenDestroyed) {
    ui_status_warning_request(7, 0);
    EXPECT_EQ(g_dialog_screen, 146u);
    EXPECT_EQ(g_dialog.text_id, 676u);
    ASSERT_EQ(g_dialog_handler, &ui_status_warning_dialog_proc);
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, 189}}));
    EXPECT_EQ(ui_status_warning_pending(), 0u);  // the warning is not made active
    EXPECT_EQ(text(), 0u);

    struct Case {
        u32 code;
        u8 io_after;
        u32 action;
    };
    const Case cases[] = {
        {DLG_CODE_SOFTKEY1, 1, 1}, {DLG_CODE_OK, 1, 6},    {DLG_CODE_TIMER, 1, 3},
        {DLG_CODE_PAINT, 0, 3},    {DLG_CODE_FOCUS, 0, 3}, {DLG_CODE_CREATE, 0, 3},
        {DLG_CODE_KEY15, 7, 0},
    };
    for (const Case &c : cases) {
        u8 io = 7;
        EXPECT_EQ(ui_status_warning_dialog_proc(FAKE, c.code, &io), c.action) << c.code;
        EXPECT_EQ(io, c.io_after) << c.code;
    }
    g_events.clear();
    u8 io = 7;
    EXPECT_EQ(ui_status_warning_dialog_proc(FAKE, DLG_CODE_DESTROY, &io), 3u);
    EXPECT_EQ(io, 7);
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{0, 189}}));
    // A dialog whose text is no warning's stops nothing.
    g_events.clear();
    g_dialog.text_id = 5;
    ui_status_warning_dialog_proc(FAKE, DLG_CODE_DESTROY, &io);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(UiStatusWarnTest, TheLinkAlertByItsKind) {
    struct Case {
        u32 value;
        u32 field_203;
        u32 notice;
        u32 event;
        u8 marks57;
    };
    const Case cases[] = {
        {2, 0, 1005, 56, 1}, {2, 1, 1005, 203, 1}, {4, 0, 688, 56, 0},
        {5, 0, 20, 56, 0},   {6, 0, 134, 56, 0},   {9, 0, 131, 56, 0},
    };
    for (const Case &c : cases) {
        ui_status_warn_reset_for_tests();
        g_events.clear();
        g_notices.clear();
        g_field_203 = c.field_203;
        ui_link_alert(tm(message(0x1C70, {{16, c.value}}, {{20, 1}})));
        EXPECT_EQ(g_notices, std::vector<u32>{c.notice}) << c.value;
        EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, c.event}})) << c.value;
        EXPECT_EQ(ui_event57_marked(), c.marks57) << c.value;
    }
    // Before the radio is programmed the alert takes its plain event, recorded.
    ui_status_warn_reset_for_tests();
    g_events.clear();
    g_config_open = false;
    g_field_203 = 1;
    ui_link_alert(tm(message(0x1C70, {{16, 2}}, {{20, 1}})));
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, 56}}));
    EXPECT_TRUE(evlog_test_seen(UI_STATUS_EVLOG_NO_CONFIG));
    g_config_open = true;
    // Byte 20 clear: nothing.
    g_events.clear();
    g_notices.clear();
    ui_link_alert(tm(message(0x1C70, {{16, 2}})));
    EXPECT_TRUE(g_events.empty());
    EXPECT_TRUE(g_notices.empty());
    // While alert state 56 is on, the alert only repeats state 56 and marks nothing.
    ui_status_warn_reset_for_tests();
    ui_alert_state_56(0);
    g_events.clear();
    g_notices.clear();
    ui_link_alert(tm(message(0x1C70, {{16, 2}}, {{20, 1}})));
    EXPECT_EQ(g_notices, std::vector<u32>{135});
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{0, 54}, {0, 55}, {1, 56}}));
    EXPECT_EQ(ui_event57_marked(), 0);
}

TEST_F(UiStatusWarnTest, IndicationsOfTheCurrentHeadAndUnknownKinds) {
    // No head is registered, so no message comes from the current head: kinds 13 to 16 post
    // nothing; kind 47 stops event 54; kind 38 without its flag nothing; an unknown kind is
    // recorded and ignored.
    for (u32 kind : {13u, 14u, 15u, 16u, 38u, 46u, 200u}) {
        ui_indication_message(tm(message(0x1C9E, {{12, kind}}, {{10, 0x21}})));
    }
    EXPECT_TRUE(g_events.empty());
    ui_indication_message(tm(message(0x1C9E, {{12, 47}})));
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{0, 54}}));
}

TEST_F(UiStatusWarnTest, IndicationsPressAndReleaseProgrammableKeys) {
    // Kinds 9 to 12 are keys 17 to 20; kinds 44 and 45 keys 21 and 22 when the radio has them
    // (here only key 22). Byte 16 is pressed (1) or released (0); the node is the own one.
    const u8 own = board_local_platform();
    g_key22_fitted = true;
    const std::pair<u32, u8> reports[] = {{9, 1},  {10, 0}, {11, 1}, {12, 1},
                                          {44, 1}, {45, 1}, {45, 0}};
    for (const auto &[kind, pressed] : reports) {
        ui_indication_message(tm(message(0x1C9E, {{12, kind}}, {{16, pressed}})));
    }
    using Key = std::tuple<u32, u32, u8>;
    EXPECT_EQ(g_keys, (std::vector<Key>{{17, 1, own}, {18, 0, own}, {19, 1, own}, {20, 1, own},
                                        {22, 1, own}, {22, 0, own}}));
}

}  // namespace
