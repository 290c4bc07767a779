// ui/screens/level_bar.cpp
#include "ui/screens/level_bar.h"

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_text.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 STYLE_NONE = 0;
constexpr u32 STYLE_BAR = 1;
constexpr u32 STYLE_KNOB = 2;
constexpr u32 LABEL_FONT = 1;
constexpr u32 CAPTION_FONT = 2;
constexpr u32 CAPTION_FONT_SMALL = 1;
constexpr u32 LABEL_TEXT_BYTES = 41;  // 40 characters at most

const PwColour *colour_of(u32 role) { return role == 1 ? &uisvc_ink : &uisvc_paper; }

u32 entry_ink(u32 entry, u32 fallback) {
    return scr_pen_role(1, uisvc_layout_entry(entry));
}

s16 text_width(PwWindow *w, u32 font, const char *text) {
    return static_cast<s16>(uisvc_text_ink_width(w, font, text));
}

}  // namespace

LevelBarSpan level_bar_span(s16 width, u16 value, u16 minimum, u16 maximum) {
    LevelBarSpan s{};
    s.margin = static_cast<s16>(width / 16);
    s.inner = static_cast<s16>(width - 2 * s.margin - 4);
    if (s.inner < 0) {
        s.inner = 0;
    }
    if (maximum <= minimum) {
        return s;  // no range: an empty bar
    }
    const u32 v = value < minimum ? minimum : value > maximum ? maximum : value;
    s.filled = static_cast<s16>(static_cast<s32>(v - minimum) * s.inner / (maximum - minimum));
    return s;
}

void level_bar_create(PwWindow *parent, s16 x, s16 y, s16 width, s16 height, PwWindow **out) {
    UiScreenHead head{};
    const UiScreenHead *parent_head = scr_head(parent);
    head.background_colour = parent_head != nullptr ? parent_head->background_colour : 0;
    head.foreground_colour = parent_head != nullptr ? parent_head->foreground_colour : 1;
    PwWindow *w = scr_window_create(parent, x, y, width, height > 0 ? height : 0, &head,
                                    sizeof(LevelBarRecord));
    if (w != nullptr) {
        scr_install_handlers(w, level_bar_paint, level_bar_proc);
        LevelBarRecord *r = level_bar_record(w);
        if (r != nullptr) {
            r->bar_colour = entry_ink(LEVEL_BAR_BAR_ENTRY, head.foreground_colour);
            r->frame_colour = entry_ink(LEVEL_BAR_FRAME_ENTRY, head.foreground_colour);
        }
    }
    if (out != nullptr) {
        *out = w;
    }
}

LevelBarRecord *level_bar_record(PwWindow *window) {
    if (window == nullptr || window->paint_proc == nullptr) {
        return nullptr;
    }
    UiScreenHead *h = scr_head(window);
    return h != nullptr && h->paint_proc == level_bar_paint ? reinterpret_cast<LevelBarRecord *>(h)
                                                            : nullptr;
}

void level_bar_set(LevelBarRecord *record, const char *caption, u32 left_text_id,
                   u32 right_text_id, u16 value, u16 maximum, u16 minimum, u32 style) {
    if (record == nullptr) {
        return;
    }
    str_utf8_lcpy(record->caption, caption != nullptr ? caption : "", sizeof record->caption);
    record->left_text_id = left_text_id;
    record->right_text_id = right_text_id;
    record->value = value;
    record->maximum = maximum;
    record->minimum = minimum;
    record->style = style;
}

s32 level_bar_proc(PwEvent *event) {
    if (event != nullptr && event->type == PW_EV_UNLINKED) {
        scr_window_free(event->window);
    }
    return 1;
}

