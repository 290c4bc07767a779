// ui/screens/keyset_list.h: list kind 38, the keysets of the key store (at most four), each shown
// as its keyset id in two upper-case hex digits and opened on the active keyset. Selecting one
// activates it in the key store, saves the store, and sends 0x281A and UI message 0x1CBD (result
// 6) to the PERS task. The list is a snapshot taken at opening.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "ui/screens/list_view.h"

constexpr MessageId KEYSET_MSG_CHANGED = 0x281A;  // 12 bytes, to PERS
constexpr MessageId KEYSET_MSG_RESULT = 0x1CBD;   // 52 bytes, to PERS (forwarded to the UI)
constexpr u32 KEYSET_RESULT_ACTIVATED = 6;

struct KeysetListObject {
    u16 cursor;
    u16 first;
    u16 last;
    u16 active;
    u8 ids[4];
    u8 count;
    u8 active_index;
};

// The provider (heap object) and its operations.
KeysetListObject *keyset_list_create(void);
extern const ListProvider KEYSET_LIST_OPS;
bool keyset_list_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                           u8 *is_first, u8 *is_last, u32 *entry_id);
bool keyset_list_is_current(void *object);
// The select operation: 1 when a keyset was activated.
u8 keyset_list_select(void *object);
