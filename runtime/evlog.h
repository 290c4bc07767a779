// runtime/evlog.h: the system-wide assertion and event hook.
//
// evlog_record(line, pc, aux1, aux2): line is the caller's source line, pc the caller's address
// (SYS_HERE() or __builtin_return_address(0)), aux1 and aux2 two words of context. Any task, a
// DSR or an alarm function may call it; it never blocks and never stops the system.
#pragma once
#include "platform/types.h"

void evlog_record(s32 line, const void *pc, u32 aux1, u32 aux2);

// For tests: the records made so far in this process (the most recent EVLOG_TEST_KEEP).
struct EvlogTestRecord {
    s32 line;
    const void *pc;
    u32 aux1;
    u32 aux2;
};
constexpr u32 EVLOG_TEST_KEEP = 64;
u32 evlog_test_count(void);                       // every record made, also those not kept
const EvlogTestRecord *evlog_test_last(u32 back);  // 0 = the latest; null when not kept
void evlog_test_clear(void);

// Starts the event log on the RAM client store's block state (size bytes; fresh when the store
// zeroed it at this start). Once, from the DATABASE task's init hook.
void evlog_open(void *state, u32 size, bool fresh);
