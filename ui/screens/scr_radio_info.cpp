// ui/screens/scr_radio_info.cpp
#include "ui/screens/scr_radio_info.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "BaseLibrary/text_strings.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "platform/byteorder.h"
#include "ui/engine/ui_address.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_identity_texts.h"
#include "ui/engine/ui_mirror.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_display.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_info_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_setting_dialogs.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/status_bar.h"

namespace {

constexpr u32 KIND_FREQUENCY = 10;
constexpr u32 KIND_LEVEL = 11;
constexpr u32 KIND_METRIC = 6;
constexpr u16 LEVEL_NONE = 0xF0FF;
constexpr u16 METRIC_NONE = 0xB0FF;
constexpr u32 TEXT_UNIT = 312;
constexpr u32 LINE = SCR_DIALOG_LINE_BYTES;

struct Neighbours {
    u16 count, current;
    u16 values[SCR_NEIGHBOURS_MAX * 3];
    s8 offset;
};
Neighbours g_nb;

const TaskMessage *message_of(const PwEvent *event) {
    if (event == nullptr || event->type != PW_EV_MESSAGE || event->message == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<const TaskMessage *>(event->message);
}

// The UI text with s for "%s".
void text_with(u32 text_id, const char *s, char *out, u32 size) {
    char format[LINE] = {};
    scr_get_text(static_cast<u16>(text_id), format, sizeof format);
    (void)scr_dialog_format_strings(format, s, nullptr, nullptr, out, size);
}

char *line(PwWindow *w, u32 n) {
    UiDialogRecord *r = scr_dialog_of(w);
    return r != nullptr ? scr_dialog_line(r, n) : nullptr;
}

// The signal line: "label: level unit" in line n, or with style 16 the label in line n and the
// level with its unit in line n + 1.
void signal_line(PwWindow *w, u32 n) {
    char *out = line(w, n);
    if (out == nullptr) {
        return;
    }
    const UiDialogRecord *rec = scr_dialog_of(w);
    const bool split = rec != nullptr && rec->style == 16;
    const u8 head = ui_current_head();
    s16 level = 0;
    char label[20] = {};
    u16 quality = 0;
    u8 valid = 0;
    ui_hs_level(head, &level, label, sizeof label, &quality, &valid);
    char unit[6] = {};
    scr_get_text(TEXT_UNIT, unit, sizeof unit);
    char value[8] = "----";
    if (ui_hs_activity_allows(head) != 0 && level >= -140 && level <= 0) {
        std::snprintf(value, sizeof value, "%d", level);
    }
    if (split) {
        std::snprintf(out, LINE, "%s", label);
        if (char *next = line(w, n + 1); next != nullptr) {
            std::snprintf(next, LINE, "%s%s", value, unit);
        }
        return;
    }
    std::snprintf(out, LINE, "%s: %s%s", label, value, unit);
}

void level_line(PwWindow *w, u16 value) {
    char *out = line(w, 1);
    if (out == nullptr) {
        return;
    }
    char number[12] = "-----";
    if (value != LEVEL_NONE) {
        std::snprintf(number, sizeof number, "%u.%02u", value / 100u, value % 100u);
    }
    text_with(ui_hs_level_select_nonzero(ui_current_head()) != 0 ? 387 : 906, number, out, LINE);
}

void metric_line(PwWindow *w, u16 value) {
    char *out = line(w, 1);
    if (out == nullptr) {
        return;
    }
    char number[12] = "----";
    if (value != METRIC_NONE) {
        std::snprintf(number, sizeof number, "%u.%02u", value / 100u, value % 100u);
    }
    text_with(388, number, out, LINE);
}

void mode_line_at(PwWindow *w, u32 n, u32 mode) {
    if (char *out = line(w, n); out != nullptr) {
        scr_info_mode_line(out, mode);
    }
}

u32 common_code(u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1: *io = 1; return DLG_ACT_VALID;
    case DLG_CODE_SOFTKEY2: *io = 0; return DLG_ACT_INVALID;
    default: *io = 0; return DLG_ACT_3;
    }
}

u32 paint_code(PwWindow *w) {
    if (UiDialogRecord *r = scr_dialog_of(w); r != nullptr) {
        scr_dialog_ensure_timer(r);
    }
    return DLG_ACT_3;
}

// ---- 241: frequencies and mode ------------------------------------------------------------------

u32 handler241(PwWindow *w, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_TIMER: uisvc_info_request(KIND_FREQUENCY); return DLG_ACT_RESTART;
    case DLG_CODE_FOCUS:
        if (ui_hs_level_select_nonzero(ui_current_head()) != 0) {
            uisvc_info_request(KIND_FREQUENCY);
        } else {
            *io = 0xFF;
        }
        return DLG_ACT_3;
    case DLG_CODE_PAINT: return paint_code(w);
    default: return common_code(code, io);
    }
}

