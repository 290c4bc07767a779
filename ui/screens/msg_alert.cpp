// ui/screens/msg_alert.cpp
#include "ui/screens/msg_alert.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "BaseLibrary/text_strings.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_remote.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/screens/msg_compose.h"
#include "ui/screens/scr_clock_text.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_softkey_bar.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/status_ind.h"

namespace {

constexpr u32 FONT = 2;
constexpr u32 LABEL_CLOSE = 1;
constexpr u32 LABEL_MENU = 20;
constexpr u32 LABEL_OK = 4;
constexpr u32 TEXT_FROM = 1002, TEXT_FROM_SHORT = 877;
constexpr u32 TEXT_TO = 935;
constexpr u32 TEXT_SENT_AT = 1001, TEXT_SENT_AT_SHORT = 984, TEXT_KIND3_AT = 983;
constexpr u32 TEXT_NO_NAME = 137, TEXT_NO_NAME_KIND1 = 87, TEXT_GROUP = 412;
constexpr u32 NOTICE_MS = 2100;
constexpr u32 EVENT_TONE_1 = 79, EVENT_TONE_2 = 78;

struct State {
    u8 pending;
    u8 unread;
};
State g;

const PwColour *colour_of(u32 role) { return role == 1 ? &uisvc_ink : &uisvc_paper; }

s16 left_margin(const PwWindow *w) { return uisvc_layout_metric(w).left_margin; }

PopupTextView *view_of(const PwWindow *w) {
    UiScreenHead *h = w != nullptr ? scr_head(w) : nullptr;
    return h != nullptr && h->screen_kind == MSG_POPUP_KIND && h->screen_id == 0
               ? reinterpret_cast<PopupTextView *>(h)
               : nullptr;
}

s32 popup_event(PwEvent *e);
void popup_paint(PwGC *gc);
s32 view_event(PwEvent *e);
void view_paint(PwGC *gc);

void read_party(const TaskMessage *m, u32 at, PartyName *p) {
    namespace L = uimsg_1d5c;
    constexpr u32 ID_AT = L::SOURCE - L::NAME_LENGTH;              // 100
    constexpr u32 ID_TEXT_LENGTH_AT = L::SOURCE_TEXT_LENGTH - L::NAME_LENGTH;  // 104
    constexpr u32 ID_TEXT_AT = L::SOURCE_TEXT - L::NAME_LENGTH;   // 105
    p->alias_valid = static_cast<u8>(uimsg_u8(m, at) != 0 ? 1 : 0);
    uimsg_text(m, at + 1, L::NAME_ROOM, p->alias, sizeof p->alias);
    p->id = uimsg_u32(m, at + ID_AT);
    p->id_text_valid = static_cast<u8>(uimsg_u8(m, at + ID_TEXT_LENGTH_AT) != 0 ? 1 : 0);
    uimsg_text(m, at + ID_TEXT_AT, L::ID_TEXT_ROOM, p->id_text, sizeof p->id_text);
}

// The name of a party: its alias, its id text, else the fallback text.
void party_text(const PartyName &p, u32 fallback, char *out, u32 size) {
    if (p.alias_valid != 0) {
        str_utf8_lcpy(out, p.alias, size);
    } else if (p.id_text_valid != 0) {
        str_utf8_lcpy(out, p.id_text, size);
    } else if (fallback == 0) {
        out[0] = '\0';
    } else {
        scr_get_text(static_cast<u16>(fallback), out, size);
    }
}

u32 no_name_text(void) {
    return ui_param_radio_kind_not_1() != 0 ? TEXT_NO_NAME : TEXT_NO_NAME_KIND1;
}

u32 width_of(const PwWindow *w, const char *s) { return uisvc_text_width_by_id(w, FONT, s); }

// Appends a newline and the line when both fit in size bytes with the terminator.
bool append_line(char *out, u32 size, const char *line) {
    const u32 used = static_cast<u32>(std::strlen(out));
    const u32 n = static_cast<u32>(std::strlen(line));
    if (used + 1 + n + 1 > size) {
        return false;
    }
    out[used] = '\n';
    std::memcpy(out + used + 1, line, n + 1);
    return true;
}

// "<label> <name>" with the text label_id, or short_id when the line is wider than room.
void labelled(const PwWindow *w, u32 label_id, u32 short_id, const char *name, s32 room,
              char *line, u32 size) {
    char label[64] = {};
    scr_get_text(static_cast<u16>(label_id), label, sizeof label);
    str_printf(line, size, "%s %s", label, name);
    if (short_id != 0 && static_cast<s32>(width_of(w, line)) > room) {
        scr_get_text(static_cast<u16>(short_id), label, sizeof label);
        str_printf(line, size, "%s %s", label, name);
    }
}

void view_lines(PwWindow *window, MessagePopup *r) {
    PwWindow *view = r->view;
    if (view == nullptr) {
        evlog_record(MSG_ALERT_EVLOG_NO_VIEW, SYS_HERE(), r->head.screen_id, 0);
        return;
    }
    PopupTextView *v = view_of(view);
    if (v == nullptr) {
        evlog_record(MSG_ALERT_EVLOG_NO_VIEW_RECORD, SYS_HERE(), r->head.screen_id, 0);
        return;
    }
    std::memset(v->lines, 0, sizeof v->lines);
    u32 n = 0;
    for (u32 i = r->first; i < r->count && n < MSG_POPUP_VIEW_LINES; ++i, ++n) {
        str_utf8_lcpy(v->lines[n], r->lines != nullptr ? r->lines[i] : "", sizeof v->lines[n]);
    }
    v->count = static_cast<u8>(n);
    v->align = r->align;
    scr_window_redraw(window);
}

u8 visible_rows(const MessagePopup *r) {
    const PopupTextView *v = view_of(r->view);
    return v != nullptr && v->rows != 0 ? v->rows : 1;
}

void accept_tone() { ui_post_event_code5(); }
void error_tone() { ui_post_event_code6(); }

// A key or message query: whether the callback took it.
bool handled(PwWindow *w, u32 query) { return popup_request(w, query); }

void scroll(PwWindow *w, MessagePopup *r, bool up) {
    if (up) {
        if (r->first == 0) {
            error_tone();
            return;
        }
        --r->first;
    } else {
        if (r->first + visible_rows(r) >= r->count) {
            error_tone();
            return;
        }
        ++r->first;
    }
    accept_tone();
    view_lines(w, r);
}

void popup_key(PwWindow *w, MessagePopup *r, u32 code) {
    switch (code) {
    case 13:
        if (!handled(w, 0)) error_tone();
        return;
    case 14:
        if (!handled(w, 1)) error_tone();
        return;
    case 15:
        if (!handled(w, 2)) scroll(w, r, true);
        return;
    case 16:
        if (!handled(w, 3)) scroll(w, r, false);
        return;
    default: error_tone(); return;
    }
}

s32 popup_event(PwEvent *e) {
    PwWindow *w = e->window;
    MessagePopup *r = popup_of(w);
    if (r == nullptr) {
        if (e->type == PW_EV_UNLINKED) {
            scr_window_free(w);
            return 1;
        }
        return 0;
    }
    switch (e->type) {
    case PW_EV_KEY: {
        const u32 code = key_word_code(e->value);
        if ((code >= 17 && code <= 22) || code == 25) {
            return 0;
        }
        if (code == 23) {
            u8 out = 0;
            const u32 answer = r->callback != nullptr ? r->callback(w, 4, &out) : 0;
            if (answer == 1) accept_tone();
            if (answer == 2) error_tone();
            if (out != 0 && out != 0xFF) scr_close_levels(w, out);
            return answer != 5 ? 1 : 0;
        }
        popup_key(w, r, code);
        return 1;
    }
    case PW_EV_USER:
        if (e->value == 1) {
            pw_window_destroy(w);
        }
        return 1;
    case PW_EV_FOCUS_IN:
        scr_hide_top_bars();
        scr_softkey_bar_show();
        return 1;
    case PW_EV_UNLINKED: {
        if (r->callback != nullptr) {
            u8 out = 0;
            r->callback(w, 5, &out);
        }
        if (r->timer != nullptr) {
            tmr_delete(&r->timer);
        }
        mem_free(r->lines);
        r->lines = nullptr;
        scr_window_free(w);
        return 1;
    }
    case PW_EV_MESSAGE: {
        const auto *m = reinterpret_cast<const TaskMessage *>(e->message);
        if (m == nullptr) {
            return 0;
        }
        switch (m->id) {
        case MSG_POPUP_TIMEOUT: popup_request(w, 6); return 1;
        case 0x8024: scr_dialog_from_request(m, w, 0); return 1;
        case 0x8004: return 1;
        default: return 0;
        }
    }
    case PW_EV_DESTROY:
        r->head.background_colour = scr_pen_role(0, uisvc_layout_entry(19));
        r->head.foreground_colour = scr_pen_role(1, uisvc_layout_entry(20));
        return 1;
    default: return 1;
    }
}

void popup_paint(PwGC *gc) {
    PwWindow *w = gc != nullptr ? gc->window : nullptr;
    MessagePopup *r = popup_of(w);
    if (r == nullptr) {
        return;
    }
    if (r->callback != nullptr) {
        u8 out = 0;
        if (r->callback(w, 7, &out) != 0) {
            return;
        }
    }
    gc->pen = colour_of(r->head.background_colour);
    scr_clear_window(gc);
    if (PopupTextView *v = view_of(r->view); v != nullptr) {
        v->align = r->align;
        scr_window_redraw(r->view);
    }
    scr_softkey_bar_set(&r->head.left_key_label, &r->head.right_key_label,
                        static_cast<u8>(r->first > 0 ? 1 : 0),
                        static_cast<u8>(r->first + visible_rows(r) < r->count ? 1 : 0),
                        SCR_SOFTKEY_NO_OVERRIDE, 0);
    if (ui_remote_screen_begun_get() != 0) {
        popup_mirror_lines(w);
    }
}

s32 view_event(PwEvent *e) {
    if (e->type == PW_EV_UNLINKED) {
        scr_window_free(e->window);
        return 1;
    }
    return 0;
}

void view_paint(PwGC *gc) {
    PwWindow *w = gc != nullptr ? gc->window : nullptr;
    PopupTextView *v = view_of(w);
    if (v == nullptr) {
        return;
    }
    gc->pen = colour_of(v->head.background_colour);
    scr_clear_window(gc);
    u32 n = v->rows < v->count ? v->rows : v->count;
    if (n > MSG_POPUP_VIEW_LINES) {
        n = MSG_POPUP_VIEW_LINES;
    }
    if (n == 0) {
        return;
    }
    s16 tops[MSG_POPUP_VIEW_LINES] = {};
    if (scr_row_positions(w, n, 1, 0, uisvc_font_height(w, FONT), tops) == 0) {
        return;
    }
    gc->pen = colour_of(v->head.foreground_colour);
    uisvc_gc_set_font(gc, FONT);
    const s16 ascent = uisvc_font_ascent(w, FONT);
    for (u32 i = 0; i < n; ++i) {
        s32 x = left_margin(w);
        if (v->align == 1) {
            const s32 tw = static_cast<s32>(width_of(w, v->lines[i]));
            x = tw < w->width ? (w->width - tw) / 2 : 0;
        }
        scr_draw_text(gc, static_cast<s16>(x), static_cast<s16>(tops[i] + ascent), v->lines[i]);
    }
}

}  // namespace

