// ui/engine/ui_params.h: the start-up report of a control head (UI message 0x1C6A), the start-up
// information of the UILOW task (engine message 0x8406), and the UI parameters they leave.
//
// Start-up report 0x1C6A (source node at 10 = the head): u32 radio kind at 12, u32 emergency
// state at 16 (0 emergency, 1 silent, others none), u32 display mode at 20, u32 acknowledge
// request at 24, u32 unlock allowed at 28, u8 head attach flag at 32, u8 head setting at 33.
// Start-up information 0x8406 (24 bytes): u32 start mode at 12 (0, 1, 2, 3 or 5), u32 reason at
// 16, u8 boot flags at 20.
//
// The parameters of the first report stay for the life of the system, except the radio kind,
// which each head activation replaces.
//
// Calls: written in the UIMMI_ENGINE task only; any task may read the parameters.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UI_MSG_STARTUP_REPORT = 0x1C6A;
constexpr MessageId UI_MSG_STARTUP_ACK = 0x1C07;
constexpr MessageId UI_MSG_STARTUP_INFO = 0x8406;
constexpr u32 UI_STARTUP_INFO_BYTES = 24;
enum : u32 {
    UI_START_MODE_NORMAL = 0,
    UI_START_MODE_PROGRAMMING = 2,
    UI_START_MODE_LOADER = 5,
};

void ui_on_startup_report(const TaskMessage *message);  // 0x1C6A
void ui_on_startup_info(const TaskMessage *message);    // 0x8406
// 1 asks for the acknowledgement; once asked, every report is acknowledged with 0x1C07.
void ui_ack_startup(u32 request);

u32 ui_param_radio_kind_get(void);
void ui_param_radio_kind_store(u32 v);
u32 ui_param_radio_kind_not_1(void);
u32 ui_param_radio_kind_is_2(void);
u32 ui_param_emergency_get(void);
u32 ui_param_display_mode_is_2(void);
u8 ui_dual_display(void);
u32 ui_param_unlock_enabled_get(void);
void ui_param_unlock_enabled_mark(void);
u8 ui_param_head_only_get(void);
u8 ui_param_op_flag_get(void);
void ui_param_op_flag_set(u8 v);
void ui_param_op_value_set(u32 v);
u32 ui_param_op_value_test(void);

enum : s32 {
    UI_EVLOG_RADIO_KIND_UNSET = 192,   // the radio kind was asked before any start-up report
    UI_EVLOG_RADIO_KIND_RANGE = 1757,  // a radio kind above 5 (kind)
    UI_EVLOG_HEAD_INVALID = 1768,      // the reporting head is not a valid head (node)
};
