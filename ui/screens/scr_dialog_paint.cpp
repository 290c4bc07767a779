// ui/screens/scr_dialog_paint.cpp: dialog painting (the dialog window and its content window),
// the icon animation of style 6 and the wrapped dialog lines' getters.
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/screens/level_bar.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/screens/scr_bars.h"
#include "ui/engine/uisvc_volume.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_position.h"
#include "ui/screens/scr_title_bar.h"
#include "ui/screens/scr_wrap.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 ANIMATED_STYLE = 6;
constexpr u32 ANIMATION_MS = 500;
constexpr u32 ANIMATED_GLYPH_FIRST = 101;
constexpr u32 ICON_FONT_NONE = 0;

struct StyleIcon {
    u32 font;
    u32 glyph;
};
constexpr StyleIcon kIcons[SCR_DIALOG_STYLE_INVALID] = {
    {12, 97}, {11, 97}, {12, 98}, {11, 98}, {12, 99}, {12, 100}, {12, 101}, {11, 109},
    {11, 110}, {11, 112}, {11, 111}, {11, 113}, {11, 114}, {0, 0}, {0, 0}, {0, 0},
    {0, 0},   {0, 0},   {0, 0},
};

// The content window's record: the screen head (its colours), then the copies of the dialog.
struct UiDialogContent {
    UiScreenHead head;
    u8 line_count;
    char title[SCR_DIALOG_LINE_BYTES];
    char lines[SCR_DIALOG_LINES][SCR_DIALOG_LINE_BYTES];
    u32 style;
    u32 colour_entry;
    u32 font;
    u32 value_a;
    u32 value_b;
    u8 framed;
    PwWindow *dialog;
    u32 alignment;
};

Timer *g_icon_timer;
u8 g_icon_step;

const PwColour *colour_of(u32 role) { return role == 1 ? &uisvc_ink : &uisvc_paper; }

StyleIcon icon_of(u32 style) {
    if (style == SCR_DIALOG_STYLE_INVALID) {
        fatal(style, 0, SYS_HERE());
    }
    if (style > SCR_DIALOG_STYLE_INVALID) {
        return {ICON_FONT_NONE, 0};
    }
    StyleIcon i = kIcons[style];
    if (style == ANIMATED_STYLE) {
        i.glyph = ANIMATED_GLYPH_FIRST + g_icon_step;
    }
    return i;
}

void icon_timer_expired(void) { msg_send_byte(TASK_UIMMI_ENGINE, SCR_MSG_DIALOG_ICON, 0); }

void icon_timer_delete(void) {
    if (g_icon_timer != nullptr && tmr_is_valid(g_icon_timer) != 0) {
        tmr_delete(&g_icon_timer);
    }
    g_icon_timer = nullptr;
}

// The content window's record; null for a level bar in its place (a dialog's alternative layout).
UiDialogContent *content_of(PwWindow *w) {
    UiScreenHead *h = scr_head(w);
    return h != nullptr && h->paint_proc != level_bar_paint ? reinterpret_cast<UiDialogContent *>(h)
                                                            : nullptr;
}

s32 ink_width(PwWindow *w, u32 font, const char *text) {
    return static_cast<s32>(uisvc_text_ink_width(w, font, text));
}

// The wrapped dialog lines and their getters.
char g_wrap_lines[SCR_DIALOG_LINES][SCR_WRAP_LINE_BYTES];
ScrLineGetter g_getters[SCR_DIALOG_LINES];
u8 g_getter_count;

template <u32 K>
void wrapped_line(char *dst, u32 size) {
    str_utf8_lcpy(dst, g_wrap_lines[K], size);
}
constexpr ScrLineGetter kLineGetters[SCR_DIALOG_LINES] = {
    wrapped_line<0>, wrapped_line<1>, wrapped_line<2>,
    wrapped_line<3>, wrapped_line<4>, wrapped_line<5>};

}  // namespace

// ---- The dialog window -------------------------------------------------------------------------