// ---- The pending alert -------------------------------------------------------------------------

void alert_set_pending(u8 value) { g.pending = value; }
void alert_clear_pending(void) { g.pending = 0; }
u8 alert_pending_get(void) { return g.pending; }

bool alert_can_show_now(void) {
    const u32 state = ui_radio_state_get();
    return uisvc_feature_enabled(MSG_FEATURE_MESSAGING) != 0 &&
           scr_active_screen_id() == SCR_SCREEN_HOME && state != 1 && state != 2 && state != 4;
}

void alert_retry_pending(void) {
    if (g.pending != 0 && alert_can_show_now()) {
        msg_user_request(0, 5, 0);
        g.pending = 0;
    }
}

// ---- The alert record --------------------------------------------------------------------------

void alert_from_message(const TaskMessage *m, MessageAlert *a) {
    namespace L = uimsg_1d5c;
    std::memset(a, 0, sizeof *a);
    a->kind = uimsg_u32(m, L::KIND);
    a->sub_kind = uimsg_u32(m, L::DEST_TYPE);
    u32 len = uimsg_u16(m, L::TEXT_LENGTH);
    if (len > MSG_ALERT_TEXT_MAX) {
        evlog_record(MSG_ALERT_EVLOG_TEXT_CUT, SYS_HERE(), len, 0);
        len = MSG_ALERT_TEXT_MAX;
    }
    a->text_len = static_cast<u16>(uimsg_text(m, L::TEXT, len, a->text, sizeof a->text));
    read_party(m, L::NAME_LENGTH, &a->from);
    read_party(m, L::GROUP_NAME_LENGTH, &a->to);
    a->time = UiTimeOfDay{uimsg_u8(m, L::TIME), uimsg_u8(m, L::TIME + 1), uimsg_u8(m, L::TIME + 2)};
    a->date.day = uimsg_u8(m, L::DATE);
    a->date.month = uimsg_u8(m, L::DATE + 1);
    a->date.year = static_cast<u16>(2000u + uimsg_u8(m, L::DATE + 2));
    a->date.weekday = uimsg_u8(m, L::DATE + 4) % 7u;
    a->time_valid = uimsg_u8(m, L::TIME_SET);
    a->no_resend = uimsg_u8(m, L::RESULT_RECEIVED);
    a->reply_group = uimsg_u16(m, L::CHANNEL);
    a->own_word = uimsg_u16(m, L::NETWORK_SETTING);
    a->further_word = uimsg_u16(m, L::GROUP);
    a->message_id = uimsg_u16(m, L::MESSAGE_ID);
}

