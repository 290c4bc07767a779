// bluetooth/asi_request.h: the Bluetooth service interface's request record and its completion.
// A client (any task) submits a request; its work runs in the BLUETOOTH_MAIN task (12), one
// request at a time; completions go back to the owner task as deferred calls.
//
// State: 0 idle, 1 posted, 2 running. A request found in another state than the one expected is
// our own misuse (a record submitted twice): fatal. Non-final completions (scan results) leave it
// running; the final one returns it to idle, after which the caller may reuse it.
//
// Calls: asi_submit from any task; asi_take in task 12; asi_complete from task 12 or any task
// that runs the request's work (the start sequence's steps run in task 10).
#pragma once
#include "platform/types.h"

struct AsiRequest;

// The completion values; each request type fills the members it names.
struct AsiValues {
    u64 address;    // client registration: the local device address
    u32 u0;         // pair result, accept flag, audio link, found, count, start status
    u32 u1;         // serial-port discovery: the second word
    void *list;     // pair list, port list (owned by the client from then on)
    u8 bytes[5];    // service discovery: the profile map
};

using AsiCompletionFn = void (*)(AsiRequest *request, u8 final, const AsiValues *values);

struct AsiRequest {
    u32 owner;                  // task index of the submitter
    u32 state;
    u32 pending;                // completions posted and not yet handled
    AsiCompletionFn completion;
    // Parameters, per request type.
    u64 address;
    u32 flag;
    const char *name;
    u32 value;
    void *context;              // the client's own
    const u8 *filter;           // serial-port discovery: the 16-byte service UUID its ports must
                                // carry, null for every port (the client's, kept until done)
};

enum : u32 { ASI_IDLE = 0, ASI_POSTED = 1, ASI_RUNNING = 2 };

// Fills the header (owner = calling task, state posted, pending 0, completion) and posts
// work(request) to task 12.
void asi_submit(AsiRequest *request, AsiCompletionFn completion, void (*work)(AsiRequest *));
// The same, to another task (the start and stop requests of the layer run parts elsewhere).
void asi_submit_to(u32 task, AsiRequest *request, AsiCompletionFn completion,
                   void (*work)(AsiRequest *));
// In the working task: the request must be posted (else fatal); it becomes running.
void asi_take(AsiRequest *request);
// The request must be running (else fatal): posts the completion to the owner task, where the
// state is checked again, a final completion returns it to idle and the callback runs.
void asi_complete(AsiRequest *request, u8 final, const AsiValues *values);
// asi_complete with all values 0.
void asi_complete_plain(AsiRequest *request, u8 final);