s32 hook241(PwEvent *event) {
    const TaskMessage *m = message_of(event);
    if (m == nullptr || m->id != uimsg_1ce6::ID || m->length < uimsg_1ce6::BYTES ||
        uimsg_u32(m, uimsg_1ce6::KIND) != KIND_FREQUENCY) {
        return 0;
    }
    char mhz[24] = {};
    scr_info_frequency_text(uimsg_u32(m, uimsg_1ce6::FREQ_A), mhz, sizeof mhz);
    if (char *out = line(event->window, 1); out != nullptr) {
        text_with(390, mhz, out, LINE);
    }
    scr_info_frequency_text(uimsg_u32(m, uimsg_1ce6::FREQ_B), mhz, sizeof mhz);
    if (char *out = line(event->window, 0); out != nullptr) {
        text_with(389, mhz, out, LINE);
    }
    mode_line_at(event->window, 2, uimsg_u32(m, uimsg_1ce6::MODE));
    pw_window_redraw(event->window);
    return 1;
}

// ---- 243 and 237: signal level and measurement ------------------------------------------------

u32 handler243(PwWindow *w, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_TIMER: uisvc_info_request(KIND_LEVEL); return DLG_ACT_RESTART;
    case DLG_CODE_PAINT: return paint_code(w);
    default: return common_code(code, io);
    }
}

u32 handler237(PwWindow *w, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_TIMER: uisvc_info_request(KIND_METRIC); return DLG_ACT_RESTART;
    case DLG_CODE_DESTROY: uimsg_send_1ce7(KIND_METRIC, 1); return DLG_ACT_HANDLED;
    case DLG_CODE_PAINT: return paint_code(w);
    default: return common_code(code, io);
    }
}

s32 level_hook(PwEvent *event, u32 kind) {
    const TaskMessage *m = message_of(event);
    if (m == nullptr || m->id != uimsg_1ce6::ID || m->length < uimsg_1ce6::BYTES ||
        uimsg_u32(m, uimsg_1ce6::KIND) != kind) {
        return 0;
    }
    signal_line(event->window, 0);
    if (kind == KIND_LEVEL) {
        level_line(event->window, uimsg_u16(m, uimsg_1ce6::VALUE));
    } else {
        metric_line(event->window, uimsg_u16(m, uimsg_1ce6::VALUE));
    }
    mode_line_at(event->window, 2, uimsg_u32(m, uimsg_1ce6::MODE));
    pw_window_redraw(event->window);
    return 1;
}
s32 hook243(PwEvent *event) { return level_hook(event, KIND_LEVEL); }
s32 hook237(PwEvent *event) { return level_hook(event, KIND_METRIC); }

// ---- 217: neighbours --------------------------------------------------------------------------

void store_neighbours(const TaskMessage *m) {
    if (m == nullptr || m->length < uimsg_1ce9::BYTES) {
        return;
    }
    const u16 count = uimsg_u16(m, uimsg_1ce9::COUNT);
    // The radio's count is kept within the table.
    g_nb.count = count > SCR_NEIGHBOURS_MAX ? static_cast<u16>(SCR_NEIGHBOURS_MAX) : count;
    g_nb.current = uimsg_u16(m, uimsg_1ce9::CURRENT);
    for (u32 i = 0; i < SCR_NEIGHBOURS_MAX * 3; ++i) {
        g_nb.values[i] = uimsg_u16(m, uimsg_1ce9::ENTRIES + 2 * i);
    }
}

u32 shown_lines(PwWindow *w) {
    const u32 rows = scr_dialog_text_rows(w);
    return rows > SCR_DIALOG_LINES ? SCR_DIALOG_LINES : rows;
}

u32 handler217(PwWindow *w, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_KEY15: return scr_info217_fill(w, -1) == 1 ? DLG_ACT_VALID : DLG_ACT_INVALID;
    case DLG_CODE_KEY16: return scr_info217_fill(w, 1) == 1 ? DLG_ACT_VALID : DLG_ACT_INVALID;
    case DLG_CODE_TIMER: (void)scr_info217_fill(w, 0); return DLG_ACT_REDRAW_RESTART;
    case DLG_CODE_PAINT:
        if (UiDialogRecord *r = scr_dialog_of(w); r != nullptr) {
            r->left_arrow = g_nb.offset > 0 ? 1 : 0;
            r->right_arrow = static_cast<u32>(g_nb.offset) + shown_lines(w) < g_nb.count ? 1 : 0;
        }
        return paint_code(w);
    case DLG_CODE_FOCUS:
        if (ui_hs_level_select_nonzero(ui_current_head()) == 0) {
            *io = 0xFF;
        }
        return DLG_ACT_3;
    default: return common_code(code, io);
    }
}

