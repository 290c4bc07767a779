// tests/ui/screens/scr_device_dialogs_boot_test.cpp: the device-link dialogs (screen 149) of a
// radio booted with the default configuration, fed the Bluetooth application's events (0x1D61)
// as the radio side sends them, in virtual time:
// - the kind table: each kind shows its text with the device name (or the value), an empty name
//   reads text 942, and kinds that show nothing leave the screen as it was;
// - kinds 24, 25 and above, and kind 21 with no active window, are ignored and recorded;
// - soft key 1 on a dialog opened two levels above the device menu (293) closes down to it;
// - kind 10 with value 2 over an open dialog changes nothing on screen; when that dialog's time
//   runs out a kind-10 dialog takes its place;
// - the name entry sends a changed name (0x1D23 code 20), closes on an unchanged one and
//   refuses an empty one;
// - the question (kind 23) answers with 0x1D23 code 21, 0 on soft key 1 and 1 on soft key 2;
// - link states (0x1D22): state 13 over the device menu closes the device dialogs on top and shows
//   dialog 317; state 14 shows the question 315, whose soft key 2 sends code 8, but not over an
//   open dialog 149; from the home screen nothing shows;
// - dialog 308 offers the connection while not connected; its soft key 2 sends code 5.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/evlog.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/uimsg_clock_bt.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_bt.h"
#include "ui/screens/scr_device_dialogs.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/text_entry.h"

namespace {

struct Case {
    u32 kind;
    const char *name;
    u32 value;
    const char *want;  // line 0; null: nothing is shown
};
// The configuration's texts: 581 "%s not found", 502 "%s connected", 503 "Waiting for %s", 939
// "Error %s", 964 "%s: code %s", 957 "Connected (%s)", 608 "Connecting failed", 942 "Unknown device".
constexpr Case CASES[] = {
    {2, "Headset A", 0, "Headset A not found"},
    {2, "", 0, "Unknown device not found"},
    {4, "Headset A", 0, "Headset A connected"},
    {16, "Headset A", 1, "Waiting for Headset A"},
    {16, "Headset A", 0, "Error 0"},
    {20, "Phone", 4711, "Phone: code 4711"},
    {10, "Phone", 1, "Phone connected"},
    {10, "Phone", 3, "Connected (3)"},
    {10, "Phone", 0, "Connecting failed"},
    {0, "Headset A", 0, nullptr},
    {18, "Headset A", 0, nullptr},
    {24, "Headset A", 0, nullptr},
    {25, "Headset A", 0, nullptr},
    {99, "Headset A", 0, nullptr},
};
constexpr u32 NCASES = sizeof CASES / sizeof CASES[0];

struct Shared {
    u32 settled;
    u32 screen[NCASES];
    char line[NCASES][SCR_DIALOG_LINE_BYTES];
    u32 kind_recorded;
    u32 menu_opened, after_softkey;
    u32 deferred_screen;
    char deferred_line_before[SCR_DIALOG_LINE_BYTES];
    char deferred_line_after[SCR_DIALOG_LINE_BYTES];
    u32 replaced_screen;
    u32 answers;
    u32 answer_code[16], answer_value[16];
    u32 over_menu_screen, dialog149_left;
    char over_menu_text[SCR_DIALOG_LINE_BYTES];
    u32 question_screen, question_after_key2, answers_before_key2;
    u32 question_over_149;
    u32 home_state_screen;
    u32 connect_screen, connect_has_right, answers_before_connect;
    // The name entry.
    u32 name_screen, name_unchanged_closed, answers_before_name;
    u32 name_empty_stays, name_sent_code, name_answers;
    char name_sent[40];
};
Shared &shared() { return *shared_page<Shared>(); }
Shared *const g_shared_at_start = shared_page<Shared>();

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == uimsg_1d23::ID && s.answers < 16) {
        s.answer_code[s.answers] = uimsg_u32(message, uimsg_1d23::CODE);
        s.answer_value[s.answers] = uimsg_u8(message, uimsg_1d23::VALUE);
        uimsg_text(message, uimsg_1d23::NAME, uimsg_1d23::NAME_ROOM, s.name_sent,
                   sizeof s.name_sent);
        ++s.answers;
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

u32 active() { return in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); }); }

