// ui/screens/msgstore_list.h: the message store's lists (list kinds 40, 53 and 54), one per view
// of the store's slots. The rows are described from the store at every read; a list's count
// follows the store at the kind's change notification (0x2C4B for kind 40, 0x2C4C for 53 and 54:
// byte 8 nonzero moves the cursor to the u16 at bytes 10-11).
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"
#include "ui/screens/list_view.h"

// One view of the message store: its row count and its row describer (row, text size, text,
// &length, &item type, &u32 value) -> slot, 255 for a row without slot. The store lies above
// the screens: the wiring gives its three views at start; a view not given is empty.
struct MsgstoreView {
    u16 (*count)(void);
    u8 (*row)(u16 row, u32 size, char *text, u8 *length, u8 *item_type, u32 *value);
};
constexpr u32 MSGSTORE_LIST_VIEWS = 3;
void msgstore_list_set_views(const MsgstoreView (&views)[MSGSTORE_LIST_VIEWS]);

constexpr MessageId MSGSTORE_LIST_MSG_VIEW0 = 0x2C4B;
constexpr MessageId MSGSTORE_LIST_MSG_VIEWS = 0x2C4C;
constexpr u32 MSGSTORE_LIST_MOVE_AT = 8;     // u8: nonzero moves the cursor
constexpr u32 MSGSTORE_LIST_CURSOR_AT = 10;  // u16: the new cursor row

// Each builds the provider of its kind and gives its operations in *ops.
void *msgstore_list_create(const ListProvider **ops);    // kind 40, view 0
void *msgstore_list_create_1(const ListProvider **ops);  // kind 53, view 1
void *msgstore_list_create_2(const ListProvider **ops);  // kind 54, view 2
