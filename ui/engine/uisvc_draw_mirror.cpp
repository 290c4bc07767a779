// ui/engine/uisvc_draw_mirror.cpp
#include "ui/engine/uisvc_draw_mirror.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_link.h"
#include "ui/pw/pw_gc.h"

namespace {

constexpr u32 FONT_SLOTS = 12;
constexpr u32 LIST_HEAD = 12;
constexpr u32 ITEM_BYTES = 16;

u8 g_active = 0;
u8 *g_list = nullptr;  // UISVC_TEXT_LIST_BYTES, allocated at the first start

u16 low16(s32 v) { return static_cast<u16>(static_cast<u32>(v)); }

u32 font_code(const PwGC *gc) {
    const u32 id = uisvc_gc_font_id(gc);
    return id >= 1 && id <= FONT_SLOTS ? id : 0;
}

void put_clip(u8 *p, const PwGC *gc) {
    be16_put(p, low16(gc->clip_bounds.x));
    be16_put(p + 2, low16(gc->clip_bounds.y));
    be16_put(p + 4, low16(gc->clip_bounds.width));
    be16_put(p + 6, low16(gc->clip_bounds.height));
}

void put_colour(u8 *p, const PwGC *gc) {
    if (gc->pen != nullptr) {
        p[0] = gc->pen->r;
        p[1] = gc->pen->g;
        p[2] = gc->pen->b;
    }
}

TaskMessage *command(u32 op) {
    TaskMessage *m = uisvc_link_alloc(UIMSG_DRAW_COMMAND, UIMSG_DRAW_COMMAND_BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    uisvc_link_address(b, UiLinkAddress::OWN, 0, nullptr);
    be32_put(b + 12, op);
    return m;
}

// An operation of a context: the clip, the position (a, b moved by the origin), c, d, the pen.
void send_shape(u32 op, const PwGC *gc, s32 x, s32 y, u16 c, u16 d) {
    if (gc == nullptr) {
        return;
    }
    TaskMessage *m = command(op);
    u8 *b = reinterpret_cast<u8 *>(m);
    put_clip(b + 16, gc);
    be16_put(b + 24, low16(x + gc->origin_x));
    be16_put(b + 26, low16(y + gc->origin_y));
    be16_put(b + 28, c);
    be16_put(b + 30, d);
    put_colour(b + 32, gc);
    uisvc_link_send(m);
}

}  // namespace

void uisvc_draw_mirror_enable(void) { g_active = 1; }
u8 uisvc_draw_mirror_active(void) { return g_active; }

void uimsg_draw_begin(void) { uisvc_link_send(command(UIMSG_DRAW_OP_BEGIN)); }
void uimsg_draw_end(void) { uisvc_link_send(command(UIMSG_DRAW_OP_END)); }

void uimsg_draw_text(const PwGC *gc, s32 x, s32 y, const char *utf8) {
    if (gc == nullptr || utf8 == nullptr) {
        return;
    }
    TaskMessage *m = command(UIMSG_DRAW_OP_TEXT);
    u8 *b = reinterpret_cast<u8 *>(m);
    put_clip(b + 16, gc);
    be16_put(b + 24, low16(x + gc->origin_x));
    be16_put(b + 26, low16(y + gc->origin_y));
    put_colour(b + 32, gc);
    be32_put(b + 36, font_code(gc));
    char *text = reinterpret_cast<char *>(b + 41);
    b[40] = static_cast<u8>(str_utf8_lcpy(text, utf8, UIMSG_DRAW_TEXT_MAX + 1));
    uisvc_link_send(m);
}

void uimsg_draw_rect(const PwGC *gc, s32 x, s32 y, s32 width, s32 height) {
    send_shape(UIMSG_DRAW_OP_RECT, gc, x, y, low16(width), low16(height));
}

void uimsg_draw_line(const PwGC *gc, s32 x0, s32 y0, s32 x1, s32 y1) {
    if (gc == nullptr) {
        return;
    }
    send_shape(UIMSG_DRAW_OP_LINE, gc, x0, y0, low16(x1 + gc->origin_x), low16(y1 + gc->origin_y));
}

void uimsg_fill_rect(const PwGC *gc, s32 x, s32 y, s32 width, s32 height) {
    send_shape(UIMSG_DRAW_OP_FILL, gc, x, y, low16(width), low16(height));
}

void uimsg_draw_circle(const PwGC *gc, s32 x, s32 y, s32 radius) {
    send_shape(UIMSG_DRAW_OP_CIRCLE, gc, x, y, low16(radius), 0);
}

void uimsg_draw_triangle(const PwGC *gc, s32 x, s32 y, s32 size, u32 direction) {
    send_shape(UIMSG_DRAW_OP_TRIANGLE, gc, x, y, low16(size), static_cast<u16>(direction));
}

void uisvc_text_list_start(const PwGC *gc) {
    if (g_list == nullptr) {
        g_list = static_cast<u8 *>(mem_alloc(UISVC_TEXT_LIST_BYTES));
    }
    std::memset(g_list, 0, UISVC_TEXT_LIST_BYTES);
    if (gc != nullptr) {
        put_clip(g_list, gc);
    }
}

void uisvc_text_list_add(const PwGC *gc, s32 x, s32 y, u32 character) {
    if (g_list == nullptr) {
        evlog_record(UISVC_TEXT_LIST_EVLOG_NO_LIST, __builtin_return_address(0), 0, 0);
        return;
    }
    const u8 count = g_list[8];
    if (count >= UISVC_TEXT_LIST_ITEMS) {
        evlog_record(UISVC_TEXT_LIST_EVLOG_FULL, __builtin_return_address(0), character, 0);
        return;
    }
    if (gc == nullptr) {
        return;
    }
    u8 *item = g_list + LIST_HEAD + ITEM_BYTES * count;
    be32_put(item, font_code(gc));
    put_colour(item + 4, gc);
    be16_put(item + 8, low16(x + gc->origin_x));
    be16_put(item + 10, low16(y + gc->origin_y));
    be32_put(item + 12, character);
    g_list[8] = static_cast<u8>(count + 1);
}

void uisvc_text_list_send(void) {
    if (g_list == nullptr) {
        evlog_record(UISVC_TEXT_LIST_EVLOG_SEND_NO_LIST, __builtin_return_address(0), 0, 0);
        return;
    }
    if (g_list[8] == 0) {
        return;
    }
    TaskMessage *m = uisvc_link_alloc(UIMSG_DRAW_TEXT_LIST, UIMSG_DRAW_TEXT_LIST_BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    uisvc_link_address(b, UiLinkAddress::OWN, 0, nullptr);
    std::memcpy(b + 12, g_list, UISVC_TEXT_LIST_BYTES);
    uisvc_link_send(m);
}
