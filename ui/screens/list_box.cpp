// ui/screens/list_box.cpp: the list box window.
#include "ui/screens/list_box.h"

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
#include "ui/screens/scr_bars.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_title_bar.h"
#include "ui/screens/scr_wrap.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 FONT_TEXT = 2;
constexpr u32 FONT_ICON = 10;
constexpr u8 SEG_PLAIN = 0x12;
constexpr u8 SEG_ICON = 0x13;

struct Blink {
    u8 restart;
    u8 shown;
    Timer *timer;
};
Blink g_blink;

const PwColour *colour_of(u32 role) { return role == 1 ? &uisvc_ink : &uisvc_paper; }

u32 ink_of(u32 entry) {
    return scr_pen_role(1, uisvc_layout_entry(entry));
}
u32 paper_of(u32 entry) {
    return scr_pen_role(0, uisvc_layout_entry(entry));
}

void blink_post(void *) { msg_send_byte(TASK_UIMMI_ENGINE, LIST_BOX_MSG_BLINK, 0); }
void blink_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, blink_post); }

void blink_step(void) {
    if (g_blink.timer == nullptr || tmr_is_valid(g_blink.timer) == 0) {
        g_blink.timer = tmr_create_callback(blink_expired);
    }
    if (g_blink.restart != 0) {
        g_blink.shown = 1;
        g_blink.restart = 0;
    } else if (tmr_remaining_ms(g_blink.timer) == 0) {
        g_blink.shown = g_blink.shown != 0 ? 0 : 1;
    } else {
        return;
    }
    tmr_stop(g_blink.timer);
    tmr_start(g_blink.timer, g_blink.shown != 0 ? LIST_BOX_BLINK_SHOWN_MS : LIST_BOX_BLINK_HIDDEN_MS);
}

struct Segment {
    const char *text;
    u32 font;
};

}  // namespace

ListBox *list_box_of(PwWindow *window) { return reinterpret_cast<ListBox *>(scr_head(window)); }

void list_box_create(PwWindow *parent, u8 below_title, PwWindow **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    const UiScreenHead *ph = scr_head(parent);
    if (parent == nullptr || ph == nullptr) {
        return;
    }
    // Below the title bar; while no bar has been made, below the rows a title takes.
    const s16 y = below_title == 0                  ? 0
                  : scr_title_bar_window() != nullptr ? scr_title_bar_height()
                                                      : scr_status_bar_height(parent);
    const s16 height = static_cast<s16>(parent->height - y - scr_softkey_bar_height(parent));
    UiScreenHead head{};
    head.background_colour = ph->background_colour;
    head.foreground_colour = ph->foreground_colour;
    PwWindow *w = scr_window_create(parent, 0, y, parent->width, height > 0 ? height : 0, &head,
                                    sizeof(ListBox));
    if (w == nullptr) {
        return;
    }
    ListBox *b = list_box_of(w);
    b->rows = static_cast<u8>(scr_rows_that_fit(w, FONT_TEXT, 0, 0));
    const u32 fit_rows = b->rows;
    // The list box keeps no bar of its own: rows that fit its whole height.
    const s32 row = uisvc_font_height(w, FONT_TEXT);
    const s32 gap = uisvc_layout_metric(w).row_gap;
    u32 rows = 0;
    for (s32 need = row; rows < LIST_BOX_ROWS && need <= w->height; need += row + gap) {
        ++rows;
    }
    b->rows = static_cast<u8>(rows > fit_rows ? rows : fit_rows);
    b->highlight_background = ink_of(6);
    b->highlight_foreground = paper_of(7);
    scr_install_handlers(w, list_box_paint, list_box_event);
    if (out != nullptr) {
        *out = w;
    }
}

void list_box_fill(PwWindow *box, u8 first, const ListBoxLine *lines, u32 count, u8 blink,
                   u8 cursor_col) {
    ListBox *b = list_box_of(box);
    if (b == nullptr) {
        return;
    }
    count = count > LIST_BOX_LINES ? LIST_BOX_LINES : count;
    b->cursor_col = cursor_col;
    b->count = static_cast<u8>(count);
    b->first = first;
    b->blink = blink;
    for (u32 i = 0; i < LIST_BOX_LINES; ++i) {
        if (i < count && lines != nullptr) {
            b->lines[i] = lines[i];
            b->lines[i].text[LIST_BOX_TEXT_BYTES - 1] = '\0';
        } else {
            b->lines[i].text[0] = '\0';
            b->lines[i].selected = 0;
        }
    }
}

