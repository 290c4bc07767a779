// ui/screens/list_view.cpp: the list-view slots and the cursor over programmed lists.
#include "ui/screens/list_view.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

// The queued requests of a view (list_view_service.cpp owns their contents).
void list_view_drop_queue(ListView *view);

namespace {

ListView g_views[LIST_VIEW_SLOTS];

ListView *owned(u8 slot, u8 node, u8 sub, const void *caller) {
    if (slot < LIST_VIEW_SLOTS) {
        ListView &v = g_views[slot];
        if (v.in_use != 0 && v.owner_node == node && v.owner_sub == sub) {
            return &v;
        }
    }
    evlog_record(LIST_VIEW_EVLOG_NOT_OWNER, caller, slot,
                 static_cast<u32>(node) | (static_cast<u32>(sub) << 8));
    return nullptr;
}

void release_filters(ListView &v) {
    ListFilter *f = v.filters;
    v.filters = nullptr;
    while (f != nullptr) {
        ListFilter *next = f->next;
        if (f->ops != nullptr && f->ops->release != nullptr) {
            f->ops->release(f->object);
        }
        mem_free(f);
        f = next;
    }
}

void free_slot(ListView &v) {
    v.in_use = 0;
    v.provider = nullptr;
    v.ops = nullptr;
    v.busy = 0;
}

// A list item's u16 link or value; 0 (no item) when the configuration does not hold it. A head
// or an application may ask for a list while the configuration is closed (being programmed):
// the item reads as absent, recorded.
u16 item_u16(u32 field, u16 item) {
    if (!db_is_open(1)) {
        evlog_record_input(LIST_CURSOR_EVLOG_NO_CONFIG, SYS_HERE(), field, item);
        return 0;
    }
    if (!db_has_instance(nullptr, field, item)) {
        return 0;
    }
    u16 v = 0;
    if (db_read_array(nullptr, field, item, 1, DB_OUT_16, &v, false) != 1) {
        return 0;
    }
    return v;
}

ListCursor *as_cursor(void *object) { return static_cast<ListCursor *>(object); }

bool on_entry_a(u16 c) { return (c & LIST_CURSOR_ENTRY_A) != 0; }
bool on_entry_b(u16 c) { return (c & LIST_CURSOR_ENTRY_B) != 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Slots.

void list_view_reset_all(void) {
    for (ListView &v : g_views) {
        v.in_use = 0;
        v.up_to_date = 1;
        v.busy = 0;
        v.queue = nullptr;
        v.filters = nullptr;
        v.provider = nullptr;
        v.ops = nullptr;
    }
}

bool list_view_open(u16 key, u32 kind, u8 node, u8 sub, u8 *slot) {
    *slot = LIST_SLOT_NONE;
    for (u8 i = 0; i < LIST_VIEW_SLOTS; ++i) {
        ListView &v = g_views[i];
        if (v.in_use != 0) {
            continue;
        }
        *slot = i;
        v.owner_node = node;
        v.owner_sub = sub;
        v.kind = kind;
        v.key = key;
        v.provider = nullptr;
        v.ops = nullptr;
        v.wrap = 0;
        v.in_use = 1;
        v.empty = 1;
        v.first_bound = 0;
        v.last_bound = 0;
        v.filters = nullptr;
        v.search_text[0] = '\0';
        v.generation = static_cast<u16>(v.generation + 1);
        v.busy = 0;
        v.queue = nullptr;
        // The search mode and the up-to-date flag keep their previous values.
        return true;
    }
    evlog_record(LIST_VIEW_EVLOG_SLOTS_FULL, SYS_HERE(), kind, node);
    return false;
}

bool list_view_check_owner(u8 slot, u8 node, u8 sub) {
    return owned(slot, node, sub, __builtin_return_address(0)) != nullptr;
}

void list_view_attach_provider(u8 slot, u8 node, u8 sub, u8 wrap, void *provider,
                               const ListProvider *ops) {
    ListView *v = owned(slot, node, sub, __builtin_return_address(0));
    if (v == nullptr) {
        return;
    }
    v->provider = provider;
    v->ops = ops;
    v->wrap = wrap;
}

u32 list_view_get_kind(u8 slot) {
    if (slot >= LIST_VIEW_SLOTS || g_views[slot].in_use == 0) {
        return LIST_KIND_NONE;
    }
    return g_views[slot].kind;
}

u16 list_view_get_key(u8 slot) {
    if (slot >= LIST_VIEW_SLOTS || g_views[slot].in_use == 0) {
        return LIST_KEY_NONE;
    }
    return g_views[slot].key;
}

void *list_view_get_provider(u8 slot, u8 node, u8 sub) {
    ListView *v = owned(slot, node, sub, __builtin_return_address(0));
    return v != nullptr ? v->provider : nullptr;
}

u32 list_view_get_cursor(u8 slot, u8 node, u8 sub) {
    ListView *v = owned(slot, node, sub, __builtin_return_address(0));
    if (v == nullptr || v->provider == nullptr) {
        return 0;
    }
    return v->ops->get_cursor(v->provider);
}

void list_view_set_cursor(u8 slot, u8 node, u8 sub, u32 position) {
    ListView *v = owned(slot, node, sub, __builtin_return_address(0));
    if (v == nullptr || v->provider == nullptr) {
        return;
    }
    v->ops->set_cursor(v->provider, position);
}

void list_view_release(u8 slot, u8 node, u8 sub) {
    ListView *v = owned(slot, node, sub, __builtin_return_address(0));
    if (v == nullptr) {
        return;
    }
    release_filters(*v);
    list_view_drop_queue(v);
    free_slot(*v);
}

void list_view_close(u8 slot, u8 node, u8 sub) {
    ListView *v = owned(slot, node, sub, __builtin_return_address(0));
    if (v == nullptr) {
        return;
    }
    release_filters(*v);
    if (v->provider != nullptr && v->ops != nullptr && v->ops->destroy != nullptr) {
        v->ops->destroy(v->provider);
    }
    list_view_drop_queue(v);
    free_slot(*v);
}

ListHandle list_view_handle(u8 slot) {
    ListHandle h{};
    h.slot = slot;
    if (slot < LIST_VIEW_SLOTS) {
        const ListView &v = g_views[slot];
        h.generation = v.generation;
        h.kind = v.kind;
        h.owner_node = v.owner_node;
        h.owner_sub = v.owner_sub;
    }
    return h;
}

ListView *list_handle_resolve(const ListHandle &handle) {
    if (handle.slot >= LIST_VIEW_SLOTS) {
        return nullptr;
    }
    ListView &v = g_views[handle.slot];
    if (v.in_use == 0 || v.owner_node != handle.owner_node || v.owner_sub != handle.owner_sub ||
        v.generation != handle.generation) {
        return nullptr;
    }
    return &v;
}

bool list_view_is_open(const ListHandle &handle) { return list_handle_resolve(handle) != nullptr; }

void list_view_set_up_to_date(u8 slot, u8 node, u8 sub, u8 up_to_date) {
    ListView *v = owned(slot, node, sub, __builtin_return_address(0));
    if (v != nullptr) {
        v->up_to_date = up_to_date;
    }
}

bool list_view_is_up_to_date(u8 slot, u8 node, u8 sub) {
    ListView *v = owned(slot, node, sub, __builtin_return_address(0));
    return v != nullptr && v->up_to_date != 0;
}

bool list_view_add_filter(const ListHandle &handle, const ListFilterOps *ops, void *object) {
    ListView *v = list_handle_resolve(handle);
    if (v == nullptr) {
        return false;
    }
    ListFilter *f = static_cast<ListFilter *>(mem_alloc(sizeof(ListFilter)));
    f->next = v->filters;
    f->object = object;
    f->ops = ops;
    v->filters = f;
    return true;
}

s32 list_view_position(const ListHandle &handle) {
    ListView *v = list_handle_resolve(handle);
    if (v == nullptr || v->provider == nullptr) {
        return 1;
    }
    return static_cast<s32>(1 + (v->ops->get_cursor(v->provider) - v->first_bound));
}

ListView *list_view_slot(u8 slot) { return slot < LIST_VIEW_SLOTS ? &g_views[slot] : nullptr; }

// ---------------------------------------------------------------------------------------------
// The cursor over a programmed list.

ListCursor *list_cursor_alloc(void) {
    auto *c = static_cast<ListCursor *>(mem_alloc(sizeof(ListCursor)));
    std::memset(c, 0, sizeof *c);
    return c;
}

void list_cursor_init(ListCursor *c, u16 first, u16 wanted) {
    c->has_entry_a = 0;
    c->has_entry_b = 0;
    if (first == 0) {
        c->cursor = 0;
        c->first = 0;
        c->last = 0;
        return;
    }
    c->first = first;
    c->last = item_u16(LIST_ITEM_PREV, first);
    if (c->last == 0) {
        c->last = first;  // a previous link the configuration lacks: a one-item chain
    }
    u16 at = wanted;
    if (at < first) {
        at = first;
    }
    if (at > c->last) {
        at = c->last;
    }
    c->cursor = at;
}

bool list_cursor_add_entry(ListCursor *c, u32 id) {
    if (c->has_entry_a == 0) {
        c->entry_a_id = id;
        c->has_entry_a = 1;
        if (c->cursor == c->first) {
            c->cursor = static_cast<u16>(c->cursor | LIST_CURSOR_ENTRY_A);
        }
        return true;
    }
    if (c->has_entry_b == 0) {
        c->entry_b_id = id;
        c->has_entry_b = 1;
        return true;
    }
    evlog_record(LIST_CURSOR_EVLOG_THIRD_ENTRY, __builtin_return_address(0), id, 0);
    return false;
}

void list_cursor_first(void *object) {
    ListCursor *c = as_cursor(object);
    c->cursor = c->has_entry_a != 0 ? static_cast<u16>(c->first | LIST_CURSOR_ENTRY_A) : c->first;
}

void list_cursor_last(void *object) {
    ListCursor *c = as_cursor(object);
    if (c->last != 0) {
        c->cursor = c->last;
    } else if (c->has_entry_b != 0) {
        c->cursor = LIST_CURSOR_ENTRY_B;
    } else if (c->has_entry_a != 0) {
        c->cursor = LIST_CURSOR_ENTRY_A;
    } else {
        c->cursor = 0;
    }
}

bool list_cursor_prev(void *object) {
    ListCursor *c = as_cursor(object);
    const u16 at = c->cursor;
    if (on_entry_a(at)) {
        return false;
    }
    if (on_entry_b(at)) {
        c->cursor = static_cast<u16>((at & LIST_CURSOR_ITEM_MASK) | LIST_CURSOR_ENTRY_A);
        return true;
    }
    if (at == c->first) {
        if (c->has_entry_b != 0) {
            c->cursor = static_cast<u16>(at | LIST_CURSOR_ENTRY_B);
            return true;
        }
        if (c->has_entry_a != 0) {
            c->cursor = static_cast<u16>(at | LIST_CURSOR_ENTRY_A);
            return true;
        }
        return false;
    }
    const u16 prev = item_u16(LIST_ITEM_PREV, at);
    if (prev == 0) {
        return false;  // a chain the configuration breaks: it ends here
    }
    c->cursor = prev;
    return true;
}

bool list_cursor_next(void *object) {
    ListCursor *c = as_cursor(object);
    const u16 at = c->cursor;
    if (on_entry_a(at)) {
        if (c->has_entry_b != 0) {
            c->cursor = static_cast<u16>((at & LIST_CURSOR_ITEM_MASK) | LIST_CURSOR_ENTRY_B);
        } else {
            c->cursor = c->first;
        }
        return true;
    }
    if (on_entry_b(at)) {
        c->cursor = c->first;
        return true;
    }
    if (at == c->last) {
        return false;
    }
    const u16 next = item_u16(LIST_ITEM_NEXT, at);
    if (next == 0) {
        return false;
    }
    c->cursor = next;
    return true;
}

u32 list_cursor_get(void *object) { return as_cursor(object)->cursor; }
u16 list_cursor_value(const ListCursor *c) { return c->cursor; }
void list_cursor_set(void *object, u32 position) {
    as_cursor(object)->cursor = static_cast<u16>(position);
}

bool list_is_empty(void *object) {
    const ListCursor *c = as_cursor(object);
    return c->cursor == 0 && c->has_entry_a == 0;
}

bool list_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type, u8 *is_first,
                    u8 *is_last, u32 *entry_id) {
    const ListCursor *c = as_cursor(object);
    const u16 at = c->cursor;
    if (size > 0) {
        text[0] = '\0';
    }
    *length = 0;
    *item_type = 0;
    *is_first = 0;
    *is_last = 0;
    *entry_id = 0;
    if (on_entry_a(at)) {
        *entry_id = c->entry_a_id;
        *is_first = 1;
        *is_last = c->first == 0 ? 1 : 0;
        return true;
    }
    if (on_entry_b(at)) {
        *entry_id = c->entry_b_id;
        *is_first = c->has_entry_a == 0 ? 1 : 0;
        *is_last = c->first == 0 ? 1 : 0;
        return true;
    }
    if (at == 0) {
        return false;
    }
    if (!db_is_open(1)) {
        evlog_record_input(LIST_CURSOR_EVLOG_NO_CONFIG, SYS_HERE(), LIST_ITEM_TEXT, at);
        return false;
    }
    if (size > 1 && db_has_instance(nullptr, LIST_ITEM_TEXT, at)) {
        db_read_string(nullptr, LIST_ITEM_TEXT, at,
                       static_cast<u16>(size > 0xFFFF ? 0xFFFF : size - 1), 0, text, false);
        text[size - 1] = '\0';
    }
    *length = static_cast<u8>(std::strlen(text) > 0xFF ? 0xFF : std::strlen(text));
    *is_first = (at == c->first && c->has_entry_a == 0) ? 1 : 0;
    *is_last = at == c->last ? 1 : 0;
    if (db_has_instance(nullptr, LIST_ITEM_TYPE, at)) {
        *item_type =
            static_cast<u8>(db_read_field(nullptr, LIST_ITEM_TYPE, at, 0, 8, false, false));
    }
    return true;
}

bool list_cursor_on_pseudo(const ListCursor *c) {
    return (c->cursor & (LIST_CURSOR_ENTRY_A | LIST_CURSOR_ENTRY_B)) != 0;
}

u16 list_cursor_item_ref(const ListCursor *c) {
    if (list_cursor_on_pseudo(c)) {
        return 0xFFFF;
    }
    return item_u16(LIST_ITEM_REF, c->cursor);
}

u8 list_cursor_item_type(const ListCursor *c) {
    if (list_cursor_on_pseudo(c) || c->cursor == 0) {
        return 0;
    }
    if (!db_is_open(1)) {
        evlog_record_input(LIST_CURSOR_EVLOG_NO_CONFIG, SYS_HERE(), LIST_ITEM_TYPE, c->cursor);
        return 0;
    }
    if (!db_has_instance(nullptr, LIST_ITEM_TYPE, c->cursor)) {
        return 0;
    }
    return static_cast<u8>(db_read_field(nullptr, LIST_ITEM_TYPE, c->cursor, 0, 8, false, false));
}

u16 list_cursor_position(ListCursor *c) {
    if (list_cursor_on_pseudo(c) || c->cursor == 0) {
        return 0;
    }
    u16 at = c->cursor;
    for (u16 steps = 0; steps <= LIST_CURSOR_WALK_MAX; ++steps) {
        if (at == c->first) {
            return steps;
        }
        at = item_u16(LIST_ITEM_PREV, at);
        if (at == 0) {
            break;
        }
    }
    // The programmed chain never leads back to its first item: the list is shown empty.
    evlog_record(LIST_CURSOR_EVLOG_BROKEN_CHAIN, SYS_HERE(), c->cursor, c->first);
    c->cursor = 0;
    c->first = 0;
    c->last = 0;
    c->has_entry_a = 0;
    c->has_entry_b = 0;
    return 0;
}

void list_cursor_free(void *object) { mem_free(object); }
