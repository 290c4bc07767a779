// tests/ui/screens/list_screen_boot_test.cpp: the list screen in a radio booted with the default
// configuration, in virtual time. The PERS task's list-view requests are answered by a small list
// of nine items kept by the test (the PERS handler is wrapped: list requests from the engine are
// answered with the shared layouts of ui/engine/uimsg_list.h instead of reaching the service).
// - Screen 61 opened through the screen table asks for list kind 18, shows its title and the
//   rows that fit with the current one inverted (PNG compared with its golden image); key 16
//   sends a page request of step +1 and the reply moves the cache down by one.
// - Page replies: placement 1 puts the items before the cursor, a reset starts the cache again.
// - A reply that claims 9 items is taken as at most 5 and no more than its length holds.
// - 0x1CEC: word 1 reopens the list as kind 17 on the message's value; word 2 answers 0x1CED
//   with the message's two values and closes the list view.
// - Key 23 on a list of kind 34 without item callback asks for the selection's request 16 and
//   activates the current item.
// - Screen 62 appends the icons of its items' flags.
// - List screens reopened (0x1CEC word 1), replaced (word 3, a digit) and refreshed over the home
//   screen in turn leave the home screen as the base; a close of the home screen itself is
//   refused with its event (a refresh once reached the closed home screen and trapped).
// - The type-ahead cursor of a searchable list blinks 150 ms shown and 2,000 ms hidden; the
//   search prefix stops at 32 characters with the error tone.
// - The refresh tick restarts as the screen comes to the top only while digital inputs 15 and 16
//   both read active; a layout change reads the colours of layout entries 4 and 5 again.
#include <gtest/gtest.h>

#include "tests/ui/screens/render_golden.h"
#include "tests/ui/screens/screen_boot.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "platform/hw/lcd_model.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/engine/uisvc_layout.h"
#include "board/hal.h"
#include "runtime/timer.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/list_view_nav.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u32 ITEMS = 9;
constexpr u8 SLOT = 3;

struct Request {
    u16 id;
    s16 steps;
    u16 count;
    u8 search;
    u8 search_len;
    u32 kind;
};
constexpr u32 MAX_REQ = 64;

struct Shared {
    u32 answering;  // the test's list answers the engine's list requests
    Request req[MAX_REQ];
    u32 req_count;
    s32 cursor;     // the test list's cursor
    u16 tones[MAX_REQ];
    u32 tone_count;
    // Results.
    u32 screen;
    u32 cur_row_before;
    u32 cur_row_after;
    char row_texts[LIST_SCREEN_ITEMS][LIST_ITEM_TEXT_BYTES];
    u32 png;
    u32 placement1_ok;
    u32 reset_ok;
    u32 claimed9_taken;
    u32 claimed9_event;
    char blink[64];
    u32 search_len;
    u16 refuse_tone;
    u16 tone_after_33rd;
    u32 reopen_mark;
    u32 reopen_argument;
    u32 answer_count;
    u16 answer_a, answer_b;
    u32 answer_closes;
    // Key 23 on a list of kind 34.
    u32 ok_requests16;
    u32 ok_activations;
    u32 clock_list_after_left;
    u32 clock_list_screen;
    u32 screen62;
    u32 tick_before_inputs, tick_after_inputs, tick_one_input;
    u32 layout_paper, layout_paper_want, layout_ink, layout_ink_want;
    char screen62_rows[2][LIST_ITEM_TEXT_BYTES];
    u32 base_after_refreshes;
    u32 active_after_refreshes;
    u32 base_close_event;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }


