// ui/pw/pw_window.cpp: the display, the window tree, visible regions, focus and events.
#include "ui/pw/pw_window.h"

#include "hooks/evlog.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr PwRect NO_RECT = {0, 0, 0, 0};
constexpr const char *MODULE = "pw_window";

// The library's diagnostics: a prefix naming the function, module, line and caller, then the
// message. A warning ends with a newline, a failure does not.
void print_warn(const char *function, int line, const void *caller) {
    pw_print_sink("WARN<%s(%s:%d:%08x): ", function, MODULE, line,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(caller)));
}

void print_fail(const char *function, int line, const void *caller) {
    pw_print_sink("FAIL<%s(%s:%d:%08x): ", function, MODULE, line,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(caller)));
}

void report_no_regions(const char *function, int line, const void *caller) {
    print_fail(function, line, caller);
    pw_print_sink("Out of free regions!");
    pw_report_error();
}

PwRect rect_of(const PwWindow *w) { return PwRect{w->x, w->y, w->width, w->height}; }

// Gives a window's region back and leaves it empty.
void drop_region(PwWindow *w) {
    if (w->clip_list != nullptr) {
        pw_region_return(w->clip_list);
    }
    w->clip_list = nullptr;
    w->clip_count = 0;
    w->clip_bounds = NO_RECT;
}

bool is_root(const PwWindow *w) {
    return w->parent == nullptr && w->display != nullptr && w == &w->display->root;
}

// Whether w is `ancestor` or lies below it.
bool within(const PwWindow *w, const PwWindow *ancestor) {
    for (; w != nullptr; w = w->parent) {
        if (w == ancestor) {
            return true;
        }
    }
    return false;
}

s32 send_one(PwWindow *window, u32 type, u32 value, u32 value2, s32 null_line,
             const void *caller) {
    if (window == nullptr) {
        evlog_record(null_line, caller, type, 0);
        return 0;
    }
    if (window->event_proc == nullptr) {
        return 0;
    }
    PwEvent ev{type, window, value, value2, nullptr};
    return window->event_proc(&ev);
}

s32 bubble(PwWindow *start, u32 type, u32 value, const UiMessage *message, s32 null_line,
           const void *caller) {
    if (start == nullptr) {
        evlog_record(null_line, caller, type, 0);
        return 0;
    }
    PwEvent ev{type, nullptr, value, 0, message};
    for (PwWindow *w = start; w != nullptr;) {
        PwWindow *const parent = w->parent;  // read first: the procedure may destroy w
        if (w->event_proc != nullptr) {
            ev.window = w;
            if (w->event_proc(&ev) != 0) {
                return 1;
            }
        }
        w = parent;
    }
    return 0;
}

void notify_tree(PwWindow *window) {
    if (window == nullptr) {
        evlog_record(PW_EVLOG_NOTIFY_TREE_NULL, CALLER, 0, 0);
        return;
    }
    pw_window_notify_destroy(window);
    for (PwWindow *child = window->first_child; child != nullptr;) {
        PwWindow *const next = child->next_sibling;
        notify_tree(child);
        child = next;
    }
}

}  // namespace

// ---- Display ------------------------------------------------------------------------------

void pw_init(void) {
    pw_region_pool_init();
    pw_bitmap_ops_install();
}

PwDisplay *pw_display_init(s16 width, s16 height, const PwDisplayDriver *driver,
                           PwDisplay *display) {
    if (driver == nullptr || display == nullptr) {
        evlog_record(PW_EVLOG_DISPLAY_INIT_NULL, CALLER, 0, 0);
        return display;
    }
    display->width = width;
    display->height = height;
    display->driver = driver;
    IPw_RootWindowCreate(display, width, height);
    display->focus = nullptr;
    display->active = 0;
    for (PwWindow *&slot : display->window_table) {
        slot = nullptr;
    }
    display->user = 0;
    return display;
}

