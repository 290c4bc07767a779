// tests/ui/screens/scr_entry_dial_boot_test.cpp: the dialling entries that wait for the radio's
// selection answer, the unit-id entries and the code entry, in a radio booted with the default
// configuration (the dialling parameters set by the test):
// - screen 132 with a template "XXX-QQ" becomes the templated entry 129 once the radio answered:
//   1 shows "1XX-SS", 1 2 3 makes the trailing number choosable, and the list's choice (0x1C1F)
//   sends the dial request with that number (PNG); with the automatic 'G', '#' fills a group;
// - screen 133 opened by a digit key becomes the plain dial entry 130 and keeps that digit; a
//   busy radio refuses it;
// - screen 134 takes digits only after the answer and sends them with soft key 2;
// - the unit-id entries send their request kinds with the number, and refuse 0 and numbers past
//   16777214 (table);
// - the code entry refuses '*' and '#', sends the typed code and cancels when closed empty.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/hw/lcd_model.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/uimsg_clock_bt.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_dial.h"
#include "ui/engine/uisvc_home.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_requests.h"
#include "ui/screens/scr_window.h"

namespace {

struct Sent {
    u32 count;
    u32 w12, w16, w24;
    u32 u16_26, u16_28;
    char text[140];
};

struct UnitCase {
    u32 screen;
    const char *digits;
    u32 kind;  // 0: refused
};
constexpr UnitCase UNIT_CASES[] = {
    {164, "123", 3},       {166, "16777214", 4}, {168, "1", 5},  {158, "42", 2},
    {170, "0", 0},         {172, "16777215", 0}, {174, "77", 8}, {178, "9", 7},
};
constexpr u32 UNIT_CASE_COUNT = sizeof UNIT_CASES / sizeof UNIT_CASES[0];

struct Shared {
    // Template entry.
    u32 t_screen, t_max_len;
    char t_after_1[16], t_after_123[16];
    u32 t_q_ready_after_1, t_q_ready_after_123;
    u32 t_png;
    Sent dial;  // the last 0x1C3C
    u32 t_dials;
    char auto_after_hash[16], auto_after_two[16];
    u32 auto_full_label;
    // Plain entry.
    u32 p_screen, p_max_len;
    char p_digits[140];
    u32 busy_refused;
    // Screen 134.
    u32 h_before_answer_len;
    u32 h_screen;
    char h_sent[140];
    u32 h_dials;
    // Unit ids.
    Sent unit;
    u32 unit_requests[UNIT_CASE_COUNT];
    u32 unit_kind[UNIT_CASE_COUNT];
    u32 unit_number[UNIT_CASE_COUNT];
    // Code entry.
    u32 code_len_after_star;
    Sent code;
    u32 code_sends;
    char code_sent[140];
    u32 code_first_closed;
    u32 code_cancelled;
    u32 code_left_digits;
};
Shared &shared() { return *shared_page<Shared>(); }

void keep(Sent &s, const TaskMessage *m, u32 text_at, u32 text_room) {
    ++s.count;
    s.w12 = uimsg_u32(m, 12);
    s.w16 = uimsg_u32(m, 16);
    s.w24 = uimsg_u32(m, 24);
    s.u16_26 = uimsg_u16(m, 26);
    s.u16_28 = uimsg_u16(m, 28);
    std::memset(s.text, 0, sizeof s.text);
    uimsg_copy_out(m, text_at, s.text, text_room);
}

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == SCR_MSG_DIAL && message->length >= SCR_DIAL_BYTES) {
        keep(s.dial, message, SCR_DIAL_TEXT_AT, SCR_DIAL_TEXT_BYTES);
    } else if (message->id == SCR_MSG_REQUEST && message->length >= SCR_REQUEST_BYTES) {
        keep(s.unit, message, SCR_REQUEST_TEXT_AT, SCR_REQUEST_TEXT_BYTES - 1);
        return;  // the radio would start the call: the next entry would meet a busy radio
    } else if (message->id == uimsg_1d23::ID && message->length >= uimsg_1d23::BYTES) {
        keep(s.code, message, uimsg_1d23::NAME, uimsg_1d23::NAME_ROOM);
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }
std::string out_path(const char *name) { return std::string(RENDER_OUT_DIR) + "/" + name; }

void press(std::initializer_list<u32> keys) {
    for (u32 k : keys) {
        static u32 key;
        key = k;
        in_task(TASK_UIMMI_ENGINE, [] {
            const KeyEventBody body{key, KEY_EVENT_PRESS, 0, 0, {0, 0}, 0};
            scr_key_event(&body);
        });
        delay_ms(50);
    }
}

// The dial entries 130 and 134 in entry mode 1 take a key on its short press (a held one gives a
// letter).
void press_short(u32 code) {
    static u32 key;
    key = code;
    in_task(TASK_UIMMI_ENGINE, [] {
        const KeyEventBody body{key, KEY_EVENT_SHORT, 0, 0, {0, 0}, 0};
        scr_key_event(&body);
    });
    delay_ms(50);
}

