// ui/screens/scr_manager.cpp
#include "ui/screens/scr_manager.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/ui_remote.h"
#include "ui/engine/uisvc_draw_mirror.h"
#include "ui/screens/scr_display.h"
#include "ui/screens/scr_table.h"

namespace {

constexpr u32 SCR_STATUS_SCREEN_A = 140;
constexpr u32 SCR_STATUS_SCREEN = 138;
constexpr u32 SCR_STATUS_SCREEN_B = 139;
constexpr u32 SCR_PLEASE_WAIT = 267;
constexpr u16 TEXT_PLEASE_WAIT = 674;
constexpr u32 SCR_SCREEN_266 = 266;
constexpr u32 EVENT_REFRESH = 1;
constexpr u32 KIND_HOME = 1;
constexpr u32 KIND_LIST = 4;

struct Manager {
    PwDisplay *display;
    PwWindow *root;
    PwWindow *base;
    PwWindow *show_focus;  // mapped by scr_map_windows: takes the focus when shown
    u32 focused_kind;
    bool refresh_pending;
    bool display_up;
    bool engine_ready;
    bool redraw_posted;
    u32 redraw_count;
    u32 last_key_code;
    u32 last_key_source;
    u32 start_guard = 1;
    Timer *start_guard_timer;
    bool display_polled;
};
Manager g_mgr;

const void *caller() { return __builtin_return_address(0); }

PwWindow *open_screen(PwWindow *parent, u32 screen_id) {
    return scr_open(parent, screen_id, 0, board_local_platform(), nullptr);
}

UiScreenHead *record_or_fatal(PwWindow *window) {
    UiScreenHead *r = scr_record(window);
    if (r == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return r;
}

bool label_shown(const ScrSoftKeyLabel &label) {
    for (u32 i = 1; i < SCR_SOFTKEY_LABEL_BYTES && label.bytes[i] != 0; ++i) {
        if (label.bytes[i] != ' ') {
            return true;
        }
    }
    return false;
}

// The label text goes behind the label's colour byte.
void store_label(ScrSoftKeyLabel *out, u16 label_id) {
    SoftkeyLabel l{};
    scr_get_softkey_label(label_id, &l);
    std::memset(out->bytes + 1, 0, SCR_SOFTKEY_LABEL_BYTES - 1);
    std::memcpy(out->bytes + 1, l.text, std::strlen(l.text));
}

void display_poll_call(void *payload) {
    u32 value = 0;
    std::memcpy(&value, payload, sizeof value);
    scr_display_poll(value);
}

void display_poll_when_idle(void *) { scr_post_display_poll(0); }

// A window of the tree still marked for a repaint that a pass can paint.
bool marked_in(const PwWindow *window) {
    for (; window != nullptr; window = window->next_sibling) {
        const UiScreenHead *r = scr_record(const_cast<PwWindow *>(window));
        if (r != nullptr && r->repaint_pending != 0 && r->paint_proc != nullptr) {
            return true;
        }
        if (marked_in(window->first_child)) {
            return true;
        }
    }
    return false;
}

void post_redraw_tail(void) { task_run_when_idle(display_poll_when_idle, nullptr); }

void start_guard_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, [](void *) { scr_start_guard_clear(); }); }

}  // namespace

// --- Start and shutdown ----------------------------------------------------------------------------
void scr_set_display_root(PwDisplay *display) {
    g_mgr.display = display;
    g_mgr.root = display != nullptr ? &display->root : nullptr;
    if (g_mgr.base != nullptr) {
        pw_window_destroy(g_mgr.base);
        g_mgr.base = nullptr;
    }
}

void scr_open_start_screen(PwDisplay *display, u32 screen_id) {
    scr_set_display_root(display);
    if (g_mgr.root == nullptr) {
        return;
    }
    open_screen(g_mgr.root, SCR_STATUS_SCREEN_A);
    open_screen(g_mgr.root, SCR_STATUS_SCREEN);
    open_screen(g_mgr.root, SCR_STATUS_SCREEN_B);
    g_mgr.base = open_screen(g_mgr.root, screen_id);
}