s32 hook217(PwEvent *event) {
    const TaskMessage *m = message_of(event);
    if (m != nullptr && m->id == 0x1C3D && uimsg_u32(m, 16) == 8) {
        // The radio side cannot give the list now.
        scr_dialog_request_custom(401, scr_notice_style2_handler);
        return 1;
    }
    if (m == nullptr || m->id != uimsg_1ce9::ID) {
        return 0;
    }
    store_neighbours(m);
    uisvc_backlight_wake(1);
    return 1;
}

// ---- 212: system information ------------------------------------------------------------------

constexpr u32 KIND_SYSTEM = 12;
constexpr u32 TEXT_NO_SYSTEM = 407;
u8 g_sys[uimsg_1ce8::KEPT];  // the radio's last report, zero when it had none

u32 sys32(u32 at) { return be32_get(g_sys + at); }
u16 sys16(u32 at) { return be16_get(g_sys + at); }

bool sys_valid() {
    if (sys32(uimsg_1ce8::SYSTEM) != 0 || sys16(uimsg_1ce8::SYSTEM_NUMBER) != 0) {
        return true;
    }
    for (u32 at = uimsg_1ce8::SITE; at <= uimsg_1ce8::CHANNEL; at += 2) {
        if (sys16(at) != 0) {
            return true;
        }
    }
    return false;
}

// The programmed texts print numbers: a part of a text that is not literal text with one
// integer conversion prints the number alone.
void print_value(const char *format, u32 value, char *out, u32 size) {
    bool is_long = false;
    if (!scr_number_format_check(format, &is_long)) {
        std::snprintf(out, size, "%u", value);
        return;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (is_long) {
        std::snprintf(out, size, format, static_cast<unsigned long>(value));
    } else {
        std::snprintf(out, size, format, static_cast<unsigned>(value));
    }
#pragma GCC diagnostic pop
}

// Where the first conversion of a format ends (0: none).
u32 first_conversion_end(const char *f) {
    for (u32 i = 0; f[i] != '\0'; ++i) {
        if (f[i] != '%') {
            continue;
        }
        if (f[i + 1] == '%') {
            ++i;
            continue;
        }
        ++i;
        while (f[i] != '\0' && std::strchr("-+ 0#123456789.l", f[i]) != nullptr) {
            ++i;
        }
        return f[i] != '\0' ? i + 1 : 0;
    }
    return 0;
}

// The text with a, and b for a second conversion when given.
void sys_line(u32 text_id, u32 a, const u32 *b, char *out, u32 size) {
    char format[LINE] = {};
    scr_get_text(static_cast<u16>(text_id), format, sizeof format);
    const u32 split = b != nullptr ? first_conversion_end(format) : 0;
    if (split == 0) {
        print_value(format, a, out, size);
        return;
    }
    char first[LINE] = {};
    std::memcpy(first, format, split);
    print_value(first, a, out, size);
    const u32 n = static_cast<u32>(std::strlen(out));
    if (n + 1 < size) {
        print_value(format + split, *b, out + n, size - n);
    }
}

void sys_text_394(char *out, u32 size) { sys_line(394, sys32(uimsg_1ce8::SYSTEM), nullptr, out, size); }
void sys_text_395(char *out, u32 size) { sys_line(395, sys16(uimsg_1ce8::SITE), nullptr, out, size); }
void sys_text_396(char *out, u32 size) {
    sys_line(g_sys[uimsg_1ce8::FLAG] != 0 ? 397 : 396, sys16(uimsg_1ce8::RFSS), nullptr, out, size);
}
void sys_text_392(char *out, u32 size) {
    const u32 b = sys16(uimsg_1ce8::SITE_B);
    sys_line(392, sys16(uimsg_1ce8::AREA), &b, out, size);
}
void sys_text_385(char *out, u32 size) { ui_format_text_385(out, size, sys16(uimsg_1ce8::NUMBER)); }
void sys_text_393(char *out, u32 size) {
    const u32 b = sys16(uimsg_1ce8::CHANNEL_B);
    sys_line(393, sys16(uimsg_1ce8::CHANNEL), &b, out, size);
}
void sys_text_empty(char *out, u32) { out[0] = ' '; out[1] = '\0'; }
// The system number, then two spaces and the head's signal level with its unit while the head's
// activity is off, each only when it fits.
void sys_text_combined(char *out, u32 size) {
    const u8 len = ui_system_number_text(sys16(uimsg_1ce8::SYSTEM_NUMBER), out, size);
    u32 n = len;
    const u8 head = ui_current_head();
    if (ui_hs_activity_on(head) != 0) {
        return;
    }
    s16 level = 0;
    char label[20] = {};
    u16 quality = 0;
    u8 valid = 0;
    ui_hs_level(head, &level, label, sizeof label, &quality, &valid);
    char value[12] = {};
    const int w = std::snprintf(value, sizeof value, "  %d", level);
    if (w <= 0 || n + static_cast<u32>(w) + 3 >= size) {
        return;
    }
    std::memcpy(out + n, value, static_cast<u32>(w) + 1);
    n += static_cast<u32>(w);
    char unit[6] = {};
    scr_get_text(TEXT_UNIT, unit, sizeof unit);
    if (n + std::strlen(unit) < size) {
        std::memcpy(out + n, unit, std::strlen(unit) + 1);
    }
}
void sys_text_identity(char *out, u32 size) {
    const u16 id = sys16(uimsg_1ce8::SITE);
    if (sys16(uimsg_1ce8::SYSTEM_NUMBER) > 4095) {
        (void)ui_identity_text_4class(id, out, size);
    } else {
        (void)ui_identity_text_2class(id, out, size);
    }
}

constexpr ScrTextProducer SYS_TEXTS[] = {sys_text_394, sys_text_395, sys_text_396,
                                         sys_text_392, sys_text_385, sys_text_393};
// A radio of kind 1: an empty line first (a blank that the list keeps), the combined line and the
// identity.
constexpr ScrTextProducer SYS_TEXTS_KIND1[] = {sys_text_empty, sys_text_combined,
                                               sys_text_identity};

bool kind1() { return ui_param_radio_kind_not_1() == 0; }

u32 handler212(PwWindow *w, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_KEY15: return scr_info212_fill(w, -1, 0) == 1 ? DLG_ACT_VALID : DLG_ACT_INVALID;
    case DLG_CODE_KEY16: return scr_info212_fill(w, 1, 0) == 1 ? DLG_ACT_VALID : DLG_ACT_INVALID;
    case DLG_CODE_TIMER:
        (void)scr_info212_fill(w, 0, 0);
        uisvc_info_request(KIND_SYSTEM);
        return DLG_ACT_REDRAW_RESTART;
    case DLG_CODE_PAINT:
        if (UiDialogRecord *r = scr_dialog_of(w); r != nullptr) {
            const bool valid = sys_valid();
            const u32 count = kind1() ? 3 : 6;
            r->left_arrow = valid && r->scroll_offset > 0 ? 1 : 0;
            r->right_arrow = valid && scr_text_list_has_next(w, count) != 0 ? 1 : 0;
        }
        return paint_code(w);
    case DLG_CODE_FOCUS:
        if (ui_hs_level_select_nonzero(ui_current_head()) == 0) {
            *io = 0xFF;
        }
        return DLG_ACT_3;
    default: return common_code(code, io);
    }
}