void alert_popup_text(const PwWindow *w, const MessageAlert *a, char *out, u32 size) {
    out[0] = '\0';
    if (size > MSG_POPUP_BODY_MAX + 1) {
        size = MSG_POPUP_BODY_MAX + 1;
    }
    str_utf8_lcpy(out, a->text, size);
    const s32 room = w->width - 2 * left_margin(w);
    char name[100] = {};
    char line[200] = {};
    if (a->kind <= 2) {
        party_text(a->from, no_name_text(), name, sizeof name);
        labelled(w, TEXT_FROM, TEXT_FROM_SHORT, name, room, line, sizeof line);
        append_line(out, size, line);
    }
    if ((a->kind <= 2 && a->sub_kind == 2) || a->kind == 3) {
        const u32 fallback = a->sub_kind == 2 ? 0 : a->sub_kind == 3 ? TEXT_GROUP : no_name_text();
        party_text(a->to, fallback, name, sizeof name);
        labelled(w, TEXT_TO, 0, name, room, line, sizeof line);
        append_line(out, size, line);
    }
    if (a->time_valid != 0) {
        char time[32] = {};
        scr_time_text(&a->date, &a->time, time, sizeof time, 1);
        labelled(w, a->kind == 3 ? TEXT_KIND3_AT : TEXT_SENT_AT,
                 a->kind == 3 ? TEXT_KIND3_AT : TEXT_SENT_AT_SHORT, time, room, line, sizeof line);
        if (scr_date_is_today(&a->date, &a->time) == 0) {
            char with_date[240] = {};
            char date[40] = {};
            scr_date_text(&a->date, &a->time, date, sizeof date);
            str_printf(with_date, sizeof with_date, "%s %s", line, date);
            if (append_line(out, size, with_date)) {
                return;
            }
        }
        append_line(out, size, line);
    }
}

