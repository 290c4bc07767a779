// services/selchg.h: the deferred selection change and the selection report of the PERS task.
//
// PERS message 0x1436 asks for a new selection by type (1 back to the previous selection, 2 a
// channel-list entry, 3 a member list, 4 to 6 a wait while an emergency is active, 7 nothing, 8
// the configured rule); 0x1437 asks for a selection request of a channel-list entry. The change
// is applied through the features' request (feat_appf_set_request) or, for 0x1437, sent to the
// PERS task as 0x2800, as soon as no data activity, call-control flag, transmission or busy
// feature stands in the way; while something does, it is tried again every 1000 ms.
//
// PERS message 0x1C10 asks for the active selection: it goes to the requesting node (0x1C12), the
// channel is announced, its status-message schemes published, and the UI hears a report (0x1C11).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId SELCHG_MSG_CHANGE = 0x1436;
constexpr MessageId SELCHG_MSG_REQUEST_ENTRY = 0x1437;
constexpr MessageId SELCHG_MSG_REPORT = 0x1C10;
constexpr u32 SELCHG_RETRY_MS = 1000;

enum : s32 {
    SELCHG_EVLOG_IDLE = 2465,       // (0, 0): an attempt with no change pending
    SELCHG_EVLOG_NO_CONFIG = 2466,  // (type, 0): a change that reads the configuration while closed
    SELCHG_EVLOG_SHORT = 2467,      // (message id, length): a message shorter than its fields
    SELCHG_EVLOG_HOLD = 2468,       // (entry, code): the home hold's request failed; tried again
};

// The steps of the deferred change.
enum : u32 {
    SELCHG_IDLE = 0,
    SELCHG_APPLY = 1,
    SELCHG_WAIT_EMERGENCY = 2,
    SELCHG_SUBMIT_REQUEST = 3,
    SELCHG_HOLD = 4,
};

// 0x1436 (host order): +8 u32 enable (0: nothing), +12 u32 type, +16 u8 act now, +18 u16 argument.
void selchg_on_change_request(const TaskMessage *message);
// 0x1437 (host order): +8 u16 the entry.
void selchg_on_request_id(const TaskMessage *message);
// 0x1C10 (UI, big-endian): +8 node, +9 sub-address, +20 u32 the UI's word, +32 u32 the message
// service's word.
void selchg_report_active(const TaskMessage *message);
// Back to idle, the retry timer deleted (the PERS task's shutdown hook).
void selchg_cancel(void);

// For tests.
u32 selchg_step_for_tests(void);
u16 selchg_target_for_tests(void);
void selchg_reset_for_tests(void);