u8 list_box_rows(PwWindow *window) {
    ListBox *b = window != nullptr ? list_box_of(window) : nullptr;
    return b != nullptr ? b->rows : 0;
}

void list_box_blink_restart(void) {
    g_blink.restart = 1;
    msg_send_byte(TASK_UIMMI_ENGINE, LIST_BOX_MSG_BLINK, 0);
}

u8 list_box_blink_shown(void) { return g_blink.shown; }

s32 list_box_event(PwEvent *event) {
    if (event != nullptr && event->type == PW_EV_UNLINKED) {
        scr_window_free(event->window);
    }
    return 1;
}

void list_box_paint(PwGC *gc) {
    if (gc == nullptr) {
        return;
    }
    PwWindow *w = gc->window;
    ListBox *b = list_box_of(w);
    if (b == nullptr) {
        return;
    }
    gc->pen = colour_of(b->head.background_colour);
    scr_clear_window(gc);
    u32 visible = b->rows < b->count ? b->rows : b->count;
    visible = visible > LIST_BOX_ROWS ? LIST_BOX_ROWS : visible;
    if (visible == 0) {
        return;
    }
    const UiListMetrics m = uisvc_layout_metric(w);
    const s32 a = uisvc_font_ascent(w, FONT_TEXT);
    const s32 d = uisvc_font_descent(w, FONT_TEXT);
    const s32 g = m.row_gap;
    const s32 t = m.pad_top;
    const s32 u = m.pad_bottom;
    const s32 width = w->width;
    // Baselines: rows of the font's height and the row gap, from the top padding.
    s16 base[LIST_BOX_ROWS] = {};
    for (u32 j = 0; j < LIST_BOX_ROWS; ++j) {
        base[j] = static_cast<s16>(t + a + static_cast<s32>(j) * (a + d + g));
    }
    bool cursor_done = false;
    u32 c = b->first < b->count ? b->first : 0;
    bool prev_selected = false;
    for (u32 j = 0; j < visible; ++j, c = c + 1 >= b->count ? 0 : c + 1) {
        uisvc_gc_set_font(gc, FONT_TEXT);
        const ListBoxLine &line = b->lines[c];
        const s32 bl = base[j];
        s32 bar_top = bl - a;
        s32 bar_height = a + d;
        u32 text_role = b->head.foreground_colour;
        u32 line_paper = b->head.background_colour;
        if (line.selected != 0) {
            const u32 next = b->count == 1 ? c : (c + 1 >= b->count ? 0 : c + 1);
            if (prev_selected && j > 0 && b->lines[next].selected == 0) {
                bar_top = bl - a - g;
                bar_height = a + d + g + u;
            } else {
                const s32 top_pad = j == 0 ? t : (t < g ? t : g);
                const s32 bottom_pad = j == static_cast<u32>(b->rows) - 1 ? u : (u > g ? u : g);
                bar_top = bl - a - top_pad;
                bar_height = a + d + top_pad + bottom_pad;
            }
            if (bar_top < 0) {
                bar_height += bar_top;
                bar_top = 0;
            }
            gc->pen = colour_of(b->highlight_background);
            scr_fill_rect(gc, 0, static_cast<s16>(bar_top), static_cast<s16>(width),
                          static_cast<s16>(bar_height));
            text_role = b->highlight_foreground;
            line_paper = b->highlight_background;
        }
        prev_selected = line.selected != 0;
        gc->pen = colour_of(text_role);
        // Segments.
        char text[LIST_BOX_TEXT_BYTES + 1];
        std::memcpy(text, line.text, LIST_BOX_TEXT_BYTES);
        text[LIST_BOX_TEXT_BYTES] = '\0';
        Segment seg[LIST_BOX_SEGMENTS] = {};
        u32 nseg = 1;
        seg[0] = {text, FONT_TEXT};
        for (char *p = text; *p != '\0'; ++p) {
            const u8 ch = static_cast<u8>(*p);
            if (ch != SEG_PLAIN && ch != SEG_ICON) {
                continue;
            }
            *p = '\0';
            if (nseg == LIST_BOX_SEGMENTS) {
                evlog_record(LIST_BOX_EVLOG_SEGMENTS, CALLER, 0, 0);
                break;
            }
            seg[nseg++] = {p + 1, ch == SEG_ICON ? FONT_ICON : FONT_TEXT};
        }
        const s32 left = m.left_margin;
        uisvc_gc_set_font(gc, seg[0].font);
        scr_draw_text(gc, static_cast<s16>(left), static_cast<s16>(bl), seg[0].text);
        // The block cursor on the first selected line.
        if (line.selected != 0 && !cursor_done && b->blink != 0) {
            cursor_done = true;
            blink_step();
            if (g_blink.shown != 0) {
                const u32 len = static_cast<u32>(std::strlen(seg[0].text));
                u32 cp = ' ';
                if (len > b->cursor_col) {
                    u32 pos = b->cursor_col;
                    const int rc = str_utf8_decode(&cp, &pos, reinterpret_cast<const u8 *>(seg[0].text), len);
                    if (rc < 0) {
                        evlog_record(LIST_BOX_EVLOG_CURSOR, CALLER, static_cast<u32>(rc), 0);
                    }
                }
                char before[LIST_BOX_TEXT_BYTES + 1] = {};
                str_utf8_copy(before, seg[0].text, b->cursor_col < len ? b->cursor_col : len,
                              sizeof before - 1);
                const s32 x = left + static_cast<s32>(uisvc_text_width_by_id(w, FONT_TEXT, before));
                const s32 cw = uisvc_glyph_advance(w, FONT_TEXT, cp);
                gc->pen = colour_of(b->head.background_colour);
                scr_fill_rect(gc, static_cast<s16>(x), static_cast<s16>(bar_top), static_cast<s16>(cw),
                              static_cast<s16>(bar_height));
                gc->pen = colour_of(b->head.foreground_colour);
                scr_draw_glyph(gc, static_cast<s16>(x), static_cast<s16>(bl), cp);
                gc->pen = colour_of(text_role);
            }
        }
        if (nseg >= 2) {
            s32 sum = 0;
            for (u32 k = 1; k < nseg; ++k) {
                sum += k + 1 == nseg
                           ? static_cast<s32>(uisvc_text_ink_width(w, seg[k].font, seg[k].text))
                           : static_cast<s32>(uisvc_text_width_by_id(w, seg[k].font, seg[k].text));
            }
            s32 x = width - 1 - sum - left;
            s32 gap = seg[1].font == FONT_TEXT ? uisvc_glyph_advance(w, FONT_ICON, ' ') : m.right_margin;
            if (x - gap < 0) {
                gap = 0;
            }
            gc->pen = colour_of(line_paper);
            scr_fill_rect(gc, static_cast<s16>(x - gap), static_cast<s16>(bar_top),
                          static_cast<s16>(width - (x - gap)), static_cast<s16>(bar_height));
            for (u32 k = 1; k < nseg; ++k) {
                u32 role = text_role;
                if (seg[k].font == FONT_ICON && std::strcmp(seg[k].text, "v") == 0) {
                    role = line.selected != 0 ? paper_of(8) : ink_of(8);
                } else if (seg[k].font == FONT_ICON && std::strcmp(seg[k].text, "^") == 0) {
                    role = line.selected != 0 ? paper_of(9) : ink_of(9);
                }
                gc->pen = colour_of(role);
                uisvc_gc_set_font(gc, seg[k].font);
                scr_draw_text(gc, static_cast<s16>(x), static_cast<s16>(bl), seg[k].text);
                x += static_cast<s32>(uisvc_text_width_by_id(w, seg[k].font, seg[k].text));
            }
            gc->pen = colour_of(text_role);
        }
    }
    uisvc_gc_set_font(gc, FONT_TEXT);
}