s32 scr_start_cb_home(PwDisplay *display) {
    scr_open_start_screen(display, SCR_SCREEN_HOME);
    g_mgr.start_guard = 1;
    if (g_mgr.start_guard_timer == nullptr) {
        g_mgr.start_guard_timer = tmr_create_callback(start_guard_expired);
    }
    tmr_start(g_mgr.start_guard_timer, SCR_START_GUARD_MS);
    return 1;
}
s32 scr_start_cb_mode7(PwDisplay *display) {
    scr_open_start_screen(display, 142);
    return 1;
}
s32 scr_start_cb_mode8(PwDisplay *display) {
    scr_open_start_screen(display, 141);
    return 1;
}
s32 scr_start_cb_mode9(PwDisplay *display) {
    scr_open_start_screen(display, 265);
    return 1;
}
s32 scr_start_cb_halt(PwDisplay *display) {
    scr_set_display_root(display);
    return 1;
}
s32 scr_start_cb_bare(PwDisplay *display) {
    scr_set_display_root(display);
    return 1;
}

void scr_start_guard_clear(void) { g_mgr.start_guard = 0; }

void scr_shutdown_display(u32) {
    if (g_mgr.display_up) {
        if (g_mgr.base != nullptr) {
            pw_window_destroy(g_mgr.base);
            g_mgr.base = nullptr;
        }
        if (g_mgr.display != nullptr) {
            pw_display_shutdown(g_mgr.display);
        }
        if (g_mgr.start_guard_timer != nullptr) {
            tmr_delete(&g_mgr.start_guard_timer);
        }
    }
    g_mgr.display_up = false;
}

u32 scr_display_is_up(void) { return g_mgr.display_up ? 1 : 0; }
void scr_mark_display_up(void) { g_mgr.display_up = true; }

void scr_reopen_status_screen(void) {
    if (g_mgr.root != nullptr) {
        open_screen(g_mgr.root, SCR_STATUS_SCREEN);
    }
}

void scr_home_please_wait(u32 show) {
    UiScreenHead *r = scr_record(g_mgr.base);
    if (!g_mgr.display_up || r == nullptr || r->screen_kind != KIND_HOME) {
        return;
    }
    r->screen_id = SCR_PLEASE_WAIT;
    if (show != 0) {
        scr_get_text(TEXT_PLEASE_WAIT, r->title, sizeof r->title);
    } else {
        r->title[0] = '\0';
    }
    pw_window_send_user_event(g_mgr.base, EVENT_REFRESH, EVENT_REFRESH);
    g_mgr.focused_kind = KIND_HOME;
    scr_redraw_pass(0);
}

PwDisplay *scr_display(void) { return g_mgr.display; }

// --- Refresh and messages ----------------------------------------------------------------------------
void ui_post_refresh_once(void) {
    if (g_mgr.refresh_pending) {
        return;
    }
    g_mgr.refresh_pending = true;
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { scr_refresh_if_pending(); });
}

void scr_refresh_if_pending(void) {
    if (g_mgr.refresh_pending) {
        scr_refresh_now();
    }
}

void scr_refresh_now(void) {
    if (g_mgr.base != nullptr) {
        pw_window_send_user_event(g_mgr.base, EVENT_REFRESH, EVENT_REFRESH);
    }
    g_mgr.focused_kind = KIND_HOME;
    g_mgr.refresh_pending = false;
}

void scr_open_266_on_base(void) {
    scr_refresh_now();
    if (g_mgr.base == nullptr) {
        evlog_record(SCR_MGR_EVLOG_NO_BASE, caller(), 0, 0);
        return;
    }
    open_screen(g_mgr.base, SCR_SCREEN_266);
}

void scr_forward_id_to_active(MessageId id) {
    TaskMessage m{};
    m.length = 8;
    m.id = id;
    scr_forward_to_active(&m);
}

void scr_post_805a(void) { msg_send_byte(TASK_UIMMI_ENGINE, SCR_MSG_805A, 0); }

// --- Redraw ---------------------------------------------------------------------------------------
void scr_paint_hook(PwGC *gc) {
    UiScreenHead *r = gc != nullptr ? scr_record(gc->window) : nullptr;
    if (r == nullptr) {
        evlog_record(SCR_MGR_EVLOG_NO_RECORD, caller(), 0, 0);
        return;
    }
    r->repaint_pending = 1;
}

void scr_set_paint(PwWindow *window, PwPaintProc paint) {
    UiScreenHead *r = scr_record(window);
    if (paint == nullptr) {
        evlog_record(SCR_MGR_EVLOG_NULL_PAINT, caller(), 0, 0);
    }
    if (r != nullptr) {
        r->paint_proc = paint;
    }
    if (window != nullptr) {
        window->paint_proc = scr_paint_hook;
    }
}