void item_at(u8 *b, u32 index, s32 entry) {
    const u32 at = uimsg_1c53::ITEMS + index * uimsg_1c53::ITEM_BYTES;
    char text[32];
    std::snprintf(text, sizeof text, "Channel %d", static_cast<int>(entry + 1));
    b[at + list_item_rec::FLAGS] = static_cast<u8>((entry == 0 ? LIST_ITEM_FIRST_BOUND : 0) |
                                                   (entry == ITEMS - 1 ? LIST_ITEM_LAST_BOUND : 0));
    b[at + list_item_rec::TEXT_LENGTH] = static_cast<u8>(std::strlen(text));
    std::memcpy(b + at + list_item_rec::TEXT, text, std::strlen(text));
    be32_put(b + at + list_item_rec::ENTRY_ID, static_cast<u32>(entry));
}

// A page reply of count items from first (placement 0), with the steps moved.
void send_page(s32 first, u32 count, s16 moved, u32 placement, u8 reset, u16 length, u16 claimed) {
    alignas(8) u8 b[uimsg_1c53::BYTES] = {};
    const u8 own = board_local_platform();
    uimsg_set_head(b, uimsg_1c53::ID, length, UIMSG_KIND_STACK, own, 0, own, 0);
    b[uimsg_1c53::SLOT] = SLOT;
    be16_put(b + uimsg_1c53::MADE, static_cast<u16>(moved));
    be32_put(b + uimsg_1c53::MODE, placement);
    b[uimsg_1c53::MARK_STALE] = reset;
    be16_put(b + uimsg_1c53::COUNT, claimed);
    for (u32 i = 0; i < count && i < uimsg_1c53::ITEMS_MAX; ++i) {
        item_at(b, i, first + static_cast<s32>(i));
    }
    msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<TaskMessage *>(b));
}

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == 0x1C49 && message->length >= 20 && uimsg_u32(message, 16) == 16) {
        ++s.ok_requests16;
    }
    if (message->id == uimsg_1c56::ID && s.answering != 0) {
        ++s.ok_activations;
    }
    if (message->id == 0x1CED && message->length >= 20) {
        ++s.answer_count;
        s.answer_a = uimsg_u16(message, 16);
        s.answer_b = uimsg_u16(message, 18);
    }
    if (message->id == UIMSG_TONE_REQUEST && s.tone_count < MAX_REQ && message->length >= 22) {
        s.tones[s.tone_count++] = uimsg_u16(message, 20);
    }
    const bool list = message->id == uimsg_1c50::ID || message->id == uimsg_1c52::ID ||
                      message->id == uimsg_1c54::ID;
    if (!list || s.answering == 0) {
        __real__Z19pers_handle_messageP11TaskMessage(message);
        return;
    }
    Request r{message->id, 0, 0, 0, 0, 0};
    if (message->id == uimsg_1c50::ID) {
        r.kind = uimsg_u32(message, uimsg_1c50::KIND);
        alignas(8) u8 b[uimsg_1c51::BYTES] = {};
        const u8 own = board_local_platform();
        uimsg_set_head(b, uimsg_1c51::ID, sizeof b, UIMSG_KIND_STACK, own, 0, own, 0);
        b[uimsg_1c51::SLOT] = SLOT;
        b[uimsg_1c51::OK] = 1;
        be32_put(b + uimsg_1c51::KIND, r.kind);
        msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<TaskMessage *>(b));
        s.cursor = 0;
    } else if (message->id == uimsg_1c52::ID) {
        r.steps = static_cast<s16>(uimsg_u16(message, uimsg_1c52::STEPS));
        r.count = uimsg_u16(message, uimsg_1c52::COUNT);
        r.search = uimsg_u8(message, uimsg_1c52::MARK_STALE);
        r.search_len = uimsg_u8(message, uimsg_1c52::SEARCH_LENGTH);
        s32 to = s.cursor + r.steps;
        to = to < 0 ? 0 : to > static_cast<s32>(ITEMS) - 1 ? static_cast<s32>(ITEMS) - 1 : to;
        const s16 moved = static_cast<s16>(to - s.cursor);
        s.cursor = to;
        const u32 want = r.count > uimsg_1c53::ITEMS_MAX ? uimsg_1c53::ITEMS_MAX : r.count;
        const u32 left = ITEMS - static_cast<u32>(s.cursor);
        const u32 n = want < left ? want : left;
        send_page(s.cursor, n, moved, 0, r.search, uimsg_1c53::BYTES, static_cast<u16>(n));
    }
    if (s.req_count < MAX_REQ) {
        s.req[s.req_count++] = r;
    }
}