s32 hook212(PwEvent *event) {
    const TaskMessage *m = message_of(event);
    if (m == nullptr || m->id != uimsg_1ce8::ID) {
        return 0;
    }
    std::memset(g_sys, 0, sizeof g_sys);
    if (m->length >= uimsg_1ce8::VALID + 4 && uimsg_u32(m, uimsg_1ce8::VALID) != 0) {
        // A shorter report fills what it holds.
        const u32 n = m->length < uimsg_1ce8::KEPT ? m->length : uimsg_1ce8::KEPT;
        std::memcpy(g_sys, reinterpret_cast<const u8 *>(m), n);
    }
    (void)scr_info212_fill(event->window, 0, 0);
    pw_window_redraw(event->window);
    return 1;
}

// ---- 408: the display test pattern ---------------------------------------------------------------

constexpr u32 PATTERN_FONT = 13;
constexpr u32 PATTERN_LABEL = 1;
constexpr s16 PATTERN_BARS = 8;
constexpr s16 PATTERN_BLOCKS = 12;
// Palette entries: the bars, the two circles, the blocks' three, the two strips.
constexpr u32 PATTERN_BAR_COLOURS[PATTERN_BARS] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr u32 PATTERN_CIRCLE_OUTER = 9;
constexpr u32 PATTERN_CIRCLE_INNER = 10;
constexpr u32 PATTERN_BLOCK_COLOURS[3] = {11, 12, 13};
constexpr u32 PATTERN_STRIP_WIDE = 14;
constexpr u32 PATTERN_STRIP_NARROW = 1;

