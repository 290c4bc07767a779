// ui/screens/zone_lists.h: the lists of zones and zone items, and the source-driven list.
//
// - Kind 0, the zone list: one entry per zone (the zone folders are list nodes 1..N of list head
//   1, so a position is a zone number), positioned on the zone the lists show as current;
//   selecting an entry makes its zone current and reselects the zone's default item (the node's
//   target, a channel entry of item type 2 or a scan list of type 9).
// - Kinds 1, 2 and 18, a zone's items: the items of the folder of the current zone, positioned
//   by the browse context; kind 2 shows each item's number, kind 18 only the channel entries whose
//   channel allows pairing. They are rebuilt on 0x284B.
// - Kind 26, the zone picker of a scan-list edit: the picked zone is cached for the edit.
// - Kind 32, the source-driven list: its head and start come from two list sources a radio
//   feature registers at its start.
// - zone_step: the radio services step the current zone up or down.
//
// A zone whose default item is of another type than 2 or 9 is badly programmed: it is treated as
// absent (ZONE_EVLOG_ITEM_TYPE) and never stops the system.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "ui/screens/list_view.h"

constexpr u32 ZONE_LIST_HEAD = 0x14F00;       // instance 1: the first zone folder
constexpr u32 ZONE_WRAP_OPTION = 0x12600;     // instance 0, first byte: stepping wraps
constexpr u32 ZONE_ENTRY_NODE = 0x10703;      // a channel entry's node in its zone folder
constexpr u32 ZONE_ENTRY_NUMBER = 0x10704;    // a channel entry's number
constexpr u32 ZONE_ENTRY_CHANNEL = 0x10701;   // a channel entry's channel
constexpr u32 ZONE_CHANNEL_PAIRING = 0x1052A; // a channel allows pairing (kind 18)
constexpr u32 ZONE_SCAN_FIRST = 0x11019;      // a scan list's first member
constexpr u32 ZONE_SCAN_NODE = 0x1101F;       // a scan list's node in its zone folder
constexpr u32 ZONE_SCAN_NUMBER = 0x11020;     // a scan list's number
constexpr u32 ZONE_SCAN_ZONE = 0x11021;       // a scan list's zone
constexpr u32 ZONE_MEMBER_ENTRY = 0x11201;    // a scan-list member's channel entry
constexpr u32 ZONE_BROWSE_MEMBER_OPTION = 0x11103;  // instance 0: browse mode 1 selects members
constexpr u32 SOURCE_START_ITEM = 0x1CF01;    // source A's entry: the item naming the start
constexpr u32 SOURCE_VALUE = 0x1CF02;         // source A's entry: the open result's value
constexpr u32 SOURCE_FIRST_ITEM = 0x1D002;    // source B's entry: the list's first item
constexpr MessageId SOURCE_LIST_MSG_SELECT = 0x2806;  // 16 bytes to PERS
constexpr u8 SOURCE_LIST_SELECTABLE_TYPE = 37;

constexpr u8 ZONE_ITEM_CHANNEL = 2;
constexpr u8 ZONE_ITEM_SCAN_LIST = 9;

enum : s32 {
    ZONE_EVLOG_ITEM_TYPE = 275,     // a zone's item of another type is taken as absent (zone, type)
    ZONE_EVLOG_NUMBER = 276,        // an item number unreadable (item, type)
    ZONE_EVLOG_MEMBER = 277,        // a scan list's first member unreadable (list, 0)
    ZONE_EVLOG_PICKER_LIST = 278,   // the zone picker opened for a list above 299 (list, 0)
    ZONE_EVLOG_SCAN_ZONE = 279,     // a scan list's zone unreadable: no zone (list, 0)
};

// The radio features' selection services the lists use; set by the wiring (an unset operation
// sends nothing, finds nothing remembered).
struct ZoneSelectionOps {
    // The channel-entry request 0x2800 (entry, requester, from-list flag, scan list, byte).
    void (*post_user_request)(u32 entry, u8 node, u8 sub, u8 from_list, u16 list, u32 flag);
    // The entry notice 0x1CA9 (also the scan-list selection).
    void (*post_entry_notice)(u16 entry, u8 node, u8 sub);
    // Nonzero when the zone has a remembered selection for this client (it is selected).
    u32 (*key_select_remembered)(u8 node, u8 sub, u16 zone);
    // 1 with the remembered entry of slot and its list-member bit.
    u32 (*recent_get)(u32 slot, u16 *entry, u8 *is_member);
};
void zone_lists_set_ops(const ZoneSelectionOps *ops);

// Kind 0.
u16 zone_list_first_zone(void);
u16 zone_list_last_zone(void);
ListCursor *zone_list_create(void);
bool zone_list_is_current(void *provider);
bool zone_list_filter_accept(void *provider);
u8 zone_list_select(void *provider, u8 node, u8 sub);
// Reselects item (a node of zone z) for the requester; false when the item is of another type
// than 2 or 9 (recorded, nothing selected).
bool zone_select_item(u16 zone, u16 item, u8 node, u8 sub);
// 0 when a zone was selected, 1 when nothing changed.
u8 zone_step(u8 node, u8 sub, u8 up);
extern const ListProvider ZONE_LIST_OPS;
extern const ListFilterOps ZONE_LIST_FILTER;

// Kinds 1, 2, 18.
ListCursor *zone_items_create(void);
bool zone_items_on_message(const TaskMessage *message, void **object);
bool zone_items_is_current(void *provider);
u8 zone_items_select(void *provider, u8 node, u8 sub);
u8 list_select_zone_item(u16 item, u8 type, u8 node, u8 sub);
u16 zone_item_number(u16 target, u8 type);
bool zone_items_channel_filter(void *provider);  // kind 18
extern const ListProvider ZONE_ITEMS_OPS;           // kinds 1 and 18
extern const ListProvider ZONE_ITEMS_NUMBERED_OPS;  // kind 2
extern const ListFilterOps ZONE_ITEMS_CHANNEL_FILTER;

// Kind 26.
ListCursor *zone_picker_create(u16 list);
bool zone_picker_is_current(void *provider);
u8 zone_picker_select(void *provider);
// The zone of list: the picked zone while the cache is valid for it, else field 0x11021 (0xFFFF
// when it does not read: recorded).
u16 list_zone_of_scan_list(u16 list);
extern const ListProvider ZONE_PICKER_OPS;

// The browsed scan list while browsing, else 0xFFFF.
u16 list_browse_list_or_none(void);

// Kind 32.
using ListSourceFn = u16 (*)(u16 key);
void list_register_sources(ListSourceFn source_b, ListSourceFn source_a);
ListCursor *source_list_create(u16 key);
u16 source_list_value(u16 key);
void source_list_select(void *provider, u16 key, u8 node, u8 sub);
extern const ListProvider SOURCE_LIST_OPS;

// Start and tests: the zone cache and the scan override forgotten.
void zone_lists_reset(void);
