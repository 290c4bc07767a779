// services/cprelay.h: the command relay from the user interface to call control. A value or end
// command (PERS message 0x1C43) needs a carrier service open first, through the radio services'
// client (mode 1) or the acknowledged request sender (mode 2). While the carrier opens or closes
// the commands wait in a ring of 16, sent in order once it is open (CP 0x1843 with the value,
// 0x1844 for an end); while it is open they go to call control at once. Call control's 0x0C45
// closes the carrier (CP 0x1845). The carrier's result goes to the requesting node as UI message
// 0x1C17. A 17th waiting command is refused with an event.
//
// Calls: PERS task (the result callback may run elsewhere: it posts its record to PERS).
#pragma once
#include "features/feat_carrier.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId CPRELAY_MSG_REQUEST = 0x1C43;  // PERS, from the user interface
constexpr MessageId CPRELAY_MSG_CLOSE_NOTE = 0x0C45;  // PERS, from call control
constexpr MessageId CPRELAY_MSG_VALUE = 0x1843;    // CP, 20 bytes, the value at byte 8
constexpr MessageId CPRELAY_MSG_END = 0x1844;      // CP, 8 bytes
constexpr MessageId CPRELAY_MSG_CLOSE = 0x1845;    // CP, 8 bytes
constexpr MessageId CPRELAY_MSG_SEND = 0x2C06;     // PERS, 24 bytes, the mode-1 client's sender
constexpr u32 CPRELAY_RING = 16;

enum CprelayState : u32 {
    CPRELAY_CLOSED = 0,
    CPRELAY_OPENING = 1,
    CPRELAY_OPEN = 2,
    CPRELAY_CLOSING = 3,
};
enum : u32 {
    CPRELAY_CMD_VALUE = 1,
    CPRELAY_CMD_END = 2,
};

enum : s32 {
    CPRELAY_EVLOG_STATE = 7220,     // a command or callback in a state that cannot take it (state, what)
    CPRELAY_EVLOG_REOPEN = 7221,    // an open asked while not closed (state, 0)
    CPRELAY_EVLOG_MODE = 7222,      // a request mode other than 1 or 2: no carrier (mode, 0)
    CPRELAY_EVLOG_RING_FULL = 7223, // a 17th waiting command refused (command, value)
};

void cprelay_start(void);
void cprelay_on_ui_request(const TaskMessage *message);
void cprelay_on_cp_close(void);

// The carrier's callbacks and result (the result runs in PERS).
void cprelay_on_result(const CarrierResult *result);

struct CprelayView {
    u32 state;
    u32 last_sent;
    u32 waiting;
    u8 node, sub, option;
    u16 argument;
    u32 mode;
};
CprelayView cprelay_view(void);