namespace {
s32 hooked_event(PwEvent *e) {
    UiScreenHead *h = scr_record(e->window);
    if (h == nullptr) {
        return 0;
    }
    if (h->pre_hook != nullptr && h->pre_hook(e) != 0) {
        return 1;
    }
    return h->own_proc != nullptr ? h->own_proc(e) : 0;  // may free the record
}
}  // namespace

void scr_install_handlers(PwWindow *window, PwPaintProc paint, PwEventProc proc) {
    if (window == nullptr) {
        return;
    }
    UiScreenHead *r = scr_record(window);
    if (r == nullptr || r->paint_proc == nullptr) {
        scr_set_paint(window, paint);
    } else {
        window->paint_proc = scr_paint_hook;
    }
    if (r != nullptr && r->pre_hook != nullptr) {
        r->own_proc = proc;  // the hook keeps its place before the procedure
        return;
    }
    window->event_proc = proc;
}

void scr_set_hook(PwWindow *window, PwEventProc hook) {
    UiScreenHead *r = scr_record(window);
    if (r == nullptr) {
        return;
    }
    if (window->event_proc != hooked_event) {
        r->own_proc = window->event_proc;
    }
    r->pre_hook = hook;
    window->event_proc = hook != nullptr ? hooked_event : r->own_proc;
}

PwEventProc scr_own_proc(const PwWindow *window) {
    if (window == nullptr) {
        return nullptr;
    }
    if (window->event_proc == hooked_event) {
        const UiScreenHead *r = scr_head(window);
        return r != nullptr ? r->own_proc : nullptr;
    }
    return window->event_proc;
}

PwWindow *scr_find_above(PwWindow *window, u32 screen_id, u32) {
    PwWindow *above = window;
    for (PwWindow *w = window != nullptr ? window->parent : nullptr; w != nullptr; w = w->parent) {
        const UiScreenHead *h = scr_head(w);
        if (h == nullptr || h->screen_id == SCR_SCREEN_HOME) {
            return nullptr;
        }
        if (h->screen_id == screen_id) {
            return above;
        }
        above = w;
    }
    return nullptr;
}

void scr_window_redraw(PwWindow *window) {
    if (window == nullptr || window->mapped == 0 || window->clip_count <= 0) {
        return;
    }
    pw_window_update_gcs(window, nullptr, 0);
    pw_display_update(window->display, &window->clip_bounds, nullptr);
}

void scr_redraw_tree(PwWindow *window, u32 force) {
    if (window == nullptr) {
        return;
    }
    UiScreenHead *r = scr_record(window);
    if (r != nullptr && (force != 0 || r->repaint_pending != 0)) {
        if (r->paint_proc == nullptr) {
            evlog_record(SCR_MGR_EVLOG_NO_PAINT, caller(), r->screen_id, 0);
        } else {
            window->paint_proc = r->paint_proc;
            if (force == 0) {
                r->repaint_pending = 0;
            }
            scr_window_redraw(window);
            window->paint_proc = scr_paint_hook;
        }
    }
    // Children from the front-most, in sibling order; the next sibling is read first, since a
    // paint may close a window.
    for (PwWindow *c = window->first_child; c != nullptr;) {
        PwWindow *next = c->next_sibling;
        scr_redraw_tree(c, force);
        c = next;
    }
}

void scr_request_redraw(PwDisplay *, const PwRect *) {
    if (!g_mgr.redraw_posted) {
        g_mgr.redraw_posted = true;
        msg_send_byte(TASK_UIMMI_ENGINE, SCR_MSG_REDRAW, 0);
    }
    ++g_mgr.redraw_count;
}