void IPw_RootWindowCreate(PwDisplay *display, s16 width, s16 height) {
    if (display == nullptr) {
        evlog_record(PW_EVLOG_ROOT_NULL, CALLER, 0, 0);
        return;
    }
    if (width < 1 || height < 1) {
        evlog_record(PW_EVLOG_ROOT_SIZE, CALLER, static_cast<u32>(width),
                     static_cast<u32>(height));
        return;
    }
    PwWindow *root = &display->root;
    if (root->clip_list != nullptr) {
        if (root->clip_count <= 0) {
            evlog_record(PW_EVLOG_ROOT_OLD_REGION, CALLER, static_cast<u32>(root->clip_count), 0);
        }
        pw_region_return(root->clip_list);
    }
    pw_window_init(display, root);
    root->width = width;
    root->height = height;
    PwRectNode *node = pw_rect_node_take();
    if (node == nullptr) {
        report_no_regions("IPw_RootWindowCreate", __LINE__, CALLER);
    } else {
        node->rect = rect_of(root);
        root->clip_list = node;
        root->clip_count = 1;
        root->clip_bounds = node->rect;
    }
    root->mapped = 1;
}

s32 pw_display_open(PwDisplay *display) {
    if (display == nullptr || display->driver == nullptr) {
        evlog_record(PW_EVLOG_DISPLAY_INIT_NULL, CALLER, 0, 0);
        return 0;
    }
    return display->driver->open != nullptr ? display->driver->open(display) : 0;
}

void pw_display_refresh(PwDisplay *display) {
    if (display == nullptr) {
        evlog_record(PW_EVLOG_REFRESH_NULL, CALLER, 0, 0);
        return;
    }
    pw_window_redraw(&display->root);
}

void pw_display_shutdown(PwDisplay *display) {
    if (display == nullptr) {
        evlog_record(PW_EVLOG_SHUTDOWN_NULL, CALLER, 0, 0);
        return;
    }
    display->active = 0;
    if (display->root.display != display) {
        evlog_record(PW_EVLOG_SHUTDOWN_NO_ROOT, CALLER, 0, 0);
        return;
    }
    pw_window_destroy(&display->root);
}

void pw_display_update(PwDisplay *display, const PwRect *area, const PwRect *area2) {
    if (display == nullptr || display->driver == nullptr) {
        evlog_record(PW_EVLOG_UPDATE_NULL, CALLER, 0, 0);
        return;
    }
    if (area == nullptr || display->driver->update == nullptr) {
        return;
    }
    if (area2 == nullptr) {
        display->driver->update(display, area);
        return;
    }
    PwRect overlap = *area;
    if (pw_rect_intersect(&overlap, area2) != 0) {
        PwRect both = *area;
        pw_rect_union(&both, area2);
        display->driver->update(display, &both);
    } else {
        display->driver->update(display, area);
        display->driver->update(display, area2);
    }
}

// ---- Windows ------------------------------------------------------------------------------

PwWindow *pw_window_init(PwDisplay *display, PwWindow *window) {
    if (window == nullptr) {
        evlog_record(PW_EVLOG_WINDOW_INIT_NULL, CALLER, 0, 0);
        return nullptr;
    }
    if (display == nullptr) {
        evlog_record(PW_EVLOG_WINDOW_INIT_NO_DISPLAY, CALLER, 0, 0);
    }
    *window = PwWindow{};
    window->display = display;
    window->id = -1;
    return window;
}

PwWindow *pw_window_create(PwWindow *parent, s16 x, s16 y, s16 width, s16 height,
                           PwWindow *window) {
    if (parent == nullptr || window == nullptr) {
        evlog_record(PW_EVLOG_CREATE_NULL, CALLER, 0, 0);
        return window;
    }
    if (window->parent != nullptr) {
        evlog_record(PW_EVLOG_CREATE_HAS_PARENT, CALLER, 0, 0);
        return window;
    }
    pw_window_init(parent->display, window);
    parent->child_count += 1;
    window->parent = parent;
    window->next_sibling = parent->first_child;
    if (parent->first_child != nullptr) {
        parent->first_child->prev_sibling = window;
    }
    parent->first_child = window;
    window->x = static_cast<s16>(s32{parent->x} + x);
    window->y = static_cast<s16>(s32{parent->y} + y);
    window->width = width;
    window->height = height;
    return window;
}

