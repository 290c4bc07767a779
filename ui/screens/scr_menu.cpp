// ui/screens/scr_menu.cpp
#include "ui/screens/scr_menu.h"

namespace {
u8 next_of(u8 field, u8 count) {
    return count == 0 || field + 1u >= count ? 0 : static_cast<u8>(field + 1);
}
u8 prev_of(u8 field, u8 count) {
    return field == 0 ? static_cast<u8>(count > 0 ? count - 1 : 0) : static_cast<u8>(field - 1);
}
}  // namespace

void menu_prev_current(ScrChoiceRecord *r) { r->cursor = prev_of(r->cursor, r->count); }
void menu_next_current(ScrChoiceRecord *r) { r->cursor = next_of(r->cursor, r->count); }
void menu_next_first(ScrChoiceRecord *r) { r->first = next_of(r->first, r->count); }
void menu_next_last(ScrChoiceRecord *r) { r->last = next_of(r->last, r->count); }

u32 menu_move_down(ScrChoiceRecord *r, u8 wrap) {
    if (r->count == 0 || (r->cursor + 1u >= r->count && wrap == 0)) {
        return 0;
    }
    if (r->cursor == r->last) {
        menu_next_first(r);
        menu_next_last(r);
    }
    menu_next_current(r);
    return 1;
}

u32 menu_move_up(ScrChoiceRecord *r, u8 wrap) {
    if (r->count == 0) {
        return 0;
    }
    if (r->cursor != 0) {
        if (r->cursor != r->first) {
            --r->cursor;
        } else {
            r->first = static_cast<u8>(r->cursor - 1);
            r->last = prev_of(r->last, r->count);
            --r->cursor;
        }
        return 1;
    }
    if (wrap == 0) {
        return 0;
    }
    if (r->first != 0) {
        r->cursor = static_cast<u8>(r->count - 1);
    } else {
        r->first = static_cast<u8>(r->count - 1);
        r->last = prev_of(r->last, r->count);
        r->cursor = static_cast<u8>(r->count - 1);
    }
    return 1;
}

void menu_softkey_marks(const ScrChoiceRecord *r, u8 *left, u8 *right) {
    if (r->count == 1) {
        *left = 0;
        *right = 0;
    } else if (r->wrap != 0) {
        *left = 1;
        *right = 1;
    } else {
        *left = r->cursor != 0 ? 1 : 0;
        *right = r->cursor + 1u < r->count ? 1 : 0;
    }
}
