// ui/screens/home/home_screen.cpp: the home screen's record, its windows, the reduced form and
// the painting of the home window and its main area.
#include "ui/screens/home/home_screen.h"

#include <cstring>

#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_read.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/engine/uisvc_profile.h"
#include "ui/pw/pw_gc.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_keys.h"
#include "ui/screens/home/home_lines.h"
#include "ui/screens/home/home_messages.h"
#include "ui/screens/home/home_stores.h"
#include "ui/screens/list_browse.h"
#include "ui/screens/scr_bars.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_settings.h"
#include "ui/screens/scr_timing.h"

namespace {

constexpr u32 FONT_SINGLE_LARGE = 4;
constexpr u32 FONT_SINGLE_MEDIUM = 3;
constexpr u32 FONT_SINGLE_SMALL = 2;
constexpr u32 FONT_LINE_TEXT = 17;    // a single line beside its number
constexpr u32 FONT_NUMBER = 5;
constexpr u32 FONT_TWO_LINES = 16;
constexpr u32 FONT_EMPHASIS = 19;
constexpr u32 FONT_TAGGED = 21;
constexpr u32 KEY_LOCK_ON = 1;
constexpr u32 KEY_LOCK_FULL = 2;
constexpr u32 KEY_LEFT = 13;
constexpr u32 KEY_RIGHT = 14;
constexpr u32 FONT_TITLE = 1;
constexpr u32 TEXT_BROWSE_TITLE = 517;
constexpr u32 LABEL_BACK = 2;
constexpr u32 LABEL_BROWSE = 22;
constexpr u32 LABEL_LOCKED = 49;
constexpr u32 FIELD_BROWSE_KEEPS_LIST = 0x2261A;

char g_reduced_text[HOME_TEXT_BYTES];

const PwColour *colour_of(u32 role) { return role == 1 ? &uisvc_ink : &uisvc_paper; }

u32 paper_of(u32 entry) {
    return scr_pen_role(0, uisvc_layout_entry(entry));
}
u32 ink_of(u32 entry) {
    return scr_pen_role(1, uisvc_layout_entry(entry));
}

void copy_text(char *dst, u32 size, const char *src) {
    const size_t n = strnlen(src, size - 1);
    std::memmove(dst, src, n);
    dst[n] = '\0';
}

// The template of the screen table's entry: the up/down function and target, the entry screen
// and the configured left soft key.
void build_template(UiScreenHead *head, u32 screen_id, u32 arg, u32 node) {
    ScreenParams p{};
    scr_params_init(&p, arg, node);
    scr_params_from_table(&p, SCR_SCREEN_HOME);
    scr_set_home_softkey(&p);
    u32 words[5];
    std::memcpy(words, p.args, sizeof words);
    head->screen_id = screen_id;
    head->screen_kind = 1;
    head->node = node;
    head->argument = arg;
    head->background_colour = paper_of(HOME_LAYOUT_BACKGROUND);
    head->foreground_colour = ink_of(HOME_LAYOUT_FOREGROUND);
    head->left_key_target = words[1];
    head->updown_target = words[2];
    head->entry_screen_id = words[3];
    head->updown_function = words[4];
    std::memset(head->left_key_label.bytes, 0, sizeof head->left_key_label.bytes);
    copy_text(reinterpret_cast<char *>(head->left_key_label.bytes + 1), SCR_SOFTKEY_LABEL_BYTES - 1,
              p.left_softkey.text);
}

// A soft-key label of the configuration (text after the label's colour byte).
void label_from_id(u32 id, ScrSoftKeyLabel *label) {
    SoftkeyLabel text{};
    scr_get_softkey_label(static_cast<u16>(id), &text);
    std::memset(label->bytes, 0, sizeof label->bytes);
    std::memcpy(label->bytes + 1, text.text, strnlen(text.text, sizeof label->bytes - 2));
}

bool home_browse_keeps_list() {
    if (!db_is_open(2) || !db_has_instance(nullptr, FIELD_BROWSE_KEEPS_LIST, 0)) {
        return false;
    }
    return db_read_field(nullptr, FIELD_BROWSE_KEEPS_LIST, 0, 0, 8, false, false) != 0;
}

s32 text_width(const PwGC *gc, u32 font, const char *text) {
    return static_cast<s32>(uisvc_text_width_by_id(gc->window, font, text));
}

// Texts and fills go through the screens' drawing routines, so that a display mirrored by
// drawing commands gets them as well.
void draw_text(PwGC *gc, u32 font, s32 x, s32 baseline, const char *text) {
    uisvc_gc_set_font(gc, font);
    scr_draw_text(gc, static_cast<s16>(x), static_cast<s16>(baseline), text);
}

void fill(PwGC *gc, s32 x, s32 y, s32 w, s32 h) {
    scr_fill_rect(gc, static_cast<s16>(x), static_cast<s16>(y), static_cast<s16>(w),
                  static_cast<s16>(h));
}

// A text right-aligned at right in an inverted box one pixel larger than the text on each side.
void draw_boxed(PwGC *gc, u32 font, s32 right, s32 baseline, const char *text,
                const MainAreaRecord *r) {
    const s32 w = text_width(gc, font, text);
    const s32 ascent = uisvc_font_ascent(gc->window, font);
    const s32 descent = uisvc_font_descent(gc->window, font);
    const s32 x = right - w;
    gc->pen = colour_of(r->head.foreground_colour);
    fill(gc, x - 1, baseline - ascent - 1, w + 2, ascent + descent + 2);
    gc->pen = colour_of(r->head.background_colour);
    draw_text(gc, font, x, baseline, text);
    gc->pen = colour_of(r->head.foreground_colour);
}

// The baseline of a single line centred in the height.
s32 single_baseline(const PwWindow *w, u32 font) {
    const s32 a = uisvc_font_ascent(w, font);
    const s32 d = uisvc_font_descent(w, font);
    return (w->height - (a + d)) / 2 + a;
}

void paint_single(PwGC *gc, const MainAreaRecord *r, s32 margin, s32 available) {
    const PwWindow *w = gc->window;
    if (r->number_text[0] == '\0') {
        u32 font = FONT_SINGLE_SMALL;
        for (u32 f : {FONT_SINGLE_LARGE, FONT_SINGLE_MEDIUM}) {
            if (text_width(gc, f, r->upper_text) <= available) {
                font = f;
                break;
            }
        }
        const s32 x = margin + centre_offset(available, text_width(gc, font, r->upper_text));
        draw_text(gc, font, x, single_baseline(w, font), r->upper_text);
        return;
    }
    const s32 baseline = single_baseline(w, FONT_LINE_TEXT);
    const s32 text_w = text_width(gc, FONT_LINE_TEXT, r->upper_text);
    const s32 number_w = text_width(gc, FONT_NUMBER, r->number_text);
    draw_text(gc, FONT_LINE_TEXT, margin, baseline, r->upper_text);
    const s32 gap = uisvc_glyph_advance(w, FONT_NUMBER, ' ');
    const bool runs_into = margin + text_w + gap + number_w > margin + available;
    if (r->upper_flags[1] != 0 && runs_into) {
        draw_boxed(gc, FONT_NUMBER, margin + available, baseline, r->number_text, r);
    } else {
        draw_text(gc, FONT_NUMBER, margin + text_w + gap, baseline, r->number_text);
    }
}

// A lower text with the box mark: the part before it at the left, the part after it
// right-aligned in an inverted box.
void paint_lower(PwGC *gc, const MainAreaRecord *r, u32 font, s32 x, s32 right, s32 baseline) {
    const char *mark = std::strchr(r->lower_text, static_cast<char>(HOME_BOX_MARK));
    if (mark == nullptr) {
        draw_text(gc, font, x, baseline, r->lower_text);
        return;
    }
    char before[HOME_TEXT_BYTES];
    const u32 n = static_cast<u32>(mark - r->lower_text);
    std::memcpy(before, r->lower_text, n);
    before[n] = '\0';
    draw_text(gc, font, x, baseline, before);
    draw_boxed(gc, font, right - 1, baseline, mark + 1, r);
}

void paint_two(PwGC *gc, const MainAreaRecord *r, s32 margin, s32 available) {
    const PwWindow *w = gc->window;
    const u32 upper_font = FONT_TWO_LINES;
    u32 lower_font = FONT_TWO_LINES;
    if (r->lower_flags[1] != 0) {
        lower_font = FONT_TAGGED;
    } else if (r->emphasis != 0) {
        lower_font = FONT_EMPHASIS;
    }
    const s32 h_upper = uisvc_font_height(w, upper_font);
    const s32 h_lower = uisvc_font_height(w, lower_font);
    const s32 half = w->height / 2;
    const s32 b1 = (half - h_upper) / 2 + uisvc_font_ascent(w, upper_font);
    const s32 b2 = half + (half - h_lower) / 2 + uisvc_font_ascent(w, lower_font) +
                   (h_lower - h_upper) / 4;
    const s32 x1 = margin + centre_offset(available, text_width(gc, upper_font, r->upper_text));
    draw_text(gc, upper_font, x1, b1, r->upper_text);
    s32 x2 = margin;
    if (std::strchr(r->lower_text, static_cast<char>(HOME_BOX_MARK)) == nullptr) {
        x2 += centre_offset(available, text_width(gc, lower_font, r->lower_text));
    }
    paint_lower(gc, r, lower_font, x2, margin + available, b2);
}

}  // namespace

