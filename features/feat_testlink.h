// features/feat_testlink.h: the test data-session bridge in the PERS task. The serial command
// interface's block transfers (0x2833 open, 0x2834 send, 0x2835 close) run as sessions of the
// engine client table (instrumentation/eclient.h); the bridge obtains the data access for them as
// a data request of kind 12, and reports every step of a session as a status message 0x2C08
// {u16 session at 8, u8 status at 10} to the PERS task.
//
// Message layouts (from the serial side): 0x2833 and 0x2835 {be32 session at 12} (16 bytes);
// 0x2834 {the data at 12 (128 bytes), be16 length at 140, be16 session at 142} (148 bytes).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u16 TESTLINK_NONE = 20;            // no current session
constexpr u32 TESTLINK_IDLE = 5;             // the request state when no request is held
constexpr u32 TESTLINK_DATA_MAX = 80;        // bytes one send hands on
constexpr u32 TESTLINK_BLOCK_BYTES = 128;    // the send message's data room
constexpr MessageId TESTLINK_MSG_OPEN = 0x2833;
constexpr MessageId TESTLINK_MSG_SEND = 0x2834;
constexpr MessageId TESTLINK_MSG_CLOSE = 0x2835;
constexpr MessageId TESTLINK_MSG_STATUS = 0x2C08;

enum : u8 {
    TESTLINK_OPENED = 0,
    TESTLINK_REGISTERED = 1,
    TESTLINK_CLOSED = 5,
    TESTLINK_NOT_CURRENT = 6,
    TESTLINK_SEND_REFUSED = 10,
    TESTLINK_GRANTED = 11,
    TESTLINK_RELEASED = 12,
    TESTLINK_ENDED = 13,
};

// Event lines (aux1, aux2).
enum : s32 {
    TESTLINK_EV_REQUEST_HELD = 11230,  // a request while one is held (state, 0)
    TESTLINK_EV_NOT_HELD = 11231,      // a release without a request (state, 0)
    TESTLINK_EV_NO_RELEASE = 11232,    // the service side had no request to end (state, 0)
    TESTLINK_EV_REPLACED = 11233,      // a session opened while another was current (old, new)
    TESTLINK_EV_STRAY_CLOSE = 11234,   // a close of a session that is not current (id, current)
    TESTLINK_EV_CUT = 11235,           // a send longer than 80 bytes cut (length, session)
    TESTLINK_EV_REGISTER = 11236,      // the engine client table refused the session (id, 0)
};

// The data access of the service side (system/ wires it): request queues the kind-12 data
// request (0 queued, else refused) and keeps its state word in *state; release ends it (nonzero
// when it had one to end). The grant and the end come back as feat_testlink_granted and
// feat_testlink_ended. Without it every request is refused.
struct TestlinkAccessOps {
    u32 (*request)(u32 *state);
    u32 (*release)(u32 state);
};
void feat_testlink_set_access(const TestlinkAccessOps &ops);
void feat_testlink_granted(void);  // status 11, the session's engine client starts
void feat_testlink_ended(void);    // status 13, the request idle again

// The engine client table's owner hooks: request and release of the data access. The request
// answers 0 when queued, 5 when refused.
u32 feat_testlink_request(void);
void feat_testlink_release(void);

// The PERS task's handler of 0x2833, 0x2834 and 0x2835.
void feat_testlink_on_message(const TaskMessage *message);
// The engine client table's event callback of a session (slot, event).
void feat_testlink_on_event(u32 slot, u32 event);

u16 feat_testlink_current(void);
void feat_testlink_reset(void);
