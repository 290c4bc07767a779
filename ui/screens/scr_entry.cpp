// ui/screens/scr_entry.cpp: the digit entry's window, buffer, keys, painting and requests.
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_shared.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_activity.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_browse.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_dial.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/engine/uisvc_selection.h"
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_requests.h"
#include "ui/screens/scr_softkey_bar.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_title_bar.h"
#include "ui/screens/status_bar.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 KEY_SOFT1 = 13;
constexpr u32 KEY_SOFT2 = 14;
constexpr u32 KEY_OK = 23;
constexpr u32 LABEL_DELETE = 4;
constexpr u32 LABEL_CANCEL = 1;
constexpr u32 BACKGROUND_ENTRY = 21;
constexpr u32 FOREGROUND_ENTRY = 22;
constexpr u32 ACTIVITY_ENTRY = 0x20;
constexpr char KEY_CHARS[] = "0123456789*#";

u16 g_home_entry_id;
PwWindow *g_current;
u8 g_digit_released;
PwWindow *g_last_unlinked;  // the last entry window whose storage went back

const PwColour *colour_of(u32 role) { return role == 1 ? &uisvc_ink : &uisvc_paper; }

void valid_key() { ui_post_event_code5(); }
void invalid_key() { ui_post_event_code6(); }

void repaint(PwWindow *w) {
    if (UiScreenHead *h = scr_head(w)) {
        h->repaint_pending = 1;
    }
    scr_request_redraw(w->display, nullptr);
}

void clear_label(ScrSoftKeyLabel *label) { std::memset(label, 0, sizeof *label); }
bool has_label(const ScrSoftKeyLabel &label) {
    for (u8 b : label.bytes) {
        if (b != 0) {
            return true;
        }
    }
    return false;
}

UiEntryField *field_of(const PwWindow *w) {
    UiScreenHead *h = w != nullptr ? scr_head(w) : nullptr;
    return h != nullptr && h->screen_kind == SCR_ENTRY_KIND && h->screen_id == 0
               ? reinterpret_cast<UiEntryField *>(h)
               : nullptr;
}

// ---- The field window ------------------------------------------------------------------------

struct Fit {
    u32 count;  // characters taken from the end
    s32 width;
};

// Walks the code points backwards adding advances while the sum stays within room.
Fit fit_tail(const PwWindow *w, u32 font, const u32 *codes, u32 n, s32 room) {
    Fit f{0, 0};
    while (f.count < n && f.count < SCR_ENTRY_FIELD_TAIL) {
        const s32 adv = uisvc_glyph_advance(w, font, codes[n - 1 - f.count]);
        if (f.width + adv > room) {
            break;
        }
        f.width += adv;
        ++f.count;
    }
    return f;
}

void draw_codes(PwGC *gc, s16 x, s16 y, const u32 *codes, u32 n) {
    u32 line[SCR_ENTRY_FIELD_TAIL + 4] = {};
    for (u32 i = 0; i < n && i < SCR_ENTRY_FIELD_TAIL + 3; ++i) {
        line[i] = codes[i];
    }
    scr_draw_codepoints(gc, x, y, line);
}