namespace {

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

ListScreen *top_list() { return list_screen_of(scr_focus_window_get()); }

u16 last_tone() {
    const Shared &s = shared();
    return s.tone_count != 0 ? s.tones[s.tone_count - 1] : 0;
}

void send_1cec(u32 what, u16 value) {
    static u32 g_what;
    static u16 g_value;
    g_what = what;
    g_value = value;
    in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<20> m(0x1CEC);
        const u8 own = board_local_platform();
        m.address(own, 0, own, 0);
        m.put32(12, g_what);
        m.put16(18, g_value);
        scr_forward_to_active(m.msg());
    });
}

void refresh_now() {
    in_task(TASK_UIMMI_ENGINE, [] { ui_post_refresh_once(); });
    delay_ms(300);
}

// List screens reopened, replaced and refreshed over the home screen in turn: the home screen
// stays the base and the screens above it go.
void refresh_sequence(Shared &s) {
    for (u32 round = 0; round < 3; ++round) {
        in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 61, 1); });
        delay_ms(300);
        send_1cec(1, 7);  // reopened as kind 17
        delay_ms(200);
        refresh_now();
        in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 61, 1); });
        delay_ms(300);
        send_1cec(3, 5);  // replaced by screen 76
        delay_ms(300);
        refresh_now();
        in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 61, 1); });
        delay_ms(300);
        sim::panel::press("3");
        delay_ms(100);
        sim::panel::release("3");
        delay_ms(300);
        refresh_now();
        in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 61, 1); });
        delay_ms(300);
        in_task(TASK_UIMMI_ENGINE, [] {
            scr_open_local(scr_active_window(), 61, 1);
            ui_post_refresh_once();
            scr_open_local(scr_active_window(), 62, 1);
        });
        delay_ms(400);
        refresh_now();
    }
    // A close of the focus window while the home screen has the focus leaves the home screen,
    // with its event, and the next refresh still reaches it.
    evlog_test_clear();
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });
    s.base_close_event = evlog_test_seen(SCR_WINDOW_EVLOG_DESTROY_BASE) ? 1 : 0;
    refresh_now();
    s.base_after_refreshes = in_task(TASK_UIMMI_ENGINE, [] { return scr_screen_id(scr_base_window()); });
    s.active_after_refreshes = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
}

