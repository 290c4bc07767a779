// ui/screens/scr_window.cpp: window contexts, screen opening, screen levels, selection marks and
// key words.
#include "ui/engine/ui_call.h"
#include "ui/screens/scr_window.h"

#include "ui/engine/uisvc_colour.h"

#include <string.h>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_selection.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"

#define CALLER __builtin_return_address(0)

namespace {

bool is_menu_screen(u32 id) { return id >= SCR_MENU_SCREEN_FIRST && id <= SCR_MENU_SCREEN_LAST; }

u32 screen_id_of(const PwWindow *window) {
    const UiScreenHead *h = scr_head(window);
    return h != nullptr ? h->screen_id : 0;
}

void clear_marks(UiScreenHead *h) {
    h->sel_owner = 0;
    h->sel_answered = 0;
    h->sel_stale = 0;
}

}  // namespace

UiScreenHead *scr_head(const PwWindow *window) {
    return window != nullptr ? static_cast<UiScreenHead *>(window->user) : nullptr;
}

PwWindow *scr_window_create(PwWindow *parent, s16 x, s16 y, s16 width, s16 height,
                            const UiScreenHead *screen_template, u32 record_size) {
    if (parent == nullptr) {
        pw_window_create(parent, x, y, width, height, nullptr);  // records the missing parent
        return nullptr;
    }
    const u32 size = record_size > sizeof(UiScreenHead) ? record_size : sizeof(UiScreenHead);
    auto *context = static_cast<UiWindowContext *>(mem_alloc(sizeof(UiWindowContext)));
    memset(context, 0, sizeof(UiWindowContext));
    void *record = mem_alloc(size);
    memset(record, 0, size);
    if (screen_template != nullptr) {
        memcpy(record, screen_template, sizeof(UiScreenHead));
    }
    pw_window_create(parent, x, y, width, height, &context->window);
    context->window.user = record;
    return &context->window;
}

PwWindow *scr_window_create_from_template(PwWindow *parent, const UiScreenHead *screen_template,
                                          u32 record_size) {
    if (parent == nullptr) {
        return scr_window_create(parent, 0, 0, 0, 0, screen_template, record_size);
    }
    return scr_window_create(parent, parent->x, parent->y, parent->width, parent->height,
                             screen_template, record_size);
}

void scr_window_free(PwWindow *context) {
    if (context == nullptr) {
        return;
    }
    UiScreenHead *head = scr_head(context);
    if (head != nullptr) {
        if (head->extra_buffer != nullptr) {
            mem_free(head->extra_buffer);
        }
        mem_free(head);
    }
    mem_free(context);
}

s32 scr_window_destroy(PwWindow *window) {
    if (window == nullptr) {
        evlog_record(SCR_WINDOW_EVLOG_DESTROY_NULL, CALLER, 0, 0);
        return 0;
    }
    PwWindow *parent = window->parent;
    if (parent == nullptr) {
        evlog_record(SCR_WINDOW_EVLOG_DESTROY_ORPHAN, CALLER, 0, 0);
        return 0;
    }
    if (window == scr_base_window()) {
        // The screens above it are rebuilt from the base screen (a refresh sends it its user
        // event): closing it here would leave the refresh a window that is gone.
        evlog_record(SCR_WINDOW_EVLOG_DESTROY_BASE, CALLER, screen_id_of(window), 0);
        return 0;
    }
    if (is_menu_screen(screen_id_of(parent))) {
        scr_menu_rebuild(parent);  // the menu shows what the closing screen changed
    }
    scr_focus_window(parent);
    pw_window_destroy(window);
    return 0;
}

s32 scr_close_levels(PwWindow *window, u32 levels) {
    if (levels == 0 || window == nullptr || screen_id_of(window) == SCR_SCREEN_HOME) {
        return 0;
    }
    for (PwWindow *w = window;;) {
        PwWindow *parent = w->parent;
        if (parent == nullptr) {
            return 0;
        }
        levels -= 1;
        if (levels == 0 || screen_id_of(parent) == SCR_SCREEN_HOME) {
            scr_window_destroy(w);
            return 1;
        }
        w = parent;
    }
}

PwWindow *scr_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node, const void *descriptor) {
    if (parent == nullptr) {
        parent = scr_active_window();
        if (parent == nullptr) {
            return nullptr;
        }
    }
    PwWindow *window = nullptr;
    if (is_menu_screen(screen_id)) {
        // A menu shows its node of the programmed menu tree.
        (void)descriptor;
        const u16 root = scr_menu_root_node(screen_id);
        window = root != 0 ? scr_menu_open(parent, arg, node, root) : nullptr;
    } else if (scr_table_call_open_hook(parent, screen_id, arg, node, &window) == 0) {
        if (screen_id == 436 && ui_call_subtype_is_4() == 0 && ui_radio_state_busy() == 0) {
            scr_leave_menus(0);
        }
        if (screen_id == 216) {
            screen_id = 221;
        }
        switch (scr_table_kind(screen_id)) {
        case 0: evlog_record(SCR_WINDOW_EVLOG_KIND0, CALLER, screen_id, 0); return nullptr;
        case 2: evlog_record(SCR_WINDOW_EVLOG_KIND2, CALLER, screen_id, 0); return nullptr;
        case 5: evlog_record(SCR_WINDOW_EVLOG_KIND5, CALLER, screen_id, 0); return nullptr;
        case 8: evlog_record(SCR_WINDOW_EVLOG_KIND8, CALLER, screen_id, 0); return nullptr;
        case 1: window = home_create(parent, screen_id, arg, node); break;
        case 3: window = scr_choice_create(parent, screen_id, arg, node); break;
        case 4:
            window = list_screen_create(parent, screen_id, arg, node);
            if (window != nullptr) {
                list_screen_first_fill(window);
            }
            break;
        case 6: window = scr_entry_open(parent, screen_id, arg, node); break;
        case 7: window = scr_dialog_create(parent, screen_id, arg, node); break;
        case 9: window = scr_status_bar_create(parent, screen_id, arg, node); break;
        case 10: window = scr_softkey_bar_create(parent, screen_id, arg, node); break;
        case 11: window = scr_title_bar_create(parent, screen_id, arg, node); break;
        case 12: window = scr_clock_create(parent, screen_id, arg, node); break;
        default: return nullptr;
        }
    }
    if (window == nullptr) {
        // A screen not built yet (or one its creator refused): the screen shown stays as it is.
        // A key of the panel or a head's request can ask for it again at any rate. The bars and
        // the clock (kinds 9 to 12) are the frame's own, opened at every start: not recorded.
        const u32 kind = scr_table_kind(screen_id);
        if (kind < 9 || kind > 12) {
            evlog_record_input(SCR_WINDOW_EVLOG_NOT_OPENED, CALLER, screen_id, kind);
        }
        return nullptr;
    }
    pw_window_map(window);
    if (window->focusable != 0) {
        scr_focus_window(window);
    }
    return window;
}

