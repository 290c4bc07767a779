// location/loc_input.h: the report input events: every change of a digital input line given one
// of the eight report-input functions is fanned out to the subscribers (the location reports).
// An event is {line: 0 a snapshot of all lines, 1..8 the line that changed; active: the line's new
// state (0 in a snapshot); lines: bit n set while report-input line n+1 is active}.
//
// Calls: loc_input_notify from the digital input monitor's task, the subscribers called there
// with the table's mutex held (they only post work to their own task); subscribing and
// unsubscribing from the PERS task.
#pragma once
#include "platform/types.h"

struct ReportInputEvent {
    u8 line;
    u8 active;
    u16 lines;
};
static_assert(sizeof(ReportInputEvent) == 4);
using ReportInputFn = void (*)(const ReportInputEvent *event);

void loc_input_init(void);
// 1 when subscribed (a callback already in the table is not added again); a new subscriber hears
// a snapshot with the last published lines at once.
u8 loc_input_subscribe(ReportInputFn callback);
void loc_input_unsubscribe(ReportInputFn callback);
// The lines are kept as the last published value; a line above 8 is recorded and not told.
void loc_input_notify(u32 line, u32 active, u16 lines);

enum : s32 {
    LOC_INPUT_EVLOG_LINE = 211,  // a report-input line above 8 (line, lines)
};

// For tests: the table forgotten.
void loc_input_reset_for_tests(void);
