// bluetooth/bt_start.h: the reference-counted start and stop of the Bluetooth layer and the start
// sequence that brings the controller up.
//
// Start: the first start request powers the controller (the Bluetooth bit of the shared enable
// line, then port 1 claimed for service 16); the port's attach resumes the sequence in the port
// manager's task (10): the power-up pattern of the control lines, detection and patch download
// on the raw path, then the kit's transport hooks and settings store. Requests that arrive while
// it runs wait and are completed with the first; a request while the layer runs completes at
// once. Each start request counts a user; the layer stops when every user has stopped (the last
// stop releases the port, whose detach finishes it).
//
// A start fault (the controller broke the raw protocol, answered nothing, or named an unknown
// manufacturer) records an event, releases the port and leaves Bluetooth off; every waiting
// start request is completed with its fault code in values.u0 (0 when the layer runs), and the
// users count returns to 0. The radio runs on: the controller is a separate chip.
//
// Calls: bt_start and bt_stop from any task (the work runs in task 12); bt_start_resume and
// bt_stop_finish from the port's attach and detach (task 10). A request in the wrong state, a
// stop without a running layer, and a third start request while two wait are our own misuse:
// fatal.
#pragma once
#include "bluetooth/asi_request.h"
#include "platform/types.h"

struct BtStepper;
using BtStepFn = void (*)(BtStepper *stepper);
struct BtStepper {
    s32 state;  // 0 initial, -1 finished, else a step code
    BtStepFn function;
};
constexpr s32 BT_STEP_DONE = -1;

void bt_step_init(BtStepper *s, BtStepFn fn);
void bt_step_restart(BtStepper *s);
void bt_step_next(BtStepper *s, s32 state);
void bt_step_set(BtStepper *s, s32 state);
void bt_step_done(BtStepper *s);
void bt_step_schedule(BtStepper *s);

enum : u32 { BT_LAYER_STOPPED = 0, BT_LAYER_STARTING = 1, BT_LAYER_RUNNING = 2 };

void bt_start(AsiRequest *request, AsiCompletionFn completion);
void bt_stop(AsiRequest *request, AsiCompletionFn completion);
void bt_start_resume(void);
void bt_stop_finish(void);

u32 bt_layer_state(void);
u32 bt_layer_users(void);
u32 bt_last_start_fault(void);

// Event lines.
enum : s32 {
    BT_EVLOG_START_FAULT = 5415,  // the start ended in a fault; Bluetooth is off (fault, step)
};

// For tests: back to stopped with no users.
void bt_start_reset_for_tests(void);
