// ui/engine/uisvc_colour.h: the drawing colour of a context from the display's colour scheme.
//
// Calls: the UIMMI_ENGINE task.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_gc.h"

extern const PwColour uisvc_ink;    // black
extern const PwColour uisvc_paper;  // white

// Stores the chosen colour as the context's pen and returns the context. foreground: 1 for text
// and lines, 0 for fills behind them; element: a colour record, or null for the scheme's own.
PwGC *uisvc_gc_set_colour(PwGC *gc, u32 foreground, const PwColour *element);