void close_dialogs() {
    while (active() == SCR_DEVICE_DIALOG) {
        in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_active_window()); });
        delay_ms(100);
    }
}

// The event as the radio side reports it.
void event(u32 kind, const char *name, u32 value) {
    static u32 k, v;
    static const char *n;
    k = kind;
    v = value;
    n = name;
    in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<uimsg_1d61::BYTES> m(uimsg_1d61::ID);
        m.put32(uimsg_1d61::CODE, k);
        m.put32(uimsg_1d61::VALUE, v);
        m.put_bytes(uimsg_1d61::NAME, n, static_cast<u32>(std::strlen(n)));
        uimsg_bt_event(m.msg());
    });
    delay_ms(200);
}

// The dialog's text: its lines joined by spaces.
void line0(char *out) {
    in_task(TASK_UIMMI_ENGINE, [out] {
        const UiDialogRecord *r = scr_dialog_of(scr_active_window());
        std::string text;
        for (u32 i = 0; r != nullptr && i < SCR_DIALOG_LINES; ++i) {
            if (r->lines[i][0] != '\0') {
                text += (text.empty() ? "" : " ") + std::string(r->lines[i]);
            }
        }
        std::snprintf(out, SCR_DIALOG_LINE_BYTES, "%s", text.c_str());
    });
}

u32 press(u32 code) {
    return in_task(TASK_UIMMI_ENGINE, [code] {
        u32 action = 0;
        scr_dialog_call_handler(scr_active_window(), code, &action, 0);
        return action;
    });
}

void link_state(u32 state) {
    static u32 st;
    st = state;
    in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<uimsg_1d22::BYTES> m(uimsg_1d22::ID);
        m.put32(uimsg_1d22::STATE, st);
        m.put32(uimsg_1d22::EVENT, 0);
        m.put_bytes(uimsg_1d22::NAME, "Headset A", 9);
        uimsg_bt_status(m.msg());
    });
    delay_ms(200);
}

// A dialog window standing for the device menu (only its screen id counts).
void device_menu_stand_in() {
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_dialog_create(scr_active_window(), SCR_NOTICE, 0, scr_owner_word());
        scr_dialog_set_mode(w, 3);
        scr_dialog_set_handler_and_show(w, [](PwWindow *, u32, u8 *) -> u32 { return 0; });
        scr_record(w)->screen_id = SCR_DEVICE_MENU;
    });
    delay_ms(200);
}

void back_home() {
    while (active() != SCR_SCREEN_HOME && active() != 0) {
        in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_active_window()); });
        delay_ms(100);
    }
}

u32 code_sent(u32 from, u32 code) {
    for (u32 i = from; i < shared().answers && i < 16; ++i) {
        if (shared().answer_code[i] == code) {
            return 1;
        }
    }
    return 0;
}

void link_state_scenario(Shared &s) {
    link_state(9);
    s.home_state_screen = active();
    back_home();

    device_menu_stand_in();
    event(2, "Headset A", 0);
    link_state(13);
    s.over_menu_screen = active();
    line0(s.over_menu_text);
    s.dialog149_left = in_task(TASK_UIMMI_ENGINE, [] {
        return scr_find_screen_window(SCR_DEVICE_DIALOG) != nullptr ? 1u : 0u;
    });
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_active_window()); });
    delay_ms(100);

    link_state(14);
    s.question_screen = active();
    s.answers_before_key2 = s.answers;
    (void)press(DLG_CODE_SOFTKEY2);
    delay_ms(200);
    s.question_after_key2 = active();
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_active_window()); });
    delay_ms(100);

    event(2, "Headset A", 0);
    link_state(14);
    s.question_over_149 = active();
    back_home();

    link_state(0);
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), SCR_DEVICE_CONNECT, 0); });
    delay_ms(200);
    s.connect_screen = active();
    s.connect_has_right = in_task(TASK_UIMMI_ENGINE, [] {
        const UiDialogRecord *r = scr_dialog_of(scr_active_window());
        return r != nullptr && r->head.right_key_label.bytes[1] != 0 ? 1u : 0u;
    });
    s.answers_before_connect = s.answers;
    (void)press(DLG_CODE_SOFTKEY2);
    delay_ms(200);
    back_home();
}