void scr_dialog_paint(PwGC *gc) {
    if (gc == nullptr) {
        return;
    }
    PwWindow *window = gc->window;
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr) {
        return;
    }
    gc->pen = colour_of(r->head.background_colour);
    scr_clear_window(gc);
    gc->pen = colour_of(r->head.foreground_colour);
    if (r->frozen == 0) {
        scr_dialog_content_copy(window);
    }
    if (r->handler != nullptr) {
        u8 io = 0;
        r->handler(window, DLG_CODE_PAINT, &io);
    } else if (r->head.screen_id == 72) {
        uisvc_backlight_wake(1);
    } else if (r->head.screen_id == 75) {
        r->left_arrow = scr_pos_prev_available();
        r->right_arrow = scr_pos_next_available();
    } else if (r->head.screen_id == 78) {
        // The display level as a bar from the configured minimum to 255.
        char caption[LEVEL_BAR_CAPTION_BYTES] = {};
        scr_get_text(363, caption, sizeof caption);
        level_bar_set(level_bar_record(r->content), caption, 364, 365, uisvc_volume_level(), 255,
                      uisvc_volume_minimum(), 1);
    } else if (r->head.screen_id == 218) {
        // Neither arrow while no valid information record is shown.
        const bool valid = scr_info_valid() != 0;
        r->left_arrow = valid ? scr_text_list_has_previous(window) : 0;
        r->right_arrow = valid ? scr_text_list_has_next(window, 5) : 0;
        scr_dialog_ensure_timer(r);
    }
    if (r->has_softkeys != 0) {
        scr_softkey_bar_set(&r->head.left_key_label, &r->head.right_key_label, r->left_arrow,
                            r->right_arrow, r->head.background_colour, 0);
    }
}

// ---- The content window ------------------------------------------------------------------------

void scr_dialog_content_create(PwWindow *dialog, s16 x, s16 y, s16 width, s16 height,
                               PwWindow **out) {
    UiDialogRecord *r = scr_dialog_of(dialog);
    UiScreenHead head{};
    head.screen_id = r != nullptr ? r->head.screen_id : 0;
    head.background_colour = r != nullptr ? r->head.background_colour : 0;
    head.foreground_colour = r != nullptr ? r->head.foreground_colour : 1;
    PwWindow *w = scr_window_create(dialog, x, y, width, height > 0 ? height : 0, &head,
                                    sizeof(UiDialogContent));
    if (w != nullptr) {
        content_of(w)->dialog = dialog;
        // The position dialogs' content is the position display.
        const u32 id = head.screen_id;
        const bool position = id == 75 || id == 268 || id == 270 || id == 273 || id == 276;
        scr_install_handlers(w, position ? scr_pos_paint : scr_dialog_content_paint,
                             scr_dialog_content_event);
    }
    if (out != nullptr) {
        *out = w;
    }
}

void scr_dialog_set_framed(PwWindow *content) {
    UiDialogContent *c = content_of(content);
    if (c != nullptr) {
        c->framed = 1;
    }
}

s32 scr_dialog_content_event(PwEvent *event) {
    if (event != nullptr && event->type == PW_EV_UNLINKED) {
        icon_timer_delete();
        scr_window_free(event->window);
    }
    return 1;
}

void scr_dialog_content_copy(PwWindow *dialog) {
    UiDialogRecord *r = scr_dialog_of(dialog);
    if (r == nullptr || r->content == nullptr) {
        return;
    }
    UiDialogContent *c = content_of(r->content);
    if (c == nullptr) {
        return;
    }
    c->style = r->style;
    c->font = r->font;
    c->colour_entry = r->colour_entry;
    c->value_a = r->value_a;
    c->value_b = r->value_b;
    c->dialog = dialog;
    std::memcpy(c->title, r->title_text, sizeof c->title);
    c->line_count = 0;
    bool started = false;
    for (u32 i = 0; i < SCR_DIALOG_LINES; ++i) {
        if (!started && r->lines[i][0] == '\0') {
            continue;
        }
        started = true;
        std::memcpy(c->lines[c->line_count++], r->lines[i], SCR_DIALOG_LINE_BYTES);
    }
    while (c->line_count > 0 && c->lines[c->line_count - 1][0] == '\0') {
        --c->line_count;
    }
    if (c->line_count == 0) {
        c->lines[0][0] = '\0';
        c->line_count = 1;
    }
    if (c->style == ANIMATED_STYLE) {
        if (g_icon_timer == nullptr || tmr_is_valid(g_icon_timer) == 0) {
            g_icon_timer = tmr_create_callback(icon_timer_expired);
        }
        if (tmr_remaining_ms(g_icon_timer) == 0) {
            tmr_start(g_icon_timer, ANIMATION_MS);
        }
    } else {
        icon_timer_delete();
    }
}

