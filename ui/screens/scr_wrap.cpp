// ui/screens/scr_wrap.cpp: word wrapping and row geometry.
#include "ui/screens/scr_wrap.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/engine/uisvc_profile.h"
#include "ui/screens/scr_window.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/screens/scr_bars.h"
#include "ui/screens/scr_draw.h"

namespace {

constexpr u32 LINE_TEXT_BYTES = SCR_WRAP_LINE_BYTES - 1;

bool is_blank(u32 c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool is_break(u32 c) { return c == '\n' || c == '\r'; }
bool breaks_after(u32 c) { return c == '-' || c == '/' || c == '\\'; }

struct Pass {
    u32 font;
    bool explicit_breaks;
};

struct PassResult {
    u32 lines;
    u32 last_char_bytes;
    bool fitted;
    bool overflow;  // a word was cut at the width
};

PassResult run_pass(const PwWindow *window, const u8 *text, u32 len, const Pass &p, s32 width,
                    u32 n, char (*lines)[SCR_WRAP_LINE_BYTES], u32 font_a) {
    PassResult r{0, 0, false, false};
    for (u32 i = 0; i < n; ++i) {
        lines[i][0] = '\0';
    }
    u32 line = 0;
    u32 pos = 0;
    u32 used = 0;       // bytes on the line
    s32 line_width = 0;
    u32 cut_used = 0;   // the line's length at its last break opportunity (0: none)
    u32 cut_pos = 0;    // where the text goes on after it
    bool started = false;
    auto end_line = [&](u32 keep) {
        lines[line][keep] = '\0';
        ++line;
        used = 0;
        line_width = 0;
        cut_used = 0;
        cut_pos = 0;
        started = false;
    };
    auto skip_blanks = [&] {
        while (pos < len && is_blank(text[pos])) {
            ++pos;
        }
    };
    while (pos < len && line < n) {
        u32 c = 0;
        u32 next = pos;
        if (str_utf8_decode(&c, &next, text, len) < 0) {
            evlog_record(SCR_WRAP_EVLOG_DECODE, __builtin_return_address(0), pos, 0);
            len = pos;
            break;
        }
        const u32 bytes = next - pos;
        if (is_break(c)) {
            if (p.explicit_breaks) {
                pos = next;
                end_line(used);
                continue;
            }
            c = ' ';
        }
        const s32 advance = uisvc_glyph_advance(window, p.font, c);
        if (started && (line_width + advance > width || used + bytes > LINE_TEXT_BYTES)) {
            if (is_blank(c)) {
                end_line(used);
                skip_blanks();
            } else if (cut_used != 0 || cut_pos != 0) {
                pos = cut_pos;
                end_line(cut_used);
                skip_blanks();
            } else {
                if (p.font == font_a) {
                    r.overflow = true;
                }
                end_line(used);
            }
            continue;
        }
        if (is_blank(c) && !started) {
            pos = next;  // no blank starts a line
            continue;
        }
        std::memcpy(&lines[line][used], text + pos, bytes);
        used += bytes;
        lines[line][used] = '\0';
        line_width += advance;
        started = true;
        r.last_char_bytes = bytes;
        pos = next;
        if (breaks_after(c)) {
            cut_used = used;
            cut_pos = pos;
        } else if (is_blank(c)) {
            cut_used = used - bytes;
            cut_pos = pos;
        }
    }
    // Blanks left at the end of the text are placed as nothing.
    while (pos < len && is_blank(text[pos])) {
        ++pos;
    }
    r.fitted = pos >= len;
    r.lines = line < n && started ? line + 1 : line;
    if (r.lines == 0 && n > 0) {
        r.lines = 1;
    }
    return r;
}

}  // namespace

ScrWrapResult scr_text_wrap(const PwWindow *window, const char *text, u32 font_a, u32 font_b,
                            u32 *font_used, u8 *all_fitted, u8 *first_pass, s32 width, u32 n,
                            char (*lines)[SCR_WRAP_LINE_BYTES]) {
    if (font_used != nullptr) {
        *font_used = font_b;
    }
    if (all_fitted != nullptr) {
        *all_fitted = 1;
    }
    if (first_pass != nullptr) {
        *first_pass = 1;
    }
    if (text == nullptr || lines == nullptr || n == 0) {
        return {0, 0};
    }
    const u8 *bytes = reinterpret_cast<const u8 *>(text);
    const u32 len = static_cast<u32>(strlen(text));
    Pass passes[3];
    u32 count = 0;
    passes[count++] = {font_a, true};
    if (font_b != font_a) {
        passes[count++] = {font_b, true};
    }
    passes[count++] = {font_b, false};
    PassResult r{};
    u32 used = 0;
    for (u32 i = 0; i < count; ++i) {
        r = run_pass(window, bytes, len, passes[i], width, n, lines, font_a);
        used = i;
        const bool abandon = r.overflow && passes[i].font == font_a && font_b != font_a;
        if (r.fitted && !abandon) {
            break;
        }
    }
    if (font_used != nullptr) {
        *font_used = passes[used].font;
    }
    if (all_fitted != nullptr) {
        *all_fitted = r.fitted ? 1 : 0;
    }
    if (first_pass != nullptr) {
        *first_pass = used + 1 == count && used != 0 ? 0 : 1;
    }
    return {r.lines, r.last_char_bytes};
}

u32 scr_rows_that_fit(const PwWindow *window, u32 font, s16 top, s16 spacing) {
    if (window == nullptr || window->display == nullptr) {
        return 1;
    }
    s32 h = window->height - top;
    const s32 bar = scr_softkey_bar_height(window);
    switch (uisvc_softkey_placement(window)) {
    case 3: h -= bar; break;
    case 4: break;
    case 2: h -= bar; break;
    default: h -= bar; break;  // half a bar from each side
    }
    const s32 row = uisvc_font_height(window, font) + spacing;
    const s32 gap = uisvc_layout_metric(window).row_gap;
    u32 rows = 0;
    s32 need = row;
    while (rows < SCR_ROWS_MAX && h >= need) {
        ++rows;
        need += row + gap;
    }
    return rows;
}

u32 scr_row_positions(const PwWindow *window, u32 count, u8 spaced, s16 top, s16 row_height,
                      s16 *positions) {
    if (count == 0) {
        evlog_record(SCR_WRAP_EVLOG_NO_ROWS, __builtin_return_address(0), 0, 0);
        return 0;
    }
    if (window == nullptr || window->display == nullptr || positions == nullptr) {
        return 0;
    }
    const UiListMetrics m = uisvc_layout_metric(window);
    const s32 margin = m.top_margin + (spaced != 0 ? m.extra_gap : 0);
    const s32 total = (row_height + margin) * static_cast<s32>(count) +
                      m.row_gap * static_cast<s32>(count - 1);
    const s32 bar = scr_softkey_bar_height(window);
    const u32 placement = uisvc_softkey_placement(window);
    s32 y = top + ((window->height - top) - (bar + total)) / 2 + m.top_margin;
    if (placement == 2) {
        y += bar;
    } else if (placement == 1) {
        y += bar / 2;
    }
    for (u32 i = 0; i < count; ++i) {
        positions[i] = static_cast<s16>(y);
        y += row_height + m.row_gap + margin;
    }
    return 1;
}

namespace {

constexpr u32 LEVEL_FULL = 1000;
constexpr u32 LEVEL_FILL_ENTRY = 30;
constexpr u32 LEVEL_ALERT_ENTRY = 23;

const PwColour *colour_of(u32 role) { return role == 1 ? &uisvc_ink : &uisvc_paper; }
u32 ink_of(u32 entry) {
    return scr_pen_role(1, uisvc_layout_entry(entry));
}

}  // namespace

s16 scr_frame_inset(const PwWindow *window) {
    return static_cast<s16>(uisvc_layout_item24(window) + uisvc_layout_item25(window));
}

void scr_level_bar(PwGC *gc, s16 width, s16 height, s16 top) {
    if (gc == nullptr) {
        return;
    }
    const u32 level = uisvc_level_value();
    const UiScreenHead *h = scr_head(gc->window);
    const u32 frame_role = h != nullptr ? h->foreground_colour : 1;
    const s32 margin = width / 8;
    const s32 thickness = height / 8 > 0 ? height / 8 : 1;
    const s32 band = height - top;
    const s32 y = top + (band - thickness) / 2;
    gc->pen = colour_of(frame_role);
    scr_draw_rect(gc, static_cast<s16>(margin), static_cast<s16>(y), static_cast<s16>(width - 2 * margin),
                  static_cast<s16>(thickness));
    if (level > LEVEL_FULL) {
        return;
    }
    const s32 fill = (width - 4 - 2 * margin) * static_cast<s32>(level) / static_cast<s32>(LEVEL_FULL);
    if (fill > 0 && thickness > 4) {
        gc->pen = colour_of(ink_of(LEVEL_FILL_ENTRY));
        scr_fill_rect(gc, static_cast<s16>(margin + 2), static_cast<s16>(y + 2), static_cast<s16>(fill),
                      static_cast<s16>(thickness - 4));
    } else if (fill > 0) {
        gc->pen = colour_of(ink_of(LEVEL_FILL_ENTRY));
        scr_fill_rect(gc, static_cast<s16>(margin + 2), static_cast<s16>(y), static_cast<s16>(fill),
                      static_cast<s16>(thickness));
    }
}

void scr_level_bar_vertical(PwGC *gc, PwWindow *window) {
    if (gc == nullptr || window == nullptr) {
        return;
    }
    const u32 level = uisvc_level_value();
    const s32 side = uisvc_layout_item24(window);
    const s32 h = window->height;
    const s32 w = window->width;
    const s32 fill = level > LEVEL_FULL ? 0 : (h - 2 - 2 * side - 4) * static_cast<s32>(level) / static_cast<s32>(LEVEL_FULL);
    if (h - 2 * side - 6 < fill) {
        return;
    }
    const UiScreenHead *head = scr_head(window);
    const u32 outer = head != nullptr ? head->foreground_colour : 1;
    const u32 inner = head != nullptr ? head->background_colour : 0;
    gc->pen = colour_of(outer);
    scr_draw_rect(gc, static_cast<s16>(side), static_cast<s16>(side), static_cast<s16>(w - 2 * side),
                  static_cast<s16>(h - 2 * side));
    gc->pen = colour_of(inner);
    scr_draw_rect(gc, static_cast<s16>(side + 1), static_cast<s16>(side + 1),
                  static_cast<s16>(w - 2 * side - 2), static_cast<s16>(h - 2 * side - 2));
    if (fill > 0) {
        const bool alert = head != nullptr && head->background_colour == ink_of(LEVEL_ALERT_ENTRY) &&
                           head->background_colour != 0;
        gc->pen = colour_of(alert ? ink_of(LEVEL_FILL_ENTRY) : outer);
        scr_fill_rect(gc, static_cast<s16>(side + 3), static_cast<s16>(h - side - 3 - fill),
                      static_cast<s16>(w - 2 * side - 6), static_cast<s16>(fill));
    }
}
