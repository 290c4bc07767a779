// ui/screens/scr_fb.cpp
#include "ui/screens/scr_fb.h"

#include "hooks/fatal.h"
#include "hooks/heap.h"

namespace {

struct Fb {
    u8 *buffer;
    u32 size;       // bytes
    u32 row;        // row length: bytes (1 and 4 bits) or elements (16 bits)
    u32 flip;
    u16 width;
    u16 bit_offset;  // 1 bit: height mod 8
};
Fb g_fb1;
Fb g_fb4;
Fb g_fb565;
FbFormat g_format = FbFormat::MONO1;

void alloc(Fb &fb, u32 size, u32 row, u16 width) {
    if (size == 0) {
        fatal(0, width, SYS_HERE());
    }
    if (fb.buffer != nullptr) {
        fatal(fb.size, size, SYS_HERE());
    }
    fb.buffer = static_cast<u8 *>(mem_alloc(size));
    fb.size = size;
    fb.row = row;
    fb.width = width;
    fb.flip = 0;
}

void release(Fb &fb) {
    if (fb.buffer == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    mem_free(fb.buffer);
    fb.buffer = nullptr;
    fb.size = 0;
}

const PwColour *pen_of(const PwGC *gc) {
    return gc != nullptr && gc->pen != nullptr ? gc->pen : &pw_default_pen;
}

// --- 1 bit -----------------------------------------------------------------------------------
// The byte and bit of (x, y); false outside the buffer.
bool mono_place(s32 x, s32 y, u32 *index, u8 *mask) {
    const Fb &fb = g_fb1;
    if (x < 0 || y < 0 || x >= fb.width) {
        return false;
    }
    u32 i;
    u32 bit;
    if (fb.flip == 0) {
        i = static_cast<u32>(y / 8) * fb.row + static_cast<u32>(x);
        bit = static_cast<u32>(y % 8);
    } else {
        const u32 yr = static_cast<u32>(y) + fb.bit_offset;
        const u32 page_bytes = (yr / 8) * fb.row + static_cast<u32>(x);
        if (page_bytes > fb.size - 1) {
            return false;
        }
        i = fb.size - 1 - page_bytes;
        bit = 7 - yr % 8;
    }
    if (i >= fb.size) {
        return false;
    }
    *index = i;
    *mask = static_cast<u8>(1u << bit);
    return true;
}

void mono_put(s32 x, s32 y, bool set) {
    u32 i;
    u8 mask;
    if (mono_place(x, y, &i, &mask)) {
        if (set) {
            g_fb1.buffer[i] |= mask;
        } else {
            g_fb1.buffer[i] &= static_cast<u8>(~mask);
        }
    }
}

bool mono_set(const PwGC *gc) { return pen_of(gc)->r == 0; }

// Rows y..y+7 lie in one page of the buffer as one whole byte per column.
bool mono_page_aligned(s32 y) {
    const u32 yr = static_cast<u32>(y) + (g_fb1.flip != 0 ? g_fb1.bit_offset : 0);
    return yr % 8 == 0;
}

// --- 4 bit -----------------------------------------------------------------------------------
constexpr PwColour kPalette[] = {
    {255, 255, 255}, {0, 0, 0},      {109, 109, 109}, {33, 142, 230}, {255, 0, 0},
    {255, 170, 8},   {25, 178, 25},  {99, 182, 247},  {25, 97, 189},  {140, 198, 74},
    {49, 121, 49},   {206, 8, 8},    {181, 178, 181}, {74, 73, 74},   {255, 89, 33},
};

void pal_put(s32 x, s32 y, u8 index) {
    const Fb &fb = g_fb4;
    if (x < 0 || y < 0 || x >= fb.width) {
        return;
    }
    const u32 n = static_cast<u32>(y) * fb.row + static_cast<u32>(x) / 2;
    if (n >= fb.size) {
        return;
    }
    const bool even = x % 2 == 0;
    u8 &b = fb.flip == 0 ? fb.buffer[fb.size - 1 - n] : fb.buffer[n];
    // Flip off: even x in the low nibble; flip on: even x in the high nibble.
    const bool low = fb.flip == 0 ? even : !even;
    b = low ? static_cast<u8>((b & 0xF0) | index) : static_cast<u8>((b & 0x0F) | (index << 4));
}

// --- 16 bit ----------------------------------------------------------------------------------
void rgb_put(s32 x, s32 y, u16 value) {
    const Fb &fb = g_fb565;
    if (x < 0 || y < 0 || x >= fb.width) {
        return;
    }
    const u32 n = static_cast<u32>(y) * fb.row + static_cast<u32>(x);
    const u32 count = fb.size / 2;
    if (n >= count) {
        return;
    }
    u16 *e = reinterpret_cast<u16 *>(fb.buffer);
    e[fb.flip == 0 ? n : count - 1 - n] = value;
}

template <typename Put>
void pattern_with(s32 x, s32 y, u8 bits, Put put) {
    for (s32 i = 0; i < 8; ++i) {
        if ((bits & (0x80u >> i)) != 0) {
            put(x + i, y);
        }
    }
}

template <typename Put>
void hline_with(s32 x0, s32 y, s32 x1, Put put) {
    for (s32 x = x0; x <= x1; ++x) {
        put(x, y);
    }
}

template <typename Put>
void vline_with(s32 x, s32 y0, s32 y1, Put put) {
    for (s32 y = y0; y <= y1; ++y) {
        put(x, y);
    }
}

}  // namespace

// --- 1 bit -------------------------------------------------------------------------------------
void fb1_alloc(u16 pages, u16 width, u16 bit_offset) {
    alloc(g_fb1, static_cast<u32>(pages) * width, width, width);
    g_fb1.bit_offset = bit_offset;
}
void fb1_free(void) { release(g_fb1); }
u8 *fb1_buffer(void) { return g_fb1.buffer; }
u32 fb1_size(void) { return g_fb1.size; }
void fb1_set_flip(u32 on) { g_fb1.flip = on != 0 ? 1 : 0; }

void fb1_pixel(PwGC *gc, s32 x, s32 y) {
    if (g_fb1.buffer != nullptr) {
        mono_put(x, y, mono_set(gc));
    }
}

void fb1_pattern(PwGC *gc, s32 x, s32 y, u8 bits) {
    if (g_fb1.buffer != nullptr) {
        const bool set = mono_set(gc);
        pattern_with(x, y, bits, [set](s32 px, s32 py) { mono_put(px, py, set); });
    }
}

// The window library passes inclusive spans: the last pixel x1 is drawn too.
void fb1_hline(PwGC *gc, s32 x0, s32 y, s32 x1) {
    if (g_fb1.buffer != nullptr) {
        const bool set = mono_set(gc);
        hline_with(x0, y, x1, [set](s32 px, s32 py) { mono_put(px, py, set); });
    }
}

void fb1_vline(PwGC *gc, s32 x, s32 y0, s32 y1) {
    if (g_fb1.buffer != nullptr) {
        const bool set = mono_set(gc);
        vline_with(x, y0, y1, [set](s32 px, s32 py) { mono_put(px, py, set); });
    }
}

// Rows up to the next page boundary as spans, then whole pages as bytes over the width, then the
// remaining rows as spans.
void fb1_fill(PwGC *gc, s32 x, s32 y, s32 width, s32 height) {
    if (g_fb1.buffer == nullptr || width <= 0 || height <= 0) {
        return;
    }
    const bool set = mono_set(gc);
    const s32 x1 = x + width - 1;
    s32 row = y;
    const s32 end = y + height;
    auto span = [set, x, x1](s32 r) {
        hline_with(x, r, x1, [set](s32 px, s32 py) { mono_put(px, py, set); });
    };
    while (row < end && !mono_page_aligned(row)) {
        span(row++);
    }
    while (end - row >= 8) {
        for (s32 px = x; px <= x1; ++px) {
            u32 i;
            u8 mask;
            if (mono_place(px, row, &i, &mask)) {
                g_fb1.buffer[i] = set ? 0xFF : 0x00;
            }
        }
        row += 8;
    }
    while (row < end) {
        span(row++);
    }
}

// --- 4 bit -------------------------------------------------------------------------------------
void fb4_alloc(u16 height, u16 width) {
    const u32 row = width / 2u;
    alloc(g_fb4, row * height, row, width);
}
void fb4_free(void) { release(g_fb4); }
u8 *fb4_buffer(void) { return g_fb4.buffer; }
u32 fb4_size(void) { return g_fb4.size; }
void fb4_set_flip(u32 on) { g_fb4.flip = on != 0 ? 1 : 0; }
void fb4_clear(u8 byte) {
    for (u32 i = 0; g_fb4.buffer != nullptr && i < g_fb4.size; ++i) {
        g_fb4.buffer[i] = byte;
    }
}

u8 fb4_color(const PwColour *colour) {
    if (colour == nullptr) {
        return 0;
    }
    for (u8 i = 0; i < sizeof kPalette / sizeof kPalette[0]; ++i) {
        const PwColour &p = kPalette[i];
        if (p.r == colour->r && p.g == colour->g && p.b == colour->b) {
            return i;
        }
    }
    return 0;
}

void fb4_pixel(PwGC *gc, s32 x, s32 y) {
    if (g_fb4.buffer != nullptr) {
        pal_put(x, y, fb4_color(pen_of(gc)));
    }
}
void fb4_pattern(PwGC *gc, s32 x, s32 y, u8 bits) {
    if (g_fb4.buffer != nullptr) {
        const u8 c = fb4_color(pen_of(gc));
        pattern_with(x, y, bits, [c](s32 px, s32 py) { pal_put(px, py, c); });
    }
}
void fb4_hline(PwGC *gc, s32 x0, s32 y, s32 x1) {
    if (g_fb4.buffer != nullptr) {
        const u8 c = fb4_color(pen_of(gc));
        hline_with(x0, y, x1, [c](s32 px, s32 py) { pal_put(px, py, c); });
    }
}
void fb4_vline(PwGC *gc, s32 x, s32 y0, s32 y1) {
    if (g_fb4.buffer != nullptr) {
        const u8 c = fb4_color(pen_of(gc));
        vline_with(x, y0, y1, [c](s32 px, s32 py) { pal_put(px, py, c); });
    }
}
void fb4_fill(PwGC *gc, s32 x, s32 y, s32 width, s32 height) {
    if (g_fb4.buffer != nullptr) {
        const u8 c = fb4_color(pen_of(gc));
        for (s32 r = y; r < y + height; ++r) {
            hline_with(x, r, x + width - 1, [c](s32 px, s32 py) { pal_put(px, py, c); });
        }
    }
}

// --- 16 bit ------------------------------------------------------------------------------------
void fb565_alloc(u16 height, u16 width) {
    alloc(g_fb565, static_cast<u32>(width) * 2u * height, width, width);
}
void fb565_free(void) { release(g_fb565); }
u16 *fb565_buffer(void) { return reinterpret_cast<u16 *>(g_fb565.buffer); }
u32 fb565_size(void) { return g_fb565.size; }
void fb565_set_flip(u32 on) { g_fb565.flip = on != 0 ? 1 : 0; }
void fb565_clear(u8 byte) {
    for (u32 i = 0; g_fb565.buffer != nullptr && i < g_fb565.size; ++i) {
        g_fb565.buffer[i] = byte;
    }
}

u16 fb565_color(const PwColour *c) {
    if (c == nullptr) {
        return 0;
    }
    return static_cast<u16>(((c->r >> 3) << 11) | ((c->g >> 2) << 5) | (c->b >> 3));
}

void fb565_pixel(PwGC *gc, s32 x, s32 y) {
    if (g_fb565.buffer != nullptr) {
        rgb_put(x, y, fb565_color(pen_of(gc)));
    }
}
void fb565_pattern(PwGC *gc, s32 x, s32 y, u8 bits) {
    if (g_fb565.buffer != nullptr) {
        const u16 c = fb565_color(pen_of(gc));
        pattern_with(x, y, bits, [c](s32 px, s32 py) { rgb_put(px, py, c); });
    }
}
void fb565_hline(PwGC *gc, s32 x0, s32 y, s32 x1) {
    if (g_fb565.buffer != nullptr) {
        const u16 c = fb565_color(pen_of(gc));
        hline_with(x0, y, x1, [c](s32 px, s32 py) { rgb_put(px, py, c); });
    }
}
void fb565_vline(PwGC *gc, s32 x, s32 y0, s32 y1) {
    if (g_fb565.buffer != nullptr) {
        const u16 c = fb565_color(pen_of(gc));
        vline_with(x, y0, y1, [c](s32 px, s32 py) { rgb_put(px, py, c); });
    }
}
void fb565_fill(PwGC *gc, s32 x, s32 y, s32 width, s32 height) {
    if (g_fb565.buffer != nullptr) {
        const u16 c = fb565_color(pen_of(gc));
        for (s32 r = y; r < y + height; ++r) {
            hline_with(x, r, x + width - 1, [c](s32 px, s32 py) { rgb_put(px, py, c); });
        }
    }
}

// --- The library's table -----------------------------------------------------------------------
void scr_fb_select(FbFormat format) { g_format = format; }

void scr_fb_fill_ops(FbFormat format, PwDrawOps *ops) {
    if (ops == nullptr) {
        return;
    }
    switch (format) {
    case FbFormat::RGB565:
        ops->point = fb565_pixel;
        ops->pattern = fb565_pattern;
        ops->hline = fb565_hline;
        ops->vline = fb565_vline;
        ops->fill = fb565_fill;
        break;
    case FbFormat::PAL4:
        ops->point = fb4_pixel;
        ops->pattern = fb4_pattern;
        ops->hline = fb4_hline;
        ops->vline = fb4_vline;
        ops->fill = fb4_fill;
        break;
    case FbFormat::MONO1:
    default:
        ops->point = fb1_pixel;
        ops->pattern = fb1_pattern;
        ops->hline = fb1_hline;
        ops->vline = fb1_vline;
        ops->fill = fb1_fill;
        break;
    }
}

void pw_bitmap_ops_install(void) { scr_fb_fill_ops(g_format, &pw_draw_ops); }
