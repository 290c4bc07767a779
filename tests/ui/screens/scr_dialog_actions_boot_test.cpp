// tests/ui/screens/scr_dialog_actions_boot_test.cpp: what the dialogs' keys ask of the radio side
// and the display level, in a radio booted with the default configuration, in virtual time.
// - The level dialog 78: key 28 shows it one step up (20) from the reported level; the level is
//   written to NV item 111 at once, a second change within the minute held and written when the
//   minute is over (without a further change); key 29 stops at the configured minimum; every
//   step sends the level (0x1CBF).
// - Dialog 214: key 15 pressed twice within 500 ms asks for one step back (0x1CDA code 2) 500 ms
//   after the first press; key 16 for a step forward (3); soft key 2 confirms (0).
// - Dialog 190's soft key 2 answers 0x1CBE with 7.
// - 0x1CE9 and 0x1CE6 kind 13 rebuild dialog 214's text; dialog 220 asks for the selection's
//   request 13 (0x1C49) and opens screen 203 on 0x1C1D with byte 0; dialog 286's soft key 1
//   closes its parent.
// - Dialogs 49 and 144 filled by screen id; dialog 218 asks for the information (0x1CE5 kind
//   28), shows texts 860 and 703 while none is reported, and asks again at its timer, staying.
// - Dialog 289 shows the three date and time lines of its request and answers 0x1D18 {1} when it
//   closes.
// - Dialogs filled from the radio's and the head's state: 145 accepts its request once (0x1C16
//   answer 1) and a second one closed unanswered rejects it (2); 198 shows its reason's text and
//   keeps the status display's repeat timer running until it closes; 204's soft key 2 asks for
//   the selection's request 16; 207 prints the head's number; 215 without a selection to confirm
//   is closed by the refresh; 81 and 296 ask for identity items 4 and 5 (0x1C7C) and show the
//   replies of their items only; 71 asks its question while allowed and sends 0x1C64; 211 shows
//   its three lines; 271 names the requesting unit; 269 without a request stays empty and its
//   soft key 2 shows notice 446. Dialog 286 over the home screen leaves the home screen.
// - The radio's query 94 (0x1D51) shows dialog 398, whose soft key 2 answers 0x1D52 with the
//   query's words; another query shows dialog 203; the result (0x1D53) of query 94 dialog 399.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>
#include <vector>

#include "board/platform_table.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "tests/support/booted.h"
#include "ui/engine/uisvc_volume.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/ui_address.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_query.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_requests.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_manager.h"