void field_paint(PwGC *gc) {
    PwWindow *w = gc != nullptr ? gc->window : nullptr;
    const UiEntryField *f = field_of(w);
    if (f == nullptr) {
        return;
    }
    gc->pen = colour_of(f->head.background_colour);
    scr_clear_window(gc);
    if (f->text[0] == '\0') {
        return;
    }
    u32 n = 0;
    u32 *codes = uisvc_text_to_codes(f->text, &n);
    if (codes == nullptr) {
        evlog_record(SCR_ENTRY_EVLOG_TEXT, CALLER, 0, 0);
        return;
    }
    const s32 width = w->width;
    const UiDialogFonts fonts = uisvc_layout_dialog_fonts(w);
    const u32 font_a = f->large != 0 ? fonts.second : fonts.first;
    const u32 font_b = f->large != 0 ? fonts.first : fonts.second;
    gc->pen = colour_of(f->head.foreground_colour);
    Fit one = fit_tail(w, font_a, codes, n, width);
    u32 font = font_a;
    if (one.count < n) {
        one = fit_tail(w, font_b, codes, n, width);
        font = font_b;
    }
    uisvc_gc_set_font(gc, font);
    const s16 ascent = uisvc_font_ascent(w, font);
    const s16 height = uisvc_font_height(w, font);
    if (one.count == n) {
        const s16 y = static_cast<s16>((w->height - height) / 2 + ascent);
        draw_codes(gc, static_cast<s16>(width - one.width), y, codes, n);
        mem_free(codes);
        return;
    }
    // Two lines in font B: the tail below, the head above it, "..." in front of a head that does
    // not fit either.
    const u32 head_n = n - one.count;
    Fit top = fit_tail(w, font, codes, head_n, width);
    s32 dots = 0;
    if (top.count < head_n) {
        static const u32 DOTS[] = {'.', '.', '.'};
        for (u32 c : DOTS) {
            dots += uisvc_glyph_advance(w, font, c);
        }
        top = fit_tail(w, font, codes, head_n, width - dots);
    }
    const s16 y0 = static_cast<s16>((w->height - 2 * height) / 2 + ascent);
    const s16 y1 = static_cast<s16>(y0 + height);
    const s32 top_x = width - top.width;
    if (dots != 0) {
        const u32 d[] = {'.', '.', '.'};
        draw_codes(gc, static_cast<s16>(top_x - dots), y0, d, 3);
    }
    draw_codes(gc, static_cast<s16>(top_x), y0, codes + (head_n - top.count), top.count);
    draw_codes(gc, static_cast<s16>(width - one.width), y1, codes + head_n, one.count);
    mem_free(codes);
}

s32 field_event(PwEvent *e) {
    PwWindow *w = e->window;
    UiEntryField *f = field_of(w);
    if (e->type == PW_EV_UNLINKED) {
        scr_window_free(w);
        return 1;
    }
    if (e->type == PW_EV_DESTROY && f != nullptr && w->parent != nullptr) {
        if (const UiScreenHead *p = scr_head(w->parent)) {
            f->head.background_colour = p->background_colour;
            f->head.foreground_colour = p->foreground_colour;
        }
    }
    return 1;
}

// ---- The entry window ------------------------------------------------------------------------

void entry_paint(PwGC *gc) {
    PwWindow *w = gc != nullptr ? gc->window : nullptr;
    UiEntryRecord *r = scr_entry_of(w);
    if (r == nullptr) {
        return;
    }
    gc->pen = colour_of(r->head.background_colour);
    scr_clear_window(gc);
    if (r->shows_title_bar != 0) {
        const TitleBar *bar = scr_title_bar_record();
        if (bar == nullptr || std::strcmp(bar->text, r->head.title) != 0) {
            scr_title_bar_set(uisvc_title_alignment(w), 1, 0, r->head.title,
                              r->head.background_colour);
        }
    }
    r->sk1_highlight = 0;
    r->sk2_highlight = 0;
    scr_entry_call_handler(w, 9, nullptr);
    scr_softkey_bar_set(&r->head.left_key_label, &r->head.right_key_label, r->sk1_highlight,
                        r->sk2_highlight, r->head.background_colour, 0);
    if (UiEntryField *f = field_of(r->field)) {
        std::memcpy(f->text, r->display, sizeof f->text);
        f->text[sizeof f->text - 1] = '\0';
        f->large = r->large_field;
        repaint(r->field);
    }
}

void soft_key1(PwWindow *w, UiEntryRecord *r) {
    if (!has_label(r->head.left_key_label)) {
        scr_timeout_start(0);
        invalid_key();
        return;
    }
    if (scr_entry_call_handler(w, 0, nullptr) != 0) {
        return;
    }
    const u32 id = r->head.screen_id;
    if (id == 85 || id == 208) {
        if (scr_entry_delete_last(w, LABEL_CANCEL) == 0) {
            scr_window_destroy(w);
        }
    } else if (id == 210) {
        uimsg_send_call_action(1, 0);
        ui_post_refresh_once();
    } else {
        invalid_key();
    }
}