// The name entry: unchanged it closes and sends nothing; empty it stays; a new name is sent.
void right_key_on_entry() {
    in_task(TASK_UIMMI_ENGINE, [] {
        const KeyEventBody body{14, KEY_EVENT_PRESS, 0, 0, {0, 0}, 0};
        scr_key_event(&body);
    });
    delay_ms(200);
}

void name_entry_scenario(Shared &s) {
    auto open = [] {
        in_task(TASK_UIMMI_ENGINE, [] { scr_device_name_entry("Headset"); });
        delay_ms(200);
    };
    s.answers_before_name = s.answers;
    open();
    s.name_screen = in_task(TASK_UIMMI_ENGINE, [] { return scr_focused_kind(); });
    right_key_on_entry();
    s.name_unchanged_closed = active() == SCR_SCREEN_HOME ? 1 : 0;
    open();
    in_task(TASK_UIMMI_ENGINE, [] {
        text_entry_set_text(scr_active_window(), "");
        text_entry_mark_modified(scr_active_window());
    });
    right_key_on_entry();
    s.name_empty_stays = in_task(TASK_UIMMI_ENGINE, [] { return scr_focused_kind(); }) ==
                                 TEXT_ENTRY_KIND ? 1 : 0;
    in_task(TASK_UIMMI_ENGINE, [] {
        text_entry_set_text(scr_active_window(), "Car kit");
        text_entry_mark_modified(scr_active_window());
    });
    right_key_on_entry();
    s.name_answers = s.answers - s.answers_before_name;
    s.name_sent_code = s.answers > 0 ? s.answer_code[s.answers - 1] : 0;
    while (active() != SCR_SCREEN_HOME && active() != 0) {
        in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_active_window()); });
        delay_ms(100);
    }
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    s.settled = 1;
    in_task(TASK_UIMMI_ENGINE, [] { evlog_test_clear(); });
    for (u32 i = 0; i < NCASES; ++i) {
        event(CASES[i].kind, CASES[i].name, CASES[i].value);
        s.screen[i] = active();
        line0(s.line[i]);
        close_dialogs();
    }
    s.kind_recorded = evlog_test_seen(SCR_DEVICE_EVLOG_KIND) ? 1 : 0;

    // Two levels above the device menu: soft key 1 closes down to it. A dialog window stands
    // for the menu (only its screen id counts).
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_dialog_create(scr_active_window(), SCR_NOTICE, 0, scr_owner_word());
        scr_dialog_set_mode(w, 3);
        scr_dialog_set_handler_and_show(w, [](PwWindow *, u32, u8 *) -> u32 { return 0; });
        scr_record(w)->screen_id = SCR_DEVICE_MENU;
    });
    delay_ms(200);
    s.menu_opened = active();
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_dialog_create(scr_active_window(), SCR_NOTICE, 0, scr_owner_word());
        scr_dialog_set_mode(w, 3);
        scr_dialog_set_handler_and_show(w, [](PwWindow *, u32, u8 *) -> u32 { return 0; });
    });
    delay_ms(200);
    event(2, "Headset A", 0);
    (void)press(DLG_CODE_SOFTKEY1);
    delay_ms(200);
    s.after_softkey = active();
    while (active() != SCR_SCREEN_HOME && active() != 0) {
        in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_active_window()); });
        delay_ms(100);
    }

    // Kind 10 with value 2 over an open dialog waits for that dialog's time.
    event(9, "Phone", 0);
    s.deferred_screen = active();
    line0(s.deferred_line_before);
    event(10, "Phone", 2);
    line0(s.deferred_line_after);
    wait_for([] {
        char l[SCR_DIALOG_LINE_BYTES] = {};
        line0(l);
        return std::strcmp(l, "Connected (2)") == 0;
    }, 5'000);
    s.replaced_screen = active();
    close_dialogs();

    // The question.
    event(23, "Phone", 0);
    (void)press(DLG_CODE_SOFTKEY1);
    delay_ms(200);
    event(23, "Phone", 0);
    (void)press(DLG_CODE_SOFTKEY2);
    delay_ms(300);
    close_dialogs();
    link_state_scenario(s);
    name_entry_scenario(s);
    return 0;
}