namespace {

struct Sent {
    u16 id;
    u32 word12;
    u32 word16;
    u64 at_ms;
    u8 byte25;
};
constexpr u32 MAX_SENT = 64;

struct Shared {
    Sent sent[MAX_SENT];
    u32 sent_count;
    // Level.
    u8 level_stored_at_start;
    u32 level_screen;
    u8 level_after_up;
    u8 nv_after_up;
    u8 level_after_second;
    u8 nv_after_second;
    u8 nv_after_minute;
    u8 nv_after_downs_minute;
    u8 nv_after_downs;
    u8 levels_sent[16];  // 0x1CBF's level byte, in order
    u32 levels_count;
    u8 level_after_downs;
    // Step.
    u32 step_screen;
    u32 step_mark;
    u64 step_first_press_ms;
    u32 step_sent_early;
    u32 forward_mark;
    u32 confirm_mark;
    // 0x1CBE.
    u32 answer_mark;
    // Dialog 214's text after 0x1CE9, dialog 220, dialog 286.
    u32 text_after_1ce9_ok;
    u32 selection_1ce6_taken;
    u32 request_mark;
    u32 screen_220;
    u32 after_1c1d;
    u32 screen_286;
    u32 after_286;
    // Dialogs 49 and 144.
    u32 d49_screen, d49_style, d49_mode, d49_duration, d49_right_labelled;
    char d49_text[SCR_DIALOG_LINE_BYTES];
    char d49_want[SCR_DIALOG_LINE_BYTES];
    u32 d144_style, d144_status_bar, d144_font;
    char d144_lines[2][SCR_DIALOG_LINE_BYTES];
    // Dialog 218.
    u32 info_mark;
    u32 info_screen;
    char info_lines[2][SCR_DIALOG_LINE_BYTES];
    u32 info_queries_at_open;
    u32 info_screen_after_timer;
    u32 info_queries_after_timer;
    // Dialog 289.
    u32 d289_screen, d289_mode;
    char d289_lines[3][SCR_DIALOG_LINE_BYTES];
    u32 d289_mark;
    u32 answer52_count, answer52_word24, answer52_word16;
    u8 answer52_byte20, answer52_sub;
    u16 answer52_u16;
    // Dialogs filled by screen id from the head's and the radio's state.
    struct Shown {
        u32 screen;
        u32 style;
        u32 mode;
        char lines[3][SCR_DIALOG_LINE_BYTES];
    };
    Shown d145, d198, d204, d207, d81, d296, d71, d211, d271, d269;
    u32 d269_notice;
    u32 query_mark, query_screen, other_query_screen, result_screen;
    u32 d145_mark, d145_after_key, d145_after_close, d145_closed_mark;
    u32 d215_active;
    u32 base_after_286, active_after_286, screen_286_on_home, home_children_after_286;
    u32 d198_timer_running, d198_timer_after_close;
    u32 d204_mark, d204_after_timer_mark;
    u32 d81_mark, d296_mark, d71_mark;
    u32 d215_mark;
};
Shared &shared() { return *shared_page<Shared>(); }

u64 now_ms() { return kclock_ticks() * KCLOCK_TICK_MS; }

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == 0x1D52 && message->length >= 32) {
        s.answer52_count++;
        s.answer52_word24 = uimsg_u32(message, 24);
        s.answer52_word16 = uimsg_u32(message, 16);
        s.answer52_byte20 = uimsg_u8(message, 20);
        s.answer52_u16 = uimsg_u16(message, 12);
        s.answer52_sub = uimsg_dest_sub(message);
    }
    if (message->id == uimsg_1cbf::ID && message->length >= uimsg_1cbf::BYTES &&
        s.levels_count < 16) {
        s.levels_sent[s.levels_count++] = uimsg_u8(message, uimsg_1cbf::LEVEL);
    }
    const bool kept = message->id == SCR_MSG_CHANNEL_REQUEST || message->id == 0x1CBE ||
                      message->id == SCR_MSG_REQUEST || message->id == 0x1CE5 ||
                      message->id == 0x1D18 || message->id == 0x1C16 || message->id == 0x1C7C ||
                      message->id == 0x1C64;
    if (kept && s.sent_count < MAX_SENT && message->length >= 16) {
        s.sent[s.sent_count++] = {message->id, uimsg_u32(message, 12),
                                  message->length >= 20 ? uimsg_u32(message, 16) : 0, now_ms(),
                                  message->length >= 26 ? uimsg_u8(message, 25) : u8{0}};
    }
    // Dialog 71's answer (0x1C64) changes the radio's class, which restarts the radio: seen here,
    // not acted on, so the scenario goes on.
    if (message->id == 0x1C64) {
        return;
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

u32 active_screen() {
    return in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
}

u8 nv_level() {
    u8 v = 0;
    nv_read(UISVC_VOLUME_NV_ITEM, &v, sizeof v);
    return v;
}

u8 level() {
    return static_cast<u8>(in_task(TASK_UIMMI_ENGINE, [] { return u32{uisvc_volume_level()}; }));
}

// A level report of the radio side (0x1D12) as the volume service takes it.
void report_level(u8 value) {
    static u8 g_value;
    g_value = value;
    in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<uimsg_1d12::BYTES> m(uimsg_1d12::ID);
        m.put8(uimsg_1d12::LEVEL, g_value);
        uisvc_volume_on_report(m.msg());
        return 0u;
    });
}

// The brightness keys, which the default panel does not have, as the engine hands them on.
void level_key(u32 code) {
    static u32 g_code;
    g_code = code;
    in_task(TASK_UIMMI_ENGINE, [] {
        const KeyEventBody press{g_code, KEY_EVENT_PRESS, 0, 0, {0, 0}, 0};
        scr_key_event(&press);
        const KeyEventBody release{g_code, KEY_EVENT_RELEASE, 0, 0, {0, 0}, 0};
        scr_key_event(&release);
    });
    delay_ms(300);
}