void soft_key2(PwWindow *w, UiEntryRecord *r) {
    if (!has_label(r->head.right_key_label)) {
        scr_timeout_start(0);
        invalid_key();
        return;
    }
    if (scr_entry_call_handler(w, 1, nullptr) != 0) {
        return;
    }
    const u32 id = r->head.screen_id;
    if (id == 208) {
        scr_entry_send_digits(r);
    } else if (id == 210) {
        ui_post_refresh_once();
    } else if (id == 85 && r->length != 0) {
        scr_entry_send_number(r, w);
    }
}

void digit_key(PwWindow *w, UiEntryRecord *r, u32 word, u32 code) {
    r->last_key = word;
    if (r->handler != nullptr) {
        scr_entry_call_handler(w, 4, nullptr);
        return;
    }
    const u32 id = r->head.screen_id;
    u32 ok = 0;
    if (id == 208 || id == 210) {
        ok = scr_entry_dial_key(word, r);
    } else if (id == 85) {
        if (code == 12) {
            if (r->length != 0) {
                scr_entry_send_number(r, w);
            } else {
                scr_timeout_start(0);
                invalid_key();
            }
            return;
        }
        ok = scr_entry_append_key(w, word, 1, 22);
    } else {
        invalid_key();
        return;
    }
    if (ok != 0) {
        valid_key();
    } else {
        invalid_key();
    }
}

s32 on_key(PwWindow *w, UiEntryRecord *r, u32 word) {
    g_last_unlinked = nullptr;
    const u32 code = key_word_code(word);
    if (code != KEY_OK) {
        scr_timeout_stop();
    }
    if ((code >= 17 && code <= 22) || code == 25) {
        return 0;
    }
    if (code >= 1 && code <= 12) {
        digit_key(w, r, word, code);
    } else if (code == KEY_SOFT1) {
        soft_key1(w, r);
    } else if (code == KEY_SOFT2) {
        soft_key2(w, r);
    } else if (code == 15 || code == 16) {
        if (scr_entry_call_handler(w, code == 15 ? 6 : 7, nullptr) == 0 &&
            r->head.screen_id == 210) {
            ui_post_refresh_once();
        }
        scr_timeout_start(0);
        invalid_key();
    } else if (code == KEY_OK) {
        if (scr_entry_call_handler(w, 2, nullptr) == 0 && r->head.screen_id == 208) {
            scr_entry_send_digits(r);
        }
        if (g_last_unlinked != w) {  // a handler that closed the entry has freed it
            scr_entry_tone_stop(w, 1);
        }
    } else {
        invalid_key();
    }
    if (g_last_unlinked != w) {
        repaint(w);
    }
    return 1;
}

s32 on_release(PwWindow *w, UiEntryRecord *r, u32 word) {
    const u32 code = key_word_code(word);
    if (code >= 1 && code <= 12) {
        g_digit_released = 1;
        r->last_key = word;
        if (scr_entry_call_handler(w, 5, nullptr) == 0 && r->entry_mode == 2) {
            scr_entry_tone_stop(w, 0);
            scr_timeout_start(0);
        }
    } else if (code == KEY_OK) {
        scr_entry_call_handler(w, 3, nullptr);
    }
    return 1;
}

