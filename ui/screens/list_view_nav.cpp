// ui/screens/list_view_nav.cpp: filtered navigation, the bounds scan, reading and the quick
// search of list views.
#include "ui/screens/list_view_nav.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "ui/screens/counted_list.h"
#include "ui/screens/list_kinds.h"
#include "ui/screens/list_view_service.h"

namespace {

constexpr u32 PASS_BUDGET = LIST_PASS_ENTRIES - 1;  // entries after the first a pass may examine

bool (*g_shutdown_started)(void) = nullptr;

u32 cursor_of(ListView *v) { return v->ops->get_cursor(v->provider); }
void set_cursor(ListView *v, u32 position) { v->ops->set_cursor(v->provider, position); }
bool has_provider(const ListView *v) { return v != nullptr && v->provider != nullptr; }

ListView *resolve_with_provider(const ListHandle &h) {
    ListView *v = list_handle_resolve(h);
    return has_provider(v) ? v : nullptr;
}

// Runs function(state) as a deferred call of the PERS task.
void post_to_pers(MsgCallFn function, void *state) {
    void *p = msg_alloc_call(TASK_PERS, function, sizeof state);
    std::memcpy(p, &state, sizeof state);
    msg_post(TASK_PERS);
}
template <class T>
T *state_of(void *payload) {
    T *s;
    std::memcpy(&s, payload, sizeof s);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Scans in passes.

struct ScanState {
    ListHandle handle;
    u32 start;
    bool forward;
    ListFoundFn done;
    void *user;
};

void scan_pass(void *arg);

void scan_pass_posted(void *payload) { scan_pass(state_of<ScanState>(payload)); }

void scan_pass(void *arg) {
    auto *s = static_cast<ScanState *>(arg);
    ListView *v = resolve_with_provider(s->handle);
    bool found = false;
    if (v != nullptr && !(g_shutdown_started != nullptr && g_shutdown_started())) {
        const u32 r = s->forward ? list_view_skip_next(v, true) : list_view_skip_prev(v, true);
        if (r == LIST_SKIP_BUDGET) {
            // The cursor stays where the pass stopped; the next pass waits for an idle system.
            task_call_when_idle(scan_pass, s);
            return;
        }
        found = r == LIST_SKIP_FOUND;
    }
    if (!found && v != nullptr) {
        set_cursor(v, s->start);
    }
    const ListFoundFn done = s->done;
    void *user = s->user;
    mem_free(s);
    done(user, found);
}

void scan_async(const ListHandle &handle, bool forward, ListFoundFn done, void *user) {
    ListView *v = resolve_with_provider(handle);
    if (v == nullptr) {
        done(user, false);
        return;
    }
    auto *s = static_cast<ScanState *>(mem_alloc(sizeof(ScanState)));
    *s = ScanState{handle, cursor_of(v), forward, done, user};
    post_to_pers(scan_pass_posted, s);
}

// Places the cursor by origin; false (event line) for an unknown origin.
bool place_by_origin(ListView *v, u32 origin, s32 line) {
    switch (origin) {
    case LIST_ORIGIN_CURRENT:
        return true;
    case LIST_ORIGIN_FIRST:
        list_view_goto_first(v);
        return true;
    case LIST_ORIGIN_LAST:
        list_view_goto_last(v);
        return true;
    default:
        evlog_record(line, SYS_HERE(), origin, 0);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// The asynchronous move.

struct MoveState {
    ListHandle handle;
    u32 start;
    s16 remaining;
    s16 made;
    bool stop_at_start;
    ListMovedFn done;
    void *user;
};

void move_finish(MoveState *m) {
    const ListMovedFn done = m->done;
    void *user = m->user;
    const s16 made = m->made;
    mem_free(m);
    done(user, made);
}

void move_undo_done(void *user, bool) { move_finish(static_cast<MoveState *>(user)); }

void move_forward(void *user, bool found);
void move_backward(void *user, bool found);

void move_continue(MoveState *m, ListView *v, bool found, bool forward) {
    if (!found) {
        if (v->wrap == 0) {
            move_finish(m);
            return;
        }
        if (forward) {
            list_view_goto_first(v);
        } else {
            list_view_goto_last(v);
        }
    }
    if (m->stop_at_start && cursor_of(v) == m->start) {
        scan_async(m->handle, !forward, move_undo_done, m);
        return;
    }
    if (forward) {
        ++m->made;
        --m->remaining;
    } else {
        --m->made;
        ++m->remaining;
    }
    if (m->remaining == 0) {
        move_finish(m);
        return;
    }
    scan_async(m->handle, forward, forward ? move_forward : move_backward, m);
}

void move_forward(void *user, bool found) {
    auto *m = static_cast<MoveState *>(user);
    ListView *v = resolve_with_provider(m->handle);
    if (v == nullptr) {
        move_finish(m);
        return;
    }
    move_continue(m, v, found, true);
}

void move_backward(void *user, bool found) {
    auto *m = static_cast<MoveState *>(user);
    ListView *v = resolve_with_provider(m->handle);
    if (v == nullptr) {
        move_finish(m);
        return;
    }
    move_continue(m, v, found, false);
}

// ---------------------------------------------------------------------------------------------
// The bounds scan.

struct BoundsState {
    ListHandle handle;
    bool jump_to_first;
    u32 start;
    ListDoneFn done;
    void *user;
};

void bounds_finish(BoundsState *b) {
    const ListDoneFn done = b->done;
    void *user = b->user;
    mem_free(b);
    done(user);
}

// Nothing visible: the view becomes empty at the start position.
void bounds_none(BoundsState *b) {
    list_view_set_single(b->handle, b->start);
    bounds_finish(b);
}

void bounds_after_prev_from_start(void *user, bool found) {
    auto *b = static_cast<BoundsState *>(user);
    if (!found) {
        list_view_set_single(b->handle, b->start);
    }
    bounds_finish(b);
}

void bounds_after_next_from_start(void *user, bool found) {
    auto *b = static_cast<BoundsState *>(user);
    if (found || resolve_with_provider(b->handle) == nullptr) {
        bounds_finish(b);
        return;
    }
    scan_async(b->handle, false, bounds_after_prev_from_start, b);
}

void bounds_have_last(BoundsState *b, ListView *v) {
    v->last_bound = cursor_of(v);
    set_cursor(v, b->start);
    if (list_view_accepts(v)) {
        bounds_finish(b);
        return;
    }
    if (b->jump_to_first) {
        list_view_goto_first(v);
        bounds_finish(b);
        return;
    }
    scan_async(b->handle, true, bounds_after_next_from_start, b);
}

// The view a bounds scan ended on; null once the scan is ended for a view gone or no entry found.
ListView *bounds_scan_view(BoundsState *b, bool found) {
    ListView *v = resolve_with_provider(b->handle);
    if (v == nullptr) {
        bounds_finish(b);
        return nullptr;
    }
    if (!found) {
        bounds_none(b);
        return nullptr;
    }
    return v;
}

void bounds_after_last_scan(void *user, bool found) {
    auto *b = static_cast<BoundsState *>(user);
    if (ListView *v = bounds_scan_view(b, found)) {
        bounds_have_last(b, v);
    }
}

void bounds_have_first(BoundsState *b, ListView *v) {
    v->first_bound = cursor_of(v);
    list_view_goto_last(v);
    if (list_view_accepts(v)) {
        bounds_have_last(b, v);
        return;
    }
    scan_async(b->handle, false, bounds_after_last_scan, b);
}

void bounds_after_first_scan(void *user, bool found) {
    auto *b = static_cast<BoundsState *>(user);
    if (ListView *v = bounds_scan_view(b, found)) {
        bounds_have_first(b, v);
    }
}

// ---------------------------------------------------------------------------------------------
// Reading.

void read_complete(ListRead *r, ListView *v) {
    if (v != nullptr) {
        set_cursor(v, r->start);
    }
    r->done(r);
}

void read_next_found(void *user, bool found) {
    list_view_read_items(static_cast<ListRead *>(user), found);
}

u32 request_u32(const ListReadContext *c, u32 offset) { return be32_get(c->request + offset); }
u16 request_u16(const ListReadContext *c, u32 offset) { return be16_get(c->request + offset); }

// ---------------------------------------------------------------------------------------------
// The quick search.

constexpr u32 SEARCH_BUFFER = LIST_SEARCH_MAX + 1;

u8 fold_upper(u8 c) { return (c >= 'a' && c <= 'z') ? static_cast<u8>(c - 32) : c; }

const ListFilterOps SEARCH_FILTER_OPS = {list_view_search_match, [](void *) {}};

struct SearchState {
    ListReadContext *context;
    void (*done)(ListReadContext *context);
};

void search_scanned(void *user) {
    auto *s = static_cast<SearchState *>(user);
    ListReadContext *context = s->context;
    auto done = s->done;
    mem_free(s);
    done(context);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Synchronous navigation.

bool list_view_accepts(ListView *view) {
    if (view->empty != 0) {
        return false;
    }
    for (ListFilter *f = view->filters; f != nullptr; f = f->next) {
        if (!f->ops->accept(f->object)) {
            return false;
        }
    }
    return true;
}

u32 list_view_skip_next(ListView *view, bool limited) {
    u32 budget = PASS_BUDGET;
    for (;;) {
        if (cursor_of(view) == view->last_bound) {
            return LIST_SKIP_END;
        }
        if (!view->ops->next(view->provider)) {
            return LIST_SKIP_END;
        }
        if (list_view_accepts(view)) {
            return LIST_SKIP_FOUND;
        }
        if (limited) {
            if (budget == 0) {
                return LIST_SKIP_BUDGET;
            }
            --budget;
        }
    }
}

u32 list_view_skip_prev(ListView *view, bool limited) {
    u32 budget = PASS_BUDGET;
    for (;;) {
        if (cursor_of(view) == view->first_bound) {
            return LIST_SKIP_END;
        }
        if (!view->ops->prev(view->provider)) {
            return LIST_SKIP_END;
        }
        if (list_view_accepts(view)) {
            return LIST_SKIP_FOUND;
        }
        if (limited) {
            if (budget == 0) {
                return LIST_SKIP_BUDGET;
            }
            --budget;
        }
    }
}

bool list_view_step_next(ListView *view) {
    const u32 at = cursor_of(view);
    if (list_view_skip_next(view, false) != LIST_SKIP_FOUND) {
        set_cursor(view, at);
        return false;
    }
    set_cursor(view, cursor_of(view));
    return true;
}

bool list_view_step_prev(ListView *view) {
    const u32 at = cursor_of(view);
    if (list_view_skip_prev(view, false) != LIST_SKIP_FOUND) {
        set_cursor(view, at);
        return false;
    }
    set_cursor(view, cursor_of(view));
    return true;
}

void list_view_goto_first(ListView *view) { set_cursor(view, view->first_bound); }
void list_view_goto_last(ListView *view) { set_cursor(view, view->last_bound); }

s16 list_view_move_cursor(u8 slot, u8 node, u8 sub, u32 origin, s16 steps, bool stop_at_start) {
    if (!list_view_check_owner(slot, node, sub)) {
        return 0;
    }
    ListView *v = list_view_slot(slot);
    if (!has_provider(v)) {
        return 0;
    }
    if (!place_by_origin(v, origin, LIST_NAV_EVLOG_ORIGIN_SYNC)) {
        return 0;
    }
    const u32 start = cursor_of(v);
    s16 made = 0;
    if (steps > 0) {
        while (made < steps) {
            if (!list_view_step_next(v)) {
                if (v->wrap == 0) {
                    return made;
                }
                list_view_goto_first(v);
            }
            if (stop_at_start && cursor_of(v) == start) {
                list_view_step_prev(v);
                return made;
            }
            ++made;
        }
    } else if (steps < 0) {
        while (made > steps) {
            if (!list_view_step_prev(v)) {
                if (v->wrap == 0) {
                    return made;
                }
                list_view_goto_last(v);
            }
            if (stop_at_start && cursor_of(v) == start) {
                list_view_step_next(v);
                return made;
            }
            --made;
        }
    }
    return made;
}

// ---------------------------------------------------------------------------------------------
// Asynchronous navigation.

void list_view_scan_next_async(const ListHandle &handle, ListFoundFn done, void *user) {
    scan_async(handle, true, done, user);
}

void list_view_scan_prev_async(const ListHandle &handle, ListFoundFn done, void *user) {
    scan_async(handle, false, done, user);
}

void list_view_move_async(const ListHandle &handle, u32 origin, s16 steps, bool stop_at_start,
                          ListMovedFn done, void *user) {
    ListView *v = resolve_with_provider(handle);
    if (v == nullptr) {
        done(user, 0);
        return;
    }
    if (!place_by_origin(v, origin, LIST_NAV_EVLOG_ORIGIN_ASYNC)) {
        steps = 0;
    }
    auto *m = static_cast<MoveState *>(mem_alloc(sizeof(MoveState)));
    *m = MoveState{handle, cursor_of(v), steps, 0, stop_at_start, done, user};
    if (steps == 0) {
        move_finish(m);
        return;
    }
    scan_async(handle, steps > 0, steps > 0 ? move_forward : move_backward, m);
}

void list_view_scan_bounds(const ListHandle &handle, bool jump_to_first, bool narrowing,
                           ListDoneFn done, void *user) {
    ListView *v = resolve_with_provider(handle);
    if (v == nullptr) {
        done(user);
        return;
    }
    auto *b = static_cast<BoundsState *>(mem_alloc(sizeof(BoundsState)));
    *b = BoundsState{handle, jump_to_first, cursor_of(v), done, user};
    if (v->ops->is_empty(v->provider)) {
        bounds_none(b);
        return;
    }
    v->empty = 0;
    if (!(jump_to_first && narrowing)) {
        // A longer search text matches only within the matches of its prefix: the old bounds
        // stay when narrowing.
        v->ops->first(v->provider);
        v->first_bound = cursor_of(v);
        v->ops->last(v->provider);
        v->last_bound = cursor_of(v);
    }
    list_view_goto_first(v);
    if (list_view_accepts(v)) {
        bounds_have_first(b, v);
        return;
    }
    scan_async(handle, true, bounds_after_first_scan, b);
}

void list_view_rescan(const ListHandle &handle, ListDoneFn done, void *user) {
    list_view_scan_bounds(handle, false, false, done, user);
}

void list_view_set_single(const ListHandle &handle, u32 position) {
    ListView *v = resolve_with_provider(handle);
    if (v == nullptr) {
        return;
    }
    v->empty = 1;
    v->first_bound = position;
    v->last_bound = position;
    set_cursor(v, position);
}

// ---------------------------------------------------------------------------------------------
// Reading.

void list_view_read_begin(ListRead *read) {
    ListView *v = resolve_with_provider(read->context->handle);
    if (v == nullptr) {
        read_complete(read, nullptr);
        return;
    }
    read->start = cursor_of(v);
    read->collected = 0;
    const u16 count = request_u16(read->context, 28);
    if (request_u32(read->context, 24) == 1) {
        // The entries wanted end at the cursor: move back first.
        if (count >= 0x8000) {
            evlog_record(LIST_NAV_EVLOG_BACK_COUNT, SYS_HERE(), count, 0);
        }
        if (read->wanted != 0) {
            const ListHandle &h = read->context->handle;
            const s16 made =
                list_view_move_cursor(h.slot, h.owner_node, h.owner_sub, LIST_ORIGIN_CURRENT,
                                      static_cast<s16>(1 - read->wanted), true);
            read->wanted = static_cast<u16>(1 - made);
        }
    }
    if (read->wanted == 0) {
        read_complete(read, v);
        return;
    }
    list_view_read_items(read, true);
}

void list_view_read_items(ListRead *read, bool moved) {
    ListView *v = resolve_with_provider(read->context->handle);
    if (v == nullptr) {
        read_complete(read, nullptr);
        return;
    }
    if (!moved) {
        if (v->wrap == 0) {
            read_complete(read, v);
            return;
        }
        list_view_goto_first(v);
    }
    if (request_u32(read->context, 24) == 0 && read->collected >= 1 &&
        cursor_of(v) == read->start) {
        read_complete(read, v);  // every accepted entry has been read once
        return;
    }
    if (v->empty != 0) {
        read_complete(read, v);
        return;
    }
    u8 *item = read->items + static_cast<u32>(read->collected) * list_item_rec::BYTES;
    std::memset(item, 0, list_item_rec::BYTES);
    u8 length = 0;
    u8 type = 0;
    u8 first = 0;
    u8 last = 0;
    u32 id = 0;
    char *text = reinterpret_cast<char *>(item + list_item_rec::TEXT);
    const bool ok = v->ops->item_text(v->provider, text, list_item_rec::TEXT_ROOM, &length, &type,
                                      &first, &last, &id);
    if (!ok) {
        evlog_record(LIST_NAV_EVLOG_READ_TEXT, SYS_HERE(), read->collected, 0);
    }
    u32 extra = 0;
    if (v->ops->extra_value != nullptr) {
        v->ops->extra_value(v->provider, &extra);
    }
    if (!ok) {
        read_complete(read, v);
        return;
    }
    text[list_item_rec::TEXT_ROOM - 1] = '\0';
    const u32 at = cursor_of(v);
    u8 flags = 0;
    if (at == v->first_bound) {
        flags |= LIST_ITEM_FIRST_BOUND;
    }
    if (at == v->last_bound) {
        flags |= LIST_ITEM_LAST_BOUND;
    }
    if (v->ops->is_current(v->provider)) {
        flags |= LIST_ITEM_CURRENT;
    }
    item[list_item_rec::TYPE] = type;
    item[list_item_rec::FLAGS] = flags;
    item[list_item_rec::TEXT_LENGTH] = length;
    be32_put(item + list_item_rec::ENTRY_ID, id);
    be32_put(item + list_item_rec::EXTRA, extra);
    ++read->collected;
    if (read->collected >= read->wanted) {
        read_complete(read, v);
        return;
    }
    list_view_scan_next_async(read->context->handle, read_next_found, read);
}

// ---------------------------------------------------------------------------------------------
// The quick search.

void list_view_add_search_filter(const ListHandle &handle) {
    ListView *v = list_handle_resolve(handle);
    if (v == nullptr) {
        return;
    }
    v->search_text[0] = '\0';
    v->search_mode = 0;
    list_view_add_filter(handle, &SEARCH_FILTER_OPS, v);
}

bool list_view_search_match(void *object) {
    auto *v = static_cast<ListView *>(object);
    const u32 n = static_cast<u32>(std::strlen(v->search_text));
    if (n == 0) {
        return true;
    }
    char text[SEARCH_BUFFER] = {};
    u8 length = 0;
    u8 type = 0;
    u8 first = 0;
    u8 last = 0;
    u32 id = 0;
    if (!v->ops->item_text(v->provider, text, sizeof text, &length, &type, &first, &last, &id)) {
        evlog_record(LIST_NAV_EVLOG_SEARCH_TEXT, SYS_HERE(), v->search_mode, 0);
    }
    text[SEARCH_BUFFER - 1] = '\0';
    const auto *want = reinterpret_cast<const u8 *>(v->search_text);
    if (v->search_mode == 1) {
        if (std::strlen(text) < n) {
            return false;
        }
        for (u32 i = 0; i < n; ++i) {
            if (fold_upper(static_cast<u8>(text[i])) != fold_upper(want[i])) {
                return false;
            }
        }
        return true;
    }
    u8 page[SEARCH_BUFFER] = {};
    if (str_convert(page, TEXT_UTF8, TEXT_CODE_PAGE, text, sizeof page) != STR_OK) {
        evlog_record(LIST_NAV_EVLOG_SEARCH_CONVERT, SYS_HERE(), 0, 0);
    }
    page[SEARCH_BUFFER - 1] = 0;
    if (std::strlen(reinterpret_cast<const char *>(page)) < n) {
        return false;
    }
    for (u32 i = 0; i < n; ++i) {
        if (static_cast<u8>(keypad_digit_of(page[i])) != want[i]) {
            return false;
        }
    }
    return true;
}

void list_view_apply_search(ListReadContext *context, void (*done)(ListReadContext *context)) {
    ListView *v = resolve_with_provider(context->handle);
    if (v == nullptr) {
        done(context);
        return;
    }
    const u8 length = context->request[32];
    if (length != 0) {
        char text[SEARCH_BUFFER] = {};
        const u32 n = length < LIST_SEARCH_MAX ? length : LIST_SEARCH_MAX;
        std::memcpy(text, context->request + 33, n);
        text[n] = '\0';
        const u8 mode = context->request[66] == 1 ? 1 : 0;
        if (std::strcmp(text, v->search_text) == 0 && mode == v->search_mode) {
            done(context);
            return;
        }
        const size_t old_n = std::strlen(v->search_text);
        const bool narrowing = old_n != 0 && old_n < std::strlen(text) &&
                               std::strncmp(v->search_text, text, old_n) == 0 &&
                               mode == v->search_mode;
        std::memcpy(v->search_text, text, sizeof text);
        v->search_mode = mode;
        auto *s = static_cast<SearchState *>(mem_alloc(sizeof(SearchState)));
        *s = SearchState{context, done};
        list_view_scan_bounds(context->handle, true, narrowing, search_scanned, s);
        return;
    }
    if (v->search_text[0] != '\0') {
        v->search_text[0] = '\0';
        auto *s = static_cast<SearchState *>(mem_alloc(sizeof(SearchState)));
        *s = SearchState{context, done};
        list_view_scan_bounds(context->handle, true, false, search_scanned, s);
        return;
    }
    done(context);
}

void list_view_set_shutdown_query(bool (*started)(void)) { g_shutdown_started = started; }
