// services/dtmf_req.h: the tone-request machine. A client asks for a tone-digit transmission (a
// text's digits or a stored digit sequence); the machine posts it to call control as operation
// request 0x180B through the operation registry, follows the registry's answers and calls the
// client back when the transmission starts and when it ends. One request runs at a time: a start
// while one runs is refused with an event and leaves the running request's client as it was.
//
// States: 0 idle, 1 requesting, 2 active, 3 ending, 4 ending after failure. Events: 0 start,
// 1 started, 2 ended, 3 failed, 4 completed (answered at once), 5 done. An event a state does not
// take is recorded and ignored.
//
// Results the client's ended operation gets: 2 normal end, 1 ended without digits (call control
// answered 0x800 or 0x80000), 0 failed.
//
// Calls: PERS task only.
#pragma once
#include "platform/types.h"

struct DtmfReqOps {
    void (*started)(void *context);
    void (*ended)(void *context, u32 result);
};
// A client's context starts with the channel of its request (0xFFFF: the channel of the
// service-request manager's active request).
struct DtmfReqContext {
    u16 channel;
};

enum : u32 {
    DTMF_REQ_IDLE = 0,
    DTMF_REQ_REQUESTING = 1,
    DTMF_REQ_ACTIVE = 2,
    DTMF_REQ_ENDING = 3,
    DTMF_REQ_ENDING_FAILED = 4,
};
enum : u32 {
    DTMF_REQ_EV_START = 0,
    DTMF_REQ_EV_STARTED = 1,
    DTMF_REQ_EV_ENDED = 2,
    DTMF_REQ_EV_FAILED = 3,
    DTMF_REQ_EV_COMPLETED = 4,
    DTMF_REQ_EV_DONE = 5,
};
enum : u32 {
    DTMF_REQ_RESULT_FAILED = 0,
    DTMF_REQ_RESULT_EMPTY = 1,
    DTMF_REQ_RESULT_NORMAL = 2,
};
constexpr u32 DTMF_REQ_TEXT_MAX = 32;  // digits a transmission holds
// The text of the running request is held here; the request's text word names it.
constexpr u32 DTMF_REQ_TEXT_HANDLE = 1;

enum : s32 {
    DTMF_REQ_EVLOG_UNEXPECTED = 7530,  // an event the state does not take (state, event)
    DTMF_REQ_EVLOG_BUSY = 7531,        // a start while a request runs, refused (state, 0)
    DTMF_REQ_EVLOG_TEXT_LONG = 7532,   // a text longer than 32 digits, refused (length, 0)
};

void dtmf_req_init(void);
// 1 when the request starts; 0 when refused (one runs already, or the text is too long: the
// client's ended operation is not called).
u32 dtmf_req_start(u32 source, u32 selector, u32 mode, const char *text, const DtmfReqOps *ops,
                   DtmfReqContext *context);
void dtmf_req_event(u32 event);
void dtmf_req_log_unexpected(u32 state, u32 event);
void dtmf_set_active(u8 active);
u8 dtmf_is_active(void);
// The text a request's text word names (null for any other word or when none is held).
const char *dtmf_req_text(u32 handle);

struct DtmfReqView {
    u32 state;
    u32 result;
    u8 slot;
    u16 channel;
};
DtmfReqView dtmf_req_view(void);
// For tests: back to not initialised.
void dtmf_req_reset_for_tests(void);