void pw_window_map(PwWindow *window) {
    if (window == nullptr) {
        evlog_record(PW_EVLOG_MAP_NULL, CALLER, 0, 0);
        return;
    }
    if (window->mapped != 0 || (window->parent != nullptr && window->parent->mapped == 0)) {
        return;
    }
    window->mapped = 1;
    _WindowUpdateClipRegion(window);
    pw_window_update_siblings_behind(window);
    pw_window_update_gcs(window, nullptr, 1);
    pw_display_update(window->display, &window->clip_bounds, nullptr);
    pw_window_notify_mapped(window);
}

void _WindowUpdateClipRegion(PwWindow *window) {
    if (window == nullptr) {
        evlog_record(PW_EVLOG_CLIP_NULL, CALLER, 0, 0);
        return;
    }
    if (window->mapped == 0) {
        return;
    }
    if (window->clip_list != nullptr && window->clip_count <= 0) {
        evlog_record(PW_EVLOG_CLIP_COUNT_START, CALLER, static_cast<u32>(window->clip_count), 0);
    }
    drop_region(window);
    PwRectNode *node = pw_rect_node_take();
    if (node == nullptr) {
        report_no_regions("_WindowUpdateClipRegion", __LINE__, CALLER);
        pw_window_clear_descendant_clips(window);
        return;
    }
    node->rect = rect_of(window);
    window->clip_list = node;
    window->clip_count = 1;
    window->clip_bounds = node->rect;

    for (const PwWindow *a = window->parent; a != nullptr; a = a->parent) {
        const PwRect ar = rect_of(a);
        if (pw_rect_intersect(&node->rect, &ar) == 0) {
            drop_region(window);
            pw_window_clear_descendant_clips(window);
            return;
        }
    }

    for (PwWindow *current = window; current->parent != nullptr; current = current->parent) {
        for (PwWindow *s = current->parent->first_child; s != nullptr && s != current;
             s = s->next_sibling) {
            if (s->mapped == 0) {
                continue;
            }
            const PwRect sr = rect_of(s);
            PwRegion region{window->clip_list, window->clip_count};
            const s32 ok = IPw_RectExcludeFromRegionList(&sr, &region);
            window->clip_list = region.list;
            window->clip_count = region.count;
            if (ok == 0) {
                print_warn("_WindowUpdateClipRegion", __LINE__, CALLER);
                pw_print_sink("Out of free regions for window (%p)!\n",
                              static_cast<void *>(window));
                pw_report_error();
                drop_region(window);
                pw_window_clear_descendant_clips(window);
                return;
            }
        }
    }

    window->clip_bounds = NO_RECT;
    for (const PwRectNode *n = window->clip_list; n != nullptr; n = n->next) {
        pw_rect_union(&window->clip_bounds, &n->rect);
    }
    if (window->clip_list == nullptr) {
        window->clip_count = 0;
    } else if (window->clip_count <= 0) {
        evlog_record(PW_EVLOG_CLIP_COUNT_END, CALLER, static_cast<u32>(window->clip_count), 0);
    }
    for (PwWindow *child = window->first_child; child != nullptr; child = child->next_sibling) {
        _WindowUpdateClipRegion(child);
    }
}

void pw_window_clear_descendant_clips(PwWindow *window) {
    if (window == nullptr) {
        evlog_record(PW_EVLOG_CLEAR_CLIPS_NULL, CALLER, 0, 0);
        return;
    }
    for (PwWindow *child = window->first_child; child != nullptr; child = child->next_sibling) {
        if (child->clip_list != nullptr && child->clip_count <= 0) {
            evlog_record(PW_EVLOG_CLEAR_CLIPS_COUNT, CALLER, static_cast<u32>(child->clip_count),
                         0);
        }
        drop_region(child);
        pw_window_clear_descendant_clips(child);
    }
}

