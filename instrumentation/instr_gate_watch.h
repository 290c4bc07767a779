// instrumentation/instr_gate_watch.h: the receive-audio gate watch a test command switches on:
// while on, every change of the gate is reported on the console as an intermediate reply for
// command id 146 holding 1 (open) or 0.
//
// The gate belongs to call control; the start-up wiring registers how a gate client is added and
// removed (both post to the CP task). Without them the watch does nothing.
//
// Calls: instr_gate_watch_set from any task; the callback from the gate's task (CP), which posts
// the report to the CP task.
#pragma once
#include "platform/types.h"

constexpr u32 INSTR_GATE_WATCH_REPLY = 146;

using InstrGateClientFn = void (*)(const u32 *state);
struct InstrGateOps {
    void (*add)(const InstrGateClientFn *client);     // the function pointer is copied
    void (*remove)(const InstrGateClientFn *client);
};
void instr_gate_watch_set_ops(const InstrGateOps *ops);  // borrowed for good

// 1: the watch becomes a client of the gate; 0: it leaves.
void instr_gate_watch_set(u32 on);
// The gate client: posts the state to the CP task.
void instr_gate_watch_cb(const u32 *state);
// CP task: the intermediate reply for 146, 1 when state is 1, else 0.
void instr_gate_watch_report(u32 state);

// The subaudible match report: while on, each report of the receive decoder's match state (the
// decoder reports a change) is an intermediate reply for id 135 holding 1 (match) or 0 (another
// tone or code, or none). The decoder's report reaches instr_subaud_report through the
// receive-audio gate, which owns the decoder's report hook.
constexpr u32 INSTR_SUBAUD_REPLY = 135;
void instr_subaud_report_enable(u32 on);
u8 instr_subaud_report_enabled(void);
// CP task: the decoder's report (1 match, 2 another, 0 none).
void instr_subaud_report(u32 report);
