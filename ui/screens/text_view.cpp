// ui/screens/text_view.cpp: the text entry's view: the text word-wrapped over at most 20 lines,
// up to 6 of them shown and scrolled to keep the cursor in sight, "..." where text lies above or
// below, a line or block cursor, and the header with the case mode and the counter.
#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/heap.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_title_bar.h"
#include "ui/screens/text_entry.h"

namespace {

constexpr u32 MAX_CODES = TEXT_ENTRY_TEXT_BYTES;
constexpr s16 ROW_GAP = 1;
constexpr s16 TEXT_MARGIN = 2;

const PwColour *colour_of(u32 role) { return role == 1 ? &uisvc_ink : &uisvc_paper; }

TextEntryView *view_of(const PwWindow *w) {
    UiScreenHead *h = w != nullptr ? scr_head(w) : nullptr;
    return h != nullptr && h->screen_kind == TEXT_ENTRY_KIND && h->screen_id == 0
               ? reinterpret_cast<TextEntryView *>(h)
               : nullptr;
}

struct Codes {
    u32 cp[MAX_CODES];
    u32 n;
};

void decode(const char *text, Codes *c) {
    std::memset(c->cp, 0, sizeof c->cp);
    str_utf8_to_codepoints(c->cp, text, MAX_CODES);
    c->n = str_codepoints_len(c->cp);
}

s32 dots_width(const PwWindow *w, u32 font) { return 3 * uisvc_glyph_advance(w, font, '.'); }

// One line from character start within width: its length, the next line's start; true when the
// line filled the width exactly.
bool layout_line(const PwWindow *w, u32 font, const Codes &c, u32 start, s32 width, u32 *length,
                 u32 *next) {
    s32 sum = 0;
    u32 i = start;
    u32 last_space = 0;
    bool has_space = false;
    while (i < c.n) {
        const u32 cp = c.cp[i];
        if (cp == 10 || cp == 13) {
            *length = i - start;
            *next = i + 1;
            return false;
        }
        const s32 bw = uisvc_glyph_width(w, font, cp);
        if (width < bw + sum) {
            break;
        }
        sum += uisvc_glyph_advance(w, font, cp);
        if (cp == ' ') {
            has_space = true;
            last_space = i;
        }
        ++i;
    }
    if (i < c.n && has_space && c.cp[i] != ' ') {
        *length = last_space + 1 - start;
        *next = last_space + 1;
        return false;
    }
    if (i == start && i < c.n) {
        ++i;  // a glyph wider than the line still takes one line
    }
    *length = i - start;
    *next = i;
    return sum == width;
}

u16 layout(TextEntryView *v, const PwWindow *w, s32 width, u32 rows, const Codes &c) {
    u16 count = 0;
    u32 start = 0;
    v->cursor_line = 0;
    bool exact = false;
    while (count < TEXT_ENTRY_LINES && (start < c.n || count == 0)) {
        s32 room = width;
        if (count == v->first_line && count != 0) {
            room -= dots_width(w, v->font);
        }
        u32 len = 0;
        u32 next = 0;
        exact = layout_line(w, v->font, c, start, room, &len, &next);
        if (rows != 0 && count == v->first_line + rows - 1 && next < c.n) {
            exact = layout_line(w, v->font, c, start, room - dots_width(w, v->font), &len, &next);
        }
        v->lines[count] = TextEntryLine{static_cast<u16>(len), static_cast<u16>(start)};
        if (v->cursor >= start && (v->cursor < next || (next >= c.n && v->cursor <= c.n))) {
            v->cursor_line = count;
        }
        ++count;
        if (next == start) {
            break;
        }
        start = next;
    }
    // A text that ends exactly at the end of a full line leaves the cursor an empty line.
    if (exact && v->cursor >= c.n && v->view_only == 0 && count < TEXT_ENTRY_LINES && c.n != 0) {
        v->lines[count] = TextEntryLine{0, static_cast<u16>(c.n)};
        v->cursor_line = count;
        ++count;
    }
    v->line_count = count;
    return count;
}

void draw_run(PwGC *gc, s16 x, s16 y, const Codes &c, u32 first, u32 length) {
    u32 line[MAX_CODES] = {};
    for (u32 i = 0; i < length && first + i < c.n; ++i) {
        line[i] = c.cp[first + i];
    }
    scr_draw_codepoints(gc, x, y, line);
}

s32 run_width(const PwWindow *w, u32 font, const Codes &c, u32 first, u32 length) {
    s32 sum = 0;
    for (u32 i = 0; i < length && first + i < c.n; ++i) {
        sum += uisvc_glyph_advance(w, font, c.cp[first + i]);
    }
    return sum;
}

void header(TextEntryView *v, const PwWindow *w) {
    if (v->counter_header == 0) {
        if (v->head.title[0] != '\0') {
            scr_title_bar_set(uisvc_title_alignment(w), 1, 0, v->head.title,
                              v->head.background_colour);
        }
        return;
    }
    const u32 mode_text = v->case_mode == 2 ? 579 : v->case_mode == 3 ? 577 : v->case_mode == 4 ? 580 : 578;
    char mode[41] = {};
    scr_get_text(static_cast<u16>(mode_text), mode, sizeof mode);
    char counter[24];
    std::snprintf(counter, sizeof counter, "%u/%u", text_entry_used(v->text, &v->limit),
                  static_cast<u32>(v->limit.max));
    if (v->text[0] == '\0' && v->head.title[0] != '\0') {
        scr_title_bar_set(3, 1, 0, v->head.title, v->head.background_colour);
        scr_title_bar_set_right_fitted(mode, 15, 0);
        return;
    }
    scr_title_bar_set(3, 1, 0, mode, v->head.background_colour);
    scr_title_bar_set_right_fitted(counter, 15, 0);
}

void view_paint(PwGC *gc) {
    PwWindow *w = gc != nullptr ? gc->window : nullptr;
    TextEntryView *v = view_of(w);
    if (v == nullptr) {
        return;
    }
    v->counter_header = static_cast<u8>(v->view_only == 0 && v->no_counter == 0 ? 1 : 0);
    v->header = static_cast<u8>(v->counter_header != 0 || v->head.title[0] != '\0' ? 1 : 0);
    s16 top = 0;
    if (v->header != 0) {
        if (scr_title_bar_is_mapped() == 0) {
            scr_switch_to_title_bar();
        }
        top = scr_title_bar_height();
    } else if (scr_title_bar_is_mapped() != 0) {
        scr_hide_top_bars();
    }
    const s16 height = uisvc_font_height(w, v->font);
    u32 rows = static_cast<u32>((w->height - top) / (height + ROW_GAP));
    rows = rows == 0 ? 1 : rows > TEXT_ENTRY_ROWS ? TEXT_ENTRY_ROWS : rows;
    Codes c;
    decode(v->text, &c);
    const s32 width = w->width - TEXT_MARGIN;
    for (u32 pass = 0; pass < TEXT_ENTRY_LINES; ++pass) {
        layout(v, w, width, rows, c);
        u16 first = v->first_line;
        if (v->cursor_line < first) {
            first = v->cursor_line;
        } else if (v->cursor_line > first + rows - 1) {
            first = static_cast<u16>(v->cursor_line - rows + 1);
        }
        if (first == v->first_line) {
            break;
        }
        v->first_line = first;
    }
    if (v->first_line >= v->line_count) {
        v->first_line = 0;
    }
    u32 last = v->first_line + rows - 1;
    v->last_line = static_cast<u16>(last > v->line_count - 1u ? v->line_count - 1u : last);

    gc->pen = colour_of(v->head.background_colour);
    scr_clear_window(gc);
    header(v, w);
    gc->pen = colour_of(v->head.foreground_colour);
    uisvc_gc_set_font(gc, v->font);
    const s16 ascent = uisvc_font_ascent(w, v->font);
    const s32 dots = dots_width(w, v->font);
    static const u32 DOTS[] = {'.', '.', '.', 0};
    for (u32 line = v->first_line; line <= v->last_line; ++line) {
        const s16 b = static_cast<s16>(top + ascent + 1 + static_cast<s32>(line - v->first_line) * (height + ROW_GAP));
        s32 x = TEXT_MARGIN / 2;
        if (line == v->first_line && v->first_line > 0) {
            scr_draw_codepoints(gc, static_cast<s16>(x), b, DOTS);
            x += dots;
        }
        const TextEntryLine &l = v->lines[line];
        draw_run(gc, static_cast<s16>(x), b, c, l.first, l.length);
        if (line == v->last_line && v->last_line + 1u < v->line_count) {
            scr_draw_codepoints(gc, static_cast<s16>(w->width - dots), b, DOTS);
        }
        if (v->show_cursor != 0 && line == v->cursor_line) {
            const s32 cx = x + run_width(w, v->font, c, l.first, v->cursor - l.first);
            if (v->overwrite != 0 && v->cursor < c.n) {
                const s32 cw = uisvc_glyph_width(w, v->font, c.cp[v->cursor]) + 1;
                scr_fill_rect(gc, static_cast<s16>(cx > 0 ? cx - 1 : cx),
                              static_cast<s16>(b - ascent - 1), static_cast<s16>(cx > 0 ? cw + 1 : cw),
                              static_cast<s16>(ascent + 2));
                gc->pen = colour_of(v->head.background_colour);
                draw_run(gc, static_cast<s16>(cx), b, c, v->cursor, 1);
                gc->pen = colour_of(v->head.foreground_colour);
            } else {
                scr_draw_line(gc, static_cast<s16>(cx), static_cast<s16>(b - ascent),
                              static_cast<s16>(cx), static_cast<s16>(b - ascent + height));
            }
        }
    }
}

s32 view_event(PwEvent *e) {
    PwWindow *w = e->window;
    if (e->type == PW_EV_UNLINKED) {
        scr_window_free(w);
        return 1;
    }
    TextEntryView *v = view_of(w);
    if (e->type == PW_EV_DESTROY && v != nullptr && w->parent != nullptr) {
        if (const UiScreenHead *p = scr_head(w->parent)) {
            v->head.background_colour = p->background_colour;
            v->head.foreground_colour = p->foreground_colour;
        }
    }
    return 1;
}

}  // namespace