void pw_window_update_siblings_behind(PwWindow *window) {
    if (window == nullptr) {
        evlog_record(PW_EVLOG_SIBLINGS_BEHIND_NULL, CALLER, 0, 0);
        return;
    }
    for (PwWindow *s = window->next_sibling; s != nullptr; s = s->next_sibling) {
        _WindowUpdateClipRegion(s);
    }
}

void pw_window_update_gcs(PwWindow *window, const PwRect *area, u32 recurse) {
    if (window == nullptr) {
        evlog_record(PW_EVLOG_UPDATE_GCS_NULL, CALLER, 0, 0);
        return;
    }
    if (window->clip_count <= 0 || window->mapped == 0) {
        return;
    }
    PwGC gc;
    if (_WindowCreateGC(window, area, &gc) == 0) {
        pw_release_gc(&gc);
        return;
    }
    pw_window_paint(window, &gc);
    if (recurse != 0) {
        for (PwWindow *child = window->first_child; child != nullptr;) {
            PwWindow *const next = child->next_sibling;
            pw_window_update_gcs(child, area, 1);
            child = next;
        }
    }
    pw_release_gc(&gc);
}

void pw_window_repaint_siblings_behind(PwWindow *window, const PwRect *bounds) {
    if (window == nullptr || bounds == nullptr) {
        evlog_record(PW_EVLOG_REPAINT_BEHIND_NULL, CALLER, 0, 0);
        return;
    }
    for (PwWindow *s = window->next_sibling; s != nullptr;) {
        PwWindow *const next = s->next_sibling;
        PwRect overlap = rect_of(s);
        if (pw_rect_intersect(&overlap, bounds) != 0) {
            pw_window_update_gcs(s, bounds, 1);
        }
        s = next;
    }
}

void pw_window_clear_mapped_descendants(PwWindow *window) {
    if (window == nullptr) {
        evlog_record(PW_EVLOG_CLEAR_MAPPED_NULL, CALLER, 0, 0);
        return;
    }
    for (PwWindow *child = window->first_child; child != nullptr; child = child->next_sibling) {
        child->mapped = 0;
        pw_window_clear_mapped_descendants(child);
    }
}

void pw_display_forget_window(PwWindow *window) {
    if (window == nullptr) {
        evlog_record(PW_EVLOG_FORGET_NULL, CALLER, 0, 0);
        return;
    }
    if (window->display == nullptr) {
        return;
    }
    for (PwWindow *&slot : window->display->window_table) {
        if (slot == window) {
            slot = nullptr;
        }
    }
}

void pw_window_redraw(PwWindow *window) {
    if (window == nullptr) {
        evlog_record(PW_EVLOG_REDRAW_NULL, CALLER, 0, 0);
        return;
    }
    if (window->clip_count > 0 && window->mapped != 0) {
        pw_window_update_gcs(window, nullptr, 1);
        pw_display_update(window->display, &window->clip_bounds, nullptr);
    }
}

