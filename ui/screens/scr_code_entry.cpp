// ui/screens/scr_code_entry.cpp
#include "ui/screens/scr_code_entry.h"

#include <cstring>

#include "board/platform_table.h"
#include "runtime/message.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_entry.h"  // scr_code137_open, UiEntryRecord
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_title_bar.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr MessageId MSG_ACCESS_ENTRY_TIMEOUT = 0x801D;
constexpr u32 FONT = 1;

struct CodeEntryRecord {
    UiEntryRecord entry;
    u8 stars;
    u8 ending;  // the access check is being ended with an answer: the close is not a failure
};
static_assert(sizeof(UiEntryRecord) <= sizeof(CodeEntryRecord));

CodeEntryRecord *record_of(const PwWindow *w) {
    UiScreenHead *h = w != nullptr ? scr_head(w) : nullptr;
    if (h == nullptr || h->screen_id != SCR_CODE_ENTRY_SCREEN || h->screen_kind != 6) {
        return nullptr;
    }
    return reinterpret_cast<CodeEntryRecord *>(h);
}

void repaint(PwWindow *w, CodeEntryRecord *r) {
    r->entry.head.repaint_pending = 1;
    scr_request_redraw(w->display, nullptr);
}

void paint(PwGC *gc) {
    const CodeEntryRecord *r = gc != nullptr ? record_of(gc->window) : nullptr;
    if (r == nullptr) {
        return;
    }
    PwWindow *w = gc->window;
    if (r->entry.head.title[0] != '\0') {
        scr_title_bar_set(uisvc_title_alignment(w), 1, 0, r->entry.head.title, 0);
    }
    gc->pen = &uisvc_paper;
    scr_clear_window(gc);
    gc->pen = &uisvc_ink;
    uisvc_gc_set_font(gc, FONT);
    const s16 ascent = uisvc_font_ascent(w, FONT);
    if (r->entry.head.title[0] != '\0' && scr_title_bar_window() == nullptr) {
        scr_draw_text(gc, 2, static_cast<s16>(ascent + 1), r->entry.head.title);
    }
    char stars[UI_CODE_MAX_KEYS + 1] = {};
    std::memset(stars, '*', r->stars);
    const s32 ink = static_cast<s32>(uisvc_text_ink_width(w, FONT, stars));
    const s32 x = ink < w->width ? (w->width - ink) / 2 : 0;
    scr_draw_text(gc, static_cast<s16>(x), static_cast<s16>((w->height + ascent) / 2), stars);
}

// The access check ends with the answer: the entry closes first, so that what the protected
// action opens stays.
void end_access_check(PwWindow *w, CodeEntryRecord *r, u8 granted) {
    r->ending = 1;
    scr_window_destroy(w);
    ui_access_check_end(granted);
}

void on_key(PwWindow *w, CodeEntryRecord *r, u32 key) {
    switch (ui_code_enter_key(key)) {
    case UI_CODE_MORE:
        if (r->stars < UI_CODE_MAX_KEYS) {
            ++r->stars;
        }
        repaint(w, r);
        return;
    case UI_CODE_POWERUP_OK:
        if (r->stars < UI_CODE_MAX_KEYS) {
            ++r->stars;
        }
        ui_hold_event(0);
        repaint(w, r);
        return;
    case UI_CODE_POWERUP_WRONG:
    case UI_CODE_LOCKED:
        r->stars = 0;
        repaint(w, r);
        return;
    case UI_CODE_ACCESS_OK: end_access_check(w, r, 1); return;
    case UI_CODE_ACCESS_WRONG: end_access_check(w, r, 0); return;
    default: return;
    }
}

s32 on_message(PwWindow *w, CodeEntryRecord *r, const UiMessage *message) {
    const auto *m = reinterpret_cast<const TaskMessage *>(message);
    if (m == nullptr) {
        return 0;
    }
    switch (m->id) {
    case 0x1C13: return m->length >= 48 && uimsg_u32(m, 44) != 0 ? 0 : 1;
    case 0x1CE6:
    case 0x8005: return 1;
    case MSG_ACCESS_ENTRY_TIMEOUT:
        if (ui_unlock_pending() != 0) {
            end_access_check(w, r, 0);
        }
        return 1;
    default: return 0;
    }
}

s32 proc(PwEvent *e) {
    PwWindow *w = e->window;
    CodeEntryRecord *r = record_of(w);
    if (r == nullptr) {
        if (e->type == PW_EV_UNLINKED) {
            scr_window_free(w);
        }
        return e->type == PW_EV_UNLINKED ? 1 : 0;
    }
    switch (e->type) {
    case PW_EV_KEY: on_key(w, r, key_word_code(e->value)); return 1;
    case PW_EV_KEY_RELEASE: return 1;
    case PW_EV_FOCUS_IN:
        scr_switch_to_title_bar();
        repaint(w, r);
        return 1;
    case PW_EV_MESSAGE: return on_message(w, r, e->message);
    case PW_EV_UNLINKED:
        // An access check whose entry closes unanswered has failed.
        if (r->ending == 0) {
            ui_access_check_end(0);
        }
        scr_window_free(w);
        return 1;
    default: return 0;
    }
}

}  // namespace

PwWindow *scr_code137_create(PwWindow *parent, u32 node) {
    if (parent == nullptr) {
        parent = scr_active_window();
        if (parent == nullptr) {
            return nullptr;
        }
    }
    UiScreenHead head{};
    head.screen_id = SCR_CODE_ENTRY_SCREEN;
    head.screen_kind = 6;
    head.node = node;
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    scr_get_text(SCR_CODE_ENTRY_TITLE_TEXT, head.title, sizeof head.title);
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                    sizeof(CodeEntryRecord));
    if (w == nullptr) {
        return nullptr;
    }
    reinterpret_cast<CodeEntryRecord *>(scr_head(w))->entry.entry_mode = 1;
    w->focusable = 1;
    scr_install_handlers(w, paint, proc);
    return w;
}

PwWindow *scr_code137_open_hook(PwWindow *parent, u32, u32, u32 node) {
    return scr_code137_create(parent, node);
}

u32 scr_code137_stars(const PwWindow *window) {
    const CodeEntryRecord *r = record_of(window);
    return r != nullptr ? r->stars : 0;
}

void scr_code137_open(u32 close_pending) {
    if (close_pending != 0) {
        scr_close_pending_set();
    }
    PwWindow *w = scr_code137_create(nullptr, board_local_platform());
    if (w == nullptr) {
        return;
    }
    scr_map_windows(w, nullptr);
    scr_focus_window(w);
}
