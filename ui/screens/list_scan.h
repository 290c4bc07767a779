// ui/screens/list_scan.h: the lists of the programmed scan lists (database 1 record 16), one row
// per scan list in index order, each named by its node's text behind its zone's letter prefix.
//
// - Kind 19: every scan list but those of type 1; opens on the browsed scan list while browsing,
//   else on the first. Detail: the radio services' scan-list detail to the requester.
// - Kind 27: as kind 19, and only lists with a type or a browse kind, and a type-0 list of
//   browse kind 2 only when it belongs to the selected zone; opens on the preset scan list, else
//   on the list named in the open request (its param). Detail: 0x2821 to the PERS task.
// - Kind 28: the filters of kind 19 and the zone filter of kind 27, and type-0 lists of browse
//   kind 3 only while the browsed channel entry is on a network of type 3. Detail as kind 19.
//
// The zone prefix (list_format_zone_name) is shared by the member and candidate lists: none when
// the radio has at most one zone, "?" for zone 0, 'A'..'Z' for zones 1 to 26, and above that
// (zone - 27) in base 26 with 'A' = 0, most significant letter first, at most two letters (27 is
// "AA", 702 "ZZ"; a higher zone keeps its two leading letters).
//
// What the programmed configuration holds never stops the radio: with database 1 closed the list
// is empty, a scan list whose fields do not read is shown without a name (and recorded), a
// position above 0xFFFF keeps its low half (recorded).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/screens/list_view.h"

// Scan-list fields (database 1 record 16; instance = scan-list index).
constexpr u32 SCAN_LIST_COUNT = 0x110FF;  // the record's instance count
constexpr u32 SCAN_LIST_TYPE = 0x11002;   // 1: hidden by every scan-list kind
constexpr u32 SCAN_LIST_BROWSE_KIND = 0x11006;
constexpr u32 SCAN_LIST_NODE = 0x1101F;  // the list's node (a list item)
constexpr u32 SCAN_LIST_NUMBER = 0x11020;
constexpr u32 SCAN_LIST_ZONE = 0x11021;
constexpr u32 SCAN_ZONE_COUNT = 0x108FF;             // the number of zones (record 8's count)
constexpr MessageId SCAN_LISTS_MSG_CHOICE = 0x2821;  // 12 bytes to PERS (host-order words)
constexpr u32 SCAN_ZONE_PREFIX_MAX = 2;              // letters of a zone prefix

enum : s32 {
    SCAN_EVLOG_DB_CLOSED = 1240,    // a scan-list read with database 1 closed: empty (kind, 0)
    SCAN_EVLOG_CURSOR = 1241,       // a position above 0xFFFF given: its low half (value, 0)
    SCAN_EVLOG_EMPTY_EXTRA = 1242,  // the extra value of an empty list: 0 (0, 0)
    SCAN_EVLOG_FIELD = 1243,        // a scan-list field that does not read (field, list)
};

// The radio services the scan lists reach; set by the wiring. Unset operations send nothing and
// answer 0.
struct ScanListServiceOps {
    // Sends the scan list's detail message to the requesting client.
    void (*send_detail)(u16 list, u8 node, u8 sub, u8 flag);
    // 1 when the services hold the scan list in state 3.
    u8 (*state_is_3)(u16 list);
    // The services' option flag for the scan lists.
    u8 (*option)(void);
};
void scan_lists_set_service_ops(const ScanListServiceOps *ops);
const ScanListServiceOps *scan_lists_service_ops(void);

// One u16 element of a database-1 field; false when the database is closed or the instance or
// field does not hold exactly one value (nothing is recorded).
bool scan_cfg_read(u32 field, u16 instance, u16 *out);
// A list node's text (at most size - 1 characters, terminated) and item type; an empty text and
// type 0 when it does not read.
void scan_node_text(u16 node, char *text, u32 size, u8 *item_type);

// Writes name behind zone's prefix ("B: North"), bounded by size (terminated when size > 0).
void list_format_zone_name(const char *name, u16 zone, char *out, u32 size);
// The prefix alone (terminated, at most SCAN_ZONE_PREFIX_MAX letters): "" never, "?" for zone 0.
void scan_zone_prefix(u16 zone, char *out, u32 size);

// The provider, a ListCursor of plain scan-list indices (cursor 0xFFFF: empty).
ListCursor *scan_lists_create(u16 start);
// The starting points the list-view service gives kinds 19 and 28, and kind 27 (param: the open
// request's list).
u16 scan_lists_start_browsed(void);
u16 scan_lists_start_preset(u32 param);
bool scan_lists_item_text(void *provider, char *text, u32 size, u8 *length, u8 *item_type,
                          u8 *is_first, u8 *is_last, u32 *entry_id);
void scan_lists_extra(void *provider, u32 *value);
extern const ListProvider SCAN_LISTS_OPS;

// Filters (the list index is the provider's cursor).
bool scan_list_filter_not_type_1(void *provider);
bool scan_list_filter_typed(void *provider);
bool scan_list_filter_zone(void *provider);
bool scan_list_filter_not_kind_3(void *provider);
// Kind 28 hides type-0 lists of browse kind 3 unless the browsed channel entry is on a network
// of type 3.
bool scan_lists_kind_3_hidden(void);
// Pushes the filters of kind (19, 27 or 28) on the view, in their order.
void scan_lists_add_filters(const ListHandle &handle, u32 kind, void *provider);

// Detail operations: kinds 19 and 28 (flag: the request's value is nonzero), kind 27.
void scan_lists_send_detail(void *provider, u8 node, u8 sub, u8 flag);
void scan_lists_send_choice(void *provider, u8 node, u8 sub);
