// ui/screens/scr_softkey_bar.cpp: the soft-key label bar.
#include "ui/screens/scr_softkey_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_display.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_manager.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 DEFAULT_RIGHT_TARGET = 436;       // the radio kind is not 0
constexpr u32 DEFAULT_RIGHT_TARGET_KIND0 = 427;
constexpr u16 DEFAULT_RIGHT_LABEL = 19;
constexpr u32 HEAD_OVERRIDE_TARGET = 428;
constexpr u16 HEAD_OVERRIDE_LABEL = 16;

PwWindow *g_bar;

SoftKeyBar *record(void) {
    return g_bar != nullptr ? reinterpret_cast<SoftKeyBar *>(scr_head(g_bar)) : nullptr;
}

u32 ink_of(u32 entry, u32 fallback) {
    return scr_pen_role(1, uisvc_layout_entry(entry));
}
u32 paper_of(u32 entry, u32 fallback) {
    return scr_pen_role(0, uisvc_layout_entry(entry));
}

void load_colours(SoftKeyBar *r) {
    r->head.background_colour = paper_of(12, 0);
    r->head.foreground_colour = ink_of(13, 1);
}

const PwColour *colour_of(u32 role) { return role == 1 ? &uisvc_ink : &uisvc_paper; }

// A screen's 24-byte label: the layout entry of its class, then the text.
void take_label(SoftKeyLabel *out, const ScrSoftKeyLabel *in) {
    *out = SoftKeyLabel{};
    if (in == nullptr) {
        out->colour = ink_of(0, 1);
        return;
    }
    out->colour = ink_of(in->bytes[0], 1);
    char text[SCR_SOFTKEY_LABEL_BYTES] = {};
    std::memcpy(text, in->bytes + 1, SCR_SOFTKEY_LABEL_BYTES - 1);
    str_utf8_lcpy(out->text, text, sizeof out->text);
}

bool same_label(const SoftKeyLabel &a, const SoftKeyLabel &b) {
    return a.colour == b.colour && std::strncmp(a.text, b.text, sizeof a.text) == 0;
}

bool same_labels(const SoftKeyBar &a, const SoftKeyBar &b) {
    return same_label(a.left, b.left) && same_label(a.right, b.right) &&
           same_label(a.middle, b.middle) && a.left_arrow == b.left_arrow &&
           a.right_arrow == b.right_arrow && a.override_background == b.override_background &&
           a.key_labels_shown == b.key_labels_shown;
}

bool nothing_two_fields(const SoftKeyBar *r) {
    return r->left.text[0] == '\0' && r->right.text[0] == '\0' && r->middle.text[0] == '\0' &&
           r->left_arrow == 0 && r->right_arrow == 0;
}

bool nothing_four_fields(const SoftKeyBar *r) {
    return r->key_labels_shown == 0 && r->left.text[0] == '\0' && r->right.text[0] == '\0' &&
           r->middle.text[0] == '\0';
}

void fill(PwGC *gc, u32 colour, s16 x, s16 y, s16 w, s16 h) {
    gc->pen = colour_of(colour);
    scr_fill_rect(gc, x, y, w, h);
}

void fill_empty(PwGC *gc, const SoftKeyBar *r) {
    const u32 c = r->override_background != SCR_SOFTKEY_NO_OVERRIDE ? r->override_background
                                                                   : paper_of(0, 0);
    fill(gc, c, 0, 0, gc->window->width, gc->window->height);
}

s16 text_baseline(const PwWindow *w) {
    return static_cast<s16>(w->height - uisvc_font_descent(w, SCR_SOFTKEY_LABEL_FONT) -
                            uisvc_text_pad(w));
}

u32 text_width(const PwWindow *w, const char *text) {
    return uisvc_text_width_by_id(w, SCR_SOFTKEY_LABEL_FONT, text);
}

