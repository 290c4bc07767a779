// features/feat_ufn.h: the user-function dispatch. The UI engine (and other PERS-side senders)
// name a user function 0 to 27 in the request 0x1C5B with an action (0 or 3 pressed, 1 released,
// 5 no operation); the PERS task's common handler hands the request here by its action, and the
// function's feature entry runs. The status query 0x1C59 is answered with 0x1C5A, sent to the
// PERS task itself, which forwards it to the UI engine. The dispatcher keeps no state: every
// status value is read from its feature at the time of the query.
//
// The radio services' entries (the held request of functions 2 and 3, the talkgroup selection's
// overrides, the function flag, the audio output and the status refresh) are reached through
// FeatUfnOps, which system/ registers at start; a missing entry does nothing and answers 0.
//
// Calls: the PERS task.
#pragma once
#include "runtime/message.h"
#include "ui/engine/uimsg_head.h"

constexpr MessageId FEAT_UFN_MSG_REQUEST = uimsg_1c5b::ID;  // 24 bytes
constexpr MessageId FEAT_UFN_MSG_STATUS_QUERY = uimsg_1c59::ID;
constexpr MessageId FEAT_UFN_MSG_STATUS = uimsg_1c5a::ID;
enum : u32 {
    FEAT_UFN_REQ_CODE = uimsg_1c5b::CODE,
    FEAT_UFN_REQ_ACTION = uimsg_1c5b::ACTION,
    FEAT_UFN_REQ_ARG = uimsg_1c5b::ARGUMENT,
};
enum : u32 {
    FEAT_UFN_PRESS = 0,
    FEAT_UFN_RELEASE = 1,
    FEAT_UFN_KEY_EVENT = 3,
    FEAT_UFN_NOP = 5,
};
enum : u32 {
    FEAT_UFN_LATCH = 0,
    FEAT_UFN_TONE_SQUELCH = 4,  // released while pressed, engaged again on release
    FEAT_UFN_RX_HELD = 9,       // the held receive mode while pressed
    FEAT_UFN_RX_TIMED = 10,     // the timed receive mode
    FEAT_UFN_EXCLUSIVE = 11,    // the exclusive session mode
    FEAT_UFN_COUNT = 28,
    FEAT_UFN_STATUS_COUNT = 19,  // codes 0..18 have a status
};
// The PERS messages functions 8 and 15 send to the PERS task itself.
enum : MessageId {
    FEAT_UFN_MSG_FN8_PRESS = 0x2008,    // byte: the argument
    FEAT_UFN_MSG_FN8_RELEASE = 0x2009,  // byte: the argument
    FEAT_UFN_MSG_FN15_PRESS = 0x2823,   // 8 bytes, no payload
    FEAT_UFN_MSG_FN15_RELEASE = 0x2824,
};
enum : s32 {
    FEAT_UFN_EVLOG_NO_ENTRY = 4800,  // a code without an entry for the action (code, action)
    FEAT_UFN_EVLOG_ACTION = 4801,    // an unknown action, or action 5 with a code other than 18
    FEAT_UFN_EVLOG_STATUS = 4802,    // a status query for a code without a status (code, 0)
};

struct FeatUfnOps {
    void (*fn_request_press)(u32 mode, u16 selection);  // functions 2 (mode 0) and 3 (mode 1)
    void (*fn_request_release)(u16 selection);
    void (*override_on)(void);  // function 13
    void (*override_off)(void);
    u8 (*override_get)(void);
    void (*override_b)(u8 flag);  // function 14
    void (*post_fn_flag)(u8 on, u8 argument);  // function 17
    void (*audio_alt)(u8 value);  // function 27: 0 the alternate output, 1 the normal one
    void (*status_refresh)(void);  // function 26 released
};
void feat_ufn_set_ops(const FeatUfnOps *ops);  // kept

// The four dispatch operations (borrowed request).
void feat_ufn_press(const TaskMessage *request);
void feat_ufn_release(const TaskMessage *request);
void feat_ufn_action5(const TaskMessage *request);
void feat_ufn_status(const TaskMessage *request);
// The PERS common handler's routing of 0x1C5B by its action field.
void feat_ufn_route(const TaskMessage *request);
void feat_ufn4_press(void);
void feat_ufn4_release(void);
