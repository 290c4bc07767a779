// callctl/scan_list.h: the scan list in use: a copy of one programmed scan list, flattened into
// its members (priority entries first, then the list's members with nested voting lists expanded,
// then the selected channel), with the cursors and queries the scan side walks it with.
//
// Calls: the CP task and the P25 application's scan-list group table in the PERS task (the list
// changes only while neither runs: loads and unloads come from the scan's start and end).
// Failures: a programmed list with no entries, or with more than fit (the selected channel's entry
// included), is not loaded: recorded (SCAN_EVLOG_LIST_SIZE), the load answers 0.
#pragma once
#include "platform/types.h"

struct ScanMember {
    u16 entry;   // channel-list entry (record 7 instance); 0xFFFF none
    u32 origin;  // 1 an expanded voting-list member; else the member item's type; priority and
                 // selected entries 0
    u16 list;    // the scan list it came from; for origin 1 the voting list
};
constexpr u16 SCAN_NO_ENTRY = 0xFFFF;
constexpr u32 SCAN_MAX_ENTRIES = 205;
constexpr ScanMember SCAN_EMPTY_MEMBER{0xFFFF, 0, 0};
// Priority classes of scan_channel_priority.
enum : u32 {
    SCAN_PRIORITY_1 = 1,
    SCAN_PRIORITY_2 = 2,
    SCAN_PRIORITY_CURRENT = 4,
    SCAN_PRIORITY_NONE = 8,
};
enum : s32 {
    SCAN_EVLOG_LIST_SIZE = 5340,     // a programmed list of no entries or too many (list, count)
    SCAN_EVLOG_EXPAND = 5341,        // a voting list too long to expand into the list (list, count)
    SCAN_EVLOG_NO_CHAIN = 5342,      // an addition to a list without a member chain (list, entry)
    SCAN_EVLOG_EDIT_OP = 5343,       // an edit operation above 5 (list, operation)
    SCAN_EVLOG_DB_WRITE = 5344,      // an edit's database update failed (list, code)
    SCAN_EVLOG_RELOAD_WORD = 5345,   // a reload request whose word is not 0 (word, 0)
    SCAN_EVLOG_SHORT = 5346,         // a scan control message shorter than its payload (id, length)
};

// Programmed list fields (database 1, record 16 by list index; record 18 by item).
enum : u32 {
    SCAN_F_TYPE = 0x11002,
    SCAN_F_HANG_SERVICE = 0x11004,
    SCAN_F_HANG = 0x11005,
    SCAN_F_NET_RULE = 0x11006,
    SCAN_F_PRIO1_KIND = 0x11007,
    SCAN_F_PRIO2_KIND = 0x11008,
    SCAN_F_KEEP_ACTIVE = 0x11009,
    SCAN_F_REVERT_MODE = 0x1100A,
    SCAN_F_INCLUDE_SELECTED = 0x1100C,
    SCAN_F_QUALIFY_OTHER = 0x1100E,
    SCAN_F_QUALIFY_PRIORITY = 0x1100F,
    SCAN_F_INTERVAL_2 = 0x11010,
    SCAN_F_INTERVAL_1 = 0x11011,
    SCAN_F_INTERVAL_0 = 0x11012,
    SCAN_F_PRIO1_ENTRY = 0x11016,
    SCAN_F_PRIO2_ENTRY = 0x11017,
    SCAN_F_REVERT_ENTRY = 0x11018,
    SCAN_F_FIRST_ITEM = 0x11019,
    SCAN_F_PRIO1_DELETABLE = 0x1101A,
    SCAN_F_PRIO2_DELETABLE = 0x1101B,
    SCAN_F_RELEASE_NO_HANG = 0x1101C,
    SCAN_F_ITEM_ENTRY = 0x11201,
    SCAN_F_ITEM_NEXT = 0x11202,
    SCAN_F_ITEM_PREV = 0x11203,
    SCAN_F_ITEM_REMOVABLE = 0x11204,
    SCAN_F_ITEM_TYPE = 0x11205,
    SCAN_F_ENTRY_CHANNEL = 0x10701,
};
constexpr u32 SCAN_LIST_TYPE_VOTING = 1;

// A list field, 0 when the database or the field is absent (widths in bits).
u32 scan_list_field(u32 field, u16 instance, u8 width);
// The number of programmed scan lists (instances of record 16).
u16 scan_list_count(void);
// Where the list fields come from: database 1 unless a test installs a table (null: database 1).
struct ScanConfigSource {
    u32 (*field)(u32 field, u16 instance);
    u16 (*list_count)(void);
    u16 (*voting_list_for)(u16 selected);  // null: none (see scan_list_voting_for)
};
// The voting list that takes the selected channel's place at a load: with the list option
// (include selected and the radio's option 17.3), the member list of the group the lists show
// whose key is the selected entry, when it is a voting list; 0xFFFF otherwise.
u16 scan_list_voting_for(u16 selected);
void scan_list_set_source_for_tests(const ScanConfigSource *source);

// Loads list with selected as its selected channel; answers the entry count (0: not loaded).
u16 scan_list_load(u16 list, u16 selected);
void scan_list_unload(void);
u32 scan_list_loaded(void);
u16 scan_entry_count(void);
u16 scan_priority_count(void);
u8 scan_include_selected(void);

// Cursors. The member cursors walk the priority part only; the entry cursors walk all entries.
// Both skip empty entries; at the end the entry cursor keeps its last value.
u16 scan_first_member(u16 *cursor);
u16 scan_next_member(u16 *cursor);
ScanMember scan_first_entry(u16 *cursor);
ScanMember scan_next_entry(u16 *cursor);
u16 scan_first_entry_channel(u16 *cursor);
u16 scan_next_entry_channel(u16 *cursor);
ScanMember scan_entry_at(u16 cursor);  // empty without a list or beyond the entries

u16 scan_get_current_channel(void);  // the selected entry; 0xFFFF without a list
ScanMember scan_first_entry_member(void);
ScanMember scan_find_member(u16 entry);
u32 scan_contains(u16 entry);
u32 scan_channel_priority(u16 entry);  // 0 without a list
u16 scan_distinct_count(void);

void scan_set_selected(u16 entry);
u16 scan_set_selected_list(u16 list);  // the voting list's first channel entry
u16 scan_remove_entry(u16 entry);      // the number removed

void scan_member_copy(ScanMember *to, const ScanMember &from);
bool scan_member_equal(const ScanMember &a, const ScanMember &b);
void scan_member_clear(ScanMember *m);  // {0xFFFF, 0, 0xFFFF}
inline bool scan_member_empty(const ScanMember &m) { return m.entry == SCAN_NO_ENTRY; }