MessageAlert *alert_of(PwWindow *window) {
    return window != nullptr ? static_cast<MessageAlert *>(scr_owned_buffer(window)) : nullptr;
}

PwWindow *alert_show(MessageAlert *alert) {
    if (alert == nullptr) {
        return nullptr;
    }
    PwWindow *w = popup_create(nullptr, MSG_POPUP_SCREEN, 0);
    if (w == nullptr) {
        mem_free(alert);
        return nullptr;
    }
    char text[MSG_POPUP_BODY_MAX + 1] = {};
    alert_popup_text(w, alert, text, sizeof text);
    scr_set_owned_buffer(w, alert);
    MessagePopup *r = popup_of(w);
    scr_softkey_label_fill(&r->head.right_key_label, LABEL_MENU);
    scr_softkey_label_fill(&r->head.left_key_label, LABEL_CLOSE);
    popup_set_text(w, text, 0, alert_popup_fn);
    if (alert->kind <= 2) {
        msg_user_request(0, 4, alert->message_id);
        msg_user_request(0, 3, alert->message_id);
    }
    ui_light_wake();
    return w;
}

u32 alert_popup_fn(PwWindow *window, u32 query, u8 *out) {
    MessageAlert *a = alert_of(window);
    switch (query) {
    case 0:
        *out = static_cast<u8>(a != nullptr && a->kind >= 2 ? 2 : 1);
        return 1;
    case 1: return msg_menu_open(window) != nullptr ? 1 : 2;
    case 5: alert_clear_pending(); return 0;
    default: return 0;
    }
}