s32 scr_dialog_icon_width(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    const UiInsets in = uisvc_layout_insets(window);
    const StyleIcon icon = icon_of(r != nullptr ? r->style : 13);
    if (icon.font == ICON_FONT_NONE) {
        return in.text_inset;
    }
    return 2 * in.icon_spacing + in.icon_inset + uisvc_glyph_advance(window, icon.font, icon.glyph);
}

s32 scr_dialog_text_width(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    const s32 w = window != nullptr ? window->width : 0;
    const UiInsets in = uisvc_layout_insets(window);
    const u32 style = r != nullptr ? r->style : 13;
    s32 out = 0;
    if (style == 14 || style == 17) {
        out = w / 2;
    } else if (style == 16) {
        out = w - 2 * in.text_inset;
    } else if (style <= 12) {
        out = w - scr_dialog_icon_width(window) - in.icon_inset;
    } else if (style == SCR_DIALOG_STYLE_INVALID) {
        fatal(style, 0, SYS_HERE());
    } else {
        out = w - in.text_inset - in.icon_inset;
    }
    if (out < 0) {
        evlog_record(SCR_DIALOG_EVLOG_WIDTH, CALLER, static_cast<u32>(out), style);
    }
    return out;
}

void scr_dialog_icon_step(void) { g_icon_step = static_cast<u8>((g_icon_step + 1) & 3); }
u8 scr_dialog_icon_frame(void) { return g_icon_step; }

namespace {
void hand_header(const PwWindow *w, const char *header);
// A dialog's header in the title bar: split at 0x12 (the rest a right text in font 15, the
// right text cut to fit) or 0x13 (the rest in font 10, the main text cut to fit).
void title_bar_header(const PwWindow *w, const char *header) {
    // A paint hands the same header again: while the bar still shows what it left there, it is
    // not set again (each setting asks for a redraw).
    static char s_header[SCR_DIALOG_LINE_BYTES];
    static char s_text[SCR_TITLE_TEXT_BYTES];
    static char s_right[SCR_TITLE_TEXT_BYTES];
    const TitleBar *bar = scr_title_bar_record();
    if (bar == nullptr || (std::strcmp(s_header, header) == 0 && std::strcmp(s_text, bar->text) == 0 &&
                           std::strcmp(s_right, bar->right_text) == 0)) {
        return;
    }
    str_utf8_lcpy(s_header, header, sizeof s_header);
    hand_header(w, header);
    str_utf8_lcpy(s_text, bar->text, sizeof s_text);
    str_utf8_lcpy(s_right, bar->right_text, sizeof s_right);
}

void hand_header(const PwWindow *w, const char *header) {
    char main[SCR_TITLE_TEXT_BYTES] = {};
    str_utf8_lcpy(main, header, sizeof main);
    char *split = nullptr;
    for (char *p = main; *p != '\0' && split == nullptr; ++p) {
        split = *p == 0x12 || *p == 0x13 ? p : nullptr;
    }
    if (split == nullptr) {
        scr_title_bar_set(uisvc_title_alignment(w), 0, 0, main, 0);
        return;
    }
    const bool small = *split == 0x13;
    *split = '\0';
    char right[SCR_TITLE_TEXT_BYTES] = {};
    str_utf8_lcpy(right, split + 1, sizeof right);
    scr_title_bar_set(uisvc_title_alignment(w), 0, 0, main, 0);
    scr_title_bar_set_right_fitted(right, small ? 10 : SCR_TITLE_FONT, small ? 1 : 2);
}
constexpr u32 STATUS_MARK_FONT = 10;
constexpr u32 STATUS_MARK_GLYPH = 107;
constexpr u32 FONT_SLOTS = 12;

// Style 16's line: drawn alone where a single line stands, centred, in the tallest font slot in
// which it fits the dialog's text width (the smallest slot when none does).
void paint_single_large(PwGC *gc, PwWindow *w, const char *line, s32 bar_rows) {
    const UiDialogContent *c = content_of(w);
    const s32 room = c != nullptr ? scr_dialog_text_width(c->dialog) : w->width;
    u32 best = 0;
    s16 best_height = 0;
    u32 smallest = 1;
    s16 smallest_height = 0x7FFF;
    for (u32 f = 1; f <= FONT_SLOTS; ++f) {
        const s16 h = uisvc_font_height(w, f);
        if (h < smallest_height) {
            smallest = f;
            smallest_height = h;
        }
        const s32 iw = ink_width(w, f, line);
        if (iw <= room && h <= w->height - bar_rows && h > best_height) {
            best = f;
            best_height = h;
        }
    }
    const u32 font = best != 0 ? best : smallest;
    const s32 iw = ink_width(w, font, line);
    const s32 x = iw < w->width ? (w->width - iw) / 2 : 0;
    const s32 height = uisvc_font_height(w, font);
    s32 top = bar_rows + (w->height - bar_rows - height) / 2;
    if (top < bar_rows) {
        top = bar_rows;
    }
    uisvc_gc_set_font(gc, font);
    scr_draw_text(gc, static_cast<s16>(x), static_cast<s16>(top + uisvc_font_ascent(w, font)), line);
}
}  // namespace

