// BaseLibrary/ptrvector.cpp
#include "BaseLibrary/ptrvector.h"

#include <cstdlib>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"

static bool vec_valid(const PtrVector *v, s32 line, const void *caller) {
    if (v != nullptr) {
        return true;
    }
    evlog_record(line, caller, 0, 0);
    return false;
}

static void vec_set_capacity(PtrVector *v, u16 capacity) {
    void **items = capacity != 0 ? static_cast<void **>(mem_alloc(capacity * sizeof(void *)))
                                 : nullptr;
    if (v->count != 0) {
        std::memcpy(items, v->items, v->count * sizeof(void *));
    }
    mem_free(v->items);
    v->items = items;
    v->capacity = capacity;
}

PtrVector *vec_create(u16 capacity) {
    PtrVector *v = static_cast<PtrVector *>(mem_alloc(sizeof(PtrVector)));
    *v = {nullptr, 0, 0, mem_free};
    vec_set_capacity(v, capacity);
    return v;
}

PtrVector *vec_create_default(void) { return vec_create(VEC_DEFAULT_CAPACITY); }

void vec_reserve(PtrVector *v, u16 n) {
    if (v == nullptr) {
        fatal(0, 0, __builtin_return_address(0));
    }
    if (v->capacity < n) {
        vec_set_capacity(v, n);
    }
}

int vec_append(PtrVector *v, void *item) {
    if (!vec_valid(v, VEC_EVLOG_APPEND, __builtin_return_address(0))) {
        return 0;
    }
    if (v->count == v->capacity) {
        if (v->capacity == UINT16_MAX) {
            evlog_record(VEC_EVLOG_APPEND_FULL, __builtin_return_address(0), v->count, 0);
            return 0;
        }
        const u32 grown = u32{v->capacity} + VEC_GROWTH;
        vec_set_capacity(v, static_cast<u16>(grown < UINT16_MAX ? grown : UINT16_MAX));
    }
    v->items[v->count++] = item;
    return 1;
}

void *vec_get(const PtrVector *v, u32 i) {
    if (!vec_valid(v, VEC_EVLOG_GET, __builtin_return_address(0)) || i >= v->count) {
        return nullptr;
    }
    return v->items[i];
}

void *vec_first(const PtrVector *v) {
    if (!vec_valid(v, VEC_EVLOG_FIRST, __builtin_return_address(0)) || v->count == 0) {
        return nullptr;
    }
    return v->items[0];
}

void *vec_last(const PtrVector *v) {
    if (!vec_valid(v, VEC_EVLOG_LAST, __builtin_return_address(0)) || v->count == 0) {
        return nullptr;
    }
    return v->items[v->count - 1];
}

u16 vec_count(const PtrVector *v) {
    if (!vec_valid(v, VEC_EVLOG_COUNT, __builtin_return_address(0))) {
        return 0;
    }
    return v->count;
}

static void vec_remove_at(PtrVector *v, u32 i) {
    std::memmove(v->items + i, v->items + i + 1, (v->count - i - 1) * sizeof(void *));
    --v->count;
}

void *vec_remove(PtrVector *v, void *item) {
    if (!vec_valid(v, VEC_EVLOG_REMOVE, __builtin_return_address(0))) {
        return nullptr;
    }
    for (u32 i = 0; i < v->count; ++i) {
        if (v->items[i] == item) {
            vec_remove_at(v, i);
            return item;
        }
    }
    return nullptr;
}

void *vec_pop_front(PtrVector *v) {
    if (!vec_valid(v, VEC_EVLOG_POP_FRONT, __builtin_return_address(0)) || v->count == 0) {
        return nullptr;
    }
    void *item = v->items[0];
    vec_remove_at(v, 0);
    return item;
}

void *vec_find(const PtrVector *v, VecPredicate pred, void *ctx) {
    if (!vec_valid(v, VEC_EVLOG_FIND, __builtin_return_address(0))) {
        return nullptr;
    }
    for (u32 i = 0; i < v->count; ++i) {
        if (pred(v->items[i], ctx) != 0) {
            return v->items[i];
        }
    }
    return nullptr;
}

u16 vec_remove_if(PtrVector *v, VecPredicate pred, void *ctx, int destroy) {
    if (!vec_valid(v, VEC_EVLOG_REMOVE_IF, __builtin_return_address(0))) {
        return 0;
    }
    u32 kept = 0;
    const u32 count = v->count;
    for (u32 i = 0; i < count; ++i) {
        void *item = v->items[i];
        if (pred(item, ctx) == 0) {
            v->items[kept++] = item;
        } else if (destroy && v->destructor != nullptr) {
            v->destructor(item);
        }
    }
    v->count = static_cast<u16>(kept);
    return static_cast<u16>(count - kept);
}

void vec_foreach(const PtrVector *v, VecVisitor fn, void *ctx) {
    if (!vec_valid(v, VEC_EVLOG_FOREACH, __builtin_return_address(0))) {
        return;
    }
    for (u32 i = 0; i < v->count; ++i) {
        fn(v->items[i], ctx);
    }
}

void vec_clear(PtrVector *v, int destroy) {
    if (!vec_valid(v, VEC_EVLOG_CLEAR, __builtin_return_address(0))) {
        return;
    }
    if (destroy && v->destructor != nullptr) {
        for (u32 i = 0; i < v->count; ++i) {
            v->destructor(v->items[i]);
        }
    }
    v->count = 0;
}

void vec_sort(PtrVector *v, VecCompare compare) {
    if (!vec_valid(v, VEC_EVLOG_SORT, __builtin_return_address(0)) || v->count < 2) {
        return;
    }
    std::qsort(v->items, v->count, sizeof(void *), compare);
}

void vec_set_destructor(PtrVector *v, VecDestructor fn) {
    if (!vec_valid(v, VEC_EVLOG_SET_DESTRUCTOR, __builtin_return_address(0))) {
        return;
    }
    v->destructor = fn;
}

void vec_destroy(PtrVector *v) {
    if (!vec_valid(v, VEC_EVLOG_DESTROY, __builtin_return_address(0))) {
        return;
    }
    mem_free(v->items);
    mem_free(v);
}
