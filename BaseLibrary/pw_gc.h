// BaseLibrary/pw_gc.h: the window library's drawing context and its five driver slots, as far as a
// display driver sees them.
// MINIMAL BODY until ui/engine/ is built: only the target bitmap and the colour of the context,
// the driver slots and the erase colour word, which the one-bit raster driver fills and reads.
//
// The library draws through the slots in the order pixel, 8-pixel pattern, horizontal span,
// vertical span, filled rectangle; a display driver's installer fills them when the library
// starts. An operation erases when the context's colour equals pw_erase_colour, else it draws.
#pragma once
#include "platform/types.h"

struct Bitmap1;  // BaseLibrary/raster1.h

struct PwGC {
    Bitmap1 *bitmap;  // the target of the drawing
    u32 colour;       // the drawing colour
};

using PwPixelFn = void (*)(PwGC *gc, s32 x, s32 y);
using PwPatternFn = void (*)(PwGC *gc, s32 x, s32 y, u8 pattern);
using PwHLineFn = void (*)(PwGC *gc, s32 x1, s32 y, s32 x2);
using PwVLineFn = void (*)(PwGC *gc, s32 x, s32 y1, s32 y2);
using PwFillFn = void (*)(PwGC *gc, s32 x, s32 y, s32 width, s32 height);

struct PwDriverSlots {
    PwPixelFn pixel;
    PwPatternFn pattern;
    PwHLineFn hline;
    PwVLineFn vline;
    PwFillFn fill;
};

inline PwDriverSlots pw_driver_slots;  // filled by the display driver's installer
inline u32 pw_erase_colour;            // the colour word that stands for erasing