void scr_redraw_pass(u32 force) {
    if (!g_mgr.engine_ready) {
        if (force != 0) {
            msg_send_byte(TASK_UIMMI_ENGINE, SCR_MSG_ENGINE_STATE, 1);
        }
        return;
    }
    if (force == 0) {
        bool again = false;
        if (g_mgr.redraw_count != 0) {
            const u32 seen = g_mgr.redraw_count;
            // A repaint of the active screen is described to the remote link's peer.
            PwWindow *shown = scr_active_window();
            const UiScreenHead *sh = scr_record(shown);
            const bool describe = sh != nullptr && sh->repaint_pending != 0;
            if (describe) {
                (void)ui_remote_screen_begin(shown);
            }
            // While the display is mirrored by drawing commands a refresh is framed by its
            // begin and end.
            const bool mirrored = uisvc_draw_mirror_active() != 0;
            if (mirrored) {
                uimsg_draw_begin();
            }
            scr_redraw_tree(g_mgr.root, 0);
            if (mirrored) {
                uimsg_draw_end();
            }
            if (describe) {
                ui_remote_screen_send(shown);
            }
            post_redraw_tail();
            // A paint of this pass that marked a window the pass had already gone past (a screen
            // setting the title bar) gets a pass of its own. The requests the window library
            // made for what this pass drew are not marks: the display poll above pushes them.
            again = g_mgr.redraw_count != seen && marked_in(g_mgr.root);
            g_mgr.redraw_count = 0;
        }
        g_mgr.redraw_posted = false;
        if (again) {
            scr_request_redraw(g_mgr.display, nullptr);
        }
        return;
    }
    if (g_mgr.base == nullptr) {
        msg_send_byte(TASK_UIMMI_ENGINE, SCR_MSG_ENGINE_STATE, 4);
        return;
    }
    PwWindow *active = scr_active_window();
    UiScreenHead *r = scr_record(active);
    if (r == nullptr) {
        msg_send_byte(TASK_UIMMI_ENGINE, SCR_MSG_ENGINE_STATE, 5);
        return;
    }
    if (r->paint_proc == nullptr) {
        evlog_record(SCR_MGR_EVLOG_ACTIVE_NO_PAINT, caller(), r->screen_id, 0);
    }
    (void)ui_remote_screen_begin(active);
    const bool mirrored = uisvc_draw_mirror_active() != 0;
    if (mirrored) {
        uimsg_draw_begin();
    }
    scr_redraw_tree(active, 1);
    if (mirrored) {
        uimsg_draw_end();
    }
    ui_remote_screen_send(active);
    post_redraw_tail();
    msg_send_byte(TASK_UIMMI_ENGINE, SCR_MSG_ENGINE_STATE, 0);
}

void scr_engine_ready(void) {
    g_mgr.engine_ready = true;
    scr_redraw_pass(0);
}

void scr_engine_stop(void) {
    scr_redraw_pass(0);
    g_mgr.engine_ready = false;
}

u32 scr_redraw_count(void) { return g_mgr.redraw_count; }

void scr_post_display_poll(u32 value) {
    void *p = msg_alloc_call(TASK_UIMMI_ENGINE, display_poll_call, sizeof value);
    std::memcpy(p, &value, sizeof value);
    msg_post(TASK_UIMMI_ENGINE);
}

void scr_display_poll(u32) {
    scr_display_update_cb_run();
    scr_display_push();
    scr_display_timer_restart();
    if (!g_mgr.display_polled) {
        g_mgr.display_polled = true;
        ui_backlight_step_kick();  // the screens' start: the backlight's step timer, once
    }
}

// --- Focus and chain -------------------------------------------------------------------------------
void scr_map_windows(PwWindow *window, PwWindow *second) {
    if (window == nullptr) {
        return;
    }
    pw_window_map(window);
    if (second != nullptr) {
        pw_window_map(second);
    }
    g_mgr.show_focus = window;
}

void scr_show_window(PwWindow *window) {
    if (window == nullptr) {
        return;
    }
    pw_window_map(window);
    if (g_mgr.show_focus == window) {
        g_mgr.show_focus = nullptr;
        scr_focus_window(window);
    }
}

void scr_focus_window(PwWindow *window) {
    if (window == nullptr || (g_mgr.display != nullptr && g_mgr.display->focus == window)) {
        return;
    }
    pw_window_set_focus(window);
    g_mgr.focused_kind = scr_screen_kind_of(window);
}

