// features/feat_tsm.cpp
#include "features/feat_tsm.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"

void feat_tsm_start(TableStateMachine *machine, const TsmDefinition *def, u32 initial) {
    machine->previous = initial;
    machine->state = initial;
    machine->started = machine;
    *def->current_event = def->events + 1;
    if (def->entry[initial] != nullptr) {
        def->entry[initial]();
    }
}

void feat_tsm_reset(TableStateMachine *machine, const TsmDefinition *def, u32 initial) {
    machine->previous = initial;
    machine->state = initial;
    machine->started = machine;
    *def->current_event = def->events + 1;
}

void feat_tsm_feed(TableStateMachine *machine, const TsmDefinition *def, u32 event) {
    if (!feat_tsm_started(machine)) {
        return;
    }
    const u32 ns = def->states;
    if (machine->state >= ns || event >= def->events) {
        fatal(machine->state, event, SYS_HERE());  // no caller produces either
    }
    *def->current_event = event;
    const u32 w = def->table[machine->state * def->events + event];
    if (w < ns) {
        if (def->entry[w] != nullptr) {
            machine->previous = machine->state;
            machine->state = w;
            def->entry[w]();
        }
    } else if (w == tsm_unexpected(ns)) {
        evlog_record(static_cast<s32>(def->evlog_line), SYS_HERE(), machine->state, event);
    } else if (w == tsm_impossible(ns) || w == ns + 4) {
        fatal(machine->state, event, SYS_HERE());
    }
    *def->current_event = def->events + 1;
}
