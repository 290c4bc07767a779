// location/gps_request.h: the GPS receiver operations that other tasks ask for by message
// (0x2405 to 0x2408).
//
// 0x2405 asks for a snapshot of the current fix, handed to a callback with the request's tag (u16
// at 8). The callback is not an address in the message: the requester registers it once and
// sends its id (u32 at 12). An id that was never registered is dropped and recorded. 0x2406 tells
// the fix callback (code: u32 at 12); 0x2407 and 0x2408 arm and cancel the sentence forward.
//
// Calls: registration at start (system/ or the owner's init); the handlers in the PERS and UILOW
// tasks.
#pragma once
#include "location/gps_fix.h"
#include "platform/types.h"
#include "runtime/message.h"

enum : MessageId {
    GPS_MSG_FIX_REQUEST = 0x2405,  // 16 bytes: u32 callback id at 12
    GPS_MSG_2406 = 0x2406,         // u32 value at 12
    GPS_MSG_2407 = 0x2407,
    GPS_MSG_2408 = 0x2408,
};

constexpr u32 GPS_FIX_CALLBACKS = 8;

// Registers fn and answers its id (1..GPS_FIX_CALLBACKS); registering the same fn again answers
// the same id; 0 when the table is full (recorded).
u32 gps_fix_callback_register(GpsFixAnswerFn fn);

void gps_on_2405(TaskMessage *message);
void gps_on_2406(u32 value);
void gps_on_2407(TaskMessage *message);
void gps_on_2408(void);

enum : s32 {
    GPS_EVLOG_CALLBACK_UNKNOWN = 512,  // 0x2405 with an id nobody registered (id, 0)
    GPS_EVLOG_CALLBACK_FULL = 513,     // no room for another callback (0, 0)
};

// For tests: an empty table.
void gps_request_reset_for_tests(void);

// The GPS output hook: whether it is enabled, and running it.
u8 gps_output_hook_active(void);
void gps_output_hook_run(void);