s32 on_message(PwWindow *w, UiEntryRecord *r, const TaskMessage *m) {
    if (m == nullptr) {
        return 0;
    }
    const u32 id = r->head.screen_id;
    switch (m->id) {
    case 0x1C0B:
        if (m->length >= 24 && uimsg_u32(m, 12) == 1 && uimsg_u32(m, 16) == 2) {
            ui_post_refresh_once();
        }
        return 1;
    case 0x1C0F: {
        if (m->length < 24) {
            return 0;
        }
        const u32 kind = uimsg_u32(m, 12);
        const u32 reason = uimsg_u32(m, 16);
        const bool r57 = reason >= 5 && reason <= 7;
        if (kind == 1 && r57) {
            if (r->head.sel_owner != 0 && r->tone_param == 1 && r->entry_mode == 2) {
                ui_post_refresh_once();
                return 1;
            }
            if (id == 137) {
                return 1;
            }
        }
        const s32 res = kind == 2 ? (id == 130 || id == 134 ? 1 : 0) : 1;
        const u32 word20 = m->length >= 24 ? uimsg_u32(m, 20) : 0;
        if ((kind == 7 && (reason == 25 || reason == 30)) ||
            (kind == 1 && (r57 || reason == 28 || (reason == 27 && word20 != 1)))) {
            ui_post_refresh_once();
            return 0;
        }
        return res;
    }
    case 0x1C11: {
        if (m->length < 16 || scr_sel_answer(w, static_cast<u16>(uimsg_u32(m, 12))) == 0) {
            return 0;
        }
        const UiDialParams *p = uisvc_dial_params();
        r->entry_mode = p->entry_mode;
        r->template_flags[0] = p->template_param;
        u8 io = 0;
        if (r->handler != nullptr) {
            const u32 action = r->handler(w, 10, &io);
            if (action == 1) {
                valid_key();
            } else if (action == 2) {
                invalid_key();
            }
            if (io == 0xFF) {
                ui_post_refresh_once();
            } else if (io != 0) {
                scr_close_levels(w, io);
                return 1;
            }
        }
        // A template entry (129) and a unit-id entry (131) keep the limits their handler set.
        const bool own_limits = r->template_mode != 0 || r->head.screen_id == 131;
        if ((r->handler == nullptr || io == 0) && !own_limits) {
            if (uisvc_dial_kind() == 0) {
                invalid_key();
                scr_notice_refresh(176);
                return 1;
            }
            scr_entry_reload_limits(w);
        }
        scr_timeout_start(0);
        repaint(w);
        return 1;
    }
    case 0x1C20:
    case 0x1C2A:
    case 0x1C72:
    case 0x8041: return 1;
    case 0x1C21: return r->entry_mode == 2 ? 1 : 0;
    case 0x1CAD:
        if (m->length >= 20 && uimsg_u32(m, 12) != 0) {
            const u32 code = uimsg_u32(m, 12);
            invalid_key();
            scr_notice_refresh(code == 15 ? 467 : code == 6 ? 144 : 58);
            return 1;
        }
        return 0;
    case 0x8004:
        // The held delete key deletes on.
        if (scr_last_key_code() == 13) {
            soft_key1(w, r);
        }
        return 1;
    case 0x8005: ui_post_refresh_once(); return 1;
    case 0x8024: scr_dialog_on_request(m, w); return 1;
    case 0x8025:
        invalid_key();
        scr_window_destroy(w);
        return 1;
    case 0x8032:
        if (r->length != 0) {
            uimsg_send_1c44();
        }
        return 0;
    default: return 0;
    }
}

s32 entry_event(PwEvent *e) {
    PwWindow *w = e->window;
    UiEntryRecord *r = scr_entry_of(w);
    if (r == nullptr) {
        if (e->type == PW_EV_UNLINKED) {
            scr_window_free(w);
            return 1;
        }
        return 0;
    }
    if (r->pre_hook != nullptr && r->pre_hook(e) != 0) {
        return 1;
    }
    switch (e->type) {
    case PW_EV_KEY: return on_key(w, r, e->value);
    case PW_EV_KEY_RELEASE: return on_release(w, r, e->value);
    case PW_EV_USER:
        if (e->value == 1) {
            pw_window_destroy(w);
        }
        return 1;
    case PW_EV_FOCUS_IN:
        if (r->shows_title_bar != 0) {
            scr_switch_to_title_bar();
        } else {
            scr_bars_restore(0);
        }
        scr_timeout_start(0);
        repaint(w);
        return 1;
    case PW_EV_UNLINKED:
        if (scr_entry_call_handler(w, 8, nullptr) == 0) {
            scr_entry_tone_stop(w, 0);
        }
        ui_window_release(w);
        ui_activity_clear(ACTIVITY_ENTRY, 0);
        if (g_current == w) {
            g_current = nullptr;
        }
        g_last_unlinked = w;
        scr_window_free(w);
        return 1;
    case PW_EV_MESSAGE: return on_message(w, r, reinterpret_cast<const TaskMessage *>(e->message));
    case PW_EV_DESTROY:
        r->head.background_colour = scr_pen_role(0, uisvc_layout_entry(BACKGROUND_ENTRY));
        r->head.foreground_colour = scr_pen_role(1, uisvc_layout_entry(FOREGROUND_ENTRY));
        return 1;
    default: return 1;
    }
}

}  // namespace