PwWindow *home_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    if (parent == nullptr) {
        return nullptr;
    }
    UiScreenHead head{};
    build_template(&head, screen_id, arg, node);
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                    sizeof(HomeRecord));
    if (w == nullptr) {
        return nullptr;
    }
    HomeRecord *r = static_cast<HomeRecord *>(w->user);
    home_lines_reset();
    home_stores_reset();
    home_compose_reset();
    home_messages_reset();
    home_notice_init();
    browse_reset_all(r);
    r->key_highlight_left = 0;
    r->key_highlight_right = 0;
    r->head.key_highlight = 0;
    r->number_wanted = 0;
    u16 right_label = 0;
    scr_softkey_default_right(&r->head.right_key_target, &right_label);
    scr_set_right_softkey(w, right_label);
    s16 top = 0;
    s16 bottom = 0;
    if (screen_id != SCR_SCREEN_HOME_REDUCED) {
        top = scr_status_bar_height(w);
        r->status_bar_shown = 1;
        bottom = scr_softkey_bar_height(w);
        r->softkey_bar_shown = 1;
    }
    UiScreenHead area_head{};
    area_head.screen_id = screen_id;
    area_head.background_colour = r->head.background_colour;
    area_head.foreground_colour = r->head.foreground_colour;
    PwWindow *area = scr_window_create(w, 0, top, w->width, static_cast<s16>(w->height - top - bottom),
                                       &area_head, sizeof(MainAreaRecord));
    r->main_area = area;
    if (area != nullptr) {
        scr_install_handlers(area, main_area_paint, main_area_proc);
    }
    scr_install_handlers(w, home_paint, home_proc);
    // The main area maps with its parent only: the home window is mapped first.
    pw_window_map(w);
    if (area != nullptr) {
        pw_window_map(area);
    }
    w->focusable = 1;
    scr_home_entry_id_set(static_cast<u16>(r->head.entry_screen_id));
    return w;
}