// The refresh tick restarts when the screen comes to the top while digital inputs 15 and 16 both
// read active (with one of them it stays stopped; the board's status sources write the word again
// within 50 ms, so each check follows its change at once); a layout change reads the list's colours from
// layout entries 4 and 5 again.
void tick_and_layout(Shared &s) {
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 62, 1); });
    delay_ms(400);
    auto focus_in = [] {
        return in_task(TASK_UIMMI_ENGINE, [] {
            PwWindow *w = scr_focus_window_get();
            ListScreen *l = list_screen_of(w);
            if (l == nullptr) return 99u;
            list_screen_set_refresh(w, 5'000, 0);
            PwEvent e{};
            e.type = PW_EV_FOCUS_IN;
            e.window = w;
            list_screen_proc(&e);
            return tmr_is_running(l->tick_timer) != 0 ? 1u : 0u;
        });
    };
    auto inputs = [](u32 value) {
        static u32 g_value;
        g_value = value;
        in_task(TASK_PERS, [] {
            HalInputBits b{hal_input_bit(15) | hal_input_bit(16), g_value};
            hal_input_apply_bits(&b);
        });
    };
    const u32 both_set = hal_input_bit(15) | hal_input_bit(16);
    const u32 word = hal_input_word() & both_set;
    inputs(both_set);  // neither active (an active input's bit is clear)
    s.tick_before_inputs = focus_in();
    inputs(both_set & ~hal_input_bit(15));  // input 15 active, 16 not
    s.tick_one_input = focus_in();
    inputs(0);  // both active
    s.tick_after_inputs = focus_in();
    inputs(word);
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_focus_window_get();
        ListScreen *l = list_screen_of(w);
        if (l == nullptr) return;
        l->head.background_colour = 77;
        l->head.foreground_colour = 78;
        PwEvent e{};
        e.type = PW_EV_DESTROY;
        e.window = w;
        list_screen_proc(&e);
        shared().layout_paper = l->head.background_colour;
        shared().layout_ink = l->head.foreground_colour;
        shared().layout_paper_want = scr_pen_role(0, uisvc_layout_entry(4));
        shared().layout_ink_want = scr_pen_role(1, uisvc_layout_entry(5));
        scr_window_destroy(w);
    });
    delay_ms(300);
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    s.answering = 1;

    // Screen 61 through the screen table.
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 61, 1); });
    delay_ms(400);
    s.screen = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    s.cur_row_before = in_task(TASK_UIMMI_ENGINE, [] { return top_list() != nullptr ? u32{top_list()->cur_row} : 99u; });
    s.png = lcd_model_write_png(out_path("list_screen_61.png"), 1) ? 1 : 0;
    sim::panel::press("16");
    delay_ms(100);
    sim::panel::release("16");
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        ListScreen *l = top_list();
        if (l == nullptr) return;
        shared().cur_row_after = l->cur_row;
        for (u32 i = 0; i < LIST_SCREEN_ITEMS; ++i) std::memcpy(shared().row_texts[i], l->items[i].text, LIST_ITEM_TEXT_BYTES);
    });

    // Placement 1: the items end at the current row; then a reset.
    in_task(TASK_UIMMI_ENGINE, [] { top_list()->view.state = LIST_STATE_PAGING; });
    send_page(4, 2, 0, 1, 0, uimsg_1c53::BYTES, 2);
    delay_ms(200);
    s.placement1_ok = in_task(TASK_UIMMI_ENGINE, [] {
        ListScreen *l = top_list();
        const u32 c = l->cur_row;
        return c >= 1 && std::strcmp(l->items[c].text, "Channel 6") == 0 &&
                       std::strcmp(l->items[c - 1].text, "Channel 5") == 0
                   ? 1u
                   : 0u;
    });
    send_page(0, 3, 0, 0, 1, uimsg_1c53::BYTES, 3);
    delay_ms(200);
    s.reset_ok = in_task(TASK_UIMMI_ENGINE, [] {
        ListScreen *l = top_list();
        return l->cur_row == l->first_row && std::strcmp(l->items[0].text, "Channel 1") == 0 &&
                       l->items[3].text[0] == '\0'
                   ? 1u
                   : 0u;
    });

    // A reply claiming 9 items with room for 2.
    evlog_test_clear();
    send_page(0, 2, 0, 0, 1, static_cast<u16>(uimsg_1c53::ITEMS + 2 * uimsg_1c53::ITEM_BYTES), 9);
    delay_ms(200);
    s.claimed9_event = evlog_test_seen(LIST_SCREEN_EVLOG_COUNT) ? 1 : 0;
    s.claimed9_taken = in_task(TASK_UIMMI_ENGINE, [] {
        ListScreen *l = top_list();
        u32 n = 0;
        for (const ListItem &i : l->items) n += i.text[0] != '\0' ? 1 : 0;
        return n;
    });

    // 0x1CEC word 1: the list opens again as kind 17 on value 7; word 2: the answer 0x1CED. The
    // engine's own handler of 0x1CEC is not built: the message is handed to the screens.
    s.reopen_mark = s.req_count;
    in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<20> m(0x1CEC);
        const u8 own = board_local_platform();
        m.address(own, 0, own, 0);
        m.put32(12, 1);
        m.put16(18, 7);
        scr_forward_to_active(m.msg());
    });
    delay_ms(300);
    s.reopen_argument = in_task(TASK_UIMMI_ENGINE, [] { return top_list() != nullptr ? top_list()->head.argument : 0u; });
    in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<20> m(0x1CEC);
        const u8 own = board_local_platform();
        m.address(own, 0, own, 0);
        m.put32(12, 2);
        m.put16(16, 0x1234);
        m.put16(18, 0x5678);
        scr_forward_to_active(m.msg());
    });
    delay_ms(300);
    s.answer_closes = 0;
    for (u32 i = s.reopen_mark; i < s.req_count; ++i) {
        s.answer_closes += s.req[i].id == uimsg_1c54::ID ? 1 : 0;
    }
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });
    delay_ms(300);

    // A searchable list (kind 61): its cursor blinks; the prefix stops at 32 characters.
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = list_screen_create(scr_active_window(), 61, 0, board_local_platform());
        list_screen_setup(w, 1, 0, 61, nullptr);
    });
    delay_ms(400);
    in_task(TASK_UIMMI_ENGINE, [] { list_search_key(scr_focus_window_get(), 3); });
    delay_ms(60);
    for (u32 t = 0; t < 46; ++t) {  // every 50 ms for 2.3 s
        s.blink[t] = in_task(TASK_UIMMI_ENGINE, [] { return u32{list_box_blink_shown()}; }) != 0 ? '#' : '.';
        delay_ms(50);
    }
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_post_event_code6(); });
    delay_ms(200);
    s.refuse_tone = last_tone();
    for (u32 i = 0; i < 32; ++i) {
        in_task(TASK_UIMMI_ENGINE, [] {
            ListScreen *l = top_list();
            l->view.state = LIST_STATE_IDLE;
            list_search_key(scr_focus_window_get(), 2);
        });
        delay_ms(20);
    }
    s.tone_count = 0;
    in_task(TASK_UIMMI_ENGINE, [] { list_search_key(scr_focus_window_get(), 2); });
    delay_ms(200);
    s.tone_after_33rd = last_tone();
    s.search_len = in_task(TASK_UIMMI_ENGINE, [] { return u32{top_list()->view.search_len}; });
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });
    delay_ms(300);

    // Key 23 on a list of kind 34 without item callback, the radio idle: the selection's request
    // 16 and the current item activated.
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = list_screen_create(scr_active_window(), 61, 0, board_local_platform());
        list_screen_setup(w, 1, 0, 34, nullptr);
    });
    delay_ms(400);
    s.ok_requests16 = 0;
    s.ok_activations = 0;
    sim::panel::press("23");
    delay_ms(100);
    sim::panel::release("23");
    delay_ms(300);

    // The date and time list (kind 56) stays at the left soft key while the clock is not set.
    s.clock_list_screen = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    in_task(TASK_UIMMI_ENGINE, [] {
        if (scr_screen_kind_of(scr_focus_window_get()) == 4) top_list()->view.list_kind = 56;
    });
    sim::panel::press("13");
    delay_ms(100);
    sim::panel::release("13");
    delay_ms(300);
    s.clock_list_after_left = in_task(TASK_UIMMI_ENGINE, [] {
        return scr_screen_kind_of(scr_focus_window_get()) == 4 ? 1u : 0u;
    });
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });
    delay_ms(300);

    // Screen 62 marks its items with the icons of their flags (the test list's value is the
    // entry's index: entry 1 has bit 0).
    in_task(TASK_UIMMI_ENGINE, [] { scr_open_local(scr_active_window(), 62, 1); });
    delay_ms(400);
    s.screen62 = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    in_task(TASK_UIMMI_ENGINE, [] {
        if (scr_screen_kind_of(scr_focus_window_get()) != 4) return;
        for (u32 i = 0; i < 2; ++i) std::strcpy(shared().screen62_rows[i], top_list()->items[i].text);
    });
    in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_focus_window_get()); });
    delay_ms(300);
    refresh_sequence(s);
    tick_and_layout(s);
    return 0;
}