void pattern_paint(PwGC *gc) {
    PwWindow *w = gc != nullptr ? gc->window : nullptr;
    if (w == nullptr) {
        return;
    }
    const s16 width = w->width;
    const s16 height = w->height;
    const s16 band = static_cast<s16>(3 * height / 4);
    const s16 bar = static_cast<s16>(width / PATTERN_BARS);
    for (s16 i = 0; i < PATTERN_BARS; ++i) {
        const s16 x = static_cast<s16>(i * bar);
        gc->pen = uisvc_palette_colour(PATTERN_BAR_COLOURS[i]);
        scr_fill_rect(gc, x, 0, static_cast<s16>(i == PATTERN_BARS - 1 ? width - x : bar), band);
    }
    const s16 cx = static_cast<s16>(width / 2);
    gc->pen = uisvc_palette_colour(PATTERN_CIRCLE_OUTER);
    scr_fill_circle(gc, cx, band, static_cast<s16>(height / 3));
    gc->pen = uisvc_palette_colour(PATTERN_CIRCLE_INNER);
    scr_fill_circle(gc, cx, band, static_cast<s16>(height / 4));
    if (scr_display_is_colour() != 0) {
        const s16 block = static_cast<s16>(width / PATTERN_BLOCKS);
        for (s16 i = 0; i < PATTERN_BLOCKS; ++i) {
            const s16 x = static_cast<s16>(i * block);
            gc->pen = uisvc_palette_colour(PATTERN_BLOCK_COLOURS[i % 3]);
            scr_fill_rect(gc, x, band,
                          static_cast<s16>(i == PATTERN_BLOCKS - 1 ? width - x : block),
                          static_cast<s16>(height - band));
        }
        gc->pen = uisvc_palette_colour(PATTERN_STRIP_WIDE);
        scr_fill_rect(gc, 0, band, width, 6);
        gc->pen = uisvc_palette_colour(PATTERN_STRIP_NARROW);
        scr_fill_rect(gc, 0, static_cast<s16>(band + 3), width, 2);
    } else {
        gc->pen = &uisvc_ink;
        scr_fill_rect(gc, 0, band, width, 3);
    }
    SoftkeyLabel label{};
    (void)scr_get_softkey_label(PATTERN_LABEL, &label);
    uisvc_gc_set_font(gc, PATTERN_FONT);
    const s32 text_width = static_cast<s32>(uisvc_text_width_by_id(w, PATTERN_FONT, label.text));
    const u32 align = uisvc_layout_text_align(w);
    const s32 x = align == 1 ? (width - text_width) / 2 : align == 2 ? width - text_width : 0;
    gc->pen = &uisvc_ink;
    scr_draw_text(gc, static_cast<s16>(x > 0 ? x : 0),
                  static_cast<s16>(height - 1 - uisvc_font_descent(w, PATTERN_FONT)), label.text);
}

s32 pattern_event(PwEvent *e) {
    PwWindow *w = e->window;
    switch (e->type) {
    case PW_EV_KEY:
        if (key_word_code(e->value) == 13) {
            ui_post_event_code5();
            scr_window_destroy(w);
        } else {
            ui_post_event_code6();
        }
        return 1;
    case PW_EV_KEY_RELEASE: return 1;
    case PW_EV_FOCUS_IN: scr_hide_top_bars(); return 1;
    case PW_EV_UNLINKED: scr_window_free(w); return 1;
    default: return 0;
    }
}

PwWindow *info_dialog(PwWindow *parent, u32 screen_id, u32 owner, u32 style, UiDialogPreHook hook) {
    ui_post_event_code5();
    PwWindow *w = scr_dialog_create(parent, screen_id, 0, owner);
    UiDialogRecord *r = scr_dialog_of(w);
    if (r == nullptr) {
        return nullptr;
    }
    scr_dialog_set_left_label(w, 1);
    scr_dialog_set_mode(w, 4);
    if (style != SCR_DIALOG_STYLE_INVALID) {
        scr_dialog_set_style(w, style);  // otherwise the dialog keeps its default style
    }
    scr_dialog_set_timeout(w, SCR_INFO_TICK_MS);
    r->pre_hook = hook;
    return w;
}

// ---- 242: the head's signal and entry --------------------------------------------------------

constexpr u32 TEXT_ENTRY_FORMAT = 585;

u32 handler242(PwWindow *w, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_KEY15:
    case DLG_CODE_KEY16: return scr_info242_fill(w);
    case DLG_CODE_FOCUS: scr_info242_fill(w); return DLG_ACT_3;
    case DLG_CODE_TIMER: scr_info242_fill(w); return DLG_ACT_REDRAW_RESTART;
    case DLG_CODE_PAINT: {
        if (UiDialogRecord *r = scr_dialog_of(w); r != nullptr) {
            r->left_arrow = 0;
            r->right_arrow = 0;
        }
        return paint_code(w);
    }
    default: return common_code(code, io);
    }
}

// ---- 409: the seconds counter --------------------------------------------------------------------

