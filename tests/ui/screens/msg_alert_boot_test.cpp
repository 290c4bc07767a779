// tests/ui/screens/msg_alert_boot_test.cpp: the message alert popup of a radio booted with the
// default configuration, in virtual time, the message side's reports injected as the PERS task
// sends them (sim/inject.h):
// - 0x1D5C kind 0 shows popup 124 with the text, the sender line and the time line (the date
//   follows when it is not today; PNG written for a reviewer) and asks the message side for
//   actions 4 and 3 on the message (0x1D67); the left soft key closes it;
// - a 40-line text keeps its first 15 wrapped lines, scrolled down and up with keys 16 and 15
//   up to the ends (the error tone there);
// - a message while another screen is up waits: the home screen asks for it again (action 5);
// - the sender's name: alias, id text, else text 137 or 87; a receiver line for group messages;
// - a text above 160 bytes is cut and recorded; 0x1D7C's unread flag;
// - the message menus: 416 from the popup, 417 for a listed message (view, reply, delete, delete
//   all with its confirmation) and the requests they send.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/hw/lcd_model.h"
#include "sim/codeplug/program.h"
#include "sim/inject.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/msg_alert.h"
#include "ui/screens/msg_compose.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/text_entry.h"

namespace {

constexpr u32 LINE = MSG_POPUP_VIEW_LINE_BYTES;
constexpr u32 REQ_MAX = 32;

struct Request {
    u32 action, flag;
    u16 id;
};

struct Shared {
    u32 settled;
    u32 test_pid;
    u32 requests;
    Request req[REQ_MAX];
    // The first popup.
    u32 popup_screen;
    char lines[MSG_POPUP_VIEW_LINES][LINE];
    char expect_from[LINE];
    char time_label[LINE];
    u32 png;
    u32 after_close;
    u32 requests_after_first;
    // The long message.
    u32 long_count, rows, first_max, first_after_top_down, first_back;
    // The pending alert.
    u32 under_entry, pending_while_entry, home_again, pending_after, requests_before_retry;
    // Names.
    char names[4][LINE];
    char expect_names[4][LINE];
    u32 cut_len, cut_seen;
    u32 unread_on, unread_off;
    // The message menus.
    u32 menu416, menu417, items417[8], item_count417;
    u32 delete_req_seen;
    u32 view_again, view_alert_kept;
    u32 confirm_screen, delete_all_seen;
};
Shared &shared() { return *shared_page<Shared>(); }
Shared *const g_shared_at_start = shared_page<Shared>();

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == uimsg_1d67::ID && s.requests < REQ_MAX) {
        s.req[s.requests++] = {uimsg_u32(message, uimsg_1d67::OPERATION),
                               uimsg_u32(message, uimsg_1d67::LIST),
                               uimsg_u16(message, uimsg_1d67::MESSAGE_ID)};
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }
u32 active() { return in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); }); }

void press(u32 k) {
    static u32 key;
    key = k;
    in_task(TASK_UIMMI_ENGINE, [] {
        const KeyEventBody body{key, KEY_EVENT_PRESS, 0, 0, {0, 0}, 0};
        scr_key_event(&body);
    });
    delay_ms(50);
}

struct Details {
    u32 kind = 0;
    u16 id = 1;
    u8 show = 1, pending = 1;
    u32 dest_type = 1;
    std::string text;
    u32 text_len = 0xFFFFFFFF;  // the text's own length
    const char *name = nullptr;
    u32 source = 0;
    const char *source_text = nullptr;
    const char *group_name = nullptr;
    u8 time_set = 0;
};

void details(const Details &d) {
    namespace L = uimsg_1d5c;
    UiMessageBuf<L::BYTES> m(L::ID);
    m.put32(L::KIND, d.kind);
    m.put16(L::MESSAGE_ID, d.id);
    m.put8(L::NOTIFY_SETTING, d.show);
    m.put8(L::UNSEEN_COUNT, d.pending);
    m.put8(L::ALERT, 1);
    m.put32(L::DEST_TYPE, d.dest_type);
    const u32 n = static_cast<u32>(d.text.size() > L::TEXT_ROOM ? L::TEXT_ROOM : d.text.size());
    m.put16(L::TEXT_LENGTH, static_cast<u16>(d.text_len != 0xFFFFFFFF ? d.text_len : n));
    std::memcpy(m.b + L::TEXT, d.text.data(), n);
    if (d.name != nullptr) {
        m.put8(L::NAME_LENGTH, static_cast<u8>(std::strlen(d.name)));
        std::memcpy(m.b + L::NAME, d.name, std::strlen(d.name));
    }
    m.put32(L::SOURCE, d.source);
    if (d.source_text != nullptr) {
        m.put8(L::SOURCE_TEXT_LENGTH, static_cast<u8>(std::strlen(d.source_text)));
        std::memcpy(m.b + L::SOURCE_TEXT, d.source_text, std::strlen(d.source_text));
    }
    if (d.group_name != nullptr) {
        m.put8(L::GROUP_NAME_LENGTH, static_cast<u8>(std::strlen(d.group_name)));
        std::memcpy(m.b + L::GROUP_NAME, d.group_name, std::strlen(d.group_name));
    }
    if (d.time_set != 0) {
        const u8 time[3] = {9, 5, 0};
        const u8 date[5] = {3, 12, 25, 0, 3};  // 3 December 2025, a Wednesday
        std::memcpy(m.b + L::TIME, time, 3);
        std::memcpy(m.b + L::DATE, date, 5);
        m.put8(L::TIME_SET, 1);
    }
    sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
    delay_ms(300);
}