PwWindow *text_view_create(PwWindow *parent, s16 x, s16 y, s16 width, s16 height) {
    const UiScreenHead *p = scr_head(parent);
    UiScreenHead head{};
    head.screen_kind = TEXT_ENTRY_KIND;
    if (p != nullptr) {
        head.background_colour = p->background_colour;
        head.foreground_colour = p->foreground_colour;
    }
    PwWindow *w = scr_window_create(parent, x, y, width, height, &head, sizeof(TextEntryView));
    if (w != nullptr) {
        scr_install_handlers(w, view_paint, view_event);
    }
    return w;
}

void text_view_update(PwWindow *view, const TextEntry *entry, u8 show_cursor) {
    TextEntryView *v = view_of(view);
    if (v == nullptr || entry == nullptr) {
        return;
    }
    v->font = entry->font;
    v->limit = entry->limit;
    std::memcpy(v->text, entry->text, sizeof v->text);
    v->text[sizeof v->text - 1] = '\0';
    v->cursor = entry->cursor;
    v->show_cursor = show_cursor;
    v->overwrite = entry->overwrite;
    v->case_mode = entry->case_mode;
    v->view_only = entry->view_only;
    std::memcpy(v->head.title, entry->head.title, sizeof v->head.title);
    v->no_counter = static_cast<u8>(entry->show_counter == 0 ? 1 : 0);
    v->even_rows = entry->even_rows;
    v->head.repaint_pending = 1;
    scr_request_redraw(view->display, nullptr);
}

u16 text_view_layout(TextEntryView *view, s32 width) {
    Codes c;
    decode(view->text, &c);
    return layout(view, nullptr, width, 0, c);
}