void Pw_WindowUnmap(PwWindow *window) {
    if (window == nullptr) {
        evlog_record(PW_EVLOG_UNMAP_NULL, CALLER, 0, 0);
        return;
    }
    if (window->mapped == 0) {
        return;
    }
    // The focus leaves with the subtree: a descendant that kept it would be reached by the next
    // key after the screens freed its record.
    PwDisplay *const display = window->display;
    if (display != nullptr && display->focus != nullptr && within(display->focus, window)) {
        pw_window_release_focus(display->focus);
    }

    s32 n = window->clip_count;
    if (n < 0) {
        evlog_record(PW_EVLOG_UNMAP_COUNT, CALLER, static_cast<u32>(n), 0);
        n = 0;
    }
    const PwRegion visible{window->clip_list, n};
    const s32 wanted = n;
    PwRectNode *const copy = pw_region_copy(&visible, &n, nullptr);
    if (n < wanted) {
        report_no_regions("Pw_WindowUnmap", __LINE__, CALLER);
    }
    const PwRect saved = window->clip_bounds;

    window->mapped = 0;
    pw_window_clear_mapped_descendants(window);
    drop_region(window);
    pw_window_clear_descendant_clips(window);
    pw_window_update_siblings_behind(window);
    if (window->parent != nullptr) {
        for (const PwRectNode *r = copy; r != nullptr; r = r->next) {
            pw_window_update_gcs(window->parent, &r->rect, 0);
        }
    }
    pw_window_repaint_siblings_behind(window, &saved);
    pw_display_update(display, &saved, nullptr);
    pw_window_notify_unmapped(window);
    if (copy != nullptr) {
        pw_region_return(copy);
    }
}

void pw_window_destroy(PwWindow *window) {
    if (window == nullptr) {
        evlog_record(PW_EVLOG_DESTROY_NULL, CALLER, 0, 0);
        return;
    }
    Pw_WindowUnmap(window);
    for (PwWindow *child = window->first_child; child != nullptr;) {
        PwWindow *const next = child->next_sibling;
        pw_window_destroy(child);
        child = next;
    }
    pw_display_forget_window(window);
    if (is_root(window)) {
        return;
    }
    PwWindow *const parent = window->parent;
    if (parent == nullptr) {
        evlog_record(PW_EVLOG_DESTROY_ORPHAN, CALLER, 0, 0);
        return;
    }
    PwWindow *found = parent->first_child;
    while (found != nullptr && found != window) {
        found = found->next_sibling;
    }
    if (found == nullptr) {
        evlog_record(PW_EVLOG_DESTROY_NOT_CHILD, CALLER, 0, 0);
        return;
    }
    if (window->prev_sibling != nullptr) {
        window->prev_sibling->next_sibling = window->next_sibling;
    } else {
        parent->first_child = window->next_sibling;
    }
    if (window->next_sibling != nullptr) {
        window->next_sibling->prev_sibling = window->prev_sibling;
    }
    parent->child_count -= 1;
    window->parent = nullptr;
    window->prev_sibling = nullptr;
    window->next_sibling = nullptr;
    pw_window_notify_unlinked(window);
}

void pw_window_place_before(PwWindow *window, PwWindow *sibling) {
    if (window == nullptr || sibling == nullptr) {
        evlog_record(PW_EVLOG_PLACE_NULL, CALLER, 0, 0);
        return;
    }
    if (window == sibling) {
        evlog_record(PW_EVLOG_PLACE_SAME, CALLER, 0, 0);
        return;
    }
    PwWindow *const parent = window->parent;
    if (parent == nullptr || parent != sibling->parent) {
        evlog_record(PW_EVLOG_PLACE_PARENTS, CALLER, 0, 0);
        return;
    }
    if (window->prev_sibling != nullptr) {
        window->prev_sibling->next_sibling = window->next_sibling;
    } else {
        parent->first_child = window->next_sibling;
    }
    if (window->next_sibling != nullptr) {
        window->next_sibling->prev_sibling = window->prev_sibling;
    }
    window->prev_sibling = sibling->prev_sibling;
    window->next_sibling = sibling;
    if (sibling->prev_sibling != nullptr) {
        sibling->prev_sibling->next_sibling = window;
    } else {
        parent->first_child = window;
    }
    sibling->prev_sibling = window;
    if (window->mapped != 0) {
        _WindowUpdateClipRegion(parent->first_child);
        pw_window_update_siblings_behind(parent->first_child);
        pw_window_update_gcs(parent, &window->clip_bounds, 1);
        pw_display_update(window->display, &window->clip_bounds, nullptr);
    }
}