void tap(const char *k, u32 hold_ms, u32 after_ms) {
    sim::panel::press(k);
    delay_ms(hold_ms);
    sim::panel::release(k);
    delay_ms(after_ms);
}

// The messages of id with word word12 recorded from index first on.
u32 count_sent(u32 first, u16 id, u32 word12, u32 end = MAX_SENT) {
    const Shared &s = shared();
    u32 n = 0;
    for (u32 i = first; i < s.sent_count && i < end; ++i) {
        n += s.sent[i].id == id && s.sent[i].word12 == word12 ? 1 : 0;
    }
    return n;
}

void close_dialogs() {
    in_task(TASK_UIMMI_ENGINE, [] {
        for (u32 guard = 0; guard < 8 && scr_screen_kind_of(scr_focus_window_get()) == 7; ++guard) {
            scr_window_destroy(scr_focus_window_get());
        }
    });
    delay_ms(200);
}

void open_dialog(u32 id) {
    static u32 g_id;
    g_id = id;
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_dialog_open(scr_active_window(), g_id, nullptr, board_local_platform());
    });
    delay_ms(300);
}

// The current head's node: the radio side's messages for the screens come from it.
u8 head_node() {
    return static_cast<u8>(in_task(TASK_UIMMI_ENGINE, [] {
        u8 node = 0;
        ui_current_head_node(&node);
        return u32{node};
    }));
}

// The radio's query messages as the engine's dispatcher hands them on (0x1D51, 0x1D53).
void query_in_engine(const TaskMessage *m) {
    static const TaskMessage *g_m;
    g_m = m;
    in_task(TASK_UIMMI_ENGINE, [] {
        g_m->id == 0x1D51 ? ui_query_received(g_m) : ui_query_result(g_m);
    });
}

// What the focused dialog shows.
void keep_shown(Shared::Shown *out) {
    static Shared::Shown *g_out;
    g_out = out;
    in_task(TASK_UIMMI_ENGINE, [] {
        UiDialogRecord *r = scr_dialog_of(scr_focus_window_get());
        if (r == nullptr) return;
        g_out->screen = r->head.screen_id;
        g_out->style = r->style;
        g_out->mode = r->close_mode;
        for (u32 i = 0; i < 3; ++i) std::strcpy(g_out->lines[i], r->lines[i]);
    });
}

// A dialog opened through the screen table with its argument.
void open_with(u32 id, u32 arg) {
    static u32 g_id, g_arg;
    g_id = id;
    g_arg = arg;
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_open(scr_active_window(), g_id, g_arg, board_local_platform(), nullptr);
    });
    delay_ms(300);
}

// The identity reply 0x1C7D of item with its text, from the own node.
void identity_reply(u32 item, const char *text) {
    static u32 g_item;
    static const char *g_text;
    g_item = item;
    g_text = text;
    in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<88> m(0x1C7D);
        const u8 own = board_local_platform();
        m.address(own, 0, own, 0);
        m.put32(12, g_item);
        m.put8(17, static_cast<u8>(std::strlen(g_text)));
        m.put_bytes(18, g_text, static_cast<u32>(std::strlen(g_text)));
        scr_forward_to_active(m.msg());
    });
    delay_ms(200);
}

u32 count_answers(u32 first, u8 answer, u32 end = MAX_SENT) {
    const Shared &s = shared();
    u32 n = 0;
    for (u32 i = first; i < s.sent_count && i < end; ++i) {
        n += s.sent[i].id == 0x1C16 && s.sent[i].byte25 == answer ? 1 : 0;
    }
    return n;
}

