// ui/screens/scr_title_bar.cpp: the title bar.
#include "ui/screens/scr_title_bar.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_manager.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 BUSY_GLYPH = 120;  // steps 0 to 3: glyphs 120 to 123

PwWindow *g_bar;
u32 g_busy_reasons;
u8 g_busy_step;
Timer *g_busy_timer;

TitleBar *record(void) {
    return g_bar != nullptr ? reinterpret_cast<TitleBar *>(scr_head(g_bar)) : nullptr;
}

void load_colours(TitleBar *r) {
    r->head.background_colour = scr_pen_role(0, uisvc_layout_entry(10));
    r->head.foreground_colour = scr_pen_role(1, uisvc_layout_entry(11));
}

const PwColour *colour_of(u32 role) { return role == 1 ? &uisvc_ink : &uisvc_paper; }

// The bar is painted by the next redraw pass: a screen's paint may set it while the pass is
// already past it.
void redraw(void) {
    TitleBar *r = record();
    if (r != nullptr) {
        r->head.repaint_pending = 1;
        scr_request_redraw(g_bar->display, nullptr);
    }
}

void busy_advance(void *) {
    g_busy_step = static_cast<u8>((g_busy_step + 1) & 3);
    redraw();
}
void busy_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, busy_advance); }

// The side space the fitting may use beside the bar's width.
s16 side_space(const PwWindow *w) { return uisvc_title_metrics(w).side; }
s16 padding(const PwWindow *w) { return uisvc_title_metrics(w).padding; }

u32 fitted_total(const PwWindow *w, const TitleBar *r) {
    return uisvc_text_ink_width(w, r->text_font, r->text) +
           uisvc_text_ink_width(w, r->right_font, r->right_text) +
           uisvc_text_ink_width(w, r->text_font, " ");
}

// Cuts text to fewer bytes, never inside a UTF-8 sequence: false when nothing is left to cut.
bool cut_one(char *text) {
    u32 n = static_cast<u32>(std::strlen(text));
    if (n == 0) {
        return false;
    }
    --n;
    while (n > 0 && (static_cast<u8>(text[n]) & 0xC0u) == 0x80u) {
        --n;  // a continuation byte: the whole sequence goes
    }
    text[n] = '\0';
    return true;
}

void paint(PwGC *gc) {
    TitleBar *r = gc != nullptr ? reinterpret_cast<TitleBar *>(scr_head(gc->window)) : nullptr;
    if (r == nullptr) {
        return;
    }
    PwWindow *w = gc->window;
    const u32 width = static_cast<u32>(w->width);
    const s16 m = uisvc_layout_metric(w).left_margin;
    gc->pen = colour_of(r->head.background_colour);
    scr_clear_window(gc);
    gc->pen = colour_of(r->head.foreground_colour);
    const s16 y = static_cast<s16>(padding(w) + uisvc_font_ascent(w, r->text_font));
    uisvc_gc_set_font(gc, r->text_font);
    if (r->alignment == SCR_TITLE_TWO_FONTS) {
        scr_draw_text(gc, m, y, r->text);
        if (r->right_text[0] != '\0') {
            uisvc_gc_set_font(gc, r->right_font);
            const u32 rw = uisvc_text_width_by_id(w, r->right_font, r->right_text);
            scr_draw_text(gc, scr_title_bar_text_x(SCR_TITLE_RIGHT, width, rw, m), y, r->right_text);
        }
        return;
    }
    const u32 tw = uisvc_text_width_by_id(w, r->text_font, r->text);
    scr_draw_text(gc, scr_title_bar_text_x(r->alignment, width, tw, m), y, r->text);
    if (r->busy_mark != 0 && g_busy_reasons != 0) {
        const u32 code = BUSY_GLYPH + g_busy_step;
        const s8 gw = uisvc_glyph_width(w, SCR_TITLE_BUSY_FONT, code);
        uisvc_gc_set_font(gc, SCR_TITLE_BUSY_FONT);
        scr_draw_glyph(gc, static_cast<s16>(static_cast<s32>(width) - gw - m), y, code);
    } else if (r->right_text[0] != '\0') {
        // The right text in the main text's font.
        const u32 rw = uisvc_text_width_by_id(w, r->text_font, r->right_text);
        scr_draw_text(gc, scr_title_bar_text_x(SCR_TITLE_RIGHT, width, rw, m), y, r->right_text);
    }
}

s32 proc(PwEvent *e) {
    if (e == nullptr) {
        return 1;
    }
    if (e->type == PW_EV_UNLINKED) {
        scr_title_bar_busy_timer_delete();
        scr_window_free(e->window);
        if (e->window == g_bar) {
            g_bar = nullptr;
        }
    }
    return 1;
}

}  // namespace

s16 scr_title_bar_text_x(u32 alignment, u32 bar_w, u32 w, s16 m) {
    switch (alignment) {
    case SCR_TITLE_CENTRED: return static_cast<s16>(static_cast<s32>(bar_w / 2) - static_cast<s32>(w / 2));
    case SCR_TITLE_RIGHT: return static_cast<s16>(static_cast<s32>(bar_w) - static_cast<s32>(w) - m);
    default: return m;
    }
}