PwWindow *scr_active_window(void) {
    if (g_mgr.display != nullptr && g_mgr.display->focus != nullptr) {
        return g_mgr.display->focus;
    }
    return g_mgr.root;
}
PwWindow *scr_focus_window_get(void) {
    return g_mgr.display != nullptr ? g_mgr.display->focus : nullptr;
}
PwWindow *scr_root_window(void) { return g_mgr.root; }
PwWindow *scr_base_window(void) { return g_mgr.base; }
void scr_base_unlinked(PwWindow *window) {
    if (window != nullptr && window == g_mgr.base) {
        g_mgr.base = nullptr;
    }
}
// The windows, display and timer the manager points at lie on the heap and timer table of one
// start; a test that starts again in the same process forgets them.
void scr_manager_reset_for_tests(void) { g_mgr = Manager{}; }
u32 scr_focused_kind(void) { return g_mgr.focused_kind; }
u32 scr_active_screen_id(void) { return scr_screen_id(scr_active_window()); }
u32 scr_window_has_focus(PwWindow *window) {
    return window != nullptr && scr_focus_window_get() == window ? 1 : 0;
}
u32 scr_focus_is_kind4_idle(void) {
    UiScreenHead *r = scr_record(scr_active_window());
    return g_mgr.focused_kind == KIND_LIST && r != nullptr && r->busy == 0 ? 1 : 0;
}

PwWindow *scr_find_screen(u32 screen_id, u32 *depth) {
    u32 n = 0;
    for (PwWindow *w = scr_active_window(); w != nullptr; w = w->parent, ++n) {
        UiScreenHead *r = scr_record(w);
        if (r != nullptr && r->screen_id == screen_id) {
            if (depth != nullptr) {
                *depth = n;
            }
            return w;
        }
    }
    if (depth != nullptr) {
        *depth = n;
    }
    return nullptr;
}

PwWindow *scr_find_screen_window(u32 screen_id) { return scr_find_screen(screen_id, nullptr); }

PwWindow *scr_find_below(PwWindow *window, u32 id_a, u32 id_b) {
    PwWindow *below = window;
    for (PwWindow *w = window; w != nullptr; below = w, w = w->parent) {
        UiScreenHead *r = scr_record(w);
        if (r == nullptr) {
            continue;
        }
        if (r->screen_id == id_a || r->screen_id == id_b) {
            return w == window ? window : below;
        }
        if (r->screen_id == SCR_SCREEN_HOME) {
            return nullptr;
        }
    }
    return window;
}

void scr_for_each_screen(void *data, ScrEachFn fn) {
    if (fn == nullptr) {
        return;
    }
    PwWindow *active = scr_active_window();
    for (PwWindow *w = active; w != nullptr; w = w->parent) {
        if (fn(data, w, w == active ? 1 : 0) != 0) {
            return;
        }
    }
}

u32 scr_screen_path_contains(u32 screen_a, u32 screen_b) {
    const u16 node_a = scr_menu_node_of_screen(screen_a);
    const u16 node_b = scr_menu_node_of_screen(screen_b);
    for (PwWindow *w = scr_active_window(); w != nullptr; w = w->parent) {
        UiScreenHead *r = scr_record(w);
        if (r == nullptr) {
            continue;
        }
        if (r->screen_id == SCR_SCREEN_HOME) {
            return 0;
        }
        if (r->screen_id == screen_a || r->screen_id == screen_b) {
            return 1;
        }
        if (scr_is_menu_screen(r->screen_id) != 0) {
            const u16 node = static_cast<u16>(r->argument);
            if (node != 0 && (node == node_a || node == node_b)) {
                return 1;
            }
        }
    }
    return 0;
}

void scr_close_base_children(void) {
    if (g_mgr.base == nullptr) {
        return;
    }
    UiScreenHead *r = scr_record(g_mgr.base);
    const void *own = r != nullptr ? r->extra_buffer : nullptr;
    for (PwWindow *c = g_mgr.base->first_child; c != nullptr;) {
        PwWindow *next = c->next_sibling;
        if (c != own) {
            pw_window_destroy(c);
        }
        c = next;
    }
}

void scr_notify_destroy_all(void) {
    if (g_mgr.root == nullptr) {
        evlog_record(SCR_MGR_EVLOG_NO_ROOT, caller(), 0, 0);
        return;
    }
    pw_window_destroy_notify_tree(g_mgr.root);
}

void scr_root_geometry(s32 *x, s32 *y, s32 *width, s32 *height) {
    const PwWindow *r = g_mgr.root;
    if (x != nullptr) *x = r != nullptr ? r->x : 0;
    if (y != nullptr) *y = r != nullptr ? r->y : 0;
    if (width != nullptr) *width = r != nullptr ? r->width : 0;
    if (height != nullptr) *height = r != nullptr ? r->height : 0;
}