// Dialogs filled by screen id from the radio's and the head's state: 145 (a request to accept),
// 198 (the status by its reason), 204, 207, 215, 81 and 296 (identity items), 71, 211.
void contents_scenario(Shared &s) {
    // Dialog 145 for request 77: soft key 2 answers 1 once, the close sends no reject; a second
    // one closed unanswered sends the reject (2).
    open_with(145, 77);
    keep_shown(&s.d145);
    s.d145_mark = s.sent_count;
    tap("14", 50, 300);
    s.d145_after_key = s.sent_count;
    close_dialogs();
    s.d145_after_close = s.sent_count;
    open_with(145, 78);
    s.d145_closed_mark = s.sent_count;
    close_dialogs();

    // Dialog 198 for reason 2: text 361; without a configured repeat count the repeat timer runs
    // and the dialog stays; closing it stops the timer.
    open_with(198, 2);
    keep_shown(&s.d198);
    s.d198_timer_running = in_task(TASK_UIMMI_ENGINE, [] { return u32{scr_status_timer_running()}; });
    close_dialogs();
    s.d198_timer_after_close =
        in_task(TASK_UIMMI_ENGINE, [] { return u32{scr_status_timer_running()}; });

    // Dialog 204: text 341 and the head's name; soft key 2 on an idle radio asks for the
    // selection's request 16.
    open_dialog(204);
    keep_shown(&s.d204);
    s.d204_mark = s.sent_count;
    tap("14", 50, 300);
    close_dialogs();

    open_dialog(207);
    keep_shown(&s.d207);
    close_dialogs();

    // Dialog 215 while no selection waits for its confirmation: no request, a refresh closes it.
    s.d215_mark = s.sent_count;
    open_dialog(215);
    s.d215_active = active_screen();
    close_dialogs();

    // Dialogs 81 and 296 ask for their identity items and show the replies.
    s.d81_mark = s.sent_count;
    open_dialog(81);
    identity_reply(4, "00417");
    keep_shown(&s.d81);
    close_dialogs();
    s.d296_mark = s.sent_count;
    open_dialog(296);
    identity_reply(3, "other item");
    identity_reply(5, "Unit A");
    keep_shown(&s.d296);
    close_dialogs();

    // Dialog 71 while the UI services allow it: its question, and soft key 2 sends 0x1C64.
    in_task(TASK_UIMMI_ENGINE, [] { uisvc_dialog71_allow(1); });
    open_dialog(71);
    keep_shown(&s.d71);
    s.d71_mark = s.sent_count;
    tap("14", 50, 300);
    close_dialogs();
    in_task(TASK_UIMMI_ENGINE, [] { uisvc_dialog71_allow(0); });

    open_dialog(211);
    keep_shown(&s.d211);
    close_dialogs();

    // Dialog 271 names the requesting unit after text 443; dialog 269 without an active request
    // stays empty and its soft key 2 shows notice 446.
    open_dialog(271);
    keep_shown(&s.d271);
    close_dialogs();
    open_dialog(269);
    keep_shown(&s.d269);
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_focus_window_get();
        scr_dialog_accept(w, scr_dialog_of(w));  // its soft key 2
    });
    delay_ms(300);
    s.d269_notice = in_task(TASK_UIMMI_ENGINE, [] {
        UiDialogRecord *r = scr_dialog_of(scr_focus_window_get());
        return r != nullptr && r->head.screen_id == SCR_NOTICE ? r->text_id : 0u;
    });
    close_dialogs();

    // The radio's query 94 (0x1D51) shows dialog 398; its soft key 2 answers 0x1D52 with the
    // query's words. Another query shows dialog 203; the result 0x1D53 of query 94 shows 399.
    s.query_mark = s.sent_count;
    {
        UiMessageBuf<32> q(0x1D51);
        const u8 own = board_local_platform();
        q.address(own, 0, head_node(), 0);
        q.put16(12, 0x0102);
        q.put32(16, 94);
        q.put8(20, 7);
        q.put32(24, 0x11223344);
        q.put32(28, 0x55667788);
        query_in_engine(q.msg());
    }
    delay_ms(300);
    s.query_screen = active_screen();
    in_task(TASK_UIMMI_ENGINE, [] {
        PwWindow *w = scr_focus_window_get();
        scr_dialog_accept(w, scr_dialog_of(w));
    });
    delay_ms(200);
    close_dialogs();
    {
        UiMessageBuf<32> q(0x1D51);
        const u8 own = board_local_platform();
        q.address(own, 0, head_node(), 0);
        q.put32(16, 95);
        query_in_engine(q.msg());
    }
    delay_ms(300);
    s.other_query_screen = active_screen();
    close_dialogs();
    {
        UiMessageBuf<20> q(0x1D53);
        const u8 own = board_local_platform();
        q.address(own, 0, head_node(), 0);
        q.put32(12, 94);
        q.put32(16, 0);
        query_in_engine(q.msg());
    }
    delay_ms(300);
    s.result_screen = active_screen();
    close_dialogs();

    // Dialog 286 straight over the home screen: its soft key 1 would close its parent, the home
    // screen, which stays; a refresh afterwards rebuilds the screens from it.
    open_dialog(286);
    s.screen_286_on_home = active_screen();
    tap("13", 50, 300);
    s.home_children_after_286 = in_task(TASK_UIMMI_ENGINE, [] {
        u32 n = 0;
        for (PwWindow *c = scr_root_window()->first_child; c != nullptr; c = c->next_sibling) {
            n += c == scr_base_window() ? 1 : 0;
        }
        return n;
    });
    in_task(TASK_UIMMI_ENGINE, [] { ui_post_refresh_once(); });
    delay_ms(300);
    s.base_after_286 = in_task(TASK_UIMMI_ENGINE, [] { return scr_screen_id(scr_base_window()); });
    s.active_after_286 = active_screen();
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }

    // The level dialog, from a level the radio side reports (the board's knob has reported its
    // own at the start).
    report_level(80);
    s.level_stored_at_start = level();
    s.levels_count = 0;
    level_key(28);
    s.level_screen = active_screen();
    s.level_after_up = level();
    s.nv_after_up = nv_level();
    level_key(28);
    s.level_after_second = level();
    s.nv_after_second = nv_level();
    delay_ms(61'000);
    s.nv_after_minute = nv_level();
    close_dialogs();
    report_level(33);
    for (int i = 0; i < 3; ++i) {
        level_key(29);
    }
    s.level_after_downs = level();
    s.nv_after_downs = nv_level();
    delay_ms(61'000);
    s.nv_after_downs_minute = nv_level();
    close_dialogs();

    // Dialog 214's step.
    open_dialog(214);
    s.step_screen = active_screen();
    s.step_mark = s.sent_count;
    s.step_first_press_ms = now_ms();
    tap("15", 50, 50);
    tap("15", 50, 50);
    s.step_sent_early = count_sent(s.step_mark, SCR_MSG_CHANNEL_REQUEST, 2);
    delay_ms(600);
    s.forward_mark = s.sent_count;
    tap("16", 50, 650);
    s.confirm_mark = s.sent_count;
    tap("14", 50, 300);
    // A step not yet confirmed: 0x1CE9 rebuilds the text with text 399.
    tap("16", 50, 650);
    s.text_after_1ce9_ok = in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<52> m(0x1CE9);
        const u8 own = board_local_platform();
        m.address(own, 0, own, 0);
        scr_forward_to_active(m.msg());
        UiDialogRecord *r = scr_dialog_of(scr_focus_window_get());
        char want[SCR_DIALOG_LINE_BYTES] = {};
        scr_get_text(399, want, sizeof want);
        return r != nullptr && want[0] != '\0' && std::strcmp(r->lines[2], want) == 0 ? 1u : 0u;
    });
    // 0x1CE6 kind 13 (the head's new selection) rebuilds the lines: the head's selection word
    // (42 here) printed below the title.
    s.selection_1ce6_taken = in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<16> m(0x1CE6);
        const u8 own = board_local_platform();
        m.address(own, 0, own, 0);
        m.put32(12, 13);
        ui_hs_set_selected_group(ui_current_head(), 42);
        std::strcpy(scr_dialog_of(scr_focus_window_get())->lines[1], "stale");
        scr_forward_to_active(m.msg());
        UiDialogRecord *r = scr_dialog_of(scr_focus_window_get());
        char want[SCR_DIALOG_LINE_BYTES] = {};
        ui_format_text_385(want, sizeof want, 42);
        return r != nullptr && want[0] != '\0' && std::strcmp(r->lines[1], want) == 0 ? 1u : 0u;
    });
    close_dialogs();

    // Dialog 190's soft key 2.
    open_dialog(190);
    s.answer_mark = s.sent_count;
    tap("14", 50, 300);
    close_dialogs();

    // Dialog 220 asks for the selection's request 13; 0x1C1D with byte 0 opens screen 203 above.
    s.request_mark = s.sent_count;
    open_dialog(220);
    s.screen_220 = active_screen();
    in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<16> m(0x1C1D);
        const u8 own = board_local_platform();
        m.address(own, 0, own, 0);
        scr_forward_to_active(m.msg());
    });
    delay_ms(300);
    s.after_1c1d = active_screen();
    close_dialogs();

    // Dialog 286's soft key 1 closes its parent (no screen 288 is open).
    open_dialog(190);
    open_dialog(286);
    s.screen_286 = active_screen();
    tap("13", 50, 300);
    s.after_286 = active_screen();
    close_dialogs();

    // Dialog 49 for a slot that is not designated: text 274, timed 10 s in style 15, soft key 2.
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &sh = shared();
        PwWindow *w = scr_dialog_open(scr_active_window(), 49, nullptr, 0x55);
        UiDialogRecord *r = scr_dialog_of(w);
        if (r == nullptr) return;
        sh.d49_screen = r->head.screen_id;
        sh.d49_style = r->style;
        sh.d49_mode = r->close_mode;
        sh.d49_duration = r->duration_ms;
        sh.d49_right_labelled = r->head.right_key_label.bytes[1] != '\0' ? 1 : 0;
        std::strcpy(sh.d49_text, r->lines[0]);
        scr_get_text(274, sh.d49_want, sizeof sh.d49_want);
        scr_window_destroy(w);
    });
    delay_ms(200);

    // Dialog 144 with its record's two texts.
    static u8 record144[124] = {};
    std::strcpy(reinterpret_cast<char *>(record144), "Battery low");
    std::strcpy(reinterpret_cast<char *>(record144) + 61, "Charge soon");
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &sh = shared();
        PwWindow *w = scr_dialog_open(scr_active_window(), 144, record144, board_local_platform());
        UiDialogRecord *r = scr_dialog_of(w);
        if (r == nullptr) return;
        sh.d144_style = r->style;
        sh.d144_status_bar = r->shows_status_bar;
        sh.d144_font = r->font;
        std::strcpy(sh.d144_lines[0], r->lines[0]);
        std::strcpy(sh.d144_lines[1], r->lines[1]);
        scr_window_destroy(w);
    });
    delay_ms(200);

    // Dialog 218 without a reported record: texts 860 and 703; its timer asks again and keeps it.
    s.info_mark = s.sent_count;
    open_dialog(218);
    s.info_screen = active_screen();
    in_task(TASK_UIMMI_ENGINE, [] {
        UiDialogRecord *r = scr_dialog_of(scr_focus_window_get());
        if (r == nullptr) return;
        std::strcpy(shared().info_lines[0], r->lines[0]);
        std::strcpy(shared().info_lines[1], r->lines[1]);
    });
    s.info_queries_at_open = count_sent(s.info_mark, 0x1CE5, 28);
    delay_ms(1'300);
    s.info_screen_after_timer = active_screen();
    s.info_queries_after_timer = count_sent(s.info_mark, 0x1CE5, 28);
    close_dialogs();

    // Dialog 289 with the date and time lines of its request; closing it answers 0x1D18 {1}.
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_show_dialog_timed(289, 0, 0, "Date 2026-12-15", "Time 01:45", "Zone UTC");
    });
    delay_ms(300);
    s.d289_mark = s.sent_count;
    in_task(TASK_UIMMI_ENGINE, [] {
        UiDialogRecord *r = scr_dialog_of(scr_focus_window_get());
        if (r == nullptr) return;
        shared().d289_screen = r->head.screen_id;
        shared().d289_mode = r->close_mode;
        for (u32 i = 0; i < 3; ++i) std::strcpy(shared().d289_lines[i], r->lines[i]);
    });
    close_dialogs();
    contents_scenario(s);
    return 0;
}