// Digits as key codes: key 1 is '0', key 10 is '9'.
void type(const char *digits) {
    for (const char *c = digits; *c != '\0'; ++c) {
        press({static_cast<u32>(*c - '0' + 1)});
    }
}

UiEntryRecord *focused_entry() { return scr_entry_of(scr_focus_window_get()); }

u32 focused_screen() {
    return in_task(TASK_UIMMI_ENGINE, [] {
        const UiEntryRecord *r = focused_entry();
        return r != nullptr ? r->head.screen_id : 0u;
    });
}

void copy_display(char *out, u32 size) {
    static char *o;
    static u32 n;
    o = out;
    n = size;
    in_task(TASK_UIMMI_ENGINE, [] {
        const UiEntryRecord *r = focused_entry();
        std::strncpy(o, r != nullptr ? r->display : "(none)", n - 1);
    });
}

u32 q_ready() {
    return in_task(TASK_UIMMI_ENGINE, [] { return scr_template_q_ready(scr_focus_window_get()); });
}

void open(u32 screen, u32 arg) {
    static u32 id, a;
    id = screen;
    a = arg;
    in_task(TASK_UIMMI_ENGINE, [] { (void)scr_open_local(scr_active_window(), id, a); });
    delay_ms(300);
}

void back_home() {
    for (u32 i = 0; i < 6 && in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); }) !=
                                 SCR_SCREEN_HOME;
         ++i) {
        in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_active_window()); });
        delay_ms(100);
    }
}

void set_params(u8 template_mode, const char *templ, u32 entry_mode) {
    static UiDialParams p;
    p = UiDialParams{};
    p.template_mode = template_mode;
    p.template_auto = 1;
    p.entry_mode = entry_mode;
    std::strncpy(p.templ, templ, sizeof p.templ - 1);
    in_task(TASK_UIMMI_ENGINE, [] {
        uisvc_dial_params_set(&p);
        uisvc_dial_kind_set(1);
    });
}

void template_entry() {
    Shared &s = shared();
    set_params(1, "XXX-QQ", 1);
    open(132, 0);
    s.t_screen = focused_screen();
    s.t_max_len = in_task(TASK_UIMMI_ENGINE, [] {
        const UiEntryRecord *r = focused_entry();
        return r != nullptr ? static_cast<u32>(r->max_len) : 0u;
    });
    type("1");
    copy_display(s.t_after_1, sizeof s.t_after_1);
    s.t_q_ready_after_1 = q_ready();
    type("23");
    copy_display(s.t_after_123, sizeof s.t_after_123);
    s.t_q_ready_after_123 = q_ready();
    delay_ms(300);
    s.t_png = lcd_model_write_png(out_path("entry_129_template.png"), 4) ? 1 : 0;
    // The trailing-number list's choice comes back as 0x1C1F with the number at 13.
    in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<16> m(0x1C1F);
        m.put8(13, 45);
        scr_forward_to_active(m.msg());
    });
    delay_ms(200);
    s.t_dials = s.dial.count;
    back_home();
}

// With the automatic 'G': '#' fills the positions up to the next separator, '*' one.
void template_auto_fill() {
    Shared &s = shared();
    set_params(1, "XX-XXX", 1);
    open(132, 0);
    press({12});
    copy_display(s.auto_after_hash, sizeof s.auto_after_hash);
    press({11, 12});
    copy_display(s.auto_after_two, sizeof s.auto_after_two);
    s.auto_full_label = in_task(TASK_UIMMI_ENGINE, [] {
        const UiEntryRecord *r = focused_entry();
        return r != nullptr && r->length == r->max_len && r->head.right_key_label.bytes[1] != 0
                   ? 1u
                   : 0u;
    });
    back_home();
}

void plain_entry() {
    Shared &s = shared();
    set_params(0, "", 1);
    open(133, 6);  // opened by the key of digit 5
    s.p_screen = focused_screen();
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        const UiEntryRecord *r = focused_entry();
        if (r != nullptr) {
            t.p_max_len = r->max_len;
            std::strncpy(t.p_digits, r->digits, sizeof t.p_digits - 1);
        }
    });
    back_home();
    // A call in progress refuses the entry.
    in_task(TASK_UIMMI_ENGINE, [] { ui_radio_state_set(2); });
    open(133, 0);
    s.busy_refused = focused_screen() == 0 ? 1 : 0;
    in_task(TASK_UIMMI_ENGINE, [] { ui_radio_state_set(0); });
    back_home();
}

void head_dial_entry() {
    Shared &s = shared();
    set_params(0, "", 1);
    // Opened by the key of digit 4 (a head of this configuration opens it only by a key); a
    // digit typed before the selection answer is refused, the opening key is typed after it.
    in_task(TASK_UIMMI_ENGINE, [] {
        (void)scr_open_local(scr_active_window(), 134, 5);
        const UiEntryRecord *r = focused_entry();
        PwWindow *w = scr_focus_window_get();
        if (r != nullptr) {
            (void)scr_dial134_key(w);
            shared().h_before_answer_len = r->length;
        }
    });
    delay_ms(300);
    s.h_screen = focused_screen();
    const u32 before = s.dial.count;
    press_short(3);
    press({14});
    delay_ms(200);
    s.h_dials = s.dial.count - before;
    std::memcpy(s.h_sent, s.dial.text, sizeof s.h_sent);
    back_home();
}

