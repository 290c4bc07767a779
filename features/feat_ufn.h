// features/feat_ufn.h: the user-function dispatch. The UI engine (and other PERS-side senders)
// name a user function 0 to 27 in the request 0x1C5B with an action (0 or 3 pressed, 1 released,
// 5 no operation); the PERS task's common handler hands the request here by its action, and the
// function's feature entry runs.
//
// Calls: the PERS task.
#pragma once
#include "runtime/message.h"

constexpr MessageId FEAT_UFN_MSG_REQUEST = 0x1C5B;  // 24 bytes
enum : u32 {
    FEAT_UFN_REQ_CODE = 12,    // u32 function code 0..27
    FEAT_UFN_REQ_ACTION = 16,  // u32 0 or 3 pressed, 1 released, 5 no operation
    FEAT_UFN_REQ_ARG = 20,     // u8 argument
};
enum : u32 {
    FEAT_UFN_PRESS = 0,
    FEAT_UFN_RELEASE = 1,
    FEAT_UFN_KEY_EVENT = 3,
    FEAT_UFN_NOP = 5,
};
enum : u32 {
    FEAT_UFN_TONE_SQUELCH = 4,  // released while pressed, engaged again on release
    FEAT_UFN_RX_HELD = 9,    // the held receive mode while pressed
    FEAT_UFN_RX_TIMED = 10,  // the timed receive mode
};

void feat_ufn_press(const TaskMessage *request);
void feat_ufn_release(const TaskMessage *request);
void feat_ufn4_press(void);
void feat_ufn4_release(void);