void home_reduce(PwWindow *window, u32 with_text) {
    HomeRecord *r = home_record(window);
    if (r == nullptr) {
        return;
    }
    r->head.screen_id = SCR_SCREEN_HOME_REDUCED;
    g_reduced_text[0] = '\0';
    if (with_text != 0) {
        scr_get_text(HOME_TEXT_REDUCED, g_reduced_text, sizeof g_reduced_text);
    }
    scr_status_bar_hide(1);
    scr_softkey_bar_hide();
    if (r->main_area != nullptr) {
        // The main area covers the whole home window.
        r->main_area->y = window->y;
        r->main_area->height = window->height;
        _WindowUpdateClipRegion(r->main_area);
    }
    scr_set_paint(window, home_reduced_paint);
}

u32 home_is_kind(const PwWindow *window, u32 kind) {
    const UiScreenHead *h = window != nullptr ? scr_head(window) : nullptr;
    return h != nullptr && h->screen_kind == kind ? 1 : 0;
}

HomeRecord *home_record(const PwWindow *window) {
    return home_is_kind(window, 1) != 0 ? static_cast<HomeRecord *>(window->user) : nullptr;
}

PwWindow *home_window(void) {
    PwWindow *w = scr_find_screen_window(SCR_SCREEN_HOME);
    return w != nullptr ? w : scr_find_screen_window(SCR_SCREEN_HOME_REDUCED);
}

