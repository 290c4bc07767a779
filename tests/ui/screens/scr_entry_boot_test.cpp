// tests/ui/screens/scr_entry_boot_test.cpp: the digit entry in a radio booted with the default
// configuration (the head's dial flag set by the test):
// - 1, 2, 3 typed into the dial screen 208 and confirmed with OK: the field shows "123" against
//   its right edge (PNG), and the dial request 0x1C3C carries "123" with the head's dial mode;
// - '*' then '#' leaves one 'P'; the screen takes at most 34 characters, and a programmed limit of
//   255 is held to the 137 the buffer has (an event records the clamp); a long number shows on two
//   lines with "..." in front (PNG);
// - soft key 1 deletes the last digit and on an empty buffer closes the screen;
// - the template walk of the templated dial entry, as a table.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/hw/lcd_model.h"
#include "runtime/mailbox.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_dial.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_requests.h"
#include "ui/screens/scr_window.h"

namespace {

struct Shared {
    u32 opened;
    char shown_123[16];
    u32 dials;
    char dial_text[140];
    u32 dial_length;
    u32 dial_kind;
    u32 ink_left, ink_right;  // the field's ink columns after "123"
    u32 png_123, png_long;
    char after_star_hash[16];
    u32 len_208_full;
    u32 len_clamped;
    u32 max_len_clamped;
    u32 clamp_event;
    char long_shown[140];
    u32 long_two_lines;  // ink on two separate text rows of the field
    char after_delete[16];
    u32 closed_on_empty;
    // Screen 135, the list number.
    u32 list_opened;
    char list_digits[16];
    u32 list_sends, list_number, list_flag;
    u32 list_refused_fifth;
    u32 after_repeat_delete, ends_sent;
};
Shared &shared() { return *shared_page<Shared>(); }

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    if (message->id == SCR_MSG_DIAL && message->length >= SCR_DIAL_BYTES) {
        Shared &s = shared();
        ++s.dials;
        s.dial_kind = uimsg_u32(message, 16);
        s.dial_length = uimsg_u16(message, 22);
        std::memset(s.dial_text, 0, sizeof s.dial_text);
        uimsg_copy_out(message, SCR_DIAL_TEXT_AT, s.dial_text, SCR_DIAL_TEXT_BYTES);
    }
    if (message->id == 0x1C44) {
        ++shared().ends_sent;
    }
    if (message->id == 0x1C7E && uimsg_u32(message, 12) == 0) {
        Shared &s = shared();
        ++s.list_sends;
        s.list_number = uimsg_u16(message, 16);
        s.list_flag = uimsg_u16(message, 18);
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

// The entry that has the focus, or null.
UiEntryRecord *focused_entry() { return scr_entry_of(scr_focus_window_get()); }

void open_208() {
    in_task(TASK_UIMMI_ENGINE, [] {
        if (UiDisplayObject *d = ui_hs_current_display_object()) {
            d->dial_flag = 1;
        }
        (void)scr_open_local(scr_active_window(), 208, 0);
    });
    delay_ms(200);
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

// The field window's rows on the panel.
struct Rows {
    u32 top, bottom;
};
Rows field_rows() {
    static Rows rows;
    in_task(TASK_UIMMI_ENGINE, [] {
        const UiEntryRecord *r = focused_entry();
        rows = r != nullptr && r->field != nullptr
                   ? Rows{static_cast<u32>(r->field->y),
                          static_cast<u32>(r->field->y + r->field->height)}
                   : Rows{0, 0};
    });
    return rows;
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    open_208();
    s.opened = in_task(TASK_UIMMI_ENGINE, [] {
        const UiEntryRecord *r = focused_entry();
        return r != nullptr && r->head.screen_id == 208 ? 1u : 0u;
    });
    if (s.opened == 0) {
        return 2;
    }
    press({2, 3, 4});
    copy_display(s.shown_123, sizeof s.shown_123);
    delay_ms(300);
    const Rows rows = field_rows();
    s.ink_left = LCD_MODEL_WIDTH;
    for (u32 y = rows.top; y < rows.bottom && y < LCD_MODEL_HEIGHT; ++y) {
        for (u32 x = 0; x < LCD_MODEL_WIDTH; ++x) {
            if (lcd_model_pixel(x, y)) {
                s.ink_left = x < s.ink_left ? x : s.ink_left;
                s.ink_right = x > s.ink_right ? x : s.ink_right;
            }
        }
    }
    s.png_123 = lcd_model_write_png(out_path("entry_208_123.png"), 4) ? 1 : 0;
    // Soft key 1 deletes the last digit; typed again, OK sends the digits.
    press({13});
    copy_display(s.after_delete, sizeof s.after_delete);
    // The head's dialling parameters name dial mode 3: kind 11 goes out as 3.
    in_task(TASK_UIMMI_ENGINE, [] {
        UiDialParams p{};
        p.entry_mode = 3;
        uisvc_dial_params_set(&p);
    });
    press({4, 23});
    delay_ms(200);
    in_task(TASK_UIMMI_ENGINE, [] { uisvc_dial_params_set(nullptr); });

    // On an empty buffer soft key 1 closes the screen.
    open_208();
    press({2, 13, 13});
    s.closed_on_empty = in_task(TASK_UIMMI_ENGINE, [] {
        const UiEntryRecord *r = focused_entry();
        return r == nullptr || r->head.screen_id != 208 ? 1u : 0u;
    });

    // '*' then '#' types a pause; the screen's own limit is 34.
    open_208();
    press({2, 11, 12});
    copy_display(s.after_star_hash, sizeof s.after_star_hash);
    for (u32 i = 0; i < 40; ++i) {
        press({5});
    }
    s.len_208_full = in_task(TASK_UIMMI_ENGINE, [] {
        const UiEntryRecord *r = focused_entry();
        return r != nullptr ? static_cast<u32>(r->length) : 0u;
    });

    // A programmed limit of 255: the entry keeps 137.
    in_task(TASK_UIMMI_ENGINE, [] {
        UiDialParams p{};
        p.max_len = 255;
        uisvc_dial_params_set(&p);
        scr_entry_reload_limits(scr_focus_window_get());
        shared().clamp_event = evlog_test_seen(SCR_ENTRY_EVLOG_MAX_LEN) ? 1 : 0;
    });
    for (u32 i = 0; i < 110; ++i) {
        press({static_cast<u32>(2 + i % 9)});
    }
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        const UiEntryRecord *r = focused_entry();
        if (r != nullptr) {
            t.len_clamped = r->length;
            t.max_len_clamped = r->max_len;
            std::strncpy(t.long_shown, r->display, sizeof t.long_shown - 1);
        }
        uisvc_dial_params_set(nullptr);
    });
    delay_ms(300);
    const Rows long_rows = field_rows();
    u32 ink_rows = 0;
    bool in_ink = false;
    for (u32 y = long_rows.top; y < long_rows.bottom && y < LCD_MODEL_HEIGHT; ++y) {
        bool any = false;
        for (u32 x = 0; x < LCD_MODEL_WIDTH && !any; ++x) {
            any = lcd_model_pixel(x, y);
        }
        if (any && !in_ink) {
            ++ink_rows;
        }
        in_ink = any;
    }
    s.long_two_lines = ink_rows >= 2 ? 1 : 0;
    s.png_long = lcd_model_write_png(out_path("entry_208_long.png"), 4) ? 1 : 0;
    while (in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); }) != SCR_SCREEN_HOME) {
        in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_active_window()); });
        delay_ms(100);
    }

    // Screen 135 opened by the key of digit 4: 4, 2, 0, 7 typed, a fifth digit refused, the held
    // delete key's repeat deletes the 7, then 8 and '#' send.
    in_task(TASK_UIMMI_ENGINE, [] { (void)scr_open_local(scr_active_window(), 135, 5); });
    delay_ms(200);
    s.list_opened = in_task(TASK_UIMMI_ENGINE, [] {
        const UiEntryRecord *r = focused_entry();
        return r != nullptr && r->head.screen_id == 135 ? 1u : 0u;
    });
    press({3, 1, 8});
    const u32 before = in_task(TASK_UIMMI_ENGINE, [] {
        const UiEntryRecord *r = focused_entry();
        return r != nullptr ? static_cast<u32>(r->length) : 0u;
    });
    press({2});
    s.list_refused_fifth = in_task(TASK_UIMMI_ENGINE, [] {
        const UiEntryRecord *r = focused_entry();
        return r != nullptr ? static_cast<u32>(r->length) : 0u;
    }) == before ? 1 : 0;
    copy_display(s.list_digits, sizeof s.list_digits);
    // The delete key held: its repeat deletes again; 0x8032 with digits ends the pending dial.
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_last_key_set(13, 0);
        scr_forward_id_to_active(0x8004);
    });
    delay_ms(100);
    s.after_repeat_delete = in_task(TASK_UIMMI_ENGINE, [] {
        const UiEntryRecord *r = focused_entry();
        return r != nullptr ? static_cast<u32>(r->length) : 0xFFu;
    });
    press({9});
    press({12});
    delay_ms(200);
    // 0x8032 with digits typed ends the radio's pending dial (0x1C44) and passes on.
    in_task(TASK_UIMMI_ENGINE, [] { (void)scr_open_local(scr_active_window(), 135, 5); });
    delay_ms(200);
    in_task(TASK_UIMMI_ENGINE, [] { scr_forward_id_to_active(0x8032); });
    delay_ms(200);
    return 0;
}

