// services/linefn.h: the line functions the configurable input lines hand to the radio services
// as message 0x280F, IOLINE_MSG_FORWARD (20 bytes: u32 line function at 8, u8 state at 12,
// nonzero active; u16 parameter A at 14, u16 parameter B at 16; words big-endian), and the values
// they keep.
//
// Function 6 overrides the receive-audio gates, 7 and 8 are a voice-activity blocker and source
// (through the CP task's arbiter, the gate override, or both, by their mode in parameter A), 23
// sends 0x283F on activation and 0x2840 with the kept restore value on deactivation, 34 starts
// the accessory location report of the active selection, 3 and 5 start service-client requests
// of types 4 and 3 for the target (parameter A when active, else B; 0xFFFF none) answered to the
// requester with UI message 0x1C17, and 37 reports the accessory's state (0x1CCA to the UI,
// 0x1854 to call control) and feeds bit 0 of the accessory route mask.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 LINEFN_MSG_BYTES = 20;
constexpr MessageId LINEFN_MSG_VACT_SOURCE = 0x182F;   // to CP, 16 bytes: u32 3 at 8, u32 on at 12
constexpr MessageId LINEFN_MSG_VACT_BLOCKER = 0x182E;  // to CP, 16 bytes: u32 4 at 8, u32 on at 12
constexpr u32 LINEFN_VACT_SOURCE_BIT = 3;
constexpr u32 LINEFN_VACT_BLOCKER_BIT = 4;
constexpr MessageId LINEFN_MSG_F23_ON = 0x283F;   // 20 bytes: u32 parameter A at 12, u32 0xFFFF at 16
constexpr MessageId LINEFN_MSG_F23_OFF = 0x2840;  // 16 bytes: u16 restore value at 12
constexpr u16 LINEFN_NO_SOURCE = 0xFFFF;          // no source request saved
constexpr u16 LINEFN_NO_TARGET = 0xFFFF;
constexpr u8 LINEFN_REQUEST_NODE = 6;
constexpr u32 LINEFN_REQUEST_SIZE = 16;
constexpr MessageId LINEFN_MSG_ACC_STATE = 0x1CCA;  // 20 bytes to PERS: u32 0 at 12, state at 16
constexpr MessageId LINEFN_MSG_ACC_CP = 0x1854;     // byte message to CP: the state

struct SvccResult;
// The completion of the requests of functions 3 and 5: 0x1C17 (word 0, word 1, 1) to the
// requester, sent from the PERS task.
void linefn_reply_cb(const SvccResult *result);
void linefn_request_type3(u8 node, u8 sub, u16 selection, u16 target, u32 size);

void linefn_on_line_function(const TaskMessage *message);
void linefn_gate_override(u32 type, u32 on);
void linefn_set_vact_source(u32 mode, u32 on);
void linefn_set_vact_blocker(u32 mode, u32 on);
// The restore value line function 23 sends back: from 0x2C03 whose byte 8 is 6 (the u32 at 16)
// and from 0x1C80 (the byte at 16; its caller checks the request's kind).
void linefn_keep_restore_value(TaskMessage *message);
void linefn_keep_restore_byte(TaskMessage *message);

enum : s32 {
    LINEFN_EVLOG_FUNCTION = 7630,  // a line function without an action here (function, state)
};

struct LinefnView {
    u8 blocker;
    u8 blocker_pending;
    u16 saved_mode;
    u8 saved_state;
    u8 f23_active;
    u32 restore;
};
LinefnView linefn_view(void);
void linefn_reset_for_tests(void);