void paint_two_fields(PwGC *gc, SoftKeyBar *r) {
    PwWindow *w = gc->window;
    const s16 width = w->width;
    const s16 height = w->height;
    const s16 pad = uisvc_text_pad(w);
    const u32 centre = uisvc_softkey_label_centre_pct(w);
    const bool alt = scr_display_alt_style() != 0;
    const bool has_middle = r->middle.text[0] != '\0';
    fill(gc, alt && r->override_background != SCR_SOFTKEY_NO_OVERRIDE ? r->override_background
                                                                     : r->head.background_colour,
         0, 0, width, height);
    const s16 side = static_cast<s16>(
        (width - height) / 2 - uisvc_glyph_width(w, SCR_SOFTKEY_ARROW_FONT, SCR_SOFTKEY_UP_GLYPH));
    const s16 y = text_baseline(w);
    if (has_middle) {
        u32 ink = r->middle.colour;
        if (alt) {
            fill(gc, r->head.background_colour, 0, 0, width, height);
            ink = r->head.foreground_colour;
        }
        gc->pen = colour_of(ink);
        uisvc_gc_set_font(gc, SCR_SOFTKEY_LABEL_FONT);
        const u32 tw = text_width(w, r->middle.text);
        scr_draw_text(gc, static_cast<s16>(width / 2 - static_cast<s32>(tw / 2)), y, r->middle.text);
    } else if (r->left_arrow == 1 || r->right_arrow == 1) {
        gc->pen = colour_of(alt ? ink_of(16, 1) : r->head.foreground_colour);
        uisvc_gc_set_font(gc, SCR_SOFTKEY_ARROW_FONT);
        const s16 ax = static_cast<s16>(
            width / 2 - uisvc_glyph_advance(w, SCR_SOFTKEY_ARROW_FONT, SCR_SOFTKEY_UP_GLYPH) / 2);
        const s16 ay = static_cast<s16>(height - 2 * uisvc_font_descent(w, SCR_SOFTKEY_ARROW_FONT));
        if (r->left_arrow == 1) {
            scr_draw_glyph(gc, ax, ay, SCR_SOFTKEY_UP_GLYPH);
        }
        if (r->right_arrow == 1) {
            scr_draw_glyph(gc, ax, ay, SCR_SOFTKEY_DOWN_GLYPH);
        }
    }
    uisvc_gc_set_font(gc, SCR_SOFTKEY_LABEL_FONT);
    // The side labels: in the alternate style without a middle text each stands in a field of its
    // label's colour closed by a wedge.
    auto label_ink = [&](const SoftKeyLabel &l, bool left_side) -> u32 {
        if (!alt) {
            return l.colour;
        }
        if (!has_middle) {
            const u32 field = l.colour == r->head.foreground_colour ? r->head.background_colour
                                                                    : l.colour;
            const s16 fx = left_side ? 0 : static_cast<s16>(width - side);
            fill(gc, field, fx, 0, side, height);
            gc->pen = colour_of(field);
            if (left_side) {
                scr_draw_wedge_right(gc, side, 0, static_cast<s16>(height / 2 + 1), height);
            } else {
                scr_draw_wedge_left(gc, static_cast<s16>(width - side), 0,
                                    static_cast<s16>(height / 2 + 1), height);
            }
        }
        return r->head.foreground_colour;
    };
    if (r->left.text[0] != '\0') {
        gc->pen = colour_of(label_ink(r->left, true));
        const u32 tw = text_width(w, r->left.text);
        scr_draw_text(gc, scr_softkey_left_x(width, pad, centre, tw), y, r->left.text);
    }
    if (r->right.text[0] != '\0') {
        gc->pen = colour_of(label_ink(r->right, false));
        const u32 tw = text_width(w, r->right.text);
        scr_draw_text(gc, scr_softkey_right_x(width, centre, tw), y, r->right.text);
    }
}