TEST(EntryBoot, DialScreenTakesDigitsShowsThemRightAlignedAndSendsThem) {
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(r.code, 0) << "1: never in operation; 2: screen 208 did not open";
    const Shared &s = shared();
    EXPECT_STREQ(s.shown_123, "123");
    EXPECT_EQ(s.png_123, 1u);
    EXPECT_GE(s.ink_right, LCD_MODEL_WIDTH - 4) << "the digits end at the field's right edge";
    EXPECT_GT(s.ink_left, LCD_MODEL_WIDTH / 2) << "and start right of the middle";
    EXPECT_EQ(s.dials, 1u);
    EXPECT_STREQ(s.dial_text, "123");
    EXPECT_EQ(s.dial_length, 3u);
    EXPECT_EQ(s.dial_kind, 3u) << "kind 11 goes out as the head's dial mode";
    EXPECT_STREQ(s.after_delete, "12");
    EXPECT_EQ(s.closed_on_empty, 1u);
    EXPECT_STREQ(s.after_star_hash, "1P");
    EXPECT_EQ(s.len_208_full, 34u);
    EXPECT_EQ(s.max_len_clamped, 137u);
    EXPECT_EQ(s.len_clamped, 137u);
    EXPECT_EQ(s.clamp_event, 1u) << "the clamp is recorded";
    EXPECT_EQ(std::strlen(s.long_shown), 137u);
    EXPECT_EQ(s.long_two_lines, 1u) << "a long number takes two lines";
    EXPECT_EQ(s.png_long, 1u);
    // Screen 135.
    EXPECT_EQ(s.list_opened, 1u);
    EXPECT_STREQ(s.list_digits, "4207");
    EXPECT_EQ(s.after_repeat_delete, 3u) << "the held delete key's repeat deletes again";
    EXPECT_GE(s.ends_sent, 1u) << "0x8032 with digits sends 0x1C44";
    EXPECT_EQ(s.list_refused_fifth, 1u) << "four digits at most";
    EXPECT_EQ(s.list_sends, 1u);
    EXPECT_EQ(s.list_number, 4208u) << "4207, the 7 deleted by the repeat, then 8";
    EXPECT_EQ(s.list_flag, 0u) << "configuration field 0x22613 is 0";
}

