// callctl/scan_list.h: the scan list in use: a copy of one programmed scan list, flattened into
// its members (priority entries first, then the list's members, then the selected channel),
// with the cursors and queries the scan side walks it with.
//
// Calls: the CP task and the P25 application's scan-list group table in the PERS task (the list
// changes only while neither runs: loads and unloads come from the scan's start and end).
#pragma once
#include "platform/types.h"

struct ScanMember {
    u16 entry;   // channel-list entry (record 7 instance); 0xFFFF none
    u32 origin;  // the member item's type; priority and selected entries 0
    u16 list;
};
constexpr u16 SCAN_NO_ENTRY = 0xFFFF;
constexpr u32 SCAN_MAX_ENTRIES = 205;
// Priority classes of scan_channel_priority.
enum : u32 {
    SCAN_PRIORITY_1 = 1,
    SCAN_PRIORITY_2 = 2,
    SCAN_PRIORITY_CURRENT = 4,
    SCAN_PRIORITY_NONE = 8,
};

// Loads list with selected as its selected channel; answers the entry count (0: not loaded).
u16 scan_list_load(u16 list, u16 selected);
void scan_list_unload(void);
u16 scan_entry_count(void);
// Cursors over all entries, skipping empty ones; 0xFFFF at the end.
u16 scan_first_entry_channel(u16 *cursor);
u16 scan_next_entry_channel(u16 *cursor);
u16 scan_get_current_channel(void);  // the selected entry; 0xFFFF without a list
u32 scan_contains(u16 entry);
u32 scan_channel_priority(u16 entry);  // 0 without a list
void scan_set_selected(u16 entry);
u16 scan_remove_entry(u16 entry);  // the number removed
