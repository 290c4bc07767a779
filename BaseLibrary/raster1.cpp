// BaseLibrary/raster1.cpp
#include "BaseLibrary/raster1.h"

#include "hooks/evlog.h"

static constexpr u8 kPixelMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
// kFirstN[n]: the first n pixels of a byte (n = 1..8).
static constexpr u8 kFirstN[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
// kFromPixel[k]: pixels k to 7 of a byte (k = 1..7; 0 means no partial byte).
static constexpr u8 kFromPixel[8] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};

static inline void apply(u8 *byte, u8 mask, bool on) {
    *byte = on ? static_cast<u8>(*byte | mask) : static_cast<u8>(*byte & ~mask);
}

static s32 row_pixels(const Bitmap1 *bm) { return s32{bm->bytes_per_row} * 8; }

static bool bitmap_given(const Bitmap1 *bm, const void *caller) {
    if (bm != nullptr && bm->pixels != nullptr) {
        return true;
    }
    evlog_record(RASTER1_EVLOG_NO_BITMAP, caller, 0, 0);
    return false;
}

// Pixels x1..x2 of row y, already inside the row.
static void span(Bitmap1 *bm, s32 x1, s32 y, s32 x2, bool on) {
    u8 *row = bm->pixels + static_cast<u32>(y) * bm->bytes_per_row;
    const u32 n = static_cast<u32>(x2 - x1 + 1);
    u8 *p = row + x1 / 8;
    const u32 shift = static_cast<u32>(x1 % 8);
    if (n <= 8) {
        const u32 mask = (u32{kFirstN[n]} << 8) >> shift;
        apply(p, static_cast<u8>(mask >> 8), on);
        if ((mask & 0xFF) != 0) {
            apply(p + 1, static_cast<u8>(mask), on);
        }
        return;
    }
    if (shift != 0) {
        apply(p++, kFromPixel[shift], on);
    }
    const u32 whole = (n - (8 - shift) % 8) / 8;
    for (u32 i = 0; i < whole; ++i) {
        *p++ = on ? 0xFF : 0x00;
    }
    const u32 last = static_cast<u32>(x2 + 1) % 8;
    if (last != 0) {
        apply(p, kFirstN[last], on);
    }
}

// Cuts [*lo, *hi] to [0, limit - 1], setting *cut when it had to; false when nothing is left.
static bool clip(s32 *lo, s32 *hi, s32 limit, bool *cut) {
    if (*hi < *lo) {
        return false;
    }
    if (*lo < 0 || *hi >= limit) {
        *cut = true;
        *lo = *lo < 0 ? 0 : *lo;
        *hi = *hi >= limit ? limit - 1 : *hi;
    }
    return *lo <= *hi;
}

static void set_pixel(Bitmap1 *bm, s32 x, s32 y, bool on, const void *caller) {
    if (!bitmap_given(bm, caller)) {
        return;
    }
    if (x < 0 || y < 0 || x >= row_pixels(bm) || y >= bm->height) {
        evlog_record(RASTER1_EVLOG_PIXEL_OUTSIDE, caller, static_cast<u32>(x), static_cast<u32>(y));
        return;
    }
    apply(bm->pixels + static_cast<u32>(y) * bm->bytes_per_row + x / 8, kPixelMask[x % 8], on);
}

static void put_pattern(Bitmap1 *bm, s32 x, s32 y, u8 pattern, bool on, const void *caller) {
    if (!bitmap_given(bm, caller)) {
        return;
    }
    if (x < 0 || y < 0 || x >= row_pixels(bm) || y >= bm->height) {
        evlog_record(RASTER1_EVLOG_PATTERN_OUTSIDE, caller, static_cast<u32>(x),
                     static_cast<u32>(y));
        return;
    }
    const u32 shifted = (u32{pattern} << 8) >> (x % 8);
    u8 *p = bm->pixels + static_cast<u32>(y) * bm->bytes_per_row + x / 8;
    apply(p, static_cast<u8>(shifted >> 8), on);
    if ((shifted & 0xFF) == 0) {
        return;
    }
    if (x / 8 + 1 >= bm->bytes_per_row) {
        // The second byte would lie past the row: its pixels are not drawn.
        evlog_record(RASTER1_EVLOG_PATTERN_PAST_ROW, caller, static_cast<u32>(x),
                     static_cast<u32>(y));
        return;
    }
    apply(p + 1, static_cast<u8>(shifted), on);
}

