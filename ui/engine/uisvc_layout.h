// ui/engine/uisvc_layout.h: the layout table of the current display geometry: for each of the 38
// screen elements the font and the colours the screens draw it with.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

constexpr u32 UISVC_LAYOUT_ENTRIES = 38;

struct UiLayoutEntry {
    u32 index;   // the element
    u32 font;    // font id
    u32 ink;     // colour role of the text
    u32 paper;   // colour role of the background
};

// The entry of element index (< 38); null above.
const UiLayoutEntry *uisvc_layout_entry(u32 index);
