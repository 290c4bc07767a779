// ui/screens/list_composite.cpp: the composite list.
#include "ui/screens/list_composite.h"

#include <cstring>

#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "ui/screens/list_folders.h"

namespace {

constexpr u32 SUB_POSITION_MASK = 0xFFFFFF;
constexpr u8 SUBS_MAX = 3;

CompositeList *as_list(void *object) { return static_cast<CompositeList *>(object); }

void *create_sub(u16 key, u8 code, const ListProvider **ops) {
    switch (code) {
    case 3: *ops = &CHANNEL_FOLDER_OPS; return channel_folder_list_create(key);
    case 4: *ops = &SYSTEM_FOLDER_OPS; return system_folder_list_create(key);
    case 5: *ops = &NETWORK_FOLDER_OPS; return network_folder_list_create(key);
    default: break;
    }
    fatal(code, key, SYS_HERE());  // the builder's callers pass only the codes above
    return nullptr;
}

const ListProvider &current_ops(const CompositeList *l) { return *l->ops[l->index]; }
void *current(const CompositeList *l) { return l->subs[l->index]; }

}  // namespace

CompositeList *composite_list_create(u16 key, u8 count, const u8 *codes) {
    void *subs[SUBS_MAX] = {};
    const ListProvider *ops[SUBS_MAX] = {};
    u8 codes_kept[SUBS_MAX] = {};
    u8 kept = 0;
    for (u8 i = 0; i < count; ++i) {
        const ListProvider *sub_ops = nullptr;
        void *sub = create_sub(key, codes[i], &sub_ops);
        if (sub_ops->is_empty(sub)) {
            sub_ops->destroy(sub);
            continue;
        }
        u8 at = kept;
        for (u8 k = 0; k < kept; ++k) {
            if (codes_kept[k] == codes[i]) {  // a second occurrence replaces the first's
                ops[k]->destroy(subs[k]);
                at = k;
            }
        }
        if (at == kept) {
            if (kept == SUBS_MAX) {
                sub_ops->destroy(sub);
                continue;
            }
            ++kept;
        }
        subs[at] = sub;
        ops[at] = sub_ops;
        codes_kept[at] = codes[i];
    }
    auto *l = static_cast<CompositeList *>(mem_alloc(sizeof(CompositeList)));
    std::memset(l, 0, sizeof *l);
    l->count = kept;
    const u32 n = kept == 0 ? 1 : kept;
    l->subs = static_cast<void **>(mem_alloc(n * sizeof(void *)));
    l->ops = static_cast<const ListProvider **>(mem_alloc(n * sizeof(ListProvider *)));
    l->extra = static_cast<u32 *>(mem_alloc(n * sizeof(u32)));
    for (u8 k = 0; k < kept; ++k) {
        l->subs[k] = subs[k];
        l->ops[k] = ops[k];
        l->extra[k] = 0;
    }
    return l;
}

bool composite_is_empty(void *object) { return as_list(object)->count == 0; }

u32 composite_get_cursor(void *object) {
    const CompositeList *l = as_list(object);
    if (l->count == 0) {
        return 0;
    }
    return (u32{l->index} << 24) | (current_ops(l).get_cursor(current(l)) & SUB_POSITION_MASK);
}

void composite_set_cursor(void *object, u32 position) {
    CompositeList *l = as_list(object);
    if (l->count == 0) {
        return;
    }
    const u8 index = static_cast<u8>(position >> 24);
    // A position of another composite names a sub-list this one lacks: the last one takes it.
    l->index = index < l->count ? index : static_cast<u8>(l->count - 1);
    current_ops(l).set_cursor(current(l), position & SUB_POSITION_MASK);
}

void composite_first(void *object) {
    CompositeList *l = as_list(object);
    if (l->count != 0) {
        l->index = 0;
        current_ops(l).first(current(l));
    }
}

void composite_last(void *object) {
    CompositeList *l = as_list(object);
    if (l->count != 0) {
        l->index = static_cast<u8>(l->count - 1);
        current_ops(l).last(current(l));
    }
}

bool composite_prev(void *object) {
    CompositeList *l = as_list(object);
    if (l->count == 0) {
        return false;
    }
    if (current_ops(l).prev(current(l))) {
        return true;
    }
    if (l->index == 0) {
        return false;
    }
    --l->index;
    current_ops(l).last(current(l));
    return true;
}

bool composite_next(void *object) {
    CompositeList *l = as_list(object);
    if (l->count == 0) {
        return false;
    }
    if (current_ops(l).next(current(l))) {
        return true;
    }
    if (l->index + 1 >= l->count) {
        return false;
    }
    ++l->index;
    current_ops(l).first(current(l));
    return true;
}

bool composite_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                         u8 *is_first, u8 *is_last, u32 *entry_id) {
    CompositeList *l = as_list(object);
    if (entry_id != nullptr) {
        *entry_id = 0;
    }
    if (l->count != 0) {
        return current_ops(l).item_text(current(l), text, size, length, item_type, is_first,
                                        is_last, entry_id);
    }
    if (text != nullptr && size > 0) {
        text[0] = '\0';
    }
    for (u8 *out : {length, item_type, is_first, is_last}) {
        if (out != nullptr) {
            *out = 0;
        }
    }
    return false;
}

bool composite_is_current(void *object) {
    CompositeList *l = as_list(object);
    return l->count != 0 && current_ops(l).is_current(current(l));
}

void composite_destroy(void *object) {
    CompositeList *l = as_list(object);
    for (u8 k = 0; k < l->count; ++k) {
        l->ops[k]->destroy(l->subs[k]);
    }
    mem_free(l->subs);
    mem_free(l->ops);
    mem_free(l->extra);
    mem_free(l);
}

void *composite_current_sub(const CompositeList *list) {
    return list->count == 0 ? nullptr : list->subs[list->index];
}

u32 composite_current_extra(const CompositeList *list) {
    return list->count == 0 ? 0 : list->extra[list->index];
}
