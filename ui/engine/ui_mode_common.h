// ui/engine/ui_mode_common.h: the message and notify operations most modes share.
//
// Messages come in three blocks: 7 (0x1C00-0x1FFF, UI messages from the PERS task), 32
// (0x8000-0x83FF, the engine's internal messages) and 33 (0x8400-0x87FF, engine messages: key
// events and requests of the UILOW task and the UI events). Id 0 and blocks from 40 up are
// ignored.
//
// The key event 0x8401 is the key-press slots' KeyEventMessage (ui_keys.h): key code 0..29, event
// kind (0 press, 1 release, 4 long hold), the source node, and the pressed mark in its extra
// byte (offset 17): non-zero when the key is to be recorded as pressed.
//
// Restart into the boot loader (0x1C02), halt (0x1C00) and power-state requests (0x1C67) are
// acted on only from the own node or a registered control head (ui_msg_system_request_allowed),
// in every mode; others are recorded and dropped.
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/uimsg_head.h"

// Mode-table message operations.
void ui_mode_message_base(TaskMessage *message);
void ui_mode_message_operational(TaskMessage *message);
// Internal messages (block 32) and engine messages (block 33) both operations reach.
void ui_common_internal_message(TaskMessage *message);
void ui_common_engine_message(TaskMessage *message);
// 1 when the UI message filter passes the message's id from any known head, not only the
// current one.
u32 ui_msg_head_independent(const UiMessage *message);
// 1 when a system request (restart into the boot loader, halt, power state) may be acted on:
// its source node is the own node or a registered control head. Otherwise records an event.
u32 ui_msg_system_request_allowed(const TaskMessage *message);
// The common notify operation.
void ui_mode_key_base(TaskMessage *key_event);
// The key bookkeeping before any notify operation (ui_mode_notify): pressed mark, key 23 holder.
void ui_key_bookkeeping(const TaskMessage *key_event);

u8 ui_operational_get(void);
void ui_operational_set(u8 v);
u8 ui_operating_state_entered_get(void);
void ui_mode_common_reset_for_tests(void);  // forgets the start's state (a new engine in a test)
u8 ui_startup_params_received_get(void);
void ui_startup_params_received_set(void);
u32 ui_key23_holder_get(void);
u32 ui_key23_held(void);
// Records a key-24 report of a head; 1 when the table changed. Node 12 (no head) and a third
// head are recorded and refused.
u32 ui_key24_update(u32 down, u32 node);
u32 ui_key24_is_up(u32 node);
u32 ui_key24_last_up(void);

enum : s32 {
    UI_EVLOG_KEY24_NO_HEAD = 257,       // a key-24 report from node 12 (node)
    UI_EVLOG_KEY24_THIRD_HEAD = 289,    // a key-24 report from a third head (node)
    UI_EVLOG_1D01 = 854,                // 0x1D01 arrived
    UI_EVLOG_SYSTEM_REQUEST_REFUSED = 860,  // a system request from an unknown node (id, node)
};