// ---- Screen ids and announcement ---------------------------------------------------------------

u16 scr_home_entry_id_get(void) { return g_home_entry_id; }
void scr_home_entry_id_set(u16 screen_id) { g_home_entry_id = screen_id; }

u32 scr_entry_dial_kind(u32 screen_id) {
    if ((screen_id >= 129 && screen_id <= 133) || screen_id == 181) {
        return 1;
    }
    if (screen_id == 134 || screen_id == 210) {
        return 2;
    }
    return screen_id == 208 ? 3 : 0;
}

void scr_entry_announce(u16 screen_id) {
    const u32 kind = scr_entry_dial_kind(screen_id);
    if (kind == 0) {
        return;
    }
    UiMessageBuf<24> m(SCR_MSG_ENTRY_ANNOUNCE);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    m.put16(12, static_cast<u16>(uisvc_head_selection()));
    m.put32(16, kind);
    m.put8(20, 0);
    msg_send_copy(TASK_PERS, m.msg());
}

// ---- Creation, layout, handler -------------------------------------------------------------

UiEntryRecord *scr_entry_of(const PwWindow *window) {
    UiScreenHead *h = window != nullptr ? scr_head(window) : nullptr;
    if (h == nullptr || h->screen_kind != SCR_ENTRY_KIND || h->screen_id == 0 ||
        h->screen_id == 137 || window->event_proc != entry_event) {
        return nullptr;
    }
    return reinterpret_cast<UiEntryRecord *>(h);
}

PwWindow *scr_entry_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    if (parent == nullptr) {
        parent = scr_active_window();
        if (parent == nullptr) {
            evlog_record(SCR_ENTRY_EVLOG_NO_PARENT, CALLER, screen_id, 0);
            return nullptr;
        }
    }
    ScreenParams p{};
    scr_params_init(&p, arg, node);
    scr_params_from_table(&p, screen_id);
    UiScreenHead head{};
    head.screen_id = screen_id;
    head.screen_kind = SCR_ENTRY_KIND;
    head.node = node;
    head.argument = arg;
    head.background_colour = scr_pen_role(0, uisvc_layout_entry(BACKGROUND_ENTRY));
    head.foreground_colour = scr_pen_role(1, uisvc_layout_entry(FOREGROUND_ENTRY));
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    std::memcpy(head.title, p.title, sizeof head.title);
    head.title[sizeof head.title - 1] = '\0';
    if (p.left_softkey.text[0] != '\0') {
        str_utf8_lcpy(reinterpret_cast<char *>(head.left_key_label.bytes + 1), p.left_softkey.text,
                      SCR_SOFTKEY_LABEL_BYTES - 1);
    }
    if (p.right_softkey.text[0] != '\0') {
        str_utf8_lcpy(reinterpret_cast<char *>(head.right_key_label.bytes + 1),
                      p.right_softkey.text, SCR_SOFTKEY_LABEL_BYTES - 1);
    }
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                    sizeof(UiEntryRecord));
    if (w == nullptr) {
        return nullptr;
    }
    const u32 kind = scr_entry_dial_kind(screen_id);
    if (screen_id != 135 && screen_id != 137 && uisvc_dial_kind() != kind) {
        scr_entry_announce(static_cast<u16>(screen_id));
    }
    w->focusable = 1;
    scr_entry_set_current(w);
    scr_install_handlers(w, entry_paint, entry_event);
    return w;
}

