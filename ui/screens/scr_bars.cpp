// ui/screens/scr_bars.cpp
#include "ui/screens/scr_bars.h"

#include "ui/screens/scr_title_bar.h"

// MINIMAL BODY until the soft-key label bar is built: there are no labels to load.
void scr_softkey_bar_load_key_labels(void) {}

namespace {
constexpr s16 kBarRows = 12;  // one row of font 1 with its frame on the 60-row display
}

// MINIMAL BODY until the soft-key label bar is built: it keeps its rows, which stay empty.
s16 scr_softkey_bar_height(const PwWindow *) { return kBarRows; }
void scr_softkey_bar_map(u32) {}
void scr_softkey_bar_set(const ScrSoftKeyLabel *, const ScrSoftKeyLabel *, u8, u8, u32, u8) {}

// MINIMAL BODY until the soft-key label bar is built: the right key has no action and no label.
void scr_softkey_default_right(u32 *target, u16 *label) {
    *target = 1;
    *label = 0;
}

// MINIMAL BODY until the soft-key label bar is built: no head overrides a key.
u8 scr_softkey_head_override(u32, u32 *, u16 *) { return 0; }
// MINIMAL BODY until the screen layer's redraw mark is built: there is no mark.
void scr_redraw_mark_clear(void) {}
