// ui/screens/key_item_list.h: list kinds 35, 36 and 37, the entries of the key folder that the
// key-management settings name (0x1DF05; the folder node's target is its first entry). Kind 35
// opens on the entry mapped to the selected talkgroup, kind 36 on the entry mapped to the
// auxiliary selection (mapping records 222: 0x1DE01 the key, 0x1DE00 the folder node), kind 37
// on the first entry. Selecting an entry of item type 39 posts 0x2808 (kinds 35 and 36, with the
// flag 1 from kind 35) or 0x2809 (kind 37) to the PERS task; any other entry posts nothing. The
// lists are snapshots taken at opening.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "ui/screens/list_view.h"

constexpr MessageId KEY_ITEMS_MSG_CHOSEN = 0x2808;        // 16 bytes, to PERS (kinds 35, 36)
constexpr MessageId KEY_ITEMS_MSG_CHOSEN_PLAIN = 0x2809;  // 16 bytes, to PERS (kind 37)
constexpr u8 KEY_ITEMS_SELECTABLE_TYPE = 39;              // the item type a selection takes

constexpr u32 KEY_FOLDER_NODE = 0x1DF05;  // instance 0: the key folder's node
constexpr u32 KEY_MAP_COUNT = 0x1DEFF;    // record 222: the mapping records
constexpr u32 KEY_MAP_KEY = 0x1DE01;      // the mapping key (the instances are sorted by it)
constexpr u32 KEY_MAP_NODE = 0x1DE00;     // the folder node the mapping points to (0: none)

// A list opened while the configuration is closed, at its mapping look-up (kind, 0): it opens
// empty.
constexpr s32 KEY_ITEMS_EVLOG_DB_CLOSED = 1232;

// The selections the lists open on, from the radio services (set by the wiring; unset reads as
// no selection, 0xFFFF).
void key_items_set_selection_queries(u16 (*selected_group)(void), u16 (*aux_selection)(void));

// The target of the key folder's node; 0 when either read does not give one value.
u16 key_folder_head(void);
// kind: '#' for kind 35, '$' for kind 36, '%' for kind 37. The provider is a ListCursor run by
// KEY_ITEMS_OPS.
ListCursor *key_items_create(char kind);
extern const ListProvider KEY_ITEMS_OPS;
// The select operations: 1 when a message was posted.
u8 key_items_select(void *provider, u8 node, u8 sub, u8 flag);
u8 key_items_select_plain(void *provider, u8 node, u8 sub);
