// ui/screens/list_curnet.h: the lists of items programmed for the current channel's network.
//
// - Kind 33: the items of the network's item folder that have a type; a row's entry id encodes
//   the type. Selecting an item of item type 35 posts 0x2807 to the PERS task.
// - Kind 44: the entries of the network's entry folder that belong to the network and are of type
//   2. Selecting one hands it to call control; call control reports the entry it uses
//   (network_entries_report, from the CP task), and the list opens on the reported entry.
//
// The network's fields and the records the lists read are programmed configuration: one that
// does not read is recorded (LIST_CURNET_EVLOG_FIELD) and taken as absent (an empty list, a row
// filtered out), never stopping the system.
//
// Calls: the PERS task, except network_entries_report (the CP task).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/screens/list_view.h"

constexpr u32 NETWORK_ITEM_FOLDER = 0x1156A;     // nonzero: the network has an item folder
constexpr u32 NETWORK_ITEM_DIRECTORY = 0x1156B;
constexpr u32 ITEM_DIRECTORY_NODE = 0x1CD01;
constexpr u32 NETWORK_ITEM_TYPE = 0x1CE05;       // 0: not shown
constexpr u32 NETWORK_ENTRY_HEAD = 0x1E622;      // the first node of the network's entry folder
constexpr u32 NETWORK_ENTRY_KEY = 0x1E625;       // the network's key for its entries
constexpr u32 ENTRY_NETWORK_KEY = 0x1E800;
constexpr u32 ENTRY_TYPE = 0x1E803;              // 2: shown
constexpr u32 ENTRY_NODE = 0x1E804;
constexpr u8 NETWORK_ITEM_SELECTABLE_TYPE = 35;
constexpr MessageId NETWORK_ITEM_MSG_SELECT = 0x2807;  // 16 bytes to PERS

enum : s32 {
    LIST_CURNET_EVLOG_KIND = 6980,   // an item select on a view of another kind (kind, slot)
    LIST_CURNET_EVLOG_MOVE = 6981,   // an item select whose move fell short (slot, made)
    LIST_CURNET_EVLOG_FIELD = 6982,  // a network field or record that does not read (field, instance)
};

// The current channel's network, and the hand-over of a chosen entry to call control; set by
// the wiring (unset: network 0, nothing handed over).
struct CurrentNetworkOps {
    u16 (*network_index)(void);
    void (*post_network_entry)(u16 entry);
};
void network_lists_set_ops(const CurrentNetworkOps *ops);

// Kind 33.
void network_items_build(u8 slot, u8 node, u8 sub, u8 wrap);
bool network_items_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                             u8 *is_first, u8 *is_last, u32 *entry_id);
bool network_items_filter(void *object);
void network_items_add_filter(const ListHandle &handle, void *provider);
void network_items_select(const TaskMessage *request);  // 0x1C56
u32 network_item_entry_id(u32 type);
extern const ListProvider NETWORK_ITEMS_OPS;

// Kind 44.
u16 network_entries_head(void);
ListCursor *network_entries_create(void);
bool network_entries_filter(void *object);
u8 network_entries_select(void *provider);
void network_entries_report(u16 entry);  // the CP task
extern const ListProvider NETWORK_ENTRIES_OPS;
extern const ListFilterOps NETWORK_ENTRIES_FILTER;

// Tests: nothing reported.
void list_curnet_reset(void);
