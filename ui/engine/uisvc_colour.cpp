// ui/engine/uisvc_colour.cpp: the drawing colour of a context.
#include "ui/engine/uisvc_colour.h"

const PwColour uisvc_ink = {0, 0, 0};
const PwColour uisvc_paper = {0xFF, 0xFF, 0xFF};

// MINIMAL BODY until the colour roles and schemes are built: the monochrome scheme: an element
// colour as given, else black for the foreground and white behind it (a first colour byte of 0
// sets a one-bit pixel).
PwGC *uisvc_gc_set_colour(PwGC *gc, u32 foreground, const PwColour *element) {
    if (gc != nullptr) {
        gc->pen = element != nullptr ? element : foreground != 0 ? &uisvc_ink : &uisvc_paper;
    }
    return gc;
}
