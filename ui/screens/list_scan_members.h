// ui/screens/list_scan_members.h: the member lists of one scan list (kinds 21 to 25): one row per
// channel entry the scan list's member chain names, however many member records name it. A row
// shows the entry's zone-prefixed name; its id carries the entry's roles: bit 0 priority 1, bit 1
// priority 2, bit 2 the designated member, bit 3 more than one member record names it.
//
// | kind | opens on               | filters (kind 21 only)                                      |
// | 21   | the first row          | editable, not priority 1, priority 2 only when the list     |
// |      |                        | shows it (0x11029), not the designated member              |
// | 22   | the priority-1 member  |                                                             |
// | 23   | the priority-2 member  |                                                             |
// | 24   | the designated member  |                                                             |
// | 25   | the first row          | (and no detail operation)                                   |
//
// The scan list is the open request's param. The rows are a snapshot of the member chain taken
// when the list is built; a change notice (0x1CAD) builds them again and keeps the row index
// where it still lies in the list (past the end: the first row with wrap, else the last).
//
// The member chain is programmed data: a member record or channel entry that does not read is
// left out of the rows (SCAN_MEMBER_EVLOG_MEMBER) and the walk goes on with the others; a next
// link that does not read ends the walk there (recorded). Nothing here stops the radio.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/screens/list_view.h"

// Scan-list fields (record 16) and member fields (record 18) of database 1.
constexpr u32 SCAN_LIST_PRIO1_MODE = 0x11007;  // 1 or 3: a priority-1 member exists
constexpr u32 SCAN_LIST_PRIO2_MODE = 0x11008;  // 1 or 3: a priority-2 member exists
constexpr u32 SCAN_LIST_DESIG_MODE = 0x1100A;  // 0, 4 or 5: a designated member exists
constexpr u32 SCAN_LIST_PRIO1_ENTRY = 0x11016;
constexpr u32 SCAN_LIST_PRIO2_ENTRY = 0x11017;
constexpr u32 SCAN_LIST_DESIG_ENTRY = 0x11018;
constexpr u32 SCAN_LIST_FIRST_MEMBER = 0x11019;
constexpr u32 SCAN_LIST_SHOW_PRIO2 = 0x11029;  // kind 21 shows the priority-2 member
constexpr u32 SCAN_MEMBER_TARGET = 0x11201;    // a channel entry (member type 0)
constexpr u32 SCAN_MEMBER_NEXT = 0x11202;      // the chain is circular
constexpr u32 SCAN_MEMBER_EDITABLE = 0x11204;
constexpr u32 SCAN_MEMBER_TYPE = 0x11205;  // 0: a channel entry; other types are skipped
constexpr u32 SCAN_ENTRY_ZONE = 0x10700;
constexpr u32 SCAN_ENTRY_NODE = 0x10703;
constexpr u32 SCAN_ENTRY_NUMBER = 0x10704;
constexpr u16 SCAN_LIST_INDEX_MAX = 299;       // above it: recorded, built anyway
constexpr MessageId SCAN_MSG_CHOICE = 0x1CB0;  // 20 bytes to PERS, forwarded to the requester
constexpr u32 SCAN_CHOICE_BYTES = 20;
constexpr u32 SCAN_CHOICE_ENTRY = 16;  // u16
constexpr u32 SCAN_CHOICE_LIST = 18;   // u16
constexpr MessageId SCAN_MSG_LIST_CHANGED = 0x1CAD;

enum : s32 {
    SCAN_MEMBER_EVLOG_LIST = 1245,    // a scan list above 299 (list, 0)
    SCAN_MEMBER_EVLOG_NONE = 1246,    // a scan list without members (list, 0)
    SCAN_MEMBER_EVLOG_FIRST = 1247,   // the first member does not read (list, 0)
    SCAN_MEMBER_EVLOG_MEMBER = 1248,  // a member left out: it does not read (list, member)
    SCAN_MEMBER_EVLOG_LINK = 1249,    // a next link that does not read ends the walk (list, member)
    SCAN_MEMBER_EVLOG_FIELD = 1250,   // a scan-list field that does not read: absent (field, list)
    SCAN_MEMBER_EVLOG_CURSOR = 1251,  // a row index above the last row (index, last)
    SCAN_MEMBER_EVLOG_NUMBER = 1252,  // an entry number that does not read: 0 (entry, 0)
    SCAN_MEMBER_EVLOG_POSITION = 1253,  // a position above 0xFFFF given: its low half (value, 0)
};

// One channel entry of a scan list.
struct ScanMemberRow {
    u16 target;        // the channel entry
    u16 first_member;  // the first member record that names it
    u8 count;          // member records that name it (at most 255 counted)
};
static_assert(sizeof(ScanMemberRow) == 6);

// The start roles of the kinds.
enum : u32 {
    SCAN_ROLE_FIRST = 0,       // kind 25
    SCAN_ROLE_FILTERED = 1,    // kind 21
    SCAN_ROLE_PRIO1 = 2,       // kind 22
    SCAN_ROLE_PRIO2 = 3,       // kind 23
    SCAN_ROLE_DESIGNATED = 4,  // kind 24
};

struct ScanMemberList {
    u16 cursor;  // row index; 0xFFFF when the list is empty
    u16 first;   // 0
    u16 last;    // row count - 1
    u8 has_entry_a;
    u8 has_entry_b;
    u32 entry_a_id;
    u32 entry_b_id;
    u16 list;
    u32 role;
    ScanMemberRow *rows;  // heap; null when empty
    u16 count;
    u8 wrap;
};

// The distinct channel entries of list's member chain, in chain order (heap, freed with
// mem_free; null with *count 0 when there are none).
ScanMemberRow *scan_members_collect(u16 list, u16 *count);

ScanMemberList *scan_members_create(u8 wrap, u16 list, u32 role);
bool scan_members_on_message(const TaskMessage *message, void **provider);
bool scan_members_item_text(void *provider, char *text, u32 size, u8 *length, u8 *item_type,
                            u8 *is_first, u8 *is_last, u32 *entry_id);
void scan_members_extra(void *provider, u32 *value);
extern const ListProvider SCAN_MEMBERS_OPS;

// The entry's roles in list (a mode or entry that does not read: no role, recorded).
bool scan_member_is_prio1(u16 list, u16 entry);
bool scan_member_is_prio2(u16 list, u16 entry);
bool scan_member_is_designated(u16 list, u16 entry);

// Kind 21's filters, on the row under the cursor.
bool scan_member_filter_editable(void *provider);
bool scan_member_filter_not_prio1(void *provider);
bool scan_member_filter_prio2(void *provider);
bool scan_member_filter_not_designated(void *provider);
void scan_members_add_filters(const ListHandle &handle, u32 kind, void *provider);

// Sends 0x1CB0 (entry, list) from (own node, src_sub) to (node, sub) through the PERS task.
void scan_send_choice(u16 entry, u16 list, u8 node, u8 sub, u8 src_sub);
// Detail of kinds 21 to 24: the row under the cursor as 0x1CB0; nothing for an empty list.
void scan_members_send_choice(void *provider, u8 node, u8 sub);
