// BaseLibrary/ptrvector.h: PtrVector, a growable array of pointers on the checked heap.
//
// The vector holds items in insertion order; it owns them only where an operation says it
// destroys them, and then passes each to its destructor (mem_free unless set otherwise).
// A null vector is a caller's mistake: it is recorded with evlog_record and the operation does
// nothing and returns null or 0. Counts are 16-bit: an append to a vector of 65,535 items is
// refused (0).
// Calls: any task; a vector is not guarded, its owner keeps it to one task or guards it.
#pragma once
#include "platform/types.h"

using VecDestructor = void (*)(void *item);
using VecPredicate = int (*)(void *item, void *ctx);   // nonzero: the item matches
using VecVisitor = void (*)(void *item, void *ctx);
using VecCompare = int (*)(const void *a, const void *b);  // pointers to two item slots

struct PtrVector {
    void **items;
    u16 count;
    u16 capacity;
    VecDestructor destructor;
};

constexpr u16 VEC_DEFAULT_CAPACITY = 10;
constexpr u16 VEC_GROWTH = 10;  // slots added when an append finds the vector full

// Event lines: a null vector, by operation (0, 0), and an append to a full vector (count, 0).
enum : s32 {
    VEC_EVLOG_APPEND_FULL = 67,
    VEC_EVLOG_GET = 78,
    VEC_EVLOG_SET_DESTRUCTOR = 81,
    VEC_EVLOG_FIRST = 85,
    VEC_EVLOG_DESTROY = 88,
    VEC_EVLOG_LAST = 92,
    VEC_EVLOG_APPEND = 96,
    VEC_EVLOG_REMOVE = 118,
    VEC_EVLOG_POP_FRONT = 124,
    VEC_EVLOG_SORT = 184,
    VEC_EVLOG_COUNT = 195,
    VEC_EVLOG_CLEAR = 236,
    VEC_EVLOG_REMOVE_IF = 267,
    VEC_EVLOG_FIND = 315,
    VEC_EVLOG_FOREACH = 380,
};

PtrVector *vec_create(u16 capacity);  // empty; never null (the heap's exhaustion is fatal)
PtrVector *vec_create_default(void);  // capacity VEC_DEFAULT_CAPACITY
void vec_reserve(PtrVector *v, u16 n);  // room for n items; a null vector is fatal
int vec_append(PtrVector *v, void *item);  // 1 stored, 0 refused
void *vec_get(const PtrVector *v, u32 i);  // null when i >= count
void *vec_first(const PtrVector *v);
void *vec_last(const PtrVector *v);
u16 vec_count(const PtrVector *v);
void *vec_remove(PtrVector *v, void *item);  // the first slot equal to item; null when absent
void *vec_pop_front(PtrVector *v);
void *vec_find(const PtrVector *v, VecPredicate pred, void *ctx);
// Removes every item pred matches, keeping the order of the rest; destroys them when destroy is
// set. Returns how many were removed.
u16 vec_remove_if(PtrVector *v, VecPredicate pred, void *ctx, int destroy);
void vec_foreach(const PtrVector *v, VecVisitor fn, void *ctx);  // in order
void vec_clear(PtrVector *v, int destroy);
void vec_sort(PtrVector *v, VecCompare compare);  // qsort over the item slots
void vec_set_destructor(PtrVector *v, VecDestructor fn);
void vec_destroy(PtrVector *v);  // frees the array and the vector, not the items