struct Counter {
    u16 value;  // never 0 once started
    Timer *timer;
    u8 active;
};
Counter g_counter;

void counter_step(void *) {
    if (tmr_is_valid(g_counter.timer) == 0) {
        return;
    }
    g_counter.value = static_cast<u16>(g_counter.value == 0xFFFF ? 1 : g_counter.value + 1);
    tmr_start(g_counter.timer, SCR_INFO_TICK_MS);
    scr_status_bar_invalidate();
}
void counter_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, counter_step); }

s32 hook409(PwEvent *event) {
    switch (event->type) {
    case PW_EV_KEY:
        if (key_word_code(event->value) == 13) {
            ui_post_event_code5();
            scr_window_destroy(event->window);
        } else {
            ui_post_event_code6();
        }
        return 1;
    case PW_EV_KEY_RELEASE: return 1;
    case PW_EV_FOCUS_IN:
        g_counter.active = 1;
        scr_status_bar_relayout(1);
        scr_status_bar_show();
        return 0;
    case PW_EV_FOCUS_OUT:
        scr_status_bar_relayout(0);
        g_counter.active = 0;
        return 0;
    case PW_EV_UNLINKED:
        g_counter.active = 0;
        if (g_counter.timer != nullptr) {
            tmr_delete(&g_counter.timer);
        }
        return 0;
    default: return 0;
    }
}

u32 handler409(PwWindow *, u32 code, u8 *io) {
    *io = 0;
    return code == DLG_CODE_TIMER ? DLG_ACT_RESTART : DLG_ACT_3;
}

PwWindow *hook_open(PwWindow *parent, u32 screen_id, u32 arg, u32 owner) {
    switch (screen_id) {
    case 409: return scr_info409_open(parent, screen_id, arg, owner);
    case 242: return scr_info242_open(parent, screen_id, arg, owner);
    case 241: return scr_info241_open(parent, screen_id, arg, owner);
    case 243: return scr_info243_open(parent, screen_id, arg, owner);
    case 237: return scr_info237_open(parent, screen_id, arg, owner);
    case 217: return scr_info217_open(parent, screen_id, arg, owner);
    case 212: return scr_info212_open(parent, screen_id, arg, owner);
    case 408: return scr_test_pattern_open(parent, screen_id, arg, owner);
    default: return nullptr;
    }
}

}  // namespace

void scr_info_frequency_text(u32 hz, char *out, u32 size) {
    std::snprintf(out, size, "%lu.%06lu", static_cast<unsigned long>(hz / 1'000'000u),
                  static_cast<unsigned long>(hz % 1'000'000u));
}

void scr_info_mode_line(char *out, u32 mode) {
    char first[LINE] = "---";
    char second[LINE] = "------";
    const u32 a = (mode >> 4) & 0xFu;
    if (a <= 1) {
        scr_get_text(845, first, sizeof first);
    } else if (a == 2) {
        const u32 b = (mode >> 8) & 0xFu;
        scr_get_text(static_cast<u16>(b == 1 ? 847 : b == 2 ? 848 : 846), first, sizeof first);
    }
    const u32 c = mode & 0xFu;
    if (c >= 1 && c <= 4) {
        scr_get_text(static_cast<u16>(848 + c), second, sizeof second);
    }
    std::snprintf(out, LINE, "%.29s %.29s", first, second);
}

PwWindow *scr_info241_open(PwWindow *parent, u32 screen_id, u32, u32 owner) {
    PwWindow *w = info_dialog(parent, screen_id, owner, 15, hook241);
    if (w == nullptr) {
        return nullptr;
    }
    scr_dialog_set_title_from_row(w);
    uisvc_info_request(KIND_FREQUENCY);
    scr_dialog_set_handler_and_show(w, handler241);
    return w;
}

PwWindow *scr_info243_open(PwWindow *parent, u32 screen_id, u32, u32 owner) {
    PwWindow *w = info_dialog(parent, screen_id, owner, 15, hook243);
    if (w == nullptr) {
        return nullptr;
    }
    signal_line(w, 0);
    level_line(w, LEVEL_NONE);
    mode_line_at(w, 2, 0x50);
    uisvc_info_request(KIND_LEVEL);
    scr_dialog_set_handler_and_show(w, handler243);
    return w;
}

PwWindow *scr_info237_open(PwWindow *parent, u32 screen_id, u32, u32 owner) {
    PwWindow *w = info_dialog(parent, screen_id, owner, SCR_DIALOG_STYLE_INVALID, hook237);  // default
    if (w == nullptr) {
        return nullptr;
    }
    signal_line(w, 0);
    metric_line(w, METRIC_NONE);
    mode_line_at(w, 2, 0x50);
    uimsg_send_1ce7(KIND_METRIC, 0);
    uisvc_info_request(KIND_METRIC);
    scr_dialog_set_handler_and_show(w, handler237);
    return w;
}