void alert_on_message(const TaskMessage *m) {
    namespace L = uimsg_1d5c;
    const u32 kind = uimsg_u32(m, L::KIND);
    if (kind <= 1) {
        if (uimsg_u8(m, L::ALERT) != 0) {
            const u32 tone = uimsg_u32(m, L::DEST_TYPE);
            if (tone == 1) {
                UiPostEvent(1, EVENT_TONE_1, 0);
            } else if (tone == 2 || tone == 3) {
                UiPostEvent(1, EVENT_TONE_2, 0);
            }
        }
        if (uimsg_u8(m, L::NOTIFY_SETTING) == 0) {
            return;
        }
        g.pending = uimsg_u8(m, L::UNSEEN_COUNT);
        if (!alert_can_show_now()) {
            return;
        }
    }
    if (kind > 3) {
        return;
    }
    auto *a = static_cast<MessageAlert *>(mem_alloc(sizeof(MessageAlert)));
    if (a == nullptr) {
        return;
    }
    alert_from_message(m, a);
    if (kind <= 1) {
        alert_show(a);
    } else {
        msg_alert_menu_open(a);
    }
}

// ---- The popup ---------------------------------------------------------------------------------

MessagePopup *popup_of(PwWindow *window) {
    UiScreenHead *h = window != nullptr ? scr_head(window) : nullptr;
    return h != nullptr && h->screen_kind == MSG_POPUP_KIND && h->screen_id != 0 &&
                   window->event_proc == popup_event
               ? reinterpret_cast<MessagePopup *>(h)
               : nullptr;
}

PwWindow *popup_create(PwWindow *parent, u32 screen_id, u32 align) {
    if (parent == nullptr) {
        parent = scr_active_window();
        if (parent == nullptr) {
            return nullptr;
        }
    }
    UiScreenHead head{};
    head.screen_id = screen_id;
    head.screen_kind = MSG_POPUP_KIND;
    head.node = 3;
    head.argument = 0;
    head.background_colour = scr_pen_role(0, uisvc_layout_entry(19));
    head.foreground_colour = scr_pen_role(1, uisvc_layout_entry(20));
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    if (const ScreenTableEntry *row = scr_table_entry(screen_id); row != nullptr) {
        head.selection_value = row->selection_value;
        head.table_byte = row->flag;
    }
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                    sizeof(MessagePopup));
    if (w == nullptr) {
        return nullptr;
    }
    auto *r = reinterpret_cast<MessagePopup *>(scr_head(w));
    r->align = align;
    UiScreenHead vhead{};
    vhead.screen_kind = MSG_POPUP_KIND;
    vhead.background_colour = head.background_colour;
    vhead.foreground_colour = head.foreground_colour;
    r->view = scr_window_create(w, 0, 0, w->width,
                                static_cast<s16>(w->height - scr_softkey_bar_height(w)), &vhead,
                                sizeof(PopupTextView));
    if (PopupTextView *v = view_of(r->view); v != nullptr) {
        // Side space on, of width 0: the lines run to the window's edges.
        u32 rows = scr_rows_that_fit(r->view, FONT, 0, 0);
        v->rows = static_cast<u8>(rows > MSG_POPUP_VIEW_LINES ? MSG_POPUP_VIEW_LINES : rows);
        v->align = align;
        scr_install_handlers(r->view, view_paint, view_event);
    }
    w->focusable = 1;
    scr_install_handlers(w, popup_paint, popup_event);
    return w;
}

void popup_set_text(PwWindow *window, const char *text, u32 timeout_ms, MessagePopupFn callback) {
    MessagePopup *r = popup_of(window);
    if (r == nullptr) {
        return;
    }
    r->callback = callback;
    mem_free(r->lines);
    r->lines = static_cast<char(*)[SCR_WRAP_LINE_BYTES]>(
        mem_alloc(MSG_POPUP_LINES * SCR_WRAP_LINE_BYTES));
    r->count = 0;
    if (r->lines != nullptr) {
        std::memset(r->lines, 0, MSG_POPUP_LINES * SCR_WRAP_LINE_BYTES);
        const ScrWrapResult res =
            scr_text_wrap(window, text != nullptr ? text : "", FONT, FONT, nullptr, nullptr,
                          nullptr, window->width - left_margin(window), MSG_POPUP_LINES, r->lines);
        r->count = static_cast<u8>(res.lines > MSG_POPUP_LINES ? MSG_POPUP_LINES : res.lines);
    }
    r->first = 0;
    view_lines(window, r);
    scr_map_windows(window, r->view);
    scr_focus_window(window);
    if (timeout_ms != 0) {
        if (r->timer == nullptr) {
            r->timer = tmr_create_message(MSG_POPUP_TIMEOUT);
        }
        tmr_start(r->timer, timeout_ms);
    }
}

