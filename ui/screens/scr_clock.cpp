// ui/screens/scr_clock.cpp
#include "ui/screens/scr_clock.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "BaseLibrary/text_strings.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/message.h"
#include "runtime/timer.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_clock_bt.h"
#include "ui/engine/uisvc_clock.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/screens/scr_clock_text.h"
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_softkey_bar.h"
#include "ui/screens/scr_text.h"

namespace {

enum : u32 { MODE_DISPLAY = 0, MODE_TIME = 1, MODE_DATE = 2 };
enum : u32 { FIELD_HOUR = 0, FIELD_MINUTE = 1, FIELD_MARK = 2 };
enum : u32 { FIELD_DAY = 0, FIELD_MONTH = 1, FIELD_YEAR = 2 };
enum : u32 { KEY_LEFT = 13, KEY_RIGHT = 14, KEY_UP = 15, KEY_DOWN = 16, KEY_OK = 23 };

constexpr u32 LAYOUT_BACKGROUND = 26;
constexpr u32 LAYOUT_FOREGROUND = 27;
constexpr u32 LAYOUT_HIGHLIGHT = 28;
constexpr u32 LAYOUT_HIGHLIGHT_TEXT = 29;
constexpr u32 TITLE_FONT = 15;
constexpr u32 STATUS_FONT = 1;
constexpr u32 TITLE_SET_TIME = 161;
constexpr u32 TITLE_SET_DATE = 163;
constexpr u16 TEXT_RECEIVER_TIME = 626;
constexpr u32 DIALOG_SOURCE = 286;
enum : u32 {
    NOTICE_TIME_SET = 478, NOTICE_DATE_SET = 479, NOTICE_TIME_FAILED = 480,
    NOTICE_DATE_FAILED = 481, NOTICE_BAD_DAY = 912, NOTICE_BOTH_SET = 913,
};
constexpr MessageId MSG_REPEAT = 0x8004;
constexpr MessageId MSG_TIMEOUT = 0x8005;
constexpr MessageId MSG_DIALOG_REQUEST = 0x8024;

Timer *g_display_timer;

const PwColour *colour_of(u32 role) { return role == 1 ? &uisvc_ink : &uisvc_paper; }
u32 paper_of(u32 entry) { return scr_pen_role(0, uisvc_layout_entry(entry)); }
u32 ink_of(u32 entry) { return scr_pen_role(1, uisvc_layout_entry(entry)); }

// The clock's two fonts of the display geometry: digits (with colons and separators), and the
// AM/PM mark and weekday.
u32 digit_font(const PwWindow *w) { return uisvc_layout_insets(w).title_font; }
u32 text_font(const PwWindow *w) { return uisvc_layout_dialog_fonts(w).first; }

ClockView *view_of(PwWindow *w) {
    UiScreenHead *h = scr_head(w);
    return h != nullptr ? reinterpret_cast<ClockView *>(h) : nullptr;
}

void repaint(PwWindow *w) {
    ClockScreen *r = scr_clock_of(w);
    if (r == nullptr) {
        return;
    }
    r->head.repaint_pending = 1;
    if (UiScreenHead *vh = scr_head(r->view); vh != nullptr) {
        vh->repaint_pending = 1;
    }
    scr_request_redraw(w->display, nullptr);
}

void close(PwWindow *w) { scr_window_destroy(w); }

void accept_beep(PwWindow *w) {
    ui_post_event_code5();
    repaint(w);
}

u32 last_time_field(const ClockScreen *r) {
    return r->time.format == UI_HOUR_FORMAT_12 ? FIELD_MARK : FIELD_MINUTE;
}

void order_of(u32 setting, u32 order[3]) {
    order[0] = FIELD_DAY;
    order[1] = FIELD_MONTH;
    order[2] = FIELD_YEAR;
    if (setting == 1) {
        order[0] = FIELD_MONTH;
        order[1] = FIELD_DAY;
    } else if (setting != 0) {
        order[1] = FIELD_DAY;
        order[2] = FIELD_DAY;
    }
}

u32 position_of(const ClockScreen *r, u32 field) {
    for (u32 i = 0; i < 3; ++i) {
        if (r->order[i] == field) {
            return i;
        }
    }
    return 0;
}

}  // namespace