// The template walk: X a digit position, Q a position of the trailing number, '-' a separator.
TEST(EntryTemplate, RendersDigitsIntoTheTemplate) {
    struct Case {
        const char *templ;
        const char *digits;
        u8 final;
        u8 mark;
        u8 g, r;
        const char *shown;
        u32 positions;
        u16 number;
    };
    const Case cases[] = {
        {"XXX-QQ", "1", 0, 0, 0, 0, "1XX-SS", 5, 0},
        {"XXX-QQ", "123", 0, 0, 0, 0, "123-SS", 5, 0},
        {"XXX-QQ", "12345", 1, 0, 0, 0, "123-45", 5, 45},
        {"-XX--X-", "", 0, 0, 0, 0, "XX-X", 3, 0},    // no leading, doubled or trailing '-'
        {"-XX--X-", "", 1, 0, 0, 0, "-XX--X-", 3, 0},  // final keeps every separator
        {"9XX", "12", 0, 0, 0, 0, "12", 2, 0},          // literals only in the final form
        {"9XX", "12", 1, 0, 0, 0, "912", 2, 0},
        {"XXXX", "1525", 0, 1, '5', '2', "1GRG", 4, 0},
        {"QQQQ", "9876", 1, 0, 0, 0, "9876", 4, 987},  // at most three digits collected
    };
    for (const Case &c : cases) {
        UiEntryRecord r{};
        std::strncpy(r.templ, c.templ, sizeof r.templ - 1);
        std::strncpy(r.digits, c.digits, sizeof r.digits - 1);
        r.length = static_cast<u8>(std::strlen(c.digits));
        r.g_char = c.g;
        r.r_char = c.r;
        EXPECT_EQ(scr_template_render(&r, c.final, c.mark), c.positions) << c.templ;
        EXPECT_STREQ(r.display, c.shown) << c.templ << " / " << c.digits;
        EXPECT_EQ(r.template_number, c.number) << c.templ;
    }
}

}  // namespace