void scr_entry_layout(PwWindow *window) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr) {
        evlog_record(SCR_ENTRY_EVLOG_LAYOUT, CALLER, 0, 0);
        return;
    }
    s16 top = r->shows_title_bar != 0 ? scr_title_bar_height() : scr_status_bar_height(window);
    if (r->tall_header != 0) {
        const s16 a = scr_title_bar_height();
        const s16 b = scr_status_bar_height(window);
        top = a > b ? a : b;
    }
    const s16 bottom = scr_softkey_bar_height(window);
    s16 height = static_cast<s16>(window->height - top - bottom);
    if (height < 1) {
        height = 1;
    }
    if (r->field == nullptr) {
        UiScreenHead head{};
        head.screen_kind = SCR_ENTRY_KIND;
        head.background_colour = r->head.background_colour;
        head.foreground_colour = r->head.foreground_colour;
        r->field = scr_window_create(window, 0, top, window->width, height, &head,
                                     sizeof(UiEntryField));
        if (r->field != nullptr) {
            scr_install_handlers(r->field, field_paint, field_event);
        }
    }
    window->focusable = 1;
    scr_map_windows(window, r->field);
}

void scr_entry_set_handler_and_show(PwWindow *window, UiEntryHandler handler) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr) {
        evlog_record(SCR_ENTRY_EVLOG_NOT_ENTRY, CALLER, 0, 0);
        return;
    }
    r->handler = handler;
    scr_entry_layout(window);
    scr_focus_window(window);
}

u32 scr_entry_call_handler(PwWindow *window, u32 code, u32 *action_out) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr || r->handler == nullptr) {
        return 0;
    }
    u8 io = 0;
    const u32 action = r->handler(window, code, &io);
    if (action_out != nullptr) {
        *action_out = action;
    }
    if (action == 1) {
        valid_key();
    } else if (action == 2) {
        invalid_key();
    }
    if (io == 0xFF) {
        ui_post_refresh_once();
    } else if (io != 0) {
        scr_close_levels(window, io);
    } else if (code == 0 || code == 1 || code == 6 || code == 7) {
        scr_timeout_start(0);
    }
    return 1;
}

// ---- The buffer --------------------------------------------------------------------------------

u32 scr_entry_append(UiEntryRecord *record, char ch) {
    const u32 limit = record->max_len > SCR_ENTRY_MAX_LEN ? SCR_ENTRY_MAX_LEN : record->max_len;
    if (record->length >= limit) {
        return 0;
    }
    record->digits[record->length] = ch;
    record->display[record->length] = ch;
    ++record->length;
    record->digits[record->length] = '\0';
    record->display[record->length] = '\0';
    return 1;
}

void scr_entry_softkeys_after_append(UiEntryRecord *record, u32 label) {
    if (record->length > record->prefix_len) {
        scr_softkey_label_fill(&record->head.left_key_label, LABEL_DELETE);
    }
    if (record->length >= record->prefix_len + record->min_len) {
        scr_softkey_label_fill(&record->head.right_key_label, label);
    }
}

u32 scr_entry_append_key(PwWindow *window, u32 key_word, u32 label1, u32 label2) {
    UiEntryRecord *r = scr_entry_of(window);
    scr_timeout_start(0);
    const u32 code = key_word_code(key_word);
    if (r == nullptr || code == 11 || code == 12) {
        return 0;
    }
    if (scr_entry_append(r, scr_key_char(code)) == 0) {
        return 0;
    }
    scr_softkey_label_fill(&r->head.left_key_label,
                           r->length > r->prefix_len ? LABEL_DELETE : label1);
    if (r->length >= r->prefix_len + r->min_len) {
        scr_softkey_label_fill(&r->head.right_key_label, label2);
    } else {
        clear_label(&r->head.right_key_label);
    }
    return 1;
}

u32 scr_entry_delete_last(PwWindow *window, u32 label) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr || r->length <= r->prefix_len || (r->keep_first != 0 && r->length < 2)) {
        return 0;
    }
    --r->length;
    r->digits[r->length] = '\0';
    r->display[r->length] = '\0';
    if (r->length <= r->prefix_len) {
        if (label != 0) {
            scr_softkey_label_fill(&r->head.left_key_label, label);
        } else {
            clear_label(&r->head.left_key_label);
        }
    }
    if (r->length < r->prefix_len + r->min_len) {
        clear_label(&r->head.right_key_label);
    }
    repaint(window);
    scr_timeout_start(0);
    return 1;
}