bool popup_request(PwWindow *window, u32 query) {
    MessagePopup *r = popup_of(window);
    if (r == nullptr || r->callback == nullptr) {
        return false;
    }
    u8 out = 0;
    const u32 answer = r->callback(window, query, &out);
    if (answer == 1) {
        accept_tone();
    } else if (answer == 2) {
        error_tone();
    }
    if (query <= 3 && out == 0) {
        scr_timeout_start(0);
    }
    if (out == 0xFF) {
        scr_window_redraw(window);
    } else if (out != 0) {
        scr_close_levels(window, out);
    }
    return answer != 0;
}

void popup_mirror_lines(PwWindow *window) {
    MessagePopup *r = popup_of(window);
    const PopupTextView *v = r != nullptr ? view_of(r->view) : nullptr;
    if (v == nullptr) {
        return;
    }
    ui_remote_send_screen(r->head.screen_id, r->head.screen_kind, v->lines[0], v->lines[1],
                          v->lines[2]);
}

// ---- Requests, status and notices ----------------------------------------------------------

void msg_user_request(u32 flag, u32 action, u16 message_id) {
    namespace L = uimsg_1d67;
    const u8 own = board_local_platform();
    TaskMessage *m = uimsg_heap_new(L::ID, L::BYTES, own, 0, own, 0);
    if (m == nullptr) {
        return;
    }
    u8 *b = reinterpret_cast<u8 *>(m);
    uimsg_put32(b + L::OPERATION, action);
    uimsg_put32(b + L::LIST, flag);
    uimsg_put16(b + L::MESSAGE_ID, message_id);
    msg_send(TASK_PERS, L::ID, m);
}

u8 msg_unread_flag(void) {
    return uisvc_feature_enabled(MSG_FEATURE_MESSAGING) != 0 ? g.unread : 0;
}

void msg_on_status(const TaskMessage *m) {
    namespace L = uimsg_1d7c;
    if (uimsg_u32(m, L::LIST) != 0) {
        return;
    }
    g.unread = static_cast<u8>(uimsg_u16(m, L::UNREAD) != 0 ? 1 : 0);
    scr_ind20_request_refresh();
    g.pending = uimsg_u8(m, L::UNREAD + 1);
}

void msg_on_notice(const TaskMessage *m) {
    namespace L = uimsg_1d68;
    switch (uimsg_u32(m, L::OPERATION)) {
    case 1: scr_dialog_request_custom(165, msg_notice_fn); return;
    case 2: scr_dialog_request_custom(995, msg_notice_fn); return;
    case 5:
        if (uimsg_u32(m, L::RESULT) == 0) {
            g.pending = 0;
        }
        return;
    default: return;
    }
}

u32 msg_notice_fn(PwWindow *dialog, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_CREATE: {
        scr_dialog_set_timed(dialog, 2, NOTICE_MS);
        if (ui_key_lock_blocks(13, 0) == 0) {
            scr_dialog_set_left_label(dialog, LABEL_OK);
        }
        UiDialogRecord *r = scr_dialog_of(dialog);
        if (r != nullptr && r->parameter != nullptr) {
            // The request's bytes from its compose flag on (scr_dialogs.h, dialog_req).
            const u8 *b = static_cast<const u8 *>(r->parameter) - dialog_req::COMPOSE;
            scr_dialog_set_text_id(dialog, be32_get(b + dialog_req::TEXT_ID), r->style);
        }
        return DLG_ACT_3;
    }
    case DLG_CODE_SOFTKEY1:
    case DLG_CODE_TIMER: {
        u32 depth = 0;
        if (scr_find_screen(419, &depth) != nullptr || scr_find_screen(420, &depth) != nullptr) {
            *io = static_cast<u8>(depth > 0xFE ? 0xFE : depth);
        } else if (scr_find_screen(MSG_POPUP_SCREEN, &depth) != nullptr) {
            *io = static_cast<u8>(depth + 1 > 0xFE ? 0xFE : depth + 1);
        } else {
            *io = 0xFF;
        }
        return code == DLG_CODE_SOFTKEY1 ? DLG_ACT_VALID : DLG_ACT_3;
    }
    default: return DLG_ACT_HANDLED;
    }
}

void msg_alert_reset_for_tests(void) { g = State{}; }