s32 centre_offset(s32 width, s32 text_width) {
    return text_width > width ? 0 : (width - text_width) / 2;
}
s32 right_offset(const PwWindow *window, s32 width) { return window->width - width - 4; }
s32 right_edge(const PwWindow *window, s32 width) { return window->width - width; }

void home_paint(PwGC *gc) {
    HomeRecord *r = home_record(gc->window);
    if (r == nullptr) {
        return;
    }
    const bool alert = ui_emerg_active() != 0 || r->alert_colour != 0;
    r->head.background_colour = paper_of(alert ? HOME_LAYOUT_ALERT : HOME_LAYOUT_BACKGROUND);
    gc->pen = colour_of(r->head.background_colour);
    fill(gc, 0, 0, gc->window->width, gc->window->height);
    // Browse title mode: the head shows a browse preview and the browse keeps the list.
    const bool title_mode = ui_hs_current_dial_present() != 0 && home_browse_keeps_list();
    if (scr_window_has_focus(gc->window) != 0) {
        if (title_mode || r->status_bar_shown == 0) {
            scr_status_bar_hide(1);
        } else {
            scr_status_bar_show();
        }
    }
    ScrSoftKeyLabel none{};
    ScrSoftKeyLabel left_label{};
    ScrSoftKeyLabel right_label{};
    const ScrSoftKeyLabel *left = &r->head.left_key_label;
    const ScrSoftKeyLabel *right = &r->head.right_key_label;
    const u32 lock = ui_key_lock_mode();
    if (title_mode) {
        char title[HOME_TEXT_BYTES];
        scr_get_text(TEXT_BROWSE_TITLE, title, sizeof title);
        gc->pen = colour_of(r->head.foreground_colour);
        const s32 x = centre_offset(gc->window->width, text_width(gc, FONT_TITLE, title));
        draw_text(gc, FONT_TITLE, x, uisvc_font_ascent(gc->window, FONT_TITLE), title);
        label_from_id(LABEL_BACK, &left_label);
        label_from_id(LABEL_BROWSE, &right_label);
        left = &left_label;
        right = &right_label;
        r->lower_text[0] = '\0';
        if (home_two_line_config() != 0) {
            ui_hs_zone(ui_current_head(), r->lower_text, nullptr, HOME_TEXT_BYTES);
        }
    } else if (lock == KEY_LOCK_ON && ui_key_lock_exempt(KEY_LEFT) != 0) {
        label_from_id(LABEL_LOCKED, &left_label);
        left = &left_label;
    } else if (lock == KEY_LOCK_ON && ui_key_lock_exempt(KEY_RIGHT) != 0) {
        if (ui_key_lock_blocks(KEY_RIGHT, 0) != 0) {
            label_from_id(LABEL_LOCKED, &right_label);
            right = &right_label;
        }
    } else if (lock == KEY_LOCK_FULL || r->head.screen_id == SCR_SCREEN_HOME_REDUCED) {
        left = &none;
        right = &none;
    }
    std::memcpy(&r->head.left_key_label, left, sizeof r->head.left_key_label);
    std::memcpy(&r->head.right_key_label, right, sizeof r->head.right_key_label);
    scr_softkey_bar_set(&r->head.left_key_label, &r->head.right_key_label, r->key_highlight_left,
                        r->key_highlight_right, r->head.background_colour, alert ? 0 : 1);
    if (r->main_area == nullptr) {
        return;
    }
    MainAreaRecord *m = static_cast<MainAreaRecord *>(r->main_area->user);
    m->single_line = r->lower_text[0] == '\0' ? 1 : 0;
    std::memcpy(m->upper_flags, r->upper_flags, HOME_LINE_FLAGS);
    std::memcpy(m->lower_flags, r->lower_flags, HOME_LINE_FLAGS);
    if (m->single_line != 0) {
        m->upper_flags[0] = 0;
    } else {
        m->upper_flags[0] = static_cast<u8>(m->upper_flags[0] & scr_text_has_no_letters(r->upper_text));
        m->lower_flags[0] = static_cast<u8>(m->lower_flags[0] & scr_text_has_no_letters(r->lower_text));
    }
    copy_text(m->upper_text, HOME_TEXT_BYTES, r->upper_text);
    copy_text(m->lower_text, HOME_TEXT_BYTES, r->lower_text);
    copy_text(m->number_text, HOME_NUMBER_BYTES, r->number_text);
    m->emphasis = home_label_mode_get() == 2 && home_notice_any_pending() == 0 &&
                          display_mode_get() == 0 && home_state_get() == 0
                      ? 1
                      : 0;
    m->progress = 0;
    m->head.background_colour = r->head.background_colour;
    m->head.repaint_pending = 1;
}