void scr_dialog_content_paint(PwGC *gc) {
    if (gc == nullptr) {
        return;
    }
    PwWindow *w = gc->window;
    UiDialogContent *c = content_of(w);
    if (c == nullptr) {
        return;
    }
    gc->pen = colour_of(c->head.background_colour);
    scr_clear_window(gc);
    const UiInsets in = uisvc_layout_insets(w);
    const u32 font = c->style == 17 && c->line_count < 3 ? 16 : c->font;
    gc->pen = colour_of(c->head.foreground_colour);
    const s16 ascent = uisvc_font_ascent(w, font);
    const s16 height = uisvc_font_height(w, font);
    const s32 gap = uisvc_layout_metric(w).row_gap;
    // The title styles hand their header (the title, else line 0) to the title bar while the
    // lines fit below it; without a bar the header stays a line of its own.
    u32 first = 0;
    s32 bar_rows = 0;
    if ((c->style == 15 || c->style == 16) && scr_title_bar_window() != nullptr) {
        const bool focus = scr_focus_window_get() == c->dialog;
        const bool header_is_line = c->title[0] == '\0';
        const u32 body = c->line_count - (header_is_line && c->line_count > 1 ? 1u : 0u);
        const s32 bar_h = scr_title_bar_height();
        const s32 capacity = (w->height - bar_h + gap) / (height + gap);
        if (capacity < static_cast<s32>(body)) {
            if (focus) {
                scr_hide_top_bars();  // the lines take the whole height
            }
        } else {
            if (header_is_line && c->line_count > 1) {
                first = 1;
            }
            if (focus) {
                scr_switch_to_title_bar();
                title_bar_header(w, header_is_line ? c->lines[0] : c->title);
            }
            bar_rows = bar_h;
        }
    }
    if (c->style == 16) {
        // The line after the header alone, centred, in the largest font that fits.
        const char *line = c->lines[first < c->line_count ? first : 0];
        if (first == 0 && c->title[0] == '\0' && c->line_count > 1) {
            line = c->lines[1];
        }
        paint_single_large(gc, w, line, bar_rows);
        return;
    }
    const StyleIcon icon = icon_of(c->style);
    const u32 lines = c->line_count - first;
    s16 baselines[SCR_DIALOG_LINES] = {};
    // The text block sits in the middle of the window, below the title bar when it shows.
    const s32 block = static_cast<s32>(lines) * height + static_cast<s32>(lines - 1) * gap;
    s32 top = bar_rows + (w->height - bar_rows - block) / 2;
    if (top < bar_rows) {
        top = bar_rows;
    }
    for (u32 i = 0; i < lines && i < SCR_DIALOG_LINES; ++i) {
        baselines[i] = static_cast<s16>(top + ascent + static_cast<s32>(i) * (height + gap));
    }
    const s32 icon_column = icon.font != ICON_FONT_NONE ? scr_dialog_icon_width(c->dialog)
                                                        : in.text_inset;
    uisvc_gc_set_font(gc, font);
    for (u32 i = 0; i < lines && i < SCR_DIALOG_LINES; ++i) {
        char *line = c->lines[first + i];
        s32 x = icon_column;
        if (c->style == 13 || c->style == 18 || c->style == 15) {
            x = in.text_inset;
        } else if (c->style == 14 || c->style == 17) {
            const s32 iw = ink_width(w, font, line);
            x = iw < w->width ? (w->width - iw) / 2 : 0;
        }
        char *split = std::strchr(line, 0x12);
        if (split != nullptr) {
            *split = '\0';
            const char *right = split + 1;
            u32 right_font = font == 2 ? 7 : font == 3 ? 8 : font;
            if (*right == 0x13) {
                right_font = 1;
                ++right;
            }
            scr_draw_text(gc, static_cast<s16>(x), baselines[i], line);
            uisvc_gc_set_font(gc, right_font);
            scr_draw_text(gc, static_cast<s16>(w->width - ink_width(w, right_font, right)),
                          baselines[i], right);
            uisvc_gc_set_font(gc, font);
            *split = 0x12;
            continue;
        }
        scr_draw_text(gc, static_cast<s16>(x), baselines[i], line);
    }
    if (icon.font != ICON_FONT_NONE) {
        const s32 gh = uisvc_glyph_rise(w, icon.font, icon.glyph);
        (void)gh;
        s32 mid = lines == 1   ? baselines[0]
                  : lines == 2 ? (baselines[0] + baselines[1]) / 2
                               : baselines[1];
        const s32 ih = uisvc_font_height(w, icon.font);
        mid = mid - ascent / 2 + uisvc_font_ascent(w, icon.font) - ih / 2;
        uisvc_gc_set_font(gc, icon.font);
        scr_draw_glyph(gc, static_cast<s16>(in.icon_inset + in.icon_spacing), static_cast<s16>(mid),
                       icon.glyph);
        uisvc_gc_set_font(gc, font);
    }
    if (c->framed != 0) {
        scr_draw_rect(gc, 0, 0, w->width, static_cast<s16>(baselines[lines - 1] + 2));
    }
    if ((c->style == 17 || c->style == 18) && ui_hs_feature_12(ui_current_head()) != 0) {
        // The head's status mark in the top right corner, on a box of the background colour.
        const s32 gw = uisvc_glyph_width(w, STATUS_MARK_FONT, STATUS_MARK_GLYPH);
        const s32 x = w->width - in.icon_inset - gw;
        gc->pen = colour_of(c->head.background_colour);
        scr_fill_rect(gc, static_cast<s16>(x - 1), static_cast<s16>(in.icon_inset),
                      static_cast<s16>(gw + 1), uisvc_font_height(w, STATUS_MARK_FONT));
        gc->pen = colour_of(c->head.foreground_colour);
        uisvc_gc_set_font(gc, STATUS_MARK_FONT);
        scr_draw_glyph(gc, static_cast<s16>(x),
                       static_cast<s16>(in.icon_inset + uisvc_font_ascent(w, STATUS_MARK_FONT)),
                       STATUS_MARK_GLYPH);
        uisvc_gc_set_font(gc, font);
    }
}

// ---- Wrapped dialog lines ----------------------------------------------------------------------

void scr_wrapped_add_getter(ScrLineGetter getter) {
    if (g_getter_count > SCR_DIALOG_LINES - 1) {
        evlog_record(SCR_DIALOG_EVLOG_GETTERS, CALLER, 0, 0);
        return;
    }
    g_getters[g_getter_count++] = getter;
}

const ScrLineGetter *scr_wrap_dialog_lines(PwWindow *window, const char *text, u8 *count_out) {
    g_getter_count = 0;
    const u32 font = scr_dialog_font(window);
    const ScrWrapResult res = scr_text_wrap(window, text != nullptr ? text : "", font, font,
                                            nullptr, nullptr, nullptr,
                                            scr_dialog_text_width(window), SCR_DIALOG_LINES,
                                            g_wrap_lines);
    scr_wrapped_add_getter(kLineGetters[0]);
    for (u32 k = 1; k < SCR_DIALOG_LINES && k < res.lines; ++k) {
        scr_wrapped_add_getter(kLineGetters[k]);
    }
    if (count_out != nullptr) {
        *count_out = g_getter_count;
    }
    return g_getters;
}