char scr_key_char(u32 key) { return key >= 1 && key <= 12 ? KEY_CHARS[key - 1] : '\0'; }

char scr_key_char_dtmf(u32 key, u32 key_class, u32 mode) {
    if (mode == 1 && key_class == 3) {
        switch (key) {
        case 3: return 'A';
        case 6: return 'B';
        case 9: return 'C';
        case 1: return 'D';
        default: break;
        }
    }
    return scr_key_char(key);
}

u8 scr_entry_dial_max_len(void) {
    const u8 configured = uisvc_dial_params()->max_len;
    if (configured == 0) {
        return 32;
    }
    if (configured > SCR_ENTRY_MAX_LEN) {
        // The buffer holds 137 characters: a larger programmed limit is clamped.
        evlog_record(SCR_ENTRY_EVLOG_MAX_LEN, CALLER, configured, SCR_ENTRY_MAX_LEN);
        return static_cast<u8>(SCR_ENTRY_MAX_LEN);
    }
    return configured;
}

void scr_entry_reload_limits(PwWindow *window) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr) {
        return;
    }
    // A template entry has its limit from its template: it never reloads.
    if (r->template_mode != 0) {
        fatal(r->head.screen_id, 0, SYS_HERE());
    }
    r->max_len = scr_entry_dial_max_len();
    r->limit_flag = uisvc_dial_params()->flags;
}

// ---- Requests ------------------------------------------------------------------------------

u32 scr_entry_send_digits(UiEntryRecord *record) {
    if (record->check_protected != 0 && uisvc_is_protected_number(record->digits) != 0) {
        uisvc_send_1d21(21);
        return 0;
    }
    if (record->length == 0) {
        return 0;
    }
    const char *text = record->digits;
    u16 length = static_cast<u16>(std::strlen(record->digits));
    if (record->head.screen_id == 210) {
        text = record->digits + record->length - 1;
        length = 1;
    }
    scr_req_1c3c(record->head.sel_number, 0, text, length, 0, 0, SCR_DIAL_KIND_HEAD_MODE);
    ui_post_refresh_once();
    return 1;
}

u32 scr_entry_send_number(UiEntryRecord *record, PwWindow *window) {
    u32 number = 0;
    for (u32 i = 0; i < record->length; ++i) {
        const char c = record->digits[i];
        if (c >= '0' && c <= '9') {
            number = number * 10 + static_cast<u32>(c - '0');
        }
    }
    const u16 item = scr_parent_item(window);
    UiMessageBuf<SCR_ENTRY_NUMBER_BYTES> m(SCR_MSG_ENTRY_NUMBER);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    m.put16(12, item);
    m.put16(14, static_cast<u16>(number));
    m.put32(16, 0);
    m.put8(20, 1);
    msg_send_copy(TASK_PERS, m.msg());
    return 2;
}

void scr_entry_tone_start(UiEntryRecord *record, char ch) {
    uisvc_tone_request(record->head.sel_number, 1, static_cast<u8>(ch), record->tone_param, 0);
    record->tone_active = 1;
}

void scr_entry_tone_stop(PwWindow *window, u8 force) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr || (force == 0 && r->tone_active == 0)) {
        return;
    }
    r->tone_active = 0;
    if (r->entry_mode == 2) {
        uimsg_send_1c44();
    }
}

// ---- The current entry ---------------------------------------------------------------------

PwWindow *scr_entry_current(void) { return g_current; }
void scr_entry_set_current(PwWindow *window) { g_current = window; }

void scr_entry_close_current(void) {
    if (g_current != nullptr) {
        PwWindow *w = g_current;
        g_current = nullptr;
        scr_window_destroy(w);
    }
}

u8 scr_digit_released(void) { return g_digit_released; }
void scr_set_digit_released(u8 flag) { g_digit_released = flag; }
