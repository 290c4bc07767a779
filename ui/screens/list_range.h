// ui/screens/list_range.h: the cursor moves of a list whose rows are the numbers first..last and
// whose cursor holds one of them (0xFFFF: the list is empty). T has u16 cursor, first and last;
// a position that does not fit the cursor keeps its low half and records PositionEvent.
//
// Calls: the PERS task (the list views).
#pragma once
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/types.h"

template <typename T, s32 PositionEvent>
struct ListRange {
    static constexpr u16 kEmpty = 0xFFFF;
    static T *of(void *o) { return static_cast<T *>(o); }
    static bool is_empty(void *o) { return of(o)->cursor == kEmpty; }
    static u32 get_cursor(void *o) { return of(o)->cursor; }
    static void set_cursor(void *o, u32 position) {
        if (position > 0xFFFF) {
            evlog_record_input(PositionEvent, SYS_HERE(), position, 0);
        }
        of(o)->cursor = static_cast<u16>(position);
    }
    static void first(void *o) {
        if (!is_empty(o)) {
            of(o)->cursor = of(o)->first;
        }
    }
    static void last(void *o) {
        if (!is_empty(o)) {
            of(o)->cursor = of(o)->last;
        }
    }
    static bool prev(void *o) {
        T *l = of(o);
        if (l->cursor == kEmpty || l->cursor <= l->first) {
            return false;
        }
        --l->cursor;
        return true;
    }
    static bool next(void *o) {
        T *l = of(o);
        if (l->cursor == kEmpty || l->cursor >= l->last) {
            return false;
        }
        ++l->cursor;
        return true;
    }
};