// A text centred in a field when narrower than it, else from the field's left edge.
s16 centred_in(s16 field_x, s16 field_w, u32 tw) {
    return static_cast<s32>(tw) < field_w
               ? static_cast<s16>(field_x + (field_w - static_cast<s32>(tw)) / 2)
               : field_x;
}

void paint_key_field(PwGC *gc, const SoftKeyBar *r, const SoftKeyField &k, u8 head_flag, s16 fx,
                     s16 fw, s16 y) {
    PwWindow *w = gc->window;
    if (k.colour != r->head.background_colour) {
        fill(gc, k.colour, fx, 0, fw, w->height);
    }
    gc->pen = colour_of(r->head.foreground_colour);
    const bool mark = k.mark != 0 || head_flag != 0;
    const u32 tw = text_width(w, k.text);
    const s16 pad = uisvc_text_pad(w);
    const s16 mark_w = mark ? static_cast<s16>(uisvc_glyph_advance(w, SCR_SOFTKEY_MARK_FONT,
                                                                   SCR_SOFTKEY_MARK_GLYPH) + pad)
                            : 0;
    s16 x = centred_in(fx, fw, tw + static_cast<u32>(mark_w));
    if (mark) {
        uisvc_gc_set_font(gc, SCR_SOFTKEY_MARK_FONT);
        const s16 dy = uisvc_glyph_rise(w, SCR_SOFTKEY_MARK_FONT, SCR_SOFTKEY_MARK_GLYPH);
        scr_draw_glyph(gc, x, static_cast<s16>(y + dy), SCR_SOFTKEY_MARK_GLYPH);
        x = static_cast<s16>(x + mark_w);
    }
    if (k.text[0] != '\0') {
        uisvc_gc_set_font(gc, SCR_SOFTKEY_LABEL_FONT);
        scr_draw_text(gc, x, y, k.text);
    }
}

void paint_four_fields(PwGC *gc, SoftKeyBar *r) {
    PwWindow *w = gc->window;
    const s16 width = w->width;
    const s16 q = static_cast<s16>(width / 4);
    const s16 fw = static_cast<s16>(q + 1);
    fill(gc, r->head.background_colour, 0, 0, width, w->height);
    const s16 y = text_baseline(w);
    uisvc_gc_set_font(gc, SCR_SOFTKEY_LABEL_FONT);
    auto side = [&](const SoftKeyLabel &l, s16 fx) {
        if (l.text[0] == '\0') {
            return;
        }
        if (l.colour != r->head.foreground_colour && l.colour != r->head.background_colour) {
            fill(gc, l.colour, fx, 0, fw, w->height);
        }
        gc->pen = colour_of(r->head.foreground_colour);
        scr_draw_text(gc, centred_in(fx, fw, text_width(w, l.text)), y, l.text);
    };
    side(r->left, 0);
    side(r->right, static_cast<s16>(width - q));
    if (r->middle.text[0] != '\0') {
        char text[SCR_SOFTKEY_MIDDLE_BYTES + 1];
        std::snprintf(text, sizeof text, "<<  %s  >>", r->middle.text);
        gc->pen = colour_of(r->head.foreground_colour);
        scr_draw_text(gc, centred_in(q, static_cast<s16>(2 * fw), text_width(w, text)), y, text);
    } else if (r->key_labels_shown != 0) {
        const u8 head = ui_current_head();
        paint_key_field(gc, r, r->key2, ui_hs_event_115(head), q, fw, y);
        paint_key_field(gc, r, r->key3, ui_hs_event_116(head), static_cast<s16>(width / 2), fw, y);
    }
}

s32 proc(PwEvent *e) {
    if (e != nullptr && e->type == PW_EV_UNLINKED) {
        scr_window_free(e->window);
        if (e->window == g_bar) {
            g_bar = nullptr;
        }
    }
    return 1;
}

}  // namespace