void view_lines(char (*out)[LINE]) {
    in_task(TASK_UIMMI_ENGINE, [out] {
        MessagePopup *p = popup_of(scr_active_window());
        const PopupTextView *v =
            p != nullptr ? reinterpret_cast<const PopupTextView *>(scr_head(p->view)) : nullptr;
        for (u32 i = 0; i < MSG_POPUP_VIEW_LINES; ++i) {
            std::snprintf(out[i], LINE, "%s", v != nullptr ? v->lines[i] : "");
        }
    });
}

u32 popup_field(u32 which) {
    return in_task(TASK_UIMMI_ENGINE, [which] {
        MessagePopup *p = popup_of(scr_active_window());
        if (p == nullptr) return 0xFFFFu;
        const auto *v = reinterpret_cast<const PopupTextView *>(scr_head(p->view));
        return which == 0 ? u32{p->count} : which == 1 ? u32{p->first} : u32{v->rows};
    });
}

void back_home() {
    for (u32 i = 0; i < 8 && active() != SCR_SCREEN_HOME; ++i) {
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

    // A new message: the popup with the sender and the time it was sent.
    details({.kind = 0, .id = 0x0102, .text = "Meet at noon", .name = "DISPATCH",
             .source = 1234, .source_text = "1234", .time_set = 1});
    s.popup_screen = active();
    view_lines(s.lines);
    in_task(TASK_UIMMI_ENGINE, [] {
        char label[40] = {};
        scr_get_text(1002, label, sizeof label);
        std::snprintf(shared().expect_from, LINE, "%s DISPATCH", label);
        scr_get_text(1001, shared().time_label, sizeof shared().time_label);
    });
    s.requests_after_first = s.requests;
    const std::string png =
        std::string(RENDER_OUT_DIR) + "/msg_popup." + std::to_string(s.test_pid) + ".png";
    s.png = lcd_model_write_png(png, 1) ? 1 : 0;
    press(13);
    delay_ms(200);
    s.after_close = active();

    // A 40-line text: 15 wrapped lines at most, scrolled within them.
    std::string long_text;
    for (u32 i = 0; i < 40; ++i) {
        long_text += "w" + std::to_string(i) + "\n";
    }
    details({.kind = 0, .id = 7, .text = long_text, .name = "A"});
    s.long_count = popup_field(0);
    s.rows = popup_field(2);
    for (u32 i = 0; i < 20; ++i) press(16);
    s.first_max = popup_field(1);
    press(16);
    s.first_after_top_down = popup_field(1);
    for (u32 i = 0; i < 20; ++i) press(15);
    s.first_back = popup_field(1);
    back_home();

    // Another screen is up: the alert waits for the home screen.
    in_task(TASK_UIMMI_ENGINE, [] {
        text_entry_open(nullptr, 0, "entry", "", nullptr, 1, 20, nullptr);
    });
    delay_ms(200);
    s.under_entry = active();
    s.requests_before_retry = s.requests;
    details({.kind = 0, .id = 9, .pending = 2, .text = "later", .name = "B"});
    s.pending_while_entry = in_task(TASK_UIMMI_ENGINE, [] { return u32{alert_pending_get()}; });
    back_home();
    delay_ms(500);
    s.home_again = active();
    s.pending_after = in_task(TASK_UIMMI_ENGINE, [] { return u32{alert_pending_get()}; });

    // The sender's and the receiver's names.
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        PwWindow *home = scr_active_window();
        auto second_line = [home](const MessageAlert &a, u32 line, char *out) {
            char text[MSG_POPUP_BODY_MAX + 1] = {};
            alert_popup_text(home, &a, text, sizeof text);
            const char *p = text;
            for (u32 i = 0; i < line && p != nullptr; ++i) {
                p = std::strchr(p, '\n');
                p = p != nullptr ? p + 1 : nullptr;
            }
            std::snprintf(out, LINE, "%.*s", p != nullptr ? static_cast<int>(std::strcspn(p, "\n")) : 0,
                          p != nullptr ? p : "");
        };
        char from[40] = {}, to[40] = {}, none[40] = {};
        scr_get_text(1002, from, sizeof from);
        scr_get_text(935, to, sizeof to);
        scr_get_text(ui_param_radio_kind_not_1() != 0 ? 137 : 87, none, sizeof none);
        MessageAlert a{};
        a.kind = 2;
        std::strcpy(a.text, "x");
        a.from.alias_valid = 1;
        std::strcpy(a.from.alias, "ALIAS");
        second_line(a, 1, t.names[0]);
        std::snprintf(t.expect_names[0], LINE, "%s ALIAS", from);
        a.from.alias_valid = 0;
        a.from.id_text_valid = 1;
        std::strcpy(a.from.id_text, "4321");
        second_line(a, 1, t.names[1]);
        std::snprintf(t.expect_names[1], LINE, "%s 4321", from);
        a.from.id_text_valid = 0;
        second_line(a, 1, t.names[2]);
        const std::string nobody = std::string(from) + " " + none;
        std::snprintf(t.expect_names[2], LINE, "%s", nobody.c_str());
        a.sub_kind = 2;
        a.to.alias_valid = 1;
        std::strcpy(a.to.alias, "TG-NORTH");
        second_line(a, 2, t.names[3]);
        std::snprintf(t.expect_names[3], LINE, "%s TG-NORTH", to);
    });

    // A text above 160 bytes: cut and recorded.
    in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<uimsg_1d5c::BYTES> m(uimsg_1d5c::ID);
        m.put16(uimsg_1d5c::TEXT_LENGTH, 200);
        std::memset(m.b + uimsg_1d5c::TEXT, 'a', uimsg_1d5c::TEXT_ROOM);
        MessageAlert a{};
        alert_from_message(m.msg(), &a);
        shared().cut_len = a.text_len;
        shared().cut_seen = evlog_test_seen(MSG_ALERT_EVLOG_TEXT_CUT) ? 1 : 0;
    });

    // The unread flag.
    auto status = [](u16 unread) {
        UiMessageBuf<uimsg_1d7c::BYTES> m(uimsg_1d7c::ID);
        m.put32(uimsg_1d7c::LIST, 0);
        m.put16(uimsg_1d7c::UNREAD, unread);
        sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
        delay_ms(200);
        return in_task(TASK_UIMMI_ENGINE, [] { return u32{msg_unread_flag()}; });
    };
    s.unread_on = status(3);
    s.unread_off = status(0);
    in_task(TASK_UIMMI_ENGINE, [] { alert_clear_pending(); });

    // The popup's right soft key: the message menu (416).
    details({.kind = 0, .id = 21, .text = "menu", .name = "C"});
    press(14);
    delay_ms(200);
    s.menu416 = active();
    back_home();

    // A received message from the message list: menu 417 with view, reply, delete, delete all.
    details({.kind = 2, .id = 22, .text = "listed", .name = "D", .source = 77});
    s.menu417 = active();
    in_task(TASK_UIMMI_ENGINE, [] {
        const ScrChoiceRecord *c = scr_choice_of(scr_active_window());
        shared().item_count417 = c != nullptr ? c->count : 0;
        for (u32 i = 0; c != nullptr && i < c->count && i < 8; ++i) {
            shared().items417[i] = c->rows[i].value;
        }
    });
    in_task(TASK_UIMMI_ENGINE, [] { msg_menu_choice_all(scr_active_window(), 8); });
    delay_ms(200);
    s.view_again = active();
    s.view_alert_kept = in_task(TASK_UIMMI_ENGINE, [] {
        const MessageAlert *a = alert_of(scr_active_window());
        return a != nullptr && a->message_id == 22 ? 1u : 0u;
    });
    back_home();
    details({.kind = 2, .id = 24, .text = "gone", .name = "F"});
    u32 before = s.requests;
    in_task(TASK_UIMMI_ENGINE, [] { msg_menu_choice_all(scr_active_window(), 12); });
    delay_ms(200);
    for (u32 i = before; i < s.requests; ++i) {
        s.delete_req_seen += s.req[i].action == 1 && s.req[i].flag == 0 && s.req[i].id == 24 ? 1 : 0;
    }
    back_home();
    details({.kind = 2, .id = 23, .text = "again", .name = "E"});
    in_task(TASK_UIMMI_ENGINE, [] { msg_menu_choice_all(scr_active_window(), 13); });
    delay_ms(200);
    s.confirm_screen = active();
    before = s.requests;
    press(14);
    delay_ms(200);
    for (u32 i = before; i < s.requests; ++i) {
        s.delete_all_seen += s.req[i].action == 2 && s.req[i].id == 0 ? 1 : 0;
    }
    back_home();
    return 0;
}