void home_reduced_paint(PwGC *gc) {
    HomeRecord *r = home_record(gc->window);
    if (r == nullptr || r->main_area == nullptr) {
        return;
    }
    gc->pen = colour_of(r->head.background_colour);
    fill(gc, 0, 0, gc->window->width, gc->window->height);
    MainAreaRecord *m = static_cast<MainAreaRecord *>(r->main_area->user);
    m->single_line = 1;
    std::memset(m->upper_flags, 0, HOME_LINE_FLAGS);
    std::memset(m->lower_flags, 0, HOME_LINE_FLAGS);
    m->upper_flags[2] = 1;
    copy_text(m->upper_text, HOME_TEXT_BYTES, g_reduced_text);
    m->lower_text[0] = '\0';
    m->number_text[0] = '\0';
    m->emphasis = 0;
    m->progress = 0;
    m->head.background_colour = r->head.background_colour;
    m->head.repaint_pending = 1;
}

void main_area_paint(PwGC *gc) {
    const MainAreaRecord *r = static_cast<const MainAreaRecord *>(gc->window->user);
    if (r == nullptr) {
        return;
    }
    const s32 margin = uisvc_layout_item10(gc->window);
    const s32 available = gc->window->width - 2 * margin;
    gc->pen = colour_of(r->head.background_colour);
    fill(gc, 0, 0, gc->window->width, gc->window->height);
    gc->pen = colour_of(r->head.foreground_colour);
    if (r->single_line != 0) {
        paint_single(gc, r, margin, available);
    } else {
        paint_two(gc, r, margin, available);
    }
}

s32 main_area_proc(PwEvent *event) {
    if (event->type == PW_EV_UNLINKED) {
        scr_window_free(event->window);
    }
    return 1;
}

s32 home_proc(PwEvent *event) {
    PwWindow *w = event->window;
    HomeRecord *r = home_record(w);
    switch (event->type) {
    case PW_EV_KEY:
        if (r != nullptr) {
            home_on_key(r, w, event->value);
        }
        break;
    case PW_EV_MESSAGE:
        if (r != nullptr && event->message != nullptr) {
            home_on_message(w, r, &event->message->head);
        }
        break;
    case PW_EV_USER:
        if (event->value == 1 && r != nullptr) {
            PwWindow *focus = scr_focus_window_get();
            if (focus != nullptr && focus != w) {
                pw_window_release_focus(focus);
            }
            for (PwWindow *c = w->first_child; c != nullptr;) {
                PwWindow *next = c->next_sibling;
                if (c != r->main_area) {
                    scr_window_destroy(c);
                }
                c = next;
            }
            scr_focus_window(w);
            scr_window_redraw(w);
        }
        break;
    case PW_EV_FOCUS_IN:
        scr_reminder_enable(1);
        if (r != nullptr && r->head.screen_id == SCR_SCREEN_HOME_REDUCED) {
            scr_status_bar_hide(1);
            scr_softkey_bar_hide();
        } else if (r != nullptr) {
            scr_status_bar_show();
            scr_softkey_bar_show();
            scr_entry_announce(static_cast<u16>(r->head.entry_screen_id));
            msg_send_byte(TASK_UIMMI_ENGINE, HOME_MSG_FOCUS_COMPOSE, 0);
        }
        break;
    case PW_EV_FOCUS_OUT:
        scr_reminder_enable(0);
        break;
    case PW_EV_UNLINKED:
        scr_home_entry_id_set(0);
        scr_base_unlinked(w);
        scr_window_free(w);
        break;
    default:
        break;
    }
    return 1;
}
