// features/feat_ui_notify.h: the radio features' UI notices and the handlers the radio services
// hand their messages to: the start-up information and personality notices, the timer
// profiles' message handlers, and the feature notes on list and selection messages.
//
// Every UI notice is posted to the PERS task, which forwards it to the UI engine.
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

enum : MessageId {
    FEAT_MSG_UI_START_INFO = 0x1C6A,   // 36 bytes: u32 values at 12..28, bytes at 32 and 33
    FEAT_MSG_UI_PERSONALITY = 0x1C6B,  // 32 bytes: u32 state at 12, u32 value at 16, u8 at 20
    FEAT_MSG_UI_STARTED = 0x1C6C,      // 12 bytes
    FEAT_MSG_UI_1C70 = 0x1C70,         // 28 bytes
};
constexpr u32 FEAT_UI_START_INFO_BYTES = 36;
constexpr u32 FEAT_UI_PERSONALITY_BYTES = 32;

// UI message 0x1C6A to node (sub-address 8): u32 a..e at 12, 16, 20, 24, 28, bytes f and g at
// 32 and 33.
void feat_send_ui_start_info(u8 node, u32 a, u32 b, u32 c, u32 d, u32 e, u8 f, u8 g);
void feat_send_ui_1c6b(u32 state, u32 value, u8 byte);
void feat_send_ui_1c6c(u8 node);
void feat_send_ui_1c70(u8 node, u8 sub, u32 a, u32 b, u8 flag, u32 c);

// The value kept in NV item 32 into *value; 1 when it is not 0.
u32 feat_nv32_value(u32 *value);
void feat_on_pers_started(void);
void feat_nv61_reapply(void);

void feat_1c7e_op0(TaskMessage *message, u16 group);
void feat_1c7e_op2(TaskMessage *message, u16 group);
void feat_1c7e_op3(u8 a, u8 b);
void feat_2c00_note(u16 value);
void feat_2c16_note(u16 value);

// The timer profiles' message handlers.
void tprof_on_1c3d(void);
void tprof_on_1c5d(TaskMessage *message);
void tprof_on_1c5e(TaskMessage *message);
void tprof_on_1c89(TaskMessage *message);
void tprof_on_2001(void);
void tprof_on_2002(void);
void tprof_on_2c26(u8 a, u8 b);
void tprof_on_2c27(u8 a, u8 b);
void tprof_on_2c28(u8 a, u8 b);
void tprof_on_2c5c(void);
void tprof_on_2c5d(u8 node);
void tprof_set_hold(void);
void tprof_clear_hold(void);
void tprof_select(u32 a, u32 b);
void tprof_start(u32 a, u32 b);
