// serial/sci_ext.h: the serial command interface's traffic monitor switch, which the function
// command sets and the extended command 'w' and the event reports (progress 0x35) read.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// The traffic monitor: switched on, it taps the port of port-table index 15 (each text through it
// is sent as a 'w' frame of class 09) and lets 'w' commands and event reports through.
void sci_set_monitor(u32 on);
u32 sci_monitor_on(void);

// The event statistics of 'w' class 10: groups 1 ("RECEIVER") and 2 ("PTT"), each an operation
// table its owner registers. A group that is not registered, or whose entry count is 0, answers 3.
struct SciStatsEntry {
    const char *name;  // at most 20 characters are shown
    s32 value;
    u16 counters[4];
};
constexpr u32 SCI_STATS_GROUPS = 2;
constexpr u32 SCI_STATS_OPERATIONS = 5;  // sub-codes 0 to 4 (reset and the like)
struct SciStatsGroup {
    const char *name;
    u32 (*count)(void);
    bool (*entry)(u32 index, SciStatsEntry *out);  // false: no such entry
    void (*operation[SCI_STATS_OPERATIONS])(void);   // null: the sub-code does nothing
};
// group 1 or 2; null removes it. The table is borrowed.
void sci_stats_register(u32 group, const SciStatsGroup *table);