void scr_clock_step_time(ClockScreen *r, bool up) {
    UiDisplayTime &t = r->time;
    const bool twelve = t.format == UI_HOUR_FORMAT_12;
    switch (r->time_field) {
    case FIELD_HOUR:
        if (twelve) {
            t.hour = static_cast<u8>(up ? t.hour % 12 + 1 : (t.hour + 22) % 12 + 1);
        } else {
            t.hour = static_cast<u8>(up ? (t.hour + 1) % 24 : (t.hour + 23) % 24);
        }
        break;
    case FIELD_MINUTE: t.minute = static_cast<u8>(up ? (t.minute + 1) % 60 : (t.minute + 59) % 60); break;
    default: t.afternoon = t.afternoon != 0 ? 0 : 1; break;
    }
}

void scr_clock_step_date(ClockScreen *r, bool up) {
    UiDate &d = r->date;
    switch (r->date_field) {
    case FIELD_DAY: d.day = static_cast<u8>(up ? d.day % 31 + 1 : (d.day + 29) % 31 + 1); break;
    case FIELD_MONTH:
        d.month = static_cast<u8>(up ? d.month % 12 + 1 : (d.month + 10) % 12 + 1);
        break;
    default: {
        const s32 y = d.year;
        const s32 stepped = up ? (y - 1999) % 100 : (y - 1901) % 100;
        d.year = static_cast<u16>((stepped < 0 ? stepped + 100 : stepped) + 2000);
        break;
    }
    }
}