class MsgAlertBoot : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim::Board board;
        ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended,
                  sim::Ended::RETURNED);
        std::memset(&shared(), 0, sizeof(Shared));
        shared().test_pid = static_cast<u32>(getpid());
        std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
        const sim::Boot r = board.boot(scenario);
        ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
        ASSERT_EQ(shared().settled, 1u);
    }
    static void TearDownTestSuite() {
        std::remove((std::string(RENDER_OUT_DIR) + "/msg_popup." +
                     std::to_string(shared().test_pid) + ".png").c_str());
    }
};

TEST_F(MsgAlertBoot, NewMessageShowsThePopupAndMarksTheMessage) {
    const Shared &s = shared();
    EXPECT_EQ(s.popup_screen, MSG_POPUP_SCREEN);
    EXPECT_STREQ(s.lines[0], "Meet at noon");
    EXPECT_STREQ(s.lines[1], s.expect_from);
    // The time line, wrapped over the rest of the lines: the label, the time and, as the
    // message was not sent today, the date.
    std::string rest;
    for (u32 i = 2; i < MSG_POPUP_VIEW_LINES; ++i) {
        rest += std::string(s.lines[i]) + " ";
    }
    EXPECT_EQ(rest.rfind(s.time_label, 0), 0u) << rest;
    EXPECT_NE(rest.find("9:05"), std::string::npos) << rest;
    EXPECT_NE(rest.find("2025"), std::string::npos) << rest;
    EXPECT_EQ(s.png, 1u);
    ASSERT_GE(s.requests_after_first, 2u);
    EXPECT_EQ(s.req[0].action, 4u);
    EXPECT_EQ(s.req[1].action, 3u);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(s.req[i].flag, 0u);
        EXPECT_EQ(s.req[i].id, 0x0102u);
    }
    EXPECT_EQ(s.after_close, SCR_SCREEN_HOME) << "the left soft key closes the popup";
}

