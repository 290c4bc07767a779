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

void paint_home(PwGC *gc) {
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

}  // namespace

// MINIMAL BODY until the home screen is built: a full-window screen that shows the radio's name
// in a frame; no display lines, no keys.
PwWindow *scr_home_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    UiScreenHead head{};
    head.screen_id = screen_id;
    head.screen_kind = 1;
    head.node = node;
    head.argument = arg;
    PwWindow *w = scr_window_create_from_template(parent, &head, sizeof(UiScreenHead));
    if (w == nullptr) {
        return nullptr;
    }
    w->focusable = 1;
    scr_install_handlers(w, paint_home, nullptr);
    return w;
}