s16 scr_softkey_left_x(s16 bar_w, s16 pad, u32 centre_pct, u32 text_w) {
    const s32 x = static_cast<s32>(centre_pct) * bar_w / 100 - static_cast<s32>(text_w / 2);
    return static_cast<s16>(std::max<s32>(pad, x));
}

s16 scr_softkey_right_x(s16 bar_w, u32 centre_pct, u32 text_w) {
    s32 x = bar_w - static_cast<s32>(centre_pct) * bar_w / 100 - static_cast<s32>(text_w / 2);
    if (x + static_cast<s32>(text_w) > bar_w) {
        x = bar_w - static_cast<s32>(text_w);
    }
    return static_cast<s16>(x);
}

void scr_softkey_bar_paint(PwGC *gc) {
    SoftKeyBar *r = gc != nullptr ? reinterpret_cast<SoftKeyBar *>(scr_head(gc->window)) : nullptr;
    if (r == nullptr) {
        return;
    }
    r->head.repaint_pending = 0;
    const bool four = uisvc_softkey_layout(gc->window) != 0;
    if (four ? nothing_four_fields(r) : nothing_two_fields(r)) {
        fill_empty(gc, r);
        return;
    }
    if (four) {
        paint_four_fields(gc, r);
    } else {
        paint_two_fields(gc, r);
    }
}

PwWindow *scr_softkey_bar_create(PwWindow *parent, u32 screen_id, u32, u32) {
    if (g_bar != nullptr) {
        return g_bar;
    }
    if (parent == nullptr) {
        evlog_record(SCR_SOFTKEY_EVLOG_NO_WINDOW, CALLER, screen_id, 0);
        return nullptr;
    }
    UiScreenHead head{};
    head.screen_id = screen_id;
    head.screen_kind = SCR_SOFTKEY_BAR_KIND;
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    const s16 h = static_cast<s16>(std::max(uisvc_font_height(parent, SCR_SOFTKEY_LABEL_FONT),
                                            uisvc_font_height(parent, SCR_SOFTKEY_ARROW_FONT)) +
                                   2 * uisvc_text_pad(parent));
    PwWindow *w = scr_window_create(parent, parent->x, static_cast<s16>(parent->height - h),
                                    parent->width, h, &head, sizeof(SoftKeyBar));
    if (w == nullptr) {
        evlog_record(SCR_SOFTKEY_EVLOG_NO_WINDOW, CALLER, screen_id, 0);
        return nullptr;
    }
    g_bar = w;
    SoftKeyBar *r = record();
    load_colours(r);
    r->override_background = SCR_SOFTKEY_NO_OVERRIDE;
    scr_install_handlers(w, scr_softkey_bar_paint, proc);
    scr_softkey_bar_load_key_labels();
    ui_screen_keys_19_20_clear();
    return w;
}

PwWindow *scr_softkey_bar_window(void) { return g_bar; }
SoftKeyBar *scr_softkey_bar_record(void) { return record(); }

void scr_softkey_bar_redraw(void) {
    SoftKeyBar *r = record();
    if (r != nullptr) {
        r->head.repaint_pending = 1;
        scr_request_redraw(g_bar->display, nullptr);
    }
}

void scr_softkey_bar_repaint_if_dirty(void) {
    SoftKeyBar *r = record();
    if (r != nullptr && r->head.repaint_pending != 0) {
        scr_softkey_bar_redraw();
    }
}

void scr_softkey_bar_set(const ScrSoftKeyLabel *left, const ScrSoftKeyLabel *right, u8 left_arrow,
                         u8 right_arrow, u32 override_background, u8 key_labels_shown) {
    SoftKeyBar *r = record();
    ui_screen_keys_19_20_clear();
    if (r == nullptr) {
        return;
    }
    const SoftKeyBar before = *r;
    take_label(&r->left, left);
    take_label(&r->right, right);
    r->middle = SoftKeyLabel{};
    r->left_arrow = left_arrow;
    r->right_arrow = right_arrow;
    r->override_background = override_background;
    r->key_labels_shown = key_labels_shown;
    if (!same_labels(before, *r)) {
        scr_softkey_bar_redraw();  // a screen's paint that sets the same labels asks for nothing
    }
}