static void hline(Bitmap1 *bm, s32 x1, s32 y, s32 x2, bool on, const void *caller) {
    if (!bitmap_given(bm, caller)) {
        return;
    }
    if (y < 0 || y >= bm->height) {
        evlog_record(RASTER1_EVLOG_HLINE_ROW, caller, static_cast<u32>(y), 0);
        return;
    }
    bool cut = false;
    if (clip(&x1, &x2, row_pixels(bm), &cut)) {
        span(bm, x1, y, x2, on);
    }
    if (cut) {
        evlog_record(RASTER1_EVLOG_HLINE_CUT, caller, static_cast<u32>(x1), static_cast<u32>(x2));
    }
}

static void vline(Bitmap1 *bm, s32 x, s32 y1, s32 y2, bool on, const void *caller) {
    if (!bitmap_given(bm, caller)) {
        return;
    }
    if (x < 0 || x >= row_pixels(bm)) {
        evlog_record(RASTER1_EVLOG_VLINE_COLUMN, caller, static_cast<u32>(x), 0);
        return;
    }
    bool cut = false;
    const bool any = clip(&y1, &y2, bm->height, &cut);
    if (cut) {
        evlog_record(RASTER1_EVLOG_VLINE_CUT, caller, static_cast<u32>(y1), static_cast<u32>(y2));
    }
    if (!any) {
        return;
    }
    u8 *p = bm->pixels + static_cast<u32>(y1) * bm->bytes_per_row + x / 8;
    for (s32 y = y1; y <= y2; ++y, p += bm->bytes_per_row) {
        apply(p, kPixelMask[x % 8], on);
    }
}

static void fill(Bitmap1 *bm, s32 x, s32 y, s32 width, s32 height, bool on, const void *caller) {
    if (!bitmap_given(bm, caller) || width <= 0 || height <= 0) {
        return;
    }
    s32 x2 = static_cast<s32>(s64{x} + width - 1 > INT32_MAX ? INT32_MAX : x + (width - 1));
    s32 y2 = static_cast<s32>(s64{y} + height - 1 > INT32_MAX ? INT32_MAX : y + (height - 1));
    bool cut = false;
    const bool any = clip(&x, &x2, row_pixels(bm), &cut) && clip(&y, &y2, bm->height, &cut);
    if (cut) {
        evlog_record(RASTER1_EVLOG_FILL_CUT, caller, static_cast<u32>(x), static_cast<u32>(y));
    }
    if (!any) {
        return;
    }
    for (s32 row = y; row <= y2; ++row) {
        span(bm, x, row, x2, on);
    }
}

void raster1_set_pixel(Bitmap1 *bm, s32 x, s32 y, bool on) {
    set_pixel(bm, x, y, on, __builtin_return_address(0));
}

void raster1_put_pattern(Bitmap1 *bm, s32 x, s32 y, u8 pattern, bool on) {
    put_pattern(bm, x, y, pattern, on, __builtin_return_address(0));
}

void raster1_hline(Bitmap1 *bm, s32 x1, s32 y, s32 x2, bool on) {
    hline(bm, x1, y, x2, on, __builtin_return_address(0));
}

void raster1_vline(Bitmap1 *bm, s32 x, s32 y1, s32 y2, bool on) {
    vline(bm, x, y1, y2, on, __builtin_return_address(0));
}

void raster1_fill(Bitmap1 *bm, s32 x, s32 y, s32 width, s32 height, bool on) {
    fill(bm, x, y, width, height, on, __builtin_return_address(0));
}