namespace {

void commit_time(PwWindow *w, ClockScreen *r) {
    const u8 clock_present = ui_hs_current_pair_a();
    if (clock_present != 0 && r->clock_unset != 0) {
        r->mode = MODE_DATE;
        r->date_field = r->order[0];
        accept_beep(w);
        return;
    }
    if (clock_present == 0) {
        ShowTimedNotice(NOTICE_TIME_FAILED);
        close(w);
        return;
    }
    ui_post_event_code5();
    uisvc_clock_send_set(uimsg_1d04::KIND_TIME, uisvc_time_from_display(r->time), r->date);
}

void commit_date(PwWindow *w, ClockScreen *r) {
    if (r->date.day > uisvc_days_in_month(r->date.month, r->date.year)) {
        ShowTimedNotice(NOTICE_BAD_DAY);
        ui_post_event_code6();
        return;
    }
    const u8 clock_present = ui_hs_current_pair_a();
    if (clock_present == 0) {
        ShowTimedNotice(r->clock_unset != 0 ? NOTICE_TIME_FAILED : NOTICE_DATE_FAILED);
        close(w);
        return;
    }
    ui_post_event_code5();
    uisvc_clock_send_set(r->clock_unset != 0 ? uimsg_1d04::KIND_BOTH : uimsg_1d04::KIND_DATE,
                         uisvc_time_from_display(r->time), r->date);
}

void key_time(PwWindow *w, ClockScreen *r, u32 code) {
    switch (code) {
    case KEY_UP:
    case KEY_DOWN:
        scr_clock_step_time(r, code == KEY_UP);
        accept_beep(w);
        return;
    case KEY_LEFT:
        scr_repeat_stop();
        if (r->time_field == FIELD_HOUR) {
            ui_post_event_code5();
            close(w);
            return;
        }
        --r->time_field;
        accept_beep(w);
        return;
    case KEY_RIGHT:
        scr_repeat_stop();
        if (r->time_field == last_time_field(r)) {
            commit_time(w, r);
            return;
        }
        ++r->time_field;
        accept_beep(w);
        return;
    default:
        scr_repeat_stop();
        ui_post_event_code6();
        return;
    }
}

void key_date(PwWindow *w, ClockScreen *r, u32 code) {
    const u32 at = position_of(r, r->date_field);
    switch (code) {
    case KEY_UP:
    case KEY_DOWN:
        scr_clock_step_date(r, code == KEY_UP);
        accept_beep(w);
        return;
    case KEY_LEFT:
        scr_repeat_stop();
        if (at == 0) {
            if (r->clock_unset == 0) {
                ui_post_event_code5();
                close(w);
                return;
            }
            r->mode = MODE_TIME;
        } else {
            r->date_field = r->order[at - 1];
        }
        accept_beep(w);
        return;
    case KEY_RIGHT:
        scr_repeat_stop();
        if (at < 2) {
            r->date_field = r->order[at + 1];
            accept_beep(w);
            return;
        }
        commit_date(w, r);
        return;
    default:
        scr_repeat_stop();
        ui_post_event_code6();
        return;
    }
}

void on_set_result(PwWindow *w, ClockScreen *r, u8 success) {
    if (r->mode == MODE_TIME) {
        ShowTimedNotice(success != 0 ? NOTICE_TIME_SET : NOTICE_TIME_FAILED);
        close(w);
    } else if (r->mode == MODE_DATE) {
        if (success == 0) {
            ShowTimedNotice(NOTICE_DATE_FAILED);
            close(w);
        } else if (r->clock_unset == 0) {
            ShowTimedNotice(NOTICE_DATE_SET);
            close(w);
        } else {
            ui_post_refresh_once();
            ShowTimedNotice(NOTICE_BOTH_SET);
        }
    }
}

void timer_expired_call(void) { scr_clock_timer_expired(); }

// Draws text at x on baseline y in font; returns its width.
s16 draw(PwGC *gc, u32 font, s16 x, s16 y, const char *text) {
    uisvc_gc_set_font(gc, font);
    scr_draw_text(gc, x, y, text);
    return static_cast<s16>(uisvc_text_width_by_id(gc->window, font, text));
}

s16 width(const PwWindow *w, u32 font, const char *text) {
    return static_cast<s16>(uisvc_text_width_by_id(w, font, text));
}

s16 centred(const PwWindow *w, s32 total) {
    const s32 x = (w->width - total) / 2;
    return static_cast<s16>(x < 0 ? 0 : x);
}

// The selected field on its highlight box, the others in the foreground colour.
void field(PwGC *gc, const ClockView *v, bool selected, u32 font, s16 x, s16 y, s16 ascent,
           const char *text) {
    const s16 w = width(gc->window, font, text);
    if (selected) {
        gc->pen = colour_of(v->highlight_colour);
        scr_fill_rect(gc, static_cast<s16>(x - 1), static_cast<s16>(y - ascent - 2),
                      static_cast<s16>(w + 2), static_cast<s16>(ascent + 4));
        gc->pen = colour_of(v->highlight_text_colour);
    } else {
        gc->pen = colour_of(v->head.foreground_colour);
    }
    draw(gc, font, x, y, text);
    gc->pen = colour_of(v->head.foreground_colour);
}

}  // namespace

ClockScreen *scr_clock_of(PwWindow *window) {
    UiScreenHead *h = scr_head(window);
    if (h == nullptr || h->screen_kind != SCR_CLOCK_KIND) {
        return nullptr;
    }
    return reinterpret_cast<ClockScreen *>(h);
}

