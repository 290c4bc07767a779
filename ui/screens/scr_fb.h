// ui/screens/scr_fb.h: the framebuffer pixel drivers under the window library: one framebuffer on
// the task heap per pixel format, written pixel by pixel, in 8-pixel patterns, spans and filled
// rectangles in the drawing context's pen colour.
//
// Formats:
//   fb1_    1 bit per pixel in pages of 8 rows: byte (y / 8) * width + x, bit y mod 8 (bit 0 the
//           top row of its page); a pen whose first colour byte is 0 sets the bit, any other
//           value clears it. Flipped (180 degrees): r = height mod 8, page p = (y + r) / 8, bit
//           7 - ((y + r) mod 8), byte last - x - p * width, so a 60-row picture on a 64-row
//           panel stays on rows 0..59 either way.
//   fb4_    4-bit palette index, two pixels per byte, addressed from the last byte with the flip
//           off (even x in the low nibble) and from the first with it on (even x high).
//   fb565_  16-bit RGB565, element y * width + x from the start (flipped: from the end).
// Spans and fills cover both ends: pixels x0..x1 inclusive.
//
// Every drawing operation does nothing while its format has no buffer. Allocating a buffer of size
// 0 or a second buffer, and freeing a buffer that does not exist, are fatal (size, 0).
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

#include "ui/pw/pw_gc.h"

// --- 1 bit per pixel ---------------------------------------------------------------------------
void fb1_alloc(u16 pages, u16 width, u16 bit_offset);
void fb1_free(void);
u8 *fb1_buffer(void);   // null while none
u32 fb1_size(void);
void fb1_set_flip(u32 on);
void fb1_pixel(PwGC *gc, s32 x, s32 y);
void fb1_pattern(PwGC *gc, s32 x, s32 y, u8 bits);
void fb1_hline(PwGC *gc, s32 x0, s32 y, s32 x1);
void fb1_vline(PwGC *gc, s32 x, s32 y0, s32 y1);
void fb1_fill(PwGC *gc, s32 x, s32 y, s32 width, s32 height);

// --- 4-bit palette ------------------------------------------------------------------------------
void fb4_alloc(u16 height, u16 width);
void fb4_free(void);
u8 *fb4_buffer(void);
u32 fb4_size(void);
void fb4_set_flip(u32 on);
void fb4_clear(u8 byte);
u8 fb4_color(const PwColour *colour);  // the palette index; 0 for a colour not in the palette
void fb4_pixel(PwGC *gc, s32 x, s32 y);
void fb4_pattern(PwGC *gc, s32 x, s32 y, u8 bits);
void fb4_hline(PwGC *gc, s32 x0, s32 y, s32 x1);
void fb4_vline(PwGC *gc, s32 x, s32 y0, s32 y1);
void fb4_fill(PwGC *gc, s32 x, s32 y, s32 width, s32 height);

// --- 16-bit RGB565 ------------------------------------------------------------------------------
void fb565_alloc(u16 height, u16 width);
void fb565_free(void);
u16 *fb565_buffer(void);
u32 fb565_size(void);
void fb565_set_flip(u32 on);
void fb565_clear(u8 byte);
u16 fb565_color(const PwColour *colour);
void fb565_pixel(PwGC *gc, s32 x, s32 y);
void fb565_pattern(PwGC *gc, s32 x, s32 y, u8 bits);
void fb565_hline(PwGC *gc, s32 x0, s32 y, s32 x1);
void fb565_vline(PwGC *gc, s32 x, s32 y0, s32 y1);
void fb565_fill(PwGC *gc, s32 x, s32 y, s32 width, s32 height);

// The pixel format whose operations pw_bitmap_ops_install puts into the library's table.
enum class FbFormat : u8 { MONO1, PAL4, RGB565 };
void scr_fb_select(FbFormat format);
// pw_bitmap_ops_install (ui/pw/pw_gc.h) fills slots 0..4 of the library's pw_draw_ops with the
// selected format's operations (1 bit per pixel until another format is selected); the glyph slot
// stays as it is.
// The five drawing operations of a format into ops (the glyph slot is left alone).
void scr_fb_fill_ops(FbFormat format, PwDrawOps *ops);
