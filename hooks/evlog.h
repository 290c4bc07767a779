// hooks/evlog.h: the event hook, which every layer may call: a failed precondition or a
// noteworthy event becomes a record of the event log (storage/evlog.h keeps it in flash).
//
// evlog_record(line, pc, aux1, aux2): line names the event (each component's header lists its
// event lines), pc is the caller's address (SYS_HERE() or __builtin_return_address(0)), aux1 and
// aux2 two words of context. Any task, a DSR, an alarm function or a timer callback may call it
// (never an ISR); it never blocks and never stops the system. A record made before the log is
// open, or while its staging ring or its flash region is full, is dropped.
#pragma once
#include "platform/types.h"

void evlog_record(s32 line, const void *pc, u32 aux1, u32 aux2);
// A type-8 record with the caller's own time and the stack frame the back trace starts at
// (null: no back trace).
void evlog_record_full(s32 line, u64 time_us, const void *frame, const void *pc, u32 aux1,
                       u32 aux2);
// An event that input from outside the radio causes (a framing error, a dropped datagram, a
// refused request or configuration value): recorded like evlog_record, but at most once a minute
// per event line, so that no peer can fill the log; the next record of the line carries the
// number of calls left out in aux2 (storage/evlog.h).
void evlog_record_input(s32 line, const void *pc, u32 aux1, u32 aux2);
// A type-4 record carrying text (borrowed; cut at 251 characters).
void evlog_record_text(const char *text);