PwWindow *scr_open_local(PwWindow *parent, u32 screen_id, u32 arg) {
    return scr_open(parent, screen_id, arg, board_local_platform(), nullptr);
}

PwWindow *scr_open_for(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    return scr_open(parent, screen_id, arg, node, nullptr);
}

// ---- Selection marks ----------------------------------------------------------------------

void scr_sel_mark_requested(PwWindow *window) {
    UiScreenHead *h = scr_head(window);
    if (h != nullptr) {
        h->sel_owner = 1;
        h->sel_answered = 0;
    }
}

void scr_sel_take(PwWindow *window) {
    UiScreenHead *h = scr_head(window);
    const u32 temporary = uisvc_selection_temporary();
    if (h == nullptr || (uisvc_selection_pending() == 0 && temporary == 0)) {
        return;
    }
    h->sel_owner = 1;
    h->sel_stale = 0;
    h->sel_answered = temporary != 0 ? 1 : 0;
    h->sel_number = static_cast<u16>(uisvc_head_selection());
    for (PwWindow *a = window->parent; a != nullptr; a = a->parent) {
        UiScreenHead *ah = scr_head(a);
        if (ah != nullptr && ah->sel_owner != 0) {
            clear_marks(ah);
        }
    }
}

u8 scr_sel_find_owner(PwWindow *window) {
    for (PwWindow *w = window; w != nullptr; w = w->parent) {
        const UiScreenHead *h = scr_head(w);
        if (h == nullptr || h->screen_id == SCR_SCREEN_HOME) {
            return 0;
        }
        if (h->sel_owner != 0) {
            return h->sel_owner;
        }
    }
    return 0;
}

void scr_sel_mark_stale_all(void) {
    for (PwWindow *w = scr_active_window(); w != nullptr; w = w->parent) {
        UiScreenHead *h = scr_head(w);
        if (h == nullptr || h->screen_id == SCR_SCREEN_HOME) {
            return;
        }
        if (h->sel_owner != 0) {
            h->sel_stale = 1;
        }
    }
}

s32 scr_sel_release(PwWindow *window) {
    if (window == nullptr) {
        for (PwWindow *w = scr_active_window(); w != nullptr; w = w->parent) {
            UiScreenHead *h = scr_head(w);
            if (h != nullptr) {
                clear_marks(h);
            }
        }
        return 1;
    }
    UiScreenHead *h = scr_head(window);
    if (h == nullptr || h->sel_owner == 0) {
        return 0;
    }
    const bool stale = h->sel_stale != 0;
    clear_marks(h);
    return stale ? 0 : 1;
}

u8 scr_sel_answer(PwWindow *window, u16 answer) {
    UiScreenHead *h = scr_head(window);
    if (h == nullptr || h->sel_owner == 0) {
        return 0;
    }
    h->sel_answered = 1;
    h->sel_number = answer == 0xFFFF ? static_cast<u16>(uisvc_head_selection()) : answer;
    return h->sel_owner;
}

s32 scr_sel_awaiting(PwWindow *window) {
    const UiScreenHead *h = scr_head(window);
    return h != nullptr && h->sel_owner != 0 && h->sel_answered == 0 ? 1 : 0;
}

u16 scr_sel_number(PwWindow *window) {
    const UiScreenHead *h = scr_head(window);
    return h != nullptr ? h->sel_number : 0;
}

void scr_sel_set_number(PwWindow *window, u16 number) {
    UiScreenHead *h = scr_head(window);
    if (h != nullptr) {
        h->sel_number = number;
    }
}

void scr_clear_window(PwGC *gc) {
    if (gc == nullptr || gc->window == nullptr) {
        return;
    }
    scr_fill_rect(gc, 0, 0, gc->window->width, gc->window->height);  // mirrored as well
}

u32 key_make_word(u32 code, u32 key_class, u32 action) {
    return (code & 0x1FFFFFFu) | ((action & 7u) << 25) | (key_class << 28);
}

u32 scr_pen_role(u32 foreground, const PwColour *element) {
    PwGC gc{};
    uisvc_gc_set_colour(&gc, foreground, element);
    return gc.pen != nullptr && gc.pen->r == 0 ? 1 : 0;
}