PwWindow *scr_title_bar_create(PwWindow *parent, u32 screen_id, u32, u32) {
    if (g_bar != nullptr) {
        return g_bar;
    }
    if (parent == nullptr) {
        evlog_record(SCR_TITLE_EVLOG_NO_WINDOW, CALLER, screen_id, 0);
        return nullptr;
    }
    UiScreenHead head{};
    head.screen_id = screen_id;
    head.screen_kind = SCR_TITLE_BAR_KIND;
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    const s16 height = static_cast<s16>(uisvc_font_height(parent, SCR_TITLE_FONT) + 2 * padding(parent) +
                                        side_space(parent));
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, height, &head, sizeof(TitleBar));
    if (w == nullptr) {
        evlog_record(SCR_TITLE_EVLOG_NO_WINDOW, CALLER, screen_id, 0);
        return nullptr;
    }
    g_bar = w;
    TitleBar *r = record();
    load_colours(r);
    r->text_font = SCR_TITLE_FONT;
    r->right_font = SCR_TITLE_FONT;
    scr_install_handlers(w, paint, proc);
    pw_window_map(w);
    return w;
}

PwWindow *scr_title_bar_window(void) { return g_bar; }
TitleBar *scr_title_bar_record(void) { return record(); }

void scr_title_bar_set(u32 alignment, u32 value, u8 busy_mark, const char *text, u32 data) {
    TitleBar *r = record();
    if (r == nullptr) {
        return;
    }
    const char *t = text != nullptr ? text : "";
    if (std::strncmp(r->text, t, sizeof r->text - 1) == 0 && r->alignment == alignment &&
        r->value == value && r->busy_mark == busy_mark && r->data == data &&
        r->right_text[0] == '\0' && r->text_font == SCR_TITLE_FONT) {
        return;  // as it is: a screen's paint that sets it again asks for no further redraw
    }
    str_utf8_lcpy(r->text, t, sizeof r->text);
    r->alignment = alignment;
    r->value = value;
    r->busy_mark = busy_mark;
    r->data = data;
    std::memset(r->right_text, 0, sizeof r->right_text);
    r->text_font = SCR_TITLE_FONT;
    redraw();
}

void scr_title_bar_set_right(const char *text) {
    TitleBar *r = record();
    if (r == nullptr) {
        return;
    }
    const char *t = text != nullptr ? text : "";
    if (std::strncmp(r->right_text, t, sizeof r->right_text - 1) == 0) {
        return;  // as it is
    }
    str_utf8_lcpy(r->right_text, t, sizeof r->right_text);
    redraw();
}

void scr_title_bar_set_right_fitted(const char *text, u32 font, u32 cut) {
    TitleBar *r = record();
    if (r == nullptr) {
        return;
    }
    str_utf8_lcpy(r->right_text, text != nullptr ? text : "", sizeof r->right_text);
    r->right_font = font;
    const u32 available = static_cast<u32>(g_bar->width + side_space(g_bar));
    char *shortened = cut == 1 ? r->text : cut == 2 ? r->right_text : nullptr;
    while (shortened != nullptr && fitted_total(g_bar, r) > available && cut_one(shortened)) {
    }
    redraw();
}

void scr_title_bar_set_font(u32 font) {
    TitleBar *r = record();
    if (r != nullptr) {
        r->text_font = font;
    }
}

void scr_title_bar_busy_on(u32 reasons) {
    g_busy_reasons |= reasons;
    if (g_busy_timer == nullptr || tmr_is_valid(g_busy_timer) == 0) {
        g_busy_timer = tmr_create_callback(busy_expired);
        tmr_start_periodic(g_busy_timer, SCR_TITLE_BUSY_MS);
    }
    redraw();
}

void scr_title_bar_busy_off(u32 reasons) {
    g_busy_reasons &= ~reasons;
    if (g_busy_reasons == 0) {
        scr_title_bar_busy_timer_delete();
    }
    redraw();
}

u32 scr_title_bar_busy_reasons(void) { return g_busy_reasons; }
u8 scr_title_bar_busy_step(void) { return g_busy_step; }
u8 scr_title_bar_busy_timer_valid(void) {
    return g_busy_timer != nullptr && tmr_is_valid(g_busy_timer) != 0 ? 1 : 0;
}

void scr_title_bar_busy_timer_delete(void) {
    if (g_busy_timer != nullptr && tmr_is_valid(g_busy_timer) != 0) {
        tmr_delete(&g_busy_timer);
    }
    g_busy_timer = nullptr;
}

void scr_title_bar_hide(void) {
    if (g_bar != nullptr && g_bar->mapped != 0) {
        Pw_WindowUnmap(g_bar);
    }
}

void scr_title_bar_show(void) {
    if (g_bar != nullptr) {
        if (g_bar->mapped == 0) {
            pw_window_map(g_bar);
        }
        pw_window_raise(g_bar);
    }
}

u8 scr_title_bar_is_mapped(void) { return g_bar != nullptr && g_bar->mapped != 0 ? 1 : 0; }
s16 scr_title_bar_height(void) { return g_bar != nullptr ? g_bar->height : 0; }
void scr_title_bar_repaint_if_dirty(void) {
    TitleBar *r = record();
    if (r != nullptr && r->head.repaint_pending != 0) {
        redraw();
    }
}