void pw_window_raise(PwWindow *window) {
    if (window == nullptr || window->parent == nullptr) {
        evlog_record(PW_EVLOG_RAISE_NULL, CALLER, 0, 0);
        return;
    }
    if (window->parent->first_child != window) {
        pw_window_place_before(window, window->parent->first_child);
    }
}

// ---- Drawing contexts ---------------------------------------------------------------------

s32 _WindowCreateGC(PwWindow *window, const PwRect *area, PwGC *gc) {
    if (window == nullptr || gc == nullptr) {
        evlog_record(PW_EVLOG_CREATE_GC_NULL, CALLER, 0, 0);
        if (gc != nullptr) {
            *gc = PwGC{};
        }
        return 0;
    }
    gc->reserved = 0;
    gc->window = window;
    const PwDisplay *display = window->display;
    gc->ops = display != nullptr && display->driver != nullptr ? display->driver->ops : nullptr;
    gc->origin_x = window->x;
    gc->origin_y = window->y;
    gc->pen = &pw_default_pen;
    gc->font = nullptr;
    gc->owns_clip = area != nullptr ? 1 : 0;
    if (area == nullptr) {
        gc->clip_list = window->clip_list;
        gc->clip_count = window->clip_count;
        gc->clip_bounds = window->clip_bounds;
        return gc->clip_count > 0 ? 1 : 0;
    }
    gc->clip_list = nullptr;
    gc->clip_count = 0;
    gc->clip_bounds = NO_RECT;
    PwRectNode *tail = nullptr;
    for (const PwRectNode *n = window->clip_list; n != nullptr; n = n->next) {
        PwRect piece = n->rect;
        if (pw_rect_intersect(&piece, area) == 0) {
            continue;
        }
        PwRectNode *node = pw_rect_node_take();
        if (node == nullptr) {
            report_no_regions("_WindowCreateGC", __LINE__, CALLER);
            break;
        }
        node->rect = piece;
        if (tail == nullptr) {
            gc->clip_list = node;
            gc->clip_bounds = piece;
        } else {
            tail->next = node;
            pw_rect_union(&gc->clip_bounds, &piece);
        }
        tail = node;
        gc->clip_count += 1;
    }
    return gc->clip_count > 0 ? 1 : 0;
}

s32 pw_create_gc(PwWindow *window, const PwRect *area, PwGC *gc) {
    return _WindowCreateGC(window, area, gc);
}

void pw_release_gc(PwGC *gc) {
    if (gc == nullptr) {
        evlog_record(PW_EVLOG_RELEASE_GC_NULL, CALLER, 0, 0);
        return;
    }
    if (gc->owns_clip != 0 && gc->clip_list != nullptr) {
        pw_region_return(gc->clip_list);
    }
    gc->clip_list = nullptr;
    gc->clip_count = 0;
    gc->owns_clip = 0;
}

s32 pw_window_paint(PwWindow *window, PwGC *gc) {
    if (window == nullptr) {
        evlog_record(PW_EVLOG_PAINT_NULL, CALLER, 0, 0);
        return 0;
    }
    if (window->paint_proc == nullptr) {
        return 0;
    }
    window->paint_proc(gc);
    return 1;
}

// ---- Focus and events ---------------------------------------------------------------------

s32 pw_window_set_focus(PwWindow *window) {
    if (window == nullptr || window->display == nullptr) {
        evlog_record(PW_EVLOG_SET_FOCUS_NULL, CALLER, 0, 0);
        return 0;
    }
    if (window->focusable == 0 || window->mapped == 0) {
        return 0;
    }
    PwDisplay *const display = window->display;
    if (display->focus != nullptr) {
        PwWindow *const old = display->focus;
        display->focus = nullptr;
        pw_window_notify_focus_out(old);
    }
    display->focus = window;
    pw_window_notify_focus_in(window);
    return 1;
}

