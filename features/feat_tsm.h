// features/feat_tsm.h: the table-driven state machine of the radio features. A machine's
// read-only table holds, by state and event, a 32-bit word: below the state count the next
// state; ns + 1 ignore, ns + 2 unexpected (recorded with the machine's event-log line), ns + 3 and
// ns + 4 impossible (the fatal path). Beside it, one entry action per state, run after the state
// has changed, so that an entry action may feed the next event to the same machine at once.
//
// Calls: the task that owns the machine (the PERS task for every feature).
#pragma once
#include "platform/types.h"

struct TableStateMachine {
    u32 state;
    u32 previous;
    const TableStateMachine *started;  // the record itself once started, null before
};

using TsmEntryAction = void (*)(void);

struct TsmDefinition {
    u32 states;                   // ns
    u32 events;                   // ne
    const u32 *table;             // ns x ne words, row = state
    const TsmEntryAction *entry;  // ns entry actions, any may be null
    s32 evlog_line;               // recorded with (state, event) for an unexpected event
    u32 *current_event;           // the event being processed; events + 1 when none
};

// The special table words of a machine with ns states.
constexpr u32 tsm_ignore(u32 ns) { return ns + 1; }
constexpr u32 tsm_unexpected(u32 ns) { return ns + 2; }
constexpr u32 tsm_impossible(u32 ns) { return ns + 3; }

// Puts the machine in its initial state, marks it started and runs that state's entry action.
void feat_tsm_start(TableStateMachine *machine, const TsmDefinition *def, u32 initial);
// The same without the entry action: a machine put back to rest.
void feat_tsm_reset(TableStateMachine *machine, const TsmDefinition *def, u32 initial);
// Feeds one event (nothing while the machine is not started).
void feat_tsm_feed(TableStateMachine *machine, const TsmDefinition *def, u32 event);
inline bool feat_tsm_started(const TableStateMachine *machine) {
    return machine->started == machine;
}
