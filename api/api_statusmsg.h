// api/api_statusmsg.h: the status-message group ("status-msg/v0"): the status schemes and values
// of the active selection, one status message at a time ("messages/send") handed to the radio
// services as 0x1435 or dialled with 0x1C3C and followed to its outcome, and the last ten received
// status messages with read marks ("messages/received", ".../latest"). The last finished request
// lives in NV item 23, the received list in NV item 24; each is written on a change, at most once
// a minute, and what the minute still holds at the power-down flush.
//
// Calls: PERS task (11) only.
#pragma once
#include "api/coap/coap.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr u8 API_STATUS_SUB_ADDRESS = 6;
constexpr u32 API_STATUS_RECEIVED_MAX = 10;
constexpr u32 API_STATUS_NV_CURRENT = 23;  // 64 bytes
constexpr u32 API_STATUS_NV_LIST = 24;     // 644 bytes
constexpr u32 API_STATUS_RECORD_BYTES = 64;
constexpr u32 API_STATUS_NV_LIST_BYTES = 4 + API_STATUS_RECEIVED_MAX * API_STATUS_RECORD_BYTES;

// The status send 0x1435 (32 bytes, host order): action at 12 (8), channel at 16, the number at
// 20, the group flag at 24, the value at 26.
namespace api_1435 {
constexpr MessageId ID = 0x1435;
constexpr u32 BYTES = 32;
constexpr u32 ACTION = 12;
constexpr u32 CHANNEL = 16;
constexpr u32 NUMBER = 20;
constexpr u32 GROUP = 24;
constexpr u32 VALUE = 26;
constexpr u32 SEND_ACTION = 8;
}  // namespace api_1435

// A received status 0x1D5E (68 bytes, big-endian): the value at 12, the source unit at 16, the
// source text at 20 (its length at 36), the destination text at 38 (its length at 54), the
// destination type at 56.
namespace api_1d5e {
constexpr MessageId ID = 0x1D5E;
constexpr u32 BYTES = 68;
constexpr u32 VALUE = 12;
constexpr u32 SOURCE = 16;
constexpr u32 SOURCE_TEXT = 20;
constexpr u32 SOURCE_LENGTH = 36;
constexpr u32 DEST_TEXT = 38;
constexpr u32 DEST_LENGTH = 54;
constexpr u32 DEST_TYPE = 56;
constexpr u32 TEXT_ROOM = 15;
}  // namespace api_1d5e

enum : s32 {
    API_EVLOG_STATUS_NV_COUNT = 14330,  // the stored count above 10 (count): list emptied
    API_EVLOG_STATUS_CALL_EVENT = 14331,  // a call record for a request not queued (state)
};

void api_statusmsg_create(void);
void api_statusmsg_event(const TaskMessage *message);
void api_statusmsg_flush(void);  // the power-down flush of NV items 23 and 24

// For tests.
void api_statusmsg_test_reset(void);
void api_statusmsg_test_restart(void);  // state as at power-on, resources kept, NV loaded
u32 api_statusmsg_current_state(void);