PwWindow *scr_info217_open(PwWindow *parent, u32 screen_id, u32, u32 owner) {
    PwWindow *w = info_dialog(parent, screen_id, owner, 15, hook217);
    if (w == nullptr) {
        return nullptr;
    }
    scr_dialog_set_title_from_row(w);
    g_nb.offset = 0;
    (void)scr_info217_fill(w, 0);
    scr_dialog_set_handler_and_show(w, handler217);
    return w;
}

u32 scr_info217_fill(PwWindow *w, s32 delta) {
    UiDialogRecord *r = scr_dialog_of(w);
    if (r == nullptr) {
        return 2;
    }
    const u32 shown = shown_lines(w);
    const s32 offset = g_nb.offset + delta;
    const s32 last = g_nb.count > shown ? static_cast<s32>(g_nb.count - shown) : 0;
    if (offset < 0 || offset > last) {
        return 2;
    }
    g_nb.offset = static_cast<s8>(offset);
    scr_dialog_clear_lines(w);
    const u8 head = ui_current_head();
    if (g_nb.count == 0) {
        u32 second = 0;
        if (ui_hs_two_way(head) == 1) {
            second = 543;
        } else if (ui_hs_entry_word(head) != 0) {
            second = 437;
        } else if (scr_selection_changed() != 0) {
            second = 399;
        }
        if (second != 0) {
            scr_get_text(703, scr_dialog_line(r, 0), LINE);
            scr_get_text(static_cast<u16>(second), scr_dialog_line(r, 1), LINE);
        } else {
            scr_get_text(540, scr_dialog_line(r, 0), LINE);
        }
        return 1;
    }
    char unit[6] = {};
    scr_get_text(TEXT_UNIT, unit, sizeof unit);
    const u8 kind1 = ui_param_radio_kind_not_1() == 0 ? 1 : 0;
    for (u32 i = 0; i < shown && static_cast<u32>(offset) + i < g_nb.count; ++i) {
        const u32 e = static_cast<u32>(offset) + i;
        const u16 first = g_nb.values[e * 3];
        const u16 second = g_nb.values[e * 3 + 1];
        const u16 third = g_nb.values[e * 3 + 2];
        char *out = scr_dialog_line(r, i);
        if (out != nullptr && third != SCR_NEIGHBOUR_BLANK) {
            const int level = -static_cast<int>(third / 10u);
            if (kind1 == 0) {
                std::snprintf(out, LINE, "%02X %02X %4d", second, first, level);
            } else {
                char system[8] = {};
                (void)ui_system_number_text(second, system, sizeof system);
                const u16 id = second < 4096 ? ui_identity_text_2class(first, nullptr, 0)
                                             : ui_identity_text_4class(first, nullptr, 0);
                std::snprintf(out, LINE, "%s %u %4d", system, id, level);
            }
            if (std::strlen(out) + std::strlen(unit) <= 60) {
                std::strncat(out, unit, LINE - 1 - std::strlen(out));
            }
            if (e == g_nb.current && std::strlen(out) < LINE - 1) {
                std::strncat(out, "*", LINE - 1 - std::strlen(out));
            }
        }
        if (i == 0 && scr_selection_changed() != 0) {
            if (char *l1 = scr_dialog_line(r, 1); l1 != nullptr) {
                scr_get_text(399, l1, LINE);
            }
            break;
        }
    }
    return 1;
}

PwWindow *scr_info212_open(PwWindow *parent, u32 screen_id, u32, u32 owner) {
    PwWindow *w = info_dialog(parent, screen_id, owner, SCR_DIALOG_STYLE_INVALID, hook212);
    if (w == nullptr) {
        return nullptr;
    }
    scr_dialog_set_title_from_row(w);
    (void)scr_info212_fill(w, 0, 1);
    uisvc_info_request(KIND_SYSTEM);
    scr_dialog_set_handler_and_show(w, handler212);
    return w;
}

u32 scr_info212_fill(PwWindow *w, s32 delta, u8 reset) {
    UiDialogRecord *r = scr_dialog_of(w);
    if (r == nullptr) {
        return 2;
    }
    if (!sys_valid()) {
        scr_dialog_clear_lines(w);
        std::snprintf(scr_dialog_line(r, 0), LINE, "%s", r->title_text);
        scr_get_text(TEXT_NO_SYSTEM, scr_dialog_line(r, 1), LINE);
        scr_dialog_set_style(w, 15);
        return 2;
    }
    const bool k1 = kind1();
    const u8 moved = scr_text_list_fill(w, delta, 0, k1 ? SYS_TEXTS_KIND1 : SYS_TEXTS,
                                        k1 ? 3 : 6, reset);
    return delta == 0 || moved != 0 ? 1 : 2;
}