void level_bar_paint(PwGC *gc) {
    if (gc == nullptr || gc->window == nullptr) {
        return;
    }
    PwWindow *w = gc->window;
    const LevelBarRecord *r = level_bar_record(w);
    if (r == nullptr) {
        return;
    }
    const s16 width = w->width;
    const s16 height = w->height;
    gc->pen = colour_of(r->head.background_colour);
    scr_fill_rect(gc, 0, 0, width, height);
    if (r->style == STYLE_NONE) {
        return;
    }
    if (r->style != STYLE_BAR && r->style != STYLE_KNOB) {
        evlog_record(LEVEL_BAR_EVLOG_STYLE, CALLER, r->style, 0);
    }
    if (r->minimum >= r->maximum) {
        evlog_record(LEVEL_BAR_EVLOG_RANGE, CALLER, r->minimum, r->maximum);
    } else if (r->value < r->minimum || r->value > r->maximum) {
        evlog_record(LEVEL_BAR_EVLOG_VALUE, CALLER, r->value, r->maximum);
    }
    const LevelBarSpan span = level_bar_span(width, r->value, r->minimum, r->maximum);

    // The frame sits below the middle: the caption and the labels above it.
    const s16 gap = uisvc_layout_metric(w).row_gap;
    const s16 step = static_cast<s16>(10 * height / 64);
    const s16 free = static_cast<s16>((height - step - uisvc_font_height(w, CAPTION_FONT) -
                                       uisvc_font_height(w, LABEL_FONT) - 2 * gap - 1) /
                                      2);
    const s16 top = static_cast<s16>(height - free - step);
    gc->pen = colour_of(r->frame_colour);
    scr_draw_rect(gc, span.margin, top, static_cast<s16>(width - 2 * span.margin), step);
    gc->pen = colour_of(r->bar_colour);
    const s16 bar_x = static_cast<s16>(span.margin + 2);
    const s16 bar_y = static_cast<s16>(top + 2);
    const s16 bar_h = static_cast<s16>(step - 4);
    if (bar_h > 0) {
        if (r->style == STYLE_KNOB) {
            const s16 knob = static_cast<s16>(span.inner / 10);
            s16 at = 0;
            if (r->maximum > r->minimum) {
                const u32 v = r->value < r->minimum   ? r->minimum
                              : r->value > r->maximum ? r->maximum
                                                      : r->value;
                at = static_cast<s16>(static_cast<s32>(v - r->minimum) * (span.inner - knob) /
                                      (r->maximum - r->minimum));
            }
            scr_fill_rect(gc, static_cast<s16>(bar_x + at), bar_y, knob, bar_h);
        } else if (span.filled > 0) {
            scr_fill_rect(gc, bar_x, bar_y, span.filled, bar_h);
        }
    }

    // The end labels just above the frame, the caption centred above them.
    gc->pen = colour_of(r->head.foreground_colour);
    uisvc_gc_set_font(gc, LABEL_FONT);
    const s16 label_base = static_cast<s16>(top - gap - uisvc_font_descent(w, LABEL_FONT));
    char text[LABEL_TEXT_BYTES] = {};
    scr_get_text(static_cast<u16>(r->left_text_id), text, sizeof text);
    if (text[0] != '\0') {
        scr_draw_text(gc, span.margin, label_base, text);
    }
    scr_get_text(static_cast<u16>(r->right_text_id), text, sizeof text);
    if (text[0] != '\0') {
        scr_draw_text(gc,
                      static_cast<s16>(width - span.margin - text_width(w, LABEL_FONT, text)),
                      label_base, text);
    }
    if (r->caption[0] != '\0') {
        u32 font = CAPTION_FONT;
        if (text_width(w, font, r->caption) > width) {
            font = CAPTION_FONT_SMALL;
        }
        uisvc_gc_set_font(gc, font);
        const s16 caption_base =
            static_cast<s16>(label_base - uisvc_font_ascent(w, LABEL_FONT) - gap -
                             uisvc_font_descent(w, font));
        const s16 cw = text_width(w, font, r->caption);
        scr_draw_text(gc, static_cast<s16>(cw < width ? (width - cw) / 2 : 0), caption_base,
                      r->caption);
    }
}
