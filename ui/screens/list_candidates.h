// ui/screens/list_candidates.h: list kind 20, the channel entries that may be added to a scan list
// (the open request's param): the entries of the scan list's zone that are not members yet and
// whose network fits the networks of the present members:
// - without members on type-3 networks: entries on type-3 networks only when the scan list admits
//   them (its flag 49) and the radio services hold the list mixed (state 3 and their option);
// - with members on type-3 networks: a type-3 entry only when the list admits them and its
//   network's full unit identity is that of the first type-3 member's network; an entry on
//   another network only while the list has at most four members on other networks.
// The detail operation hands the entry at the cursor and the scan list to the radio services as
// 0x1CB0 (from this node, sub-address 0). A change notice (0x1CAD) builds the list again and
// keeps the cursor's entry where it still lies in the zone.
//
// The configuration is programmed data: with database 1 closed the list is empty (recorded), and
// an entry or network that does not read is on no network of type 3.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/screens/list_scan_members.h"
#include "ui/screens/list_view.h"

constexpr u32 SCAN_NETWORK_TYPE = 0x1C800;  // a network's type (8 bits)
constexpr u32 SCAN_NETWORK_COUNT = 0x1C8FF;
constexpr u16 SCAN_CANDIDATE_LIST_MAX = 300;  // above it: recorded, built anyway
constexpr u16 SCAN_CANDIDATE_OTHER_MAX = 4;   // other-network members that still admit more
constexpr u32 SCAN_CANDIDATE_NAME_MAX = 39;

enum : s32 {
    SCAN_CANDIDATE_EVLOG_LIST = 171,        // a scan list above 300 (list, 0)
    SCAN_CANDIDATE_EVLOG_EMPTY_ZONE = 208,  // the zone's range is found but empty (zone, 0)
    SCAN_CANDIDATE_EVLOG_NUMBER = 796,      // an entry number that does not read: 0 (entry, 0)
    SCAN_CANDIDATE_EVLOG_CLOSED = 1255,     // built with database 1 closed: empty (list, 0)
    SCAN_CANDIDATE_EVLOG_POSITION = 1256,  // a position above 0xFFFF given: its low half (value, 0)
};

struct ScanCandidateList {
    u16 cursor;  // a channel entry; 0xFFFF when the list is empty
    u16 first;   // the zone's first entry
    u16 last;    // the zone's last entry
    u8 has_entry_a;
    u8 has_entry_b;
    u32 entry_a_id;
    u32 entry_b_id;
    u8 wrap;
    u16 list;
    ScanMemberRow *rows;  // heap
    u16 row_count;
    u8 *network_types;  // heap, one byte a network
    u16 network_count;
    u16 type3_members;
    u16 other_members;
    u64 type3_identity;  // of the first type-3 member's network; 0 when none
    u8 mixed;
};

ScanCandidateList *scan_candidates_create(u8 wrap, u16 list);
bool scan_candidates_on_message(const TaskMessage *message, void **provider);
bool scan_candidates_item_text(void *provider, char *text, u32 size, u8 *length, u8 *item_type,
                               u8 *is_first, u8 *is_last, u32 *entry_id);
void scan_candidates_extra(void *provider, u32 *value);
extern const ListProvider SCAN_CANDIDATES_OPS;

bool scan_candidates_filter_network(void *provider);
bool scan_candidates_filter_not_member(void *provider);
void scan_candidates_add_filters(const ListHandle &handle, void *provider);

// The detail operation: 0x1CB0 with the entry at the cursor (the cursor does not move).
void scan_candidates_send_choice(void *provider, u8 node, u8 sub);