const u8 *scr_info212_block(void) { return g_sys; }

PwWindow *scr_test_pattern_open(PwWindow *parent, u32 screen_id, u32 arg, u32 owner) {
    if (parent == nullptr) {
        parent = scr_active_window();
        if (parent == nullptr) {
            return nullptr;
        }
    }
    ScreenParams p{};
    scr_params_init(&p, arg, owner);
    scr_params_from_table(&p, screen_id);
    UiScreenHead head{};
    head.screen_id = screen_id;
    head.node = owner;
    head.argument = arg;
    std::memcpy(head.title, p.title, sizeof head.title);
    head.title[sizeof head.title - 1] = '\0';
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                    sizeof(UiScreenHead));
    if (w == nullptr) {
        return nullptr;
    }
    w->focusable = 1;
    scr_install_handlers(w, pattern_paint, pattern_event);
    scr_map_windows(w, nullptr);
    scr_focus_window(w);
    return w;
}

void scr_info217_store(const TaskMessage *message) { store_neighbours(message); }

ScrNeighbourView scr_info217_view(void) {
    ScrNeighbourView v{};
    v.count = g_nb.count;
    v.current = g_nb.current;
    std::memcpy(v.values, g_nb.values, sizeof v.values);
    v.offset = g_nb.offset;
    return v;
}

u32 scr_info242_fill(PwWindow *w) {
    for (u32 n = 0; n < 3; ++n) {
        if (char *l = line(w, n); l != nullptr) {
            l[0] = '\0';
        }
    }
    signal_line(w, 0);
    if (ui_param_radio_kind_not_1() == 0) {
        return 1;
    }
    const u8 head = ui_current_head();
    const UiHeadState *hs = ui_hs_record(head);
    char *l1 = line(w, 1);
    char *l2 = line(w, 2);
    if (hs == nullptr || l1 == nullptr || l2 == nullptr) {
        return 1;
    }
    if (hs->operating_state == 2) {
        if (hs->entry_text[0] != '\0') {
            char format[20] = {};
            scr_get_text(TEXT_ENTRY_FORMAT, format, sizeof format);
            (void)scr_dialog_format_strings(format, hs->entry_text, nullptr, nullptr, l1, LINE);
            ui_format_text_385(l2, LINE, hs->entry_u16);
        } else {
            char status[LINE] = {};
            if (uisvc_head_status_text(head, status, nullptr, sizeof status, 0) != 0) {
                std::snprintf(l1, LINE, "%s", status);
            }
        }
    }
    return 1;
}

PwWindow *scr_info242_open(PwWindow *parent, u32 screen_id, u32, u32 owner) {
    const u32 style = ui_param_radio_kind_not_1() == 0 ? 16 : SCR_DIALOG_STYLE_INVALID;
    PwWindow *w = info_dialog(parent, screen_id, owner, style, nullptr);
    if (w == nullptr) {
        return nullptr;
    }
    scr_info242_fill(w);
    scr_dialog_set_handler_and_show(w, handler242);
    return w;
}

PwWindow *scr_info409_open(PwWindow *parent, u32 screen_id, u32, u32 owner) {
    ui_post_event_code5();
    PwWindow *w = scr_dialog_create(parent, screen_id, 0, owner);
    UiDialogRecord *r = scr_dialog_of(w);
    if (r == nullptr) {
        return nullptr;
    }
    r->shows_status_bar = 1;
    scr_dialog_set_title_from_row(w);
    str_utf8_lcpy(r->lines[0], r->title_text, LINE);
    scr_dialog_set_mode(w, 3);
    scr_dialog_set_style(w, 14);
    r->pre_hook = hook409;
    g_counter.value = 1;
    if (g_counter.timer == nullptr) {
        g_counter.timer = tmr_create_callback(counter_expired);
    }
    tmr_start(g_counter.timer, SCR_INFO_TICK_MS);
    scr_dialog_set_handler_and_show(w, handler409);
    return w;
}

u32 scr_info409_counter(void) { return g_counter.active != 0 ? g_counter.value : 0; }

void scr_radio_info_register(void) {
    const ScrHookPair pairs[] = {{241, hook_open}, {243, hook_open}, {237, hook_open},
                                 {217, hook_open}, {409, hook_open}, {242, hook_open},
                                 {212, hook_open}, {408, hook_open}};
    scr_table_set_hooks(pairs, sizeof pairs / sizeof pairs[0]);
}

void scr_radio_info_reset_for_tests(void) {
    g_nb = {};
    std::memset(g_sys, 0, sizeof g_sys);
    g_counter = Counter{};
}