class DeviceDialogsBoot : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim::Board board;
        ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended,
                  sim::Ended::RETURNED);
        std::memset(&shared(), 0, sizeof(Shared));
        const sim::Boot r = board.boot(scenario);
        ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
        ASSERT_EQ(shared().settled, 1u);
    }
};

TEST_F(DeviceDialogsBoot, KindTableShowsItsTextsAndIgnoresUnknownKinds) {
    const Shared &s = shared();
    for (u32 i = 0; i < NCASES; ++i) {
        SCOPED_TRACE("kind " + std::to_string(CASES[i].kind) + " value " +
                     std::to_string(CASES[i].value));
        if (CASES[i].want == nullptr) {
            EXPECT_NE(s.screen[i], SCR_DEVICE_DIALOG);
        } else {
            EXPECT_EQ(s.screen[i], SCR_DEVICE_DIALOG);
            EXPECT_STREQ(s.line[i], CASES[i].want);
        }
    }
    EXPECT_EQ(s.kind_recorded, 1u);
}

TEST_F(DeviceDialogsBoot, SoftKeyClosesDownToTheDeviceMenu) {
    const Shared &s = shared();
    ASSERT_EQ(s.menu_opened, SCR_DEVICE_MENU);
    EXPECT_EQ(s.after_softkey, SCR_DEVICE_MENU);
}

TEST_F(DeviceDialogsBoot, LinkResultOverAnOpenDialogWaitsForItsTime) {
    const Shared &s = shared();
    EXPECT_EQ(s.deferred_screen, SCR_DEVICE_DIALOG);
    EXPECT_STREQ(s.deferred_line_before, "Phone disconnected");
    EXPECT_STREQ(s.deferred_line_after, "Phone disconnected");
    EXPECT_EQ(s.replaced_screen, SCR_DEVICE_DIALOG);
}

TEST_F(DeviceDialogsBoot, QuestionAnswersWithCode21) {
    const Shared &s = shared();
    std::string values;
    for (u32 i = 0; i < s.answers && i < 16; ++i) {
        if (s.answer_code[i] == 21) {
            values += std::to_string(s.answer_value[i]);
        }
    }
    EXPECT_EQ(values, "01");
}

TEST_F(DeviceDialogsBoot, LinkStatesShowTheirDialogsOverTheDeviceMenuOnly) {
    const Shared &s = shared();
    EXPECT_EQ(s.home_state_screen, SCR_SCREEN_HOME);
    EXPECT_EQ(s.over_menu_screen, SCR_DEVICE_STATUS_ACTION);
    EXPECT_STREQ(s.over_menu_text, "Pairing failed");
    EXPECT_EQ(s.dialog149_left, 0u) << "the device dialog on top was closed";
    EXPECT_EQ(s.question_screen, SCR_DEVICE_STATUS_QUESTION);
    EXPECT_EQ(code_sent(s.answers_before_key2, 8), 1u);
    EXPECT_EQ(s.question_after_key2, SCR_DEVICE_STATUS_QUESTION) << "answered: the dialog stays";
    EXPECT_EQ(s.question_over_149, SCR_DEVICE_DIALOG);
}

TEST_F(DeviceDialogsBoot, ConnectDialogOffersTheConnection) {
    const Shared &s = shared();
    EXPECT_EQ(s.connect_screen, SCR_DEVICE_CONNECT);
    EXPECT_EQ(s.connect_has_right, 1u);
    EXPECT_EQ(code_sent(s.answers_before_connect, 5), 1u);
}

TEST_F(DeviceDialogsBoot, NameEntrySendsOnlyAChangedName) {
    const Shared &s = shared();
    EXPECT_EQ(s.name_screen, TEXT_ENTRY_KIND);
    EXPECT_EQ(s.name_unchanged_closed, 1u) << "unchanged: the entry closes";
    EXPECT_EQ(s.name_empty_stays, 1u) << "an empty name is refused";
    EXPECT_EQ(s.name_answers, 1u) << "only the changed name is sent";
    EXPECT_EQ(s.name_sent_code, 20u);
    EXPECT_STREQ(s.name_sent, "Car kit");
}

}  // namespace