void unit_entries() {
    Shared &s = shared();
    for (u32 i = 0; i < UNIT_CASE_COUNT; ++i) {
        const u32 before = s.unit.count;
        open(UNIT_CASES[i].screen, 0);
        type(UNIT_CASES[i].digits);
        press({14});
        delay_ms(200);
        s.unit_requests[i] = s.unit.count - before;
        s.unit_kind[i] = s.unit.w16;
        s.unit_number[i] = s.unit.w24;
        back_home();
    }
}

void code_entry() {
    Shared &s = shared();
    in_task(TASK_UIMMI_ENGINE, [] { (void)scr_code_entry_open(); });
    delay_ms(200);
    type("1234");
    press({11, 12});
    s.code_len_after_star = in_task(TASK_UIMMI_ENGINE, [] {
        const UiEntryRecord *r = focused_entry();
        return r != nullptr ? static_cast<u32>(r->length) : 0u;
    });
    const u32 before = s.code.count;
    press({14});
    delay_ms(200);
    s.code_sends = s.code.count - before;
    std::memcpy(s.code_sent, s.code.text, sizeof s.code_sent);
    s.code_first_closed = in_task(TASK_UIMMI_ENGINE, [] {
        return scr_find_screen_window(SCR_CODE_REQUEST_SCREEN) == nullptr ? 1u : 0u;
    });
    // Closed empty with soft key 1: the request is cancelled (17).
    in_task(TASK_UIMMI_ENGINE, [] { (void)scr_code_entry_open(); });
    delay_ms(200);
    type("9");
    press({13, 13});
    delay_ms(200);
    s.code_cancelled = s.code.w12 == 17 && s.code.count == before + 2 ? 1 : 0;
    back_home();
}

int scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    template_entry();
    template_auto_fill();
    plain_entry();
    head_dial_entry();
    unit_entries();
    code_entry();
    return 0;
}

TEST(EntryDialBoot, SelectionEntriesUnitIdsAndCodeEntry) {
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(r.code, 0) << "never in operation";
    const Shared &s = shared();
    // The templated entry.
    EXPECT_EQ(s.t_screen, 129u) << "132 with a template becomes 129 after the answer";
    EXPECT_EQ(s.t_max_len, 5u) << "five digit positions";
    EXPECT_STREQ(s.t_after_1, "1XX-SS");
    EXPECT_EQ(s.t_q_ready_after_1, 0u);
    EXPECT_STREQ(s.t_after_123, "123-SS");
    EXPECT_EQ(s.t_q_ready_after_123, 1u) << "the trailing number can be chosen";
    EXPECT_EQ(s.t_png, 1u);
    EXPECT_EQ(s.t_dials, 1u) << "the list's choice sends the dial request";
    EXPECT_STREQ(s.auto_after_hash, "GG-XXX") << "'#' fills the first group";
    EXPECT_STREQ(s.auto_after_two, "GG-GGG") << "'*' one, '#' the rest of the group";
    EXPECT_EQ(s.auto_full_label, 1u) << "a full template offers soft key 2";
    // Plain entry.
    EXPECT_EQ(s.p_screen, 130u);
    EXPECT_EQ(s.p_max_len, 32u) << "a first parameter byte of 0 means 32";
    EXPECT_STREQ(s.p_digits, "5") << "the opening key is typed";
    EXPECT_EQ(s.busy_refused, 1u);
    // Screen 134.
    EXPECT_EQ(s.h_before_answer_len, 0u) << "no digit before the selection answer";
    EXPECT_EQ(s.h_screen, 134u);
    EXPECT_EQ(s.h_dials, 1u);
    EXPECT_STREQ(s.h_sent, "42");
    // Unit ids.
    for (u32 i = 0; i < UNIT_CASE_COUNT; ++i) {
        const UnitCase &c = UNIT_CASES[i];
        if (c.kind == 0) {
            EXPECT_EQ(s.unit_requests[i], 0u) << c.screen << " " << c.digits << " is no unit";
            continue;
        }
        EXPECT_EQ(s.unit_requests[i], 1u) << c.screen;
        EXPECT_EQ(s.unit_kind[i], c.kind) << c.screen;
        EXPECT_EQ(s.unit_number[i], static_cast<u32>(std::strtoul(c.digits, nullptr, 10)))
            << c.screen;
    }
    // Code entry.
    EXPECT_EQ(s.code_len_after_star, 4u) << "'*' and '#' are refused";
    EXPECT_EQ(s.code_sends, 1u);
    EXPECT_STREQ(s.code_sent, "1234");
    EXPECT_EQ(s.code_first_closed, 1u);
    EXPECT_EQ(s.code_cancelled, 1u) << "closed empty: request 17";
}

}  // namespace