u8 scr_softkey_bar_set3(const ScrSoftKeyLabel *left, const ScrSoftKeyLabel *right,
                        const ScrSoftKeyLabel *middle, u32 override_background) {
    SoftKeyBar *r = record();
    if (r != nullptr) {
        take_label(&r->left, left);
        take_label(&r->right, right);
        take_label(&r->middle, middle);
        r->left_arrow = 0;
        r->right_arrow = 0;
        r->key_labels_shown = 0;
        r->override_background = override_background;
        scr_softkey_bar_redraw();
    }
    if (g_bar != nullptr && uisvc_softkey_layout(g_bar) != 0) {
        ui_screen_keys_19_20_set();
        return 1;
    }
    ui_screen_keys_19_20_clear();
    return 0;
}

void scr_softkey_bar_load_key_labels(void) {
    SoftKeyBar *r = record();
    if (r == nullptr) {
        return;
    }
    const u8 head = ui_current_head();
    ui_key_copy_label(head, 2, r->key2.text, sizeof r->key2.text);
    ui_key_copy_label(head, 3, r->key3.text, sizeof r->key3.text);
    r->key2.colour = paper_of(ui_key_label_value(head, 2, 0), r->head.background_colour);
    r->key3.colour = paper_of(ui_key_label_value(head, 3, 0), r->head.background_colour);
}

void scr_softkey_bar_set_key2_mark(u8 flag) {
    SoftKeyBar *r = record();
    if (r != nullptr) {
        r->key2.mark = flag;
        scr_softkey_bar_redraw();
    }
}

void scr_softkey_bar_set_key3_mark(u8 flag) {
    SoftKeyBar *r = record();
    if (r != nullptr) {
        r->key3.mark = flag;
        scr_softkey_bar_redraw();
    }
}

void scr_softkey_bar_show(void) {
    if (g_bar != nullptr) {
        if (g_bar->mapped == 0) {
            pw_window_map(g_bar);
        }
        pw_window_raise(g_bar);
    }
}

void scr_softkey_bar_hide(void) {
    if (g_bar != nullptr && g_bar->mapped != 0) {
        Pw_WindowUnmap(g_bar);
    }
    ui_screen_keys_19_20_clear();
}

s16 scr_softkey_bar_height(const PwWindow *) { return g_bar != nullptr ? g_bar->height : 0; }

s16 scr_softkey_text_x(const PwWindow *window, u32 width) {
    if (window == nullptr) {
        return 0;
    }
    if (uisvc_softkey_layout(window) == 0) {
        return scr_softkey_left_x(window->width, uisvc_text_pad(window),
                                  uisvc_softkey_label_centre_pct(window), width);
    }
    const s32 q = window->width / 4;
    return static_cast<s16>(static_cast<s32>(width) < q ? (q - static_cast<s32>(width)) / 2 : 0);
}

void scr_softkey_default_right(u32 *target, u16 *label) {
    const u32 screen = ui_param_radio_kind_get() != 0 ? DEFAULT_RIGHT_TARGET : DEFAULT_RIGHT_TARGET_KIND0;
    if (scr_menu_root_node(screen) != 0) {
        *target = screen;
        *label = DEFAULT_RIGHT_LABEL;
    } else {
        *target = SCR_TARGET_NONE;
        *label = 0;
    }
}

u8 scr_softkey_head_override(u32 use_default, u32 *target, u16 *label) {
    if (use_default != 0 || ui_hs_call_byte_b(ui_current_head()) == 0) {
        return 0;
    }
    *target = HEAD_OVERRIDE_TARGET;
    *label = HEAD_OVERRIDE_LABEL;
    return 1;
}
