// BaseLibrary/raster1.h: drawing into bitmaps with one bit per pixel, row by row.
//
// Bitmap1: pixel (x, y) is bit 7 - (x mod 8) of byte y * bytes_per_row + x / 8, the most
// significant bit the leftmost pixel; a set bit is a drawn pixel. `on` draws (sets bits), off
// erases (clears bits). Spans and fills write whole bytes between their partial ends.
//
// Clipping is the window library's: the operations write where they are told. A pixel outside
// the bitmap's rows (x beyond bytes_per_row * 8, y beyond height, or negative) is not written:
// the operation records an event and draws what lies inside. A null bitmap is
// recorded and nothing is drawn.
// Calls: the UI tasks, which own the bitmaps.
#pragma once
#include "platform/types.h"

struct Bitmap1 {
    u16 width;
    u16 height;  // rows
    u16 bytes_per_row;
    u8 *pixels;
};

void raster1_set_pixel(Bitmap1 *bm, s32 x, s32 y, bool on);
// pattern: 8 pixels from x, the most significant bit leftmost; its clear bits leave pixels alone.
void raster1_put_pattern(Bitmap1 *bm, s32 x, s32 y, u8 pattern, bool on);
void raster1_hline(Bitmap1 *bm, s32 x1, s32 y, s32 x2, bool on);  // pixels x1..x2 of row y
void raster1_vline(Bitmap1 *bm, s32 x, s32 y1, s32 y2, bool on);  // pixel x of rows y1..y2
void raster1_fill(Bitmap1 *bm, s32 x, s32 y, s32 width, s32 height, bool on);

// Event lines (aux1, aux2). _CUT: the part inside the bitmap was drawn (the cut bounds).
enum : s32 {
    RASTER1_EVLOG_NO_BITMAP = 22,         // no bitmap or no pixels (0, 0)
    RASTER1_EVLOG_PIXEL_OUTSIDE = 71,     // raster1_set_pixel outside the bitmap (x, y)
    RASTER1_EVLOG_PATTERN_OUTSIDE = 82,   // raster1_put_pattern from outside the bitmap (x, y)
    RASTER1_EVLOG_PATTERN_PAST_ROW = 93,  // the pattern's second byte lies past the row (x, y)
    RASTER1_EVLOG_HLINE_ROW = 104,        // raster1_hline on a row outside the bitmap (y, 0)
    RASTER1_EVLOG_HLINE_CUT = 112,        // (x1, x2)
    RASTER1_EVLOG_VLINE_COLUMN = 121,     // raster1_vline on a column outside the bitmap (x, 0)
    RASTER1_EVLOG_VLINE_CUT = 127,        // (y1, y2)
    RASTER1_EVLOG_FILL_CUT = 147,         // (x, y)
};
