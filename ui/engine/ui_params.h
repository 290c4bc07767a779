// ui/engine/ui_params.h: the start-up report of a control head (UI message 0x1C6A), the start-up
// information of the UILOW task (engine message 0x8406), and the UI parameters they leave.
//
// Start-up report 0x1C6A (source node at 10 = the head): u32 radio kind at 12, u32 emergency
// state at 16 (0 emergency, 1 silent, others none), u32 display mode at 20, u32 acknowledge
// request at 24, u32 unlock allowed at 28, u8 head attach flag at 32, u8 head setting at 33.
// Start-up information 0x8406: the UILOW task's UiStartupInfo (ui/engine/ui_low.h); start mode 2
// records its reason word as the programming reason, 5 restarts into the boot loader.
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

void ui_on_startup_report(const TaskMessage *message);  // 0x1C6A
void ui_on_startup_info(const TaskMessage *message);    // 0x8406
u32 ui_start_mode_get(void);  // the start mode of the last 0x8406 (UiStartMode), 0 before it
// 1 asks for the acknowledgement; once asked, every report is acknowledged with 0x1C07.
void ui_ack_startup(u32 request);

void ui_params_reset_for_tests(void);  // forgets the start-up parameters (a new engine in a test)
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
void ui_param_display_mode_set(u32 v);  // 0 also clears a set display-mode memory

// The display-mode memory: NV item 86, one byte, kept across restarts.
constexpr u32 UI_NV_DISPLAY_MODE_MEMORY = 86;
void ui_display_mode_memory_load(void);
// Stores v and writes NV item 86. When the NV session cannot begin, the write is logged and the
// memory keeps its old value, so what is shown is what is stored.
void ui_display_mode_memory_set(u8 v);
u8 ui_display_mode_memory_get(void);
// The display-mode requests of 0x1C0B (1: one display with notice 136; 2: two displays when the
// head allows it, else notice 109; others: display mode 0), and the return to one display.
void ui_display_mode_request(u32 mode);
void ui_display_mode_restore(void);

enum : s32 {
    UI_EVLOG_RADIO_KIND_UNSET = 192,   // the radio kind was asked before any start-up report
    UI_EVLOG_RADIO_KIND_RANGE = 1757,  // a radio kind above 5 (kind)
    UI_EVLOG_HEAD_INVALID = 1768,      // the reporting head is not a valid head (node)
    UI_EVLOG_DISPLAY_1_EMERGENCY = 59, // display mode 1 asked during an emergency
    UI_EVLOG_DISPLAY_2_EMERGENCY = 74, // display mode 2 asked during an emergency
    UI_EVLOG_NV86_NOT_WRITTEN = 1860,  // the NV session for item 86 did not begin (new, old)
};
