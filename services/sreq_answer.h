// services/sreq_answer.h: the requester answers and the channel status announcements of the PERS
// task.
//
// A service asked for by a user-interface node (node code and sub-address) reports its progress
// to that node with UI message 0x1C80 (28 bytes: +8/+9 the requester, +10/+11 this unit, +12 u32
// result code, +16 u8 index (the data request's slot, or 99), +20 u32 answer kind: 1 failed,
// 2 stopped, 3 active, 4 waiting, +24 u32 flag). A failure reason maps to the result code: 0 -> 0;
// 2, 6 and 13 -> 2; any other -> 1.
//
// The channel announcement tells the UI and the radio features the channel the radio serves: the
// channel display (0x1C46), the channel status (0x1C84) and the network's status-message schemes.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

enum : s32 {
    SREQ_ANSWER_EVLOG_NO_CONFIG = 2455,  // (channel or entry, step): a channel step with database 1 closed
};

// The answer kinds of 0x1C80.
enum : u32 {
    SREQ_ANSWER_FAILED = 1,
    SREQ_ANSWER_STOPPED = 2,
    SREQ_ANSWER_ACTIVE = 3,
    SREQ_ANSWER_WAITING = 4,
};

u32 sreq_answer_result_of_reason(u32 reason);
void sreq_answer_failed(u32 node, u32 sub, u32 reason, u32 index);
void sreq_answer_stopped(u32 index, u32 node, u32 sub);
// Also sends 0x1C86 with value 0 and code 3.
void sreq_answer_active(u32 node, u32 sub, u32 index);
void sreq_answer_waiting(u32 node, u32 sub, u32 index);
void sreq_answer_waiting_flagged(u32 node, u32 sub, u32 index);
// The result callback of the selection requests PERS message 0x2800 submits: type 1 waiting,
// 2 failed (reason 2), 3 nothing, any other active.
void sreq_answer_by_type(u32 type, u32 index, u32 node, u32 sub);

// PERS message 0x2C03 (20 bytes, to the PERS task): +8 u8 word 1, +9 u8 word 2, +12 u16 target,
// +16 u32 slot index.
constexpr MessageId SREQ_MSG_REQUEST_STARTED = 0x2C03;
void sreq_report_request_started(u32 slot, u32 word1, u32 word2, u16 target);

// PERS message 0x2800 (20 bytes): +8 u8 node, +9 u8 sub-address, +14 u16 entry, +16 u8 scan
// path, +17 u8 with-list flag, +18 u16 list. Submits a selection request of the entry answered by
// sreq_answer_by_type. A message shorter than its fields is recorded and dropped.
constexpr MessageId SREQ_MSG_ENTRY_SELECTION = 0x2800;
constexpr u32 SREQ_ENTRY_SELECTION_BYTES = 20;
void sreq_on_entry_selection_request(const TaskMessage *message);

// The channel announcement: nothing for a channel without a network.
void chan_announce(u16 channel, u32 extra);
// The channel's location-report profile, then its announcement.
void chan_refresh_channel(u16 channel);
// With apply nonzero: the entry's channel becomes the active selection's and is refreshed.
void chan_select_entry(u16 entry, u16 selection, u8 apply);

// The network hooks: the NV item 61 flag goes off on a conventional network (type 1, system kind
// not 6) while the scan is off; then the stored hook runs with the network.
using SreqNetworkHook = void (*)(u16 network);
void sreq_apply_network_hooks(u16 network);
void sreq_set_network_hook(SreqNetworkHook hook);

// For tests.
void sreq_answer_reset_for_tests(void);
