// ui/screens/home/home_screen.cpp
#include "ui/screens/home/home_screen.h"

#include "hooks/heap.h"
#include "ui/engine/uisvc_font.h"
#include "ui/pw/pw_gc.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_text.h"

namespace {

constexpr u16 TEXT_HOME = 1036;  // "Radio"
constexpr u32 FONT_HOME = 2;
constexpr PwColour kPaper = {255, 255, 255};

}  // namespace

// MINIMAL BODY until the home screen is built: a blank screen over its parent, with its record.
PwWindow *home_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    if (parent == nullptr) {
        return nullptr;
    }
    UiScreenHead head{};
    head.screen_id = screen_id;
    head.screen_kind = 1;
    head.node = node;
    head.argument = arg;
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                    sizeof(HomeRecord));
    if (w != nullptr) {
        w->focusable = 1;
        scr_install_handlers(w, home_paint, nullptr);
    }
    return w;
}

// MINIMAL BODY until the home screen is built: nothing changes.
void home_reduce(PwWindow *, u32) {}

u32 home_is_kind(const PwWindow *window, u32 kind) {
    const UiScreenHead *h = window != nullptr ? scr_head(window) : nullptr;
    return h != nullptr && h->screen_kind == kind ? 1 : 0;
}

HomeRecord *home_record(const PwWindow *window) {
    return home_is_kind(window, 1) != 0 ? static_cast<HomeRecord *>(window->user) : nullptr;
}

// MINIMAL BODY until the home screen is built: found through the screen chain.
PwWindow *home_window(void) { return scr_find_screen_window(SCR_SCREEN_HOME); }

s32 centre_offset(s32 width, s32 text_width) {
    return text_width > width ? 0 : (width - text_width) / 2;
}
s32 right_offset(const PwWindow *window, s32 width) { return window->width - width - 4; }
s32 right_edge(const PwWindow *window, s32 width) { return window->width - width; }

// MINIMAL BODY until the home screen is built: the radio's name in a frame; no display lines.
void home_paint(PwGC *gc) {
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

// MINIMAL BODY until the home screen is built: nothing painted.
void home_reduced_paint(PwGC *) {}
void main_area_paint(PwGC *) {}
s32 main_area_proc(PwEvent *) { return 1; }
s32 home_proc(PwEvent *) { return 1; }