s32 pw_window_release_focus(PwWindow *window) {
    if (window == nullptr || window->display == nullptr) {
        evlog_record(PW_EVLOG_RELEASE_FOCUS_NULL, CALLER, 0, 0);
        return 0;
    }
    if (window->display->focus != window) {
        return 0;
    }
    window->display->focus = nullptr;
    pw_window_notify_focus_out(window);
    return 1;
}

s32 pw_deliver_key(PwDisplay *display, u32 key_word) {
    if (display == nullptr) {
        evlog_record(PW_EVLOG_DELIVER_KEY_NULL, CALLER, 0, 0);
        return 0;
    }
    return display->focus != nullptr ? pw_window_bubble_key(display->focus, key_word) : 0;
}

s32 pw_deliver_key_release(PwDisplay *display, u32 key_word) {
    if (display == nullptr) {
        evlog_record(PW_EVLOG_DELIVER_KEY_RELEASE_NULL, CALLER, 0, 0);
        return 0;
    }
    return display->focus != nullptr ? pw_window_bubble_key_release(display->focus, key_word)
                                     : 0;
}

s32 pw_deliver_message(PwDisplay *display, const UiMessage *message) {
    if (display == nullptr) {
        evlog_record(PW_EVLOG_DELIVER_MESSAGE_NULL, CALLER, 0, 0);
        return 0;
    }
    return display->focus != nullptr ? pw_window_bubble_message(display->focus, message) : 0;
}

s32 pw_window_bubble_key(PwWindow *start, u32 key_word) {
    return bubble(start, PW_EV_KEY, key_word, nullptr, PW_EVLOG_SEND_KEY_NULL, CALLER);
}

s32 pw_window_bubble_key_release(PwWindow *start, u32 key_word) {
    return bubble(start, PW_EV_KEY_RELEASE, key_word, nullptr, PW_EVLOG_SEND_KEY_RELEASE_NULL,
                  CALLER);
}

s32 pw_window_bubble_message(PwWindow *start, const UiMessage *message) {
    return bubble(start, PW_EV_MESSAGE, 0, message, PW_EVLOG_SEND_MESSAGE_NULL, CALLER);
}

s32 pw_window_send_user_event(PwWindow *window, u32 value, u32 value2) {
    return send_one(window, PW_EV_USER, value, value2, PW_EVLOG_SEND_USER_NULL, CALLER) != 0 ? 1
                                                                                             : 0;
}

void pw_window_notify_focus_in(PwWindow *window) {
    send_one(window, PW_EV_FOCUS_IN, 0, 0, PW_EVLOG_SEND_FOCUS_IN_NULL, CALLER);
}

void pw_window_notify_focus_out(PwWindow *window) {
    send_one(window, PW_EV_FOCUS_OUT, 0, 0, PW_EVLOG_SEND_FOCUS_OUT_NULL, CALLER);
}

void pw_window_notify_mapped(PwWindow *window) {
    send_one(window, PW_EV_MAPPED, 0, 0, PW_EVLOG_SEND_MAPPED_NULL, CALLER);
}

void pw_window_notify_unmapped(PwWindow *window) {
    send_one(window, PW_EV_UNMAPPED, 0, 0, PW_EVLOG_SEND_UNMAPPED_NULL, CALLER);
}

void pw_window_notify_unlinked(PwWindow *window) {
    send_one(window, PW_EV_UNLINKED, 0, 0, PW_EVLOG_SEND_UNLINKED_NULL, CALLER);
}

void pw_window_notify_destroy(PwWindow *window) {
    send_one(window, PW_EV_DESTROY, 0, 0, PW_EVLOG_SEND_DESTROY_NULL, CALLER);
}

void pw_window_destroy_notify_tree(PwWindow *window) {
    if (window == nullptr) {
        evlog_record(PW_EVLOG_NOTIFY_TREE_ENTRY, CALLER, 0, 0);
        return;
    }
    notify_tree(window);
}
