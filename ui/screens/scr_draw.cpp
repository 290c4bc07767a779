// ui/screens/scr_draw.cpp: the screens' drawing routines and the text report.
#include "ui/screens/scr_draw.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "ui/engine/ui_remote.h"
#include "ui/engine/uisvc_draw_mirror.h"
#include "ui/engine/uisvc_font.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u32 STATUS_BAR_KIND = 9;
constexpr u32 ICON_FONTS[] = {10, 11, 12};  // the layout's icon fonts

struct TextReport {
    u8 on;
    u16 count;
    u8 full;
};
TextReport g_report;

bool is_icon_font(u32 font) {
    for (u32 f : ICON_FONTS) {
        if (f == font) {
            return true;
        }
    }
    return false;
}

void text_report(PwGC *gc, s16 x, s16 y, const char *utf8) {
    const bool active = (g_report.on != 0 && g_report.full == 0) || ui_remote_screen_begun_get() != 0;
    if (!active || gc == nullptr || gc->window == nullptr) {
        return;
    }
    const s32 ax = static_cast<s16>(x + gc->window->x);
    const s32 ay = static_cast<s16>(y + gc->window->y);
    const u32 font = uisvc_gc_font_id(gc);
    if (is_icon_font(font)) {
        u32 cp = 0;
        u32 pos = 0;
        const int rc = str_utf8_decode(&cp, &pos, reinterpret_cast<const u8 *>(utf8),
                                       static_cast<u32>(strlen(utf8)));
        if (rc < 0) {
            evlog_record(SCR_DRAW_EVLOG_DECODE, __builtin_return_address(0), static_cast<u32>(rc), 0);
        }
        ui_remote_send_item(font, cp, ax, ay);
    } else if (std::strcmp(utf8, " ") != 0) {
        ui_remote_send_text(font, utf8, ax, ay);
    } else {
        return;
    }
    g_report.count = static_cast<u16>(g_report.count + 1);
    if (g_report.count > SCR_TEXT_REPORT_MAX - 1) {
        g_report.full = 1;
    }
}

}  // namespace

void scr_draw_text(PwGC *gc, s16 x, s16 y, const char *utf8) {
    if (gc == nullptr || utf8 == nullptr || utf8[0] == '\0') {
        return;
    }
    text_report(gc, x, y, utf8);
    if (uisvc_draw_mirror_active() != 0) {
        uimsg_draw_text(gc, x, y, utf8);
    } else {
        scr_draw_text_utf8(gc, x, y, utf8);
    }
}

void scr_draw_text_utf8(PwGC *gc, s16 x, s16 y, const char *utf8) {
    if (gc == nullptr || utf8 == nullptr || utf8[0] == '\0') {
        return;
    }
    u32 count = 0;
    u32 *codes = uisvc_text_to_codes(utf8, &count);
    if (codes == nullptr) {
        evlog_record(SCR_DRAW_EVLOG_DECODE, __builtin_return_address(0), 0, 0);
        return;
    }
    pw_gc_draw_text(gc, x, y, codes);
    mem_free(codes);
}

void scr_draw_codepoints(PwGC *gc, s16 x, s16 y, const u32 *codes) {
    if (gc == nullptr || codes == nullptr || codes[0] == 0) {
        return;
    }
    u32 size = 0;
    for (u32 i = 0; codes[i] != 0; ++i) {
        size += codes[i] < 0x80 ? 1 : codes[i] < 0x800 ? 2 : codes[i] < 0x10000 ? 3 : 4;
    }
    char *text = static_cast<char *>(mem_alloc(size + 1));
    u32 pos = 0;
    for (u32 i = 0; codes[i] != 0; ++i) {
        const int rc = str_utf8_encode(reinterpret_cast<u8 *>(text), &pos, codes[i], size);
        if (rc < 0) {
            evlog_record(SCR_DRAW_EVLOG_ENCODE, __builtin_return_address(0), static_cast<u32>(rc), 0);
            mem_free(text);
            return;
        }
    }
    text[pos] = '\0';
    text_report(gc, x, y, text);
    if (uisvc_draw_mirror_active() != 0) {
        uimsg_draw_text(gc, x, y, text);
    } else {
        pw_gc_draw_text(gc, x, y, codes);
    }
    mem_free(text);
}

PwGC *scr_draw_glyph(PwGC *gc, s16 x, s16 y, u32 code) {
    if (gc == nullptr) {
        return gc;
    }
    const UiScreenHead *head = scr_head(gc->window);
    if (uisvc_draw_mirror_active() != 0 && head != nullptr && head->screen_kind == STATUS_BAR_KIND) {
        uisvc_text_list_add(gc, x, y, code);
        return gc;
    }
    const u32 text[2] = {code, 0};
    scr_draw_codepoints(gc, x, y, text);
    return gc;
}

PwGC *scr_status_record_begin(PwGC *gc) {
    if (uisvc_draw_mirror_active() != 0) {
        uisvc_text_list_start(gc);
    }
    return gc;
}

void scr_draw_rect(PwGC *gc, s16 x, s16 y, s16 width, s16 height) {
    if (uisvc_draw_mirror_active() != 0) {
        uimsg_draw_rect(gc, x, y, width, height);
    } else {
        pw_gc_draw_rect(gc, x, y, width, height);
    }
}

void scr_fill_rect(PwGC *gc, s16 x, s16 y, s16 width, s16 height) {
    if (uisvc_draw_mirror_active() != 0) {
        uimsg_fill_rect(gc, x, y, width, height);
    } else {
        pw_gc_fill_rect(gc, x, y, width, height);
    }
}

void scr_draw_line(PwGC *gc, s16 x0, s16 y0, s16 x1, s16 y1) {
    if (uisvc_draw_mirror_active() != 0) {
        uimsg_draw_line(gc, x0, y0, x1, y1);
    } else {
        pw_gc_draw_line(gc, x0, y0, x1, y1);
    }
}

void scr_fill_circle(PwGC *gc, s16 cx, s16 cy, s16 r) {
    if (uisvc_draw_mirror_active() != 0) {
        uimsg_draw_circle(gc, cx, cy, r);
    } else {
        pw_gc_fill_ellipse(gc, cx, cy, r, r);
    }
}

void scr_draw_wedge_right(PwGC *gc, s16 x, s16 y, s16 width, s16 height) {
    if (uisvc_draw_mirror_active() != 0) {
        uimsg_draw_triangle(gc, x, y, height, 0);
        return;
    }
    for (s32 i = 0; i < height; ++i) {
        pw_gc_draw_line(gc, x, y + i, x + i / 2, y + i);
    }
}

void scr_draw_wedge_left(PwGC *gc, s16 x, s16 y, s16 width, s16 height) {
    if (uisvc_draw_mirror_active() != 0) {
        uimsg_draw_triangle(gc, x, y, height, 1);
        return;
    }
    for (s32 i = 0; i < height; ++i) {
        pw_gc_draw_line(gc, x - i / 2, y + i, x, y + i);
    }
}

void scr_text_report_start(void) { g_report = {1, 0, 0}; }
void scr_text_report_stop(void) { g_report.on = 0; }
u8 scr_text_report_full(void) { return g_report.full; }
u8 scr_text_report_enabled(void) { return g_report.on; }
u16 scr_text_report_count(void) { return g_report.count; }