TEST_F(MsgAlertBoot, LongTextKeepsFifteenLinesAndScrollsWithinThem) {
    const Shared &s = shared();
    EXPECT_LE(s.long_count, MSG_POPUP_LINES);
    ASSERT_GE(s.rows, 1u);
    ASSERT_GT(s.long_count, s.rows);
    EXPECT_EQ(s.first_max, s.long_count - s.rows);
    EXPECT_EQ(s.first_after_top_down, s.first_max) << "no scrolling past the last line";
    EXPECT_EQ(s.first_back, 0u);
}

TEST_F(MsgAlertBoot, AlertWaitsWhileAnotherScreenIsUp) {
    const Shared &s = shared();
    EXPECT_NE(s.under_entry, SCR_SCREEN_HOME);
    EXPECT_EQ(s.pending_while_entry, 2u);
    EXPECT_EQ(s.home_again, SCR_SCREEN_HOME);
    EXPECT_EQ(s.pending_after, 0u);
    bool retried = false;
    for (u32 i = s.requests_before_retry; i < s.requests; ++i) {
        retried = retried || (s.req[i].action == 5 && s.req[i].flag == 0);
    }
    EXPECT_TRUE(retried) << "the home screen asks for the waiting message again";
}

TEST_F(MsgAlertBoot, NamesFallBackAndCutTextIsRecorded) {
    const Shared &s = shared();
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_STREQ(s.names[i], s.expect_names[i]) << i;
    }
    EXPECT_EQ(s.cut_len, MSG_ALERT_TEXT_MAX);
    EXPECT_EQ(s.cut_seen, 1u);
    EXPECT_EQ(s.unread_on, 1u);
    EXPECT_EQ(s.unread_off, 0u);
}

TEST_F(MsgAlertBoot, MessageMenusOfferTheirOptionsAndActOnTheMessage) {
    const Shared &s = shared();
    EXPECT_EQ(s.menu416, 416u) << "the popup's right soft key opens the message menu";
    EXPECT_EQ(s.menu417, 417u);
    ASSERT_EQ(s.item_count417, 4u);
    const u32 expected[4] = {8, 11, 12, 13};  // view, reply, delete, delete all
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(s.items417[i], expected[i]) << i;
    }
    EXPECT_EQ(s.delete_req_seen, 1u) << "delete: 0x1D67 action 1, received list, the message";
    EXPECT_EQ(s.view_again, MSG_POPUP_SCREEN);
    EXPECT_EQ(s.view_alert_kept, 1u) << "the popup took the alert from the menu";
    EXPECT_EQ(s.confirm_screen, 421u);
    EXPECT_EQ(s.delete_all_seen, 1u) << "confirmed: 0x1D67 action 2";
}

}  // namespace