PwWindow *scr_clock_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    u32 mode = MODE_DISPLAY;
    switch (screen_id) {
    case SCR_CLOCK_DISPLAY: mode = MODE_DISPLAY; break;
    case SCR_CLOCK_SET_TIME: mode = MODE_TIME; break;
    case SCR_CLOCK_SET_DATE: mode = MODE_DATE; break;
    default: return nullptr;
    }
    if (mode == MODE_DISPLAY && uisvc_clock_is_valid() == 0) {
        uisvc_clock_invalidate();
    }
    if (parent == nullptr) {
        parent = scr_active_window();
        if (parent == nullptr) {
            return nullptr;
        }
    }
    UiScreenHead head{};
    head.screen_id = screen_id;
    head.screen_kind = SCR_CLOCK_KIND;
    head.node = node;
    head.argument = arg;
    head.background_colour = paper_of(LAYOUT_BACKGROUND);
    head.foreground_colour = ink_of(LAYOUT_FOREGROUND);
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                    sizeof(ClockScreen));
    if (w == nullptr) {
        return nullptr;
    }
    w->focusable = 1;
    ClockScreen *r = scr_clock_of(w);
    r->mode = mode;
    r->clock_unset = uisvc_clock_is_valid() == 0 ? 1 : 0;
    r->time = uisvc_clock_display_time();
    if (mode == MODE_TIME) {
        r->time.second = 0;
    }
    r->time_field = FIELD_HOUR;
    r->date = uisvc_clock_date();
    order_of(uisvc_clock_date_order(), r->order);
    r->date_field = r->order[0];
    r->time_source = uisvc_clock_source();
    const s16 view_height = static_cast<s16>(w->height - scr_softkey_bar_height(w));
    scr_clock_view_create(w, 0, 0, w->width, view_height, &r->view);
    scr_install_handlers(w, scr_clock_paint, scr_clock_event);
    if (mode == MODE_DISPLAY) {
        if (g_display_timer == nullptr || tmr_is_valid(g_display_timer) == 0) {
            g_display_timer = tmr_create_callback(timer_expired_call);
        }
        tmr_start(g_display_timer, SCR_CLOCK_DISPLAY_MS);
    } else if (r->time_source != 0) {
        scr_show_dialog_timed(DIALOG_SOURCE, 0, 0, nullptr, nullptr, nullptr);
    }
    scr_map_windows(w, r->view);
    return w;
}

void scr_clock_open(void) {
    scr_open_local(nullptr,
                   ui_hs_current_alias_kind_above_1() != 0 ? SCR_CLOCK_ZONE_LIST : SCR_CLOCK_SET_TIME,
                   0);
}

void scr_clock_timer_expired(void) { msg_send_byte(TASK_UIMMI_ENGINE, SCR_CLOCK_MSG_TIMER, 0); }

void scr_clock_paint(PwGC *gc) {
    ClockScreen *r = gc != nullptr ? scr_clock_of(gc->window) : nullptr;
    if (r == nullptr) {
        return;
    }
    gc->pen = colour_of(r->head.background_colour);
    scr_clear_window(gc);
    u32 left = 1;
    u32 right = 0;
    u32 title = 0;
    u8 arrows = 1;
    switch (r->mode) {
    case MODE_DISPLAY: arrows = 0; break;
    case MODE_TIME:
        title = TITLE_SET_TIME;
        if (r->clock_unset != 0) {
            right = 59;
        } else {
            left = r->time_field == FIELD_HOUR ? 2 : 1;
            right = r->time_field == last_time_field(r) ? 21 : 59;
        }
        break;
    default:
        title = TITLE_SET_DATE;
        left = r->date_field == FIELD_DAY && r->clock_unset == 0 ? 2 : 1;
        right = r->date_field == FIELD_YEAR ? 21 : 59;
        break;
    }
    scr_softkey_label_fill(&r->head.left_key_label, left);
    scr_softkey_label_fill(&r->head.right_key_label, right);
    scr_softkey_bar_set(&r->head.left_key_label, &r->head.right_key_label, arrows, arrows,
                        r->head.background_colour, 0);
    if (ClockView *v = view_of(r->view); v != nullptr) {
        scr_clock_view_set(v, r->mode, r->time, r->time_field, r->date, r->date_field, r->order,
                           r->time_source, title);
    }
}

void scr_clock_key(PwWindow *window, u32 code) {
    ClockScreen *r = scr_clock_of(window);
    if (r == nullptr) {
        return;
    }
    if (code == KEY_OK) {
        ui_post_refresh_once();
        return;
    }
    if ((code >= 17 && code <= 22) || code == 25) {
        return;
    }
    switch (r->mode) {
    case MODE_DISPLAY:
        if (code == KEY_LEFT) {
            ui_post_event_code5();
            close(window);
        } else {
            ui_post_event_code6();
        }
        return;
    case MODE_TIME: key_time(window, r, code); return;
    default: key_date(window, r, code); return;
    }
}