// --- Screen records --------------------------------------------------------------------------------
UiScreenHead *scr_record(PwWindow *window) { return window != nullptr ? scr_head(window) : nullptr; }

u32 scr_screen_id(PwWindow *window) {
    UiScreenHead *r = scr_record(window);
    return r != nullptr ? r->screen_id : 0;
}
u32 scr_screen_kind_of(PwWindow *window) {
    UiScreenHead *r = scr_record(window);
    return r != nullptr ? r->screen_kind : 0;
}
u32 scr_screen_value_of(PwWindow *window) {
    UiScreenHead *r = scr_record(window);
    return r != nullptr ? r->argument : 0;
}
void *scr_owned_buffer(PwWindow *window) {
    UiScreenHead *r = scr_record(window);
    return r != nullptr ? r->extra_buffer : nullptr;
}
void *scr_take_owned_buffer(PwWindow *window) {
    UiScreenHead *r = scr_record(window);
    if (r == nullptr) {
        return nullptr;
    }
    void *b = r->extra_buffer;
    r->extra_buffer = nullptr;
    return b;
}
void scr_set_owned_buffer(PwWindow *window, void *buffer) {
    UiScreenHead *r = record_or_fatal(window);
    if (r->extra_buffer != nullptr && r->extra_buffer != buffer) {
        mem_free(r->extra_buffer);
    }
    r->extra_buffer = buffer;
}
void scr_set_aux_value(PwWindow *window, u32 value) { record_or_fatal(window)->aux_value = value; }
void scr_set_left_softkey(PwWindow *window, u16 label_id) {
    store_label(&record_or_fatal(window)->left_key_label, label_id);
}
void scr_set_right_softkey(PwWindow *window, u16 label_id) {
    store_label(&record_or_fatal(window)->right_key_label, label_id);
}
u32 scr_left_softkey_shown(PwWindow *window) {
    return label_shown(record_or_fatal(window)->left_key_label) ? 1 : 0;
}
u32 scr_right_softkey_shown(PwWindow *window) {
    return label_shown(record_or_fatal(window)->right_key_label) ? 1 : 0;
}
void scr_set_title_by_title_id(PwWindow *window, u16 title_id) {
    UiScreenHead *r = record_or_fatal(window);
    scr_get_title_text(title_id, r->title, sizeof r->title);
}
void scr_set_title_by_text_id(PwWindow *window, u16 text_id) {
    UiScreenHead *r = record_or_fatal(window);
    scr_get_text(text_id, r->title, sizeof r->title);
}
void scr_set_title_by_screen(PwWindow *window, u32 screen_id) {
    UiScreenHead *r = scr_record(window);
    if (r != nullptr) {
        scr_get_screen_menu_text(screen_id, r->title, sizeof r->title);
    }
}
void scr_set_selection_value(PwWindow *window, u32 value) {
    record_or_fatal(window)->selection_value = value;
}
void scr_set_not_normal_flag(PwWindow *window) {
    record_or_fatal(window)->not_normal = ui_operational_get() != 0 ? 0 : 1;
}

void scr_params_init(ScreenParams *params, u32 value, u32 platform_code) {
    if (scr_table_built() == 0) {
        fatal(0, 0, SYS_HERE());
    }
    std::memset(params, 0, sizeof *params);
    params->platform_code = platform_code;
    params->value = value;
    params->marker = -1;
}

u32 scr_last_key_code(void) { return g_mgr.last_key_code; }
u32 scr_last_key_source(void) { return g_mgr.last_key_source; }
void scr_last_key_set(u32 code, u32 source) {
    g_mgr.last_key_code = code;
    g_mgr.last_key_source = source;
}
u32 scr_start_guard(void) { return g_mgr.start_guard; }
u32 scr_display_polled(void) { return g_mgr.display_polled ? 1 : 0; }

// --- Window library hooks ----------------------------------------------------------------------------
void pw_print_sink(const char *, ...) {}
void pw_report_error(void) { evlog_record(SCR_MGR_EVLOG_PW_ERROR, caller(), 0, 0); }
void scr_display_hook_none(void) {}

u32 scr_owner_word(void) {
    u8 node = 0;
    return ui_current_head_node(&node) != 0 ? node : board_local_platform();
}