TEST(ListScreenBoot, PagesCacheSearchAndBlink) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();

    EXPECT_EQ(s.screen, 61u);
    ASSERT_GE(s.req_count, 2u);
    EXPECT_EQ(s.req[0].id, uimsg_1c50::ID);
    EXPECT_EQ(s.req[0].kind, 18u);
    EXPECT_EQ(s.req[1].id, uimsg_1c52::ID);
    EXPECT_EQ(s.req[1].steps, 0);
    ASSERT_EQ(s.png, 1u);
    EXPECT_EQ(compare_with_golden("list_screen_61.png"), "0");
    // Key 16: a page request of step +1, and the cache follows.
    EXPECT_EQ(s.req[2].id, uimsg_1c52::ID);
    EXPECT_EQ(s.req[2].steps, 1);
    EXPECT_EQ(s.req[2].count, 1u);
    EXPECT_EQ(s.cur_row_before, 0u);
    EXPECT_EQ(s.cur_row_after, 1u);
    EXPECT_STREQ(s.row_texts[1], "Channel 2");

    EXPECT_EQ(s.placement1_ok, 1u);
    EXPECT_EQ(s.reset_ok, 1u);
    EXPECT_EQ(s.claimed9_taken, 2u);
    EXPECT_EQ(s.claimed9_event, 1u);

    ASSERT_GT(s.req_count, s.reopen_mark);
    EXPECT_EQ(s.req[s.reopen_mark].id, uimsg_1c50::ID);
    EXPECT_EQ(s.req[s.reopen_mark].kind, 17u);
    EXPECT_EQ(s.reopen_argument, 7u);
    EXPECT_EQ(s.answer_count, 1u);
    EXPECT_EQ(s.answer_a, 0x1234);
    EXPECT_EQ(s.answer_b, 0x5678);
    EXPECT_EQ(s.answer_closes, 1u);

    // 150 ms shown (three 50 ms samples at most), then 2,000 ms hidden, then shown again.
    const std::string blink(s.blink);
    const size_t first_dark = blink.find('.');
    ASSERT_NE(first_dark, std::string::npos) << blink;
    EXPECT_LE(first_dark, 3u) << blink;
    const size_t shown_again = blink.find('#', first_dark);
    ASSERT_NE(shown_again, std::string::npos) << blink;
    EXPECT_GE(shown_again - first_dark, 39u) << blink;
    EXPECT_LE(shown_again - first_dark, 41u) << blink;

    EXPECT_EQ(s.ok_requests16, 1u);
    EXPECT_EQ(s.tick_before_inputs, 0u);
    EXPECT_EQ(s.tick_one_input, 0u);
    EXPECT_EQ(s.tick_after_inputs, 1u);
    EXPECT_EQ(s.layout_paper, s.layout_paper_want);
    EXPECT_EQ(s.layout_ink, s.layout_ink_want);
    EXPECT_EQ(s.ok_activations, 1u);
    EXPECT_EQ(s.clock_list_screen, 61u);
    EXPECT_EQ(s.clock_list_after_left, 1u);
    EXPECT_EQ(s.screen62, 62u);
    EXPECT_STREQ(s.screen62_rows[0], "Channel 1");
    EXPECT_STREQ(s.screen62_rows[1], "Channel 2\x13/");
    // Reopened, replaced and refreshed list screens leave the home screen as the base.
    EXPECT_EQ(s.base_after_refreshes, SCR_SCREEN_HOME);
    EXPECT_EQ(s.active_after_refreshes, SCR_SCREEN_HOME);
    EXPECT_EQ(s.base_close_event, 1u);
    EXPECT_EQ(s.search_len, 32u);
    EXPECT_EQ(s.tone_after_33rd, s.refuse_tone);
}

}  // namespace
