// ui/screens/counted_list.h: the counted list, a provider whose rows are the numbers 1 to n with
// each row's text from a callback (list kinds 56, the time-of-day entries, and 62, always empty),
// and the keypad letter table of the quick search.
//
// Calls: the PERS task only (the table is constant).
#pragma once
#include "platform/types.h"
#include "ui/screens/list_view.h"

// Writes the row's text (row index from 0) into text, at most size - 1 characters, terminated.
using CountedListText = void (*)(u16 row, u32 size, char *text);

struct CountedList {
    u16 cursor;  // 1..last; 0 for an empty list
    u16 first;   // 1; 0 for an empty list
    u16 last;    // row count; 0 for an empty list
    CountedListText text;
};

CountedList *counted_list_alloc(void);  // zeroed
void counted_list_init(CountedList *list, u16 count, CountedListText text, u16 start);
bool counted_list_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                            u8 *is_first, u8 *is_last, u32 *entry_id);
u16 counted_list_index(const CountedList *list);   // cursor - 1; 0 for a cursor of 0
extern const ListProvider COUNTED_LIST_EMPTY_OPS;  // kind 62
extern const ListProvider COUNTED_LIST_TOD_OPS;    // kind 56
CountedList *empty_list_create(void);              // kind 62
CountedList *tod_list_create(void);  // kind 56: the time-of-day entries (database 1 record 93)
void tod_list_row_text(u16 row, u32 size, char *text);
u8 tod_list_select(void *object);
// The time-of-day service's stored selection (an entry index, -1 none), read when the list opens
// and written by its select. Set by the wiring at start; without it the list opens on row 1 and
// a select stores nothing.
struct TodSelectionOps {
    s16 (*get)(void);
    void (*set)(s16 index);
};
void tod_list_set_selection_ops(const TodSelectionOps &ops);

// The keypad digit ('0' to '9') of the key that carries character (a code of the language code
// page in force).
char keypad_digit_of(u8 character);