s32 scr_clock_event(PwEvent *e) {
    if (e == nullptr) {
        return 0;
    }
    PwWindow *w = e->window;
    ClockScreen *r = scr_clock_of(w);
    if (r == nullptr) {
        if (e->type == PW_EV_UNLINKED) {
            scr_window_free(w);
            return 1;
        }
        return 0;
    }
    switch (e->type) {
    case PW_EV_KEY:
        scr_timeout_stop();
        e->value = key_word_code(e->value);
        scr_clock_key(w, e->value);
        return 1;
    case PW_EV_KEY_RELEASE:
        if (r->mode != MODE_DISPLAY && r->clock_unset == 0) {
            scr_timeout_start(0);
        }
        return 1;
    case PW_EV_USER:
        if (e->value == 1) {
            pw_window_destroy(w);
        }
        return 1;
    case PW_EV_FOCUS_IN:
        scr_hide_top_bars();
        scr_softkey_bar_show();
        return 1;
    case PW_EV_DESTROY:
        // The destroy notice reaches the parent before its view (the window library sends it down
        // the tree), so both records are alive: the colours are read from the layout again.
        r->head.background_colour = paper_of(LAYOUT_BACKGROUND);
        r->head.foreground_colour = ink_of(LAYOUT_FOREGROUND);
        return 1;
    case PW_EV_UNLINKED:
        if (g_display_timer != nullptr && tmr_is_valid(g_display_timer) != 0) {
            tmr_delete(&g_display_timer);
        }
        g_display_timer = nullptr;
        scr_window_free(w);
        return 1;
    case PW_EV_MESSAGE: {
        const auto *m = reinterpret_cast<const TaskMessage *>(e->message);
        if (m == nullptr) {
            return 0;
        }
        switch (m->id) {
        case uimsg_1d05::ID: on_set_result(w, r, uimsg_u8(m, uimsg_1d05::RESULT)); return 1;
        case MSG_REPEAT: scr_clock_key(w, scr_last_key_code()); return 1;
        case MSG_TIMEOUT: ui_post_refresh_once(); return 1;
        case MSG_DIALOG_REQUEST: scr_dialog_on_request(m, w); return 1;
        case UISVC_CLOCK_MSG_CHANGED:
            if (r->mode == MODE_DISPLAY) {
                r->time = uisvc_clock_display_time();
                r->date = uisvc_clock_date();
                r->time_source = uisvc_clock_source();
                repaint(w);
            }
            return 1;
        case SCR_CLOCK_MSG_TIMER:
            if (r->mode == MODE_DISPLAY) {
                close(w);
            }
            return 1;
        default: return 0;
        }
    }
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The view.

namespace {
// The view's colours: the parent's two and the layout's highlight entries.
void view_colours(PwWindow *v) {
    ClockView *r = view_of(v);
    if (r == nullptr) {
        return;
    }
    const UiScreenHead *ph = scr_head(v->parent);
    r->head.background_colour = ph != nullptr ? ph->background_colour : 0;
    r->head.foreground_colour = ph != nullptr ? ph->foreground_colour : 1;
    r->highlight_colour = ink_of(LAYOUT_HIGHLIGHT);
    r->highlight_text_colour = paper_of(LAYOUT_HIGHLIGHT_TEXT);
}
}  // namespace

PwWindow *scr_clock_view_create(PwWindow *parent, s16 x, s16 y, s16 w, s16 h, PwWindow **view) {
    const UiScreenHead *ph = scr_head(parent);
    UiScreenHead head{};
    head.screen_id = ph != nullptr ? ph->screen_id : 0;
    head.screen_kind = 0;
    PwWindow *v = scr_window_create(parent, x, y, w, h, &head, sizeof(ClockView));
    if (v != nullptr) {
        view_colours(v);
        scr_install_handlers(v, scr_clock_view_paint, scr_clock_view_event);
    }
    *view = v;
    return v;
}

void scr_clock_view_set(ClockView *v, u32 mode, const UiDisplayTime &time, u32 time_field,
                        const UiDate &date, u32 date_field, const u32 order[3], u32 time_source,
                        u32 title_id) {
    v->mode = mode;
    v->time = time;
    v->time_field = time_field;
    v->date = date;
    v->date_field = date_field;
    std::memcpy(v->order, order, sizeof v->order);
    str_printf(v->hour, sizeof v->hour,
               mode == MODE_DISPLAY && time.format == UI_HOUR_FORMAT_12 ? "%u" : "%02u",
               time.hour);
    str_printf(v->minute, sizeof v->minute, "%02u", time.minute);
    str_printf(v->second, sizeof v->second, "%02u", time.second);
    scr_ampm_text(&time, v->mark, sizeof v->mark);
    if (title_id != 0) {
        scr_get_title_text(static_cast<u16>(title_id), v->head.title, sizeof v->head.title);
    }
    v->status[0] = '\0';
    if (time_source == 2 && mode == MODE_DISPLAY) {
        char t[sizeof v->status];
        scr_get_text(TEXT_RECEIVER_TIME, t, sizeof t);
        str_printf(v->status, sizeof v->status, "%s ", t);
    }
    if (time_source != 0 || ui_hs_current_alias_present() != 0) {
        char alias[sizeof v->status];
        ui_hs_current_alias_text(alias, sizeof alias);
        const size_t used = std::strlen(v->status);
        str_utf8_lcpy(v->status + used, alias, static_cast<u32>(sizeof v->status - used));
    }
    scr_weekday_text(date.weekday, v->weekday, sizeof v->weekday);
    str_printf(v->day, sizeof v->day, "%02u", date.day);
    str_printf(v->month, sizeof v->month, "%02u", date.month);
    // The year field runs 2000..2099: its last two digits.
    str_printf(v->year, sizeof v->year, "%02u", static_cast<u32>(date.year % 100));
    scr_get_date_separator(v->separator, sizeof v->separator);
    for (u32 i = 0; i < 3; ++i) {
        v->display_order[i] = order[i] == FIELD_DAY ? v->day : order[i] == FIELD_MONTH ? v->month : v->year;
    }
}

void scr_clock_view_paint(PwGC *gc) {
    ClockView *v = gc != nullptr ? view_of(gc->window) : nullptr;
    if (v == nullptr) {
        return;
    }
    PwWindow *w = gc->window;
    const s16 m = uisvc_layout_metric(w).left_margin;
    const u32 fd = digit_font(w);
    const u32 ft = text_font(w);
    gc->pen = colour_of(v->head.background_colour);
    scr_clear_window(gc);
    gc->pen = colour_of(v->head.foreground_colour);
    s16 top = 0;
    s16 status_y = 0;
    if (v->head.title[0] != '\0') {
        status_y = static_cast<s16>(uisvc_font_ascent(w, TITLE_FONT) + m);
        draw(gc, TITLE_FONT, m, status_y, v->head.title);
        top = uisvc_font_height(w, TITLE_FONT);
    } else {
        top = uisvc_font_height(w, STATUS_FONT);
        status_y = static_cast<s16>(uisvc_font_ascent(w, STATUS_FONT) + m);
    }
    if (v->status[0] != '\0') {
        const s16 sx = static_cast<s16>(w->width -
                                        static_cast<s16>(uisvc_text_ink_width(w, STATUS_FONT, v->status)) - m);
        draw(gc, STATUS_FONT, sx, status_y, v->status);
    }
    const s16 colon = width(w, fd, ":");
    const s16 blank = width(w, fd, " ");
    const bool twelve = v->time.format == UI_HOUR_FORMAT_12;
    const char *gap = twelve ? " " : "";
    if (v->mode == MODE_DISPLAY) {
        // Two rows of font D's ascent, centred in the space below the title.
        const s16 a = uisvc_font_ascent(w, fd);
        const s16 space = static_cast<s16>(w->height - top);
        const s16 row_gap = static_cast<s16>((space - 2 * a) / 3);
        const s16 y1 = static_cast<s16>(top + row_gap + a);
        const s16 y2 = static_cast<s16>(y1 + row_gap + a);
        const s32 total1 = width(w, fd, v->hour) + 2 * (colon + blank) + width(w, fd, v->minute) +
                           width(w, fd, v->second) + width(w, ft, gap) + width(w, ft, v->mark);
        const s16 x0 = centred(w, total1);
        const s16 wh = draw(gc, fd, x0, y1, v->hour);
        draw(gc, fd, static_cast<s16>(x0 + wh + blank / 2), y1, ":");
        const s16 x1 = static_cast<s16>(x0 + wh + colon + blank);
        const s16 wm = draw(gc, fd, x1, y1, v->minute);
        draw(gc, fd, static_cast<s16>(x1 + wm + blank / 2), y1, ":");
        const s16 x2 = static_cast<s16>(x1 + wm + colon + blank);
        const s16 ws = draw(gc, fd, x2, y1, v->second);
        draw(gc, ft, static_cast<s16>(x2 + ws + blank), y1, v->mark);
        const s16 sep = width(w, fd, v->separator);
        const s32 total2 = width(w, ft, v->weekday) + width(w, ft, " ") + width(w, fd, v->day) +
                           width(w, fd, v->month) + width(w, fd, v->year) + 2 * sep;
        const s16 d0 = centred(w, total2);
        s16 x = static_cast<s16>(d0 + draw(gc, ft, d0, y2, v->weekday) + width(w, ft, " "));
        for (u32 i = 0; i < 3; ++i) {
            x = static_cast<s16>(x + draw(gc, fd, x, y2, v->display_order[i]));
            if (i < 2) {
                x = static_cast<s16>(x + draw(gc, fd, x, y2, v->separator));
            }
        }
        return;
    }
    const s16 a = uisvc_font_ascent(w, ft);
    const s16 row_h = uisvc_font_height(w, ft);
    const s16 y = static_cast<s16>(top + (w->height - top - row_h) / 2 + a);
    if (v->mode == MODE_TIME) {
        const s32 total = width(w, fd, v->hour) + colon + blank + width(w, fd, v->minute) +
                          width(w, ft, gap) + width(w, ft, v->mark);
        const s16 x0 = centred(w, total);
        field(gc, v, v->time_field == FIELD_HOUR, fd, x0, y, a, v->hour);
        draw(gc, fd, static_cast<s16>(x0 + width(w, fd, v->hour) + blank / 2), y, ":");
        const s16 xm = static_cast<s16>(x0 + width(w, fd, v->hour) + colon + blank);
        field(gc, v, v->time_field == FIELD_MINUTE, fd, xm, y, a, v->minute);
        if (v->mark[0] != '\0') {
            const s16 xk = static_cast<s16>(xm + width(w, fd, v->minute) + width(w, ft, " "));
            field(gc, v, v->time_field == FIELD_MARK, ft, xk, y, a, v->mark);
        }
        return;
    }
    const s16 sep = width(w, fd, v->separator);
    const s32 total =
        width(w, fd, v->day) + width(w, fd, v->month) + width(w, fd, v->year) + 2 * sep;
    s16 x = centred(w, total);
    for (u32 i = 0; i < 3; ++i) {
        field(gc, v, v->order[i] == v->date_field, fd, x, y, a, v->display_order[i]);
        x = static_cast<s16>(x + width(w, fd, v->display_order[i]));
        if (i < 2) {
            x = static_cast<s16>(x + draw(gc, fd, x, y, v->separator));
        }
    }
}

s32 scr_clock_view_event(PwEvent *e) {
    if (e != nullptr && e->type == PW_EV_UNLINKED) {
        scr_window_free(e->window);
    } else if (e != nullptr && e->type == PW_EV_DESTROY) {
        view_colours(e->window);  // the parent has taken the layout's colours again first
    }
    return 1;
}
