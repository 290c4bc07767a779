// ui/screens/scr_halt.cpp
#include "ui/screens/scr_halt.h"

#include <cstring>

#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/scr_wrap.h"

namespace {

struct HaltText {
    u32 reason;
    const char *text;
    u32 icon_kind;
};
constexpr HaltText kTexts[] = {
    {0x03060009, "FW mismatch! Please reload firmware.", 4},
    {0x0306000C, "No Zazed detected!", 4},
    {0x0306000E, "MAC collision", 4},
    {SCR_HALT_REASON_UPGRADE, "Upgrade mode", 0},
};
constexpr const char *kOtherText = "System Error";
constexpr u32 kOtherIcon = 4;

// The icon of a dialog style of the halt screen's kinds (the dialogs' table): font and glyph.
struct Icon {
    u32 font;
    u32 glyph;
};
Icon icon_of(u32 kind) { return kind == 4 ? Icon{12, 99} : Icon{12, 97}; }

struct HaltRecord {
    UiScreenHead head;
    u32 reason;
};

// The halt screen: the icon beside the text block at the left edge, centred vertically, the
// wrapped lines (at most six of 60 bytes) centred in the width left beside it, in the dialog's
// text font; ink on paper.
void halt_paint(PwGC *gc) {
    if (gc == nullptr) {
        return;
    }
    PwWindow *w = gc->window;
    const HaltRecord *r = reinterpret_cast<const HaltRecord *>(scr_head(w));
    if (r == nullptr) {
        return;
    }
    gc->pen = &uisvc_paper;
    scr_clear_window(gc);
    gc->pen = &uisvc_ink;
    const Icon icon = icon_of(scr_halt_icon_kind(r->reason));
    const UiInsets in = uisvc_layout_insets(w);
    const s32 icon_width = 2 * in.icon_spacing + in.icon_inset +
                           uisvc_glyph_advance(w, icon.font, icon.glyph);
    const UiDialogFonts fonts = uisvc_layout_dialog_fonts(w);
    char lines[SCR_HALT_LINES][SCR_WRAP_LINE_BYTES] = {};
    u32 font = fonts.first;
    const s32 width = w->width - icon_width - in.text_inset;
    const ScrWrapResult wrapped =
        scr_text_wrap(w, scr_halt_text(r->reason), fonts.first, fonts.second, &font, nullptr,
                      nullptr, width > 0 ? width : 0, SCR_HALT_LINES, lines);
    const u32 count = wrapped.lines < SCR_HALT_LINES ? wrapped.lines : SCR_HALT_LINES;
    const s16 ascent = uisvc_font_ascent(w, font);
    const s16 height = uisvc_font_height(w, font);
    const s32 gap = uisvc_layout_metric(w).row_gap;
    const s32 block = static_cast<s32>(count) * (height + gap) - gap;
    const s32 top = block < w->height ? (w->height - block) / 2 : 0;
    uisvc_gc_set_font(gc, font);
    for (u32 i = 0; i < count; ++i) {
        const s32 ink = static_cast<s32>(uisvc_text_ink_width(w, font, lines[i]));
        const s32 x = icon_width + (ink < width ? (width - ink) / 2 : 0);
        scr_draw_text(gc, static_cast<s16>(x),
                      static_cast<s16>(top + ascent + static_cast<s32>(i) * (height + gap)),
                      lines[i]);
    }
    const s32 icon_height = uisvc_font_height(w, icon.font);
    const s32 icon_top = icon_height < w->height ? (w->height - icon_height) / 2 : 0;
    uisvc_gc_set_font(gc, icon.font);
    scr_draw_glyph(gc, static_cast<s16>(in.icon_inset + in.icon_spacing),
                   static_cast<s16>(icon_top + uisvc_font_ascent(w, icon.font)), icon.glyph);
}

s32 halt_event(PwEvent *event) {
    if (event != nullptr && event->type == PW_EV_UNLINKED) {
        scr_window_free(event->window);
    }
    return 1;
}

}  // namespace

const char *scr_halt_text(u32 reason) {
    for (const HaltText &t : kTexts) {
        if (t.reason == reason) {
            return t.text;
        }
    }
    return kOtherText;
}

u32 scr_halt_icon_kind(u32 reason) {
    for (const HaltText &t : kTexts) {
        if (t.reason == reason) {
            return t.icon_kind;
        }
    }
    return kOtherIcon;
}

PwWindow *scr_halt_screen_open(u32 reason) {
    PwWindow *root = scr_root_window();
    if (root == nullptr) {
        return nullptr;
    }
    UiScreenHead head{};
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    PwWindow *w = scr_window_create(root, 0, 0, root->width, root->height, &head,
                                    sizeof(HaltRecord));
    if (w == nullptr) {
        return nullptr;
    }
    reinterpret_cast<HaltRecord *>(scr_head(w))->reason = reason;
    scr_install_handlers(w, halt_paint, halt_event);
    pw_window_map(w);
    return w;
}