TEST(DialogActionsBoot, LevelDialogChannelStepAndAnswers) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();

    // One step up from the reported level, written at once; the second change is held and
    // written when the minute is over; the changes right after that write are held again, and
    // the last of them (the minimum) is on flash a minute later.
    EXPECT_EQ(s.level_screen, 78u);
    EXPECT_EQ(s.level_after_up, s.level_stored_at_start + 20);
    EXPECT_EQ(s.nv_after_up, s.level_after_up);
    EXPECT_EQ(s.level_after_second, s.level_stored_at_start + 40);
    EXPECT_EQ(s.nv_after_second, s.level_after_up);
    EXPECT_EQ(s.nv_after_minute, s.level_after_second);
    EXPECT_EQ(s.level_after_downs, 0) << "33, 13, then the minimum 0 (within 20 of it)";
    EXPECT_EQ(s.nv_after_downs, s.level_after_second);
    EXPECT_EQ(s.nv_after_downs_minute, 0);
    EXPECT_EQ(std::vector<u8>(s.levels_sent, s.levels_sent + s.levels_count),
              (std::vector<u8>{100, 120, 13, 0}))
        << "each step sends the level; the last key at the minimum sends nothing";

    // The step: one request 2 about 500 ms after the first press, none before.
    EXPECT_EQ(s.step_screen, 214u);
    EXPECT_EQ(s.step_sent_early, 0u);
    EXPECT_EQ(count_sent(s.step_mark, SCR_MSG_CHANNEL_REQUEST, 2), 1u);
    for (u32 i = s.step_mark; i < s.forward_mark; ++i) {
        if (s.sent[i].id == SCR_MSG_CHANNEL_REQUEST) {
            const u64 after = s.sent[i].at_ms - s.step_first_press_ms;
            EXPECT_GE(after, 500u);
            EXPECT_LE(after, 560u);
        }
    }
    EXPECT_EQ(count_sent(s.forward_mark, SCR_MSG_CHANNEL_REQUEST, 3, s.confirm_mark), 1u);
    EXPECT_EQ(count_sent(s.confirm_mark, SCR_MSG_CHANNEL_REQUEST, 0), 1u);

    EXPECT_EQ(count_sent(s.answer_mark, 0x1CBE, 7), 1u);

    EXPECT_EQ(s.text_after_1ce9_ok, 1u);
    EXPECT_EQ(s.selection_1ce6_taken, 1u);
    EXPECT_EQ(s.screen_220, 220u);
    u32 requests13 = 0;
    for (u32 i = s.request_mark; i < s.sent_count; ++i) {
        requests13 += s.sent[i].id == SCR_MSG_REQUEST && s.sent[i].word12 == 0 && s.sent[i].word16 == 13 ? 1 : 0;
    }
    EXPECT_EQ(requests13, 1u);
    EXPECT_EQ(s.after_1c1d, 203u);
    EXPECT_EQ(s.screen_286, 286u);
    EXPECT_EQ(s.after_286, u32{SCR_SCREEN_HOME});

    EXPECT_EQ(s.d49_screen, 49u);
    EXPECT_EQ(s.d49_style, 15u);
    EXPECT_EQ(s.d49_mode, 1u);
    EXPECT_EQ(s.d49_duration, 10'000u);
    EXPECT_EQ(s.d49_right_labelled, 1u);
    EXPECT_STREQ(s.d49_want, "Allow access?");
    EXPECT_STREQ(s.d49_text, s.d49_want);
    EXPECT_EQ(s.d144_style, 14u);
    EXPECT_EQ(s.d144_status_bar, 1u);
    EXPECT_EQ(s.d144_font, 16u);
    EXPECT_STREQ(s.d144_lines[0], "Battery low");
    EXPECT_STREQ(s.d144_lines[1], "Charge soon");

    EXPECT_EQ(s.info_screen, 218u);
    EXPECT_STREQ(s.info_lines[0], "Site information");
    EXPECT_STREQ(s.info_lines[1], "No information");
    EXPECT_EQ(s.info_queries_at_open, 1u);
    EXPECT_EQ(s.info_screen_after_timer, 218u);
    EXPECT_EQ(s.info_queries_after_timer, 2u);

    EXPECT_EQ(s.d289_screen, 289u);
    EXPECT_EQ(s.d289_mode, 3u);
    EXPECT_STREQ(s.d289_lines[0], "Date 2026-12-15");
    EXPECT_STREQ(s.d289_lines[1], "Time 01:45");
    EXPECT_STREQ(s.d289_lines[2], "Zone UTC");
    EXPECT_EQ(count_sent(s.d289_mark, 0x1D18, 1), 1u);

    // Dialog 145: the request's question above the status bar; one accept, no reject after it.
    EXPECT_EQ(s.d145.screen, 145u);
    EXPECT_STREQ(s.d145.lines[0], "Accept request?");
    EXPECT_EQ(count_answers(s.d145_mark, 1), 1u);
    EXPECT_EQ(count_answers(s.d145_mark, 2, s.d145_after_close), 0u) << "answered before it closed";
    EXPECT_EQ(count_sent(s.d145_mark, 0x1C16, (77u << 16) | 0xFF00u, s.d145_after_key), 1u)
        << "the request's number at 12, 255 at 14";
    EXPECT_EQ(count_answers(s.d145_closed_mark, 2), 1u) << "closed unanswered: the reject";

    EXPECT_EQ(s.d198.screen, 198u);
    EXPECT_STREQ(s.d198.lines[0], "Emergency");
    EXPECT_EQ(s.d198.mode, 3u) << "no repeat count is configured";
    EXPECT_EQ(s.d198_timer_running, 1u);
    EXPECT_EQ(s.d198_timer_after_close, 0u);

    EXPECT_EQ(s.d204.screen, 204u);
    EXPECT_EQ(std::strncmp(s.d204.lines[0], "Select", 6), 0) << s.d204.lines[0];
    u32 requests16 = 0;
    for (u32 i = s.d204_mark; i < s.sent_count; ++i) {
        requests16 += s.sent[i].id == SCR_MSG_REQUEST && s.sent[i].word16 == 16 ? 1 : 0;
    }
    EXPECT_EQ(requests16, 1u);

    EXPECT_EQ(s.d207.screen, 207u);
    EXPECT_EQ(s.d207.style, 15u);
    EXPECT_EQ(std::strncmp(s.d207.lines[0], "Number ", 7), 0) << s.d207.lines[0];

    EXPECT_NE(s.d215_active, 215u) << "the refresh closes it";
    EXPECT_EQ(count_sent(s.d215_mark, SCR_MSG_CHANNEL_REQUEST, 1), 0u);

    EXPECT_EQ(count_sent(s.d81_mark, 0x1C7C, 4), 1u);
    EXPECT_EQ(s.d81.style, 15u);
    EXPECT_STREQ(s.d81.lines[0], "417");
    EXPECT_EQ(count_sent(s.d296_mark, 0x1C7C, 5), 1u);
    EXPECT_STREQ(s.d296.lines[0], "Name Unit A");

    EXPECT_EQ(s.d71.screen, 71u);
    EXPECT_EQ(std::strncmp(s.d71.lines[0], "Change", 6), 0) << s.d71.lines[0];
    EXPECT_EQ(count_sent(s.d71_mark, 0x1C64, 1) + count_sent(s.d71_mark, 0x1C64, 0), 1u);

    EXPECT_EQ(s.d211.screen, 211u);
    EXPECT_STREQ(s.d211.lines[0], "Line state");
    EXPECT_STREQ(s.d211.lines[2], "Line end");

    // No request is active: the unit reads 0 under the unit format.
    EXPECT_STREQ(s.d271.lines[0], "Request 0");
    EXPECT_EQ(s.d269.screen, 269u);
    EXPECT_STREQ(s.d269.lines[1], "");
    EXPECT_EQ(s.d269_notice, 446u);

    EXPECT_EQ(s.query_screen, 398u);
    EXPECT_EQ(s.answer52_count, 1u);
    EXPECT_EQ(s.answer52_u16, 0x0102u);
    EXPECT_EQ(s.answer52_word16, 94u);
    EXPECT_EQ(s.answer52_byte20, 7u);
    EXPECT_EQ(s.answer52_word24, 0x11223344u);
    EXPECT_EQ(s.answer52_sub, 4u);
    EXPECT_EQ(s.other_query_screen, 203u);
    EXPECT_EQ(s.result_screen, 399u);

    EXPECT_EQ(s.screen_286_on_home, 286u);
    EXPECT_EQ(s.home_children_after_286, 1u) << "the home screen is still on the display";
    EXPECT_EQ(s.base_after_286, SCR_SCREEN_HOME);
    EXPECT_EQ(s.active_after_286, SCR_SCREEN_HOME);
}

}  // namespace
