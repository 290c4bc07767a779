// ui/screens/list_composite.h: the composite list, several sub-lists shown one after another as
// one list (the first non-empty sub-list's entries, then the next one's ...). Each sub-list is a
// provider with its own operations; the composite delegates to the sub-list at its index.
//
// Positions: (index << 24) | (the sub-list's position & 0xFFFFFF); sub-list positions fit in 24
// bits. Sub-list codes: 3 the channel folder, 4 the system folder, 5 the network folder of the
// entry given by the key (ui/screens/list_folders.h). Empty sub-lists are left out when built.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "ui/screens/list_view.h"

struct CompositeList {
    u8 index;                    // the sub-list that holds the cursor
    u8 count;                    // kept sub-lists, 0 when all were empty
    void **subs;                 // count objects, in display order
    const ListProvider **ops;    // the operations of each
    u32 *extra;                  // one value per sub-list, 0 as built
};

CompositeList *composite_list_create(u16 key, u8 count, const u8 *codes);
bool composite_is_empty(void *object);
u32 composite_get_cursor(void *object);
void composite_set_cursor(void *object, u32 position);
void composite_first(void *object);
void composite_last(void *object);
bool composite_prev(void *object);
bool composite_next(void *object);
bool composite_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                         u8 *is_first, u8 *is_last, u32 *entry_id);
bool composite_is_current(void *object);
void composite_destroy(void *object);
void *composite_current_sub(const CompositeList *list);  // null when empty
u32 composite_current_extra(const CompositeList *list);   // 0 when empty
