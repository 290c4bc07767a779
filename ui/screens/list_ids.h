// ui/screens/list_ids.h: the call-target lists of the programmed configuration, and the row
// operations of the source-driven list.
//
// - Kind 30, the talkgroups of the selected talkgroup list (talkgroup_list.h holds the getters of
//   the selected record and list): opens on the selected talkgroup; picking a talkgroup row posts
//   0x2801 to the PERS task.
// - Kind 31, the units of the network of a channel entry (the network's unit folder), with up to
//   two leading entries (id 2 "all" when asked for and allowed, id 1 when the open's value is 6).
//   The radio's own address is hidden. Picking a row posts 0x2802 with the unit's address (all
//   zero on a leading entry) and remembers the position for the next open on the same network;
//   the detail answer is 0x1D56 with the unit id.
// - Kind 32: the row text is the base text with entry id 7.
//
// A unit record whose fields do not read is badly programmed: it is recorded
// (LIST_IDS_EVLOG_UNIT_FIELD) and read as zero, never stopping the system.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/screens/list_view.h"

constexpr u32 TALKGROUP_LIST_NODE = 0x1C901;   // a talkgroup list's node (its target: the first)
constexpr u32 TALKGROUP_NAME_NODE = 0x1CA04;   // a talkgroup record's name node
constexpr u32 NETWORK_UNIT_FOLDER = 0x11551;   // a network has a unit folder; its position key
constexpr u32 NETWORK_UNIT_DIRECTORY = 0x11552;
constexpr u32 UNIT_DIRECTORY_NODE = 0x1CB01;
constexpr u32 UNIT_WACN = 0x1CC00;              // u32, 0: the current network's
constexpr u32 UNIT_SYSTEM_ID = 0x1CC01;         // u16, 0: the current network's
constexpr u32 UNIT_ID = 0x1CC02;                // u32
constexpr u32 UNIT_LIST_ALL_OPTION = 0x1260D;   // 1: the "all" leading entry is allowed
constexpr u8 TALKGROUP_ITEM_TYPE = 31;
constexpr u8 UNIT_ITEM_TYPE = 33;
constexpr u8 SOURCE_LIST_ENTRY_ID = 7;
constexpr MessageId TALKGROUP_MSG_SELECT = 0x2801;  // 16 bytes to PERS
constexpr MessageId UNIT_MSG_SELECT = 0x2802;       // 36 bytes to PERS
constexpr MessageId UNIT_MSG_DETAIL = 0x1D56;       // 20 bytes to the client through PERS

enum : s32 {
    LIST_IDS_EVLOG_KIND = 6960,        // a unit select or detail on a view of another kind (kind)
    LIST_IDS_EVLOG_MOVE = 6961,        // a unit select or detail whose move fell short (slot, made)
    LIST_IDS_EVLOG_ITEM_TYPE = 6962,   // a unit detail on an item of another type (type)
    LIST_IDS_EVLOG_UNIT_FIELD = 6963,  // a unit record's field does not read (field, record)
};

// The radio's own address, as the unit list compares it.
struct ListUnitAddress {
    u32 unit_id;
    u16 system_id;
    u32 wacn;
};
// The channel context's own address; set by the wiring (unset: all zero).
void unit_list_set_own_address_query(ListUnitAddress (*own_address)(void));

// Kind 30.
ListCursor *talkgroup_list_create(u16 key);
void talkgroup_list_select(u8 slot, u8 node, u8 sub);
extern const ListProvider TALKGROUP_LIST_OPS;

// Kind 31.
struct UnitList;
// Builds the list for the entry key and attaches it to slot.
void unit_list_create(u8 slot, u16 key, u8 node, u8 sub, u8 wrap, u32 value, u8 flag);
void unit_list_add_filter(const ListHandle &handle, void *provider);
void unit_list_select(const TaskMessage *request);  // 0x1C56
void unit_list_detail(const TaskMessage *request);  // 0x1C57
// A unit record's address; zero system id and WACN read as the own address's.
ListUnitAddress unit_address_read(u16 unit);
extern const ListProvider UNIT_LIST_OPS;

// Kind 32's row text.
bool source_list_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                           u8 *is_first, u8 *is_last, u32 *entry_id);

// Tests: the remembered unit position forgotten.
void list_ids_reset(void);
