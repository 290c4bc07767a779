// ui/screens/scr_home.cpp
#include "ui/screens/scr_home.h"

#include "hooks/heap.h"
#include "ui/engine/uisvc_font.h"
#include "ui/pw/pw_gc.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u16 TEXT_HOME = 1036;  // "Radio"
constexpr u32 FONT_HOME = 2;
constexpr PwColour kPaper = {255, 255, 255};

}  // namespace

// MINIMAL BODY until the home screen is built: the radio's name in a frame; no display lines.
void scr_home_paint(PwGC *gc) {
    const PwColour *ink = gc->pen;
    gc->pen = &kPaper;
    pw_gc_fill_rect(gc, 0, 0, gc->window->width, gc->window->height);
    gc->pen = ink;
    char text[32];
    scr_get_text(TEXT_HOME, text, sizeof text);
    u32 count = 0;
    u32 *codes = uisvc_text_to_codes(text, &count);
    if (codes == nullptr) {
        return;
    }
    uisvc_gc_set_font(gc, FONT_HOME);
    const s32 width = pw_text_width(gc->window, gc->font, codes);
    const s32 ascent = gc->font != nullptr ? static_cast<s32>(gc->font->ascent) : 0;
    pw_gc_draw_text(gc, (gc->window->width - width) / 2, (gc->window->height + ascent) / 2, codes);
    pw_gc_draw_rect(gc, 0, 0, gc->window->width, gc->window->height);
    mem_free(codes);
}

